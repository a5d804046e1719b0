// vorn-run's command line on arbitrary arguments: the input is the arguments, each ended by a NUL
// byte. parse_run_options takes them or says why in one short line of printable text; what it takes
// asks for the help text, or names a ROM and has counts above 0.
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "tools/vorn_run/runner.h"

const char* const fuzz::target_name = "options_fuzz";
using fuzz::check;

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> words = fuzz::words_of(data, size);
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());

    run_options options;
    std::string error;
    const int result = parse_run_options(static_cast<int>(argv.size()), argv.data(), options, error);
    if (result == 0) {
        if (options.help) return 0;
        check(!options.rom.empty(), "no ROM");
        check(options.pad_buttons == 3 || options.pad_buttons == 6, "pads of another kind");
        check(options.frames > 0, "frames not above 0");
        check(options.every >= 0 && (options.every == 0) == options.shots_dir.empty(), "pictures without a folder");
        check(options.depth == 8 || options.depth == 15 || options.depth == 16 || options.depth == 24 ||
                  options.depth == 32,
              "a depth the display does not have");
        return 0;
    }
    check(result == 2, "a result other than 0 or 2");
    fuzz::check_error_message(error);
    return 0;
}
