// vorn's own command line on arbitrary arguments: the input is the arguments after the program's
// name, each ended by a NUL byte. parse_command_line runs the program with sane options, or ends
// with code 0 (--help, --version) or 2, whose first line says what was wrong in one short line of
// printable text.
#include <string>
#include <vector>

#include "frontend/config.h"
#include "fuzz/fuzz_check.h"

const char* const fuzz::target_name = "command_line_fuzz";
using fuzz::check;

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> words = fuzz::words_of(data, size);
    words.insert(words.begin(), "vorn");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    const command_line line = parse_command_line(static_cast<int>(words.size()), argv.data());
    if (line.exit_code < 0) {
        const program_options& o = line.options;
        check(o.scale >= 1 && o.scale <= 6, "a scale out of range");
        check(o.pad_buttons == 3 || o.pad_buttons == 6, "pads of another kind");
        return 0;
    }
    check(line.exit_code == 0 || line.exit_code == 2, "an exit code other than 0 or 2");
    if (line.exit_code == 2) fuzz::check_error_message(line.text.substr(0, line.text.find('\n')));
    return 0;
}
