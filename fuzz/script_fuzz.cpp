// vorn-run's pad scripts on arbitrary text: parse_input_script takes it or names the line in
// error. A script it takes has increasing frames and only keys that exist; an error is one short
// line of printable text, however long or binary the input.
#include <string>

#include "fuzz/fuzz_check.h"
#include "tools/vorn_run/input_script.h"

const char* const fuzz::target_name = "script_fuzz";
using fuzz::check;

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    input_script script;
    std::string error;
    if (parse_input_script(text, script, error) == 0) {
        for (size_t i = 0; i < script.lines.size(); ++i) {
            check(script.lines[i].frame >= 0, "a negative frame");
            check(i == 0 || script.lines[i].frame > script.lines[i - 1].frame, "frames out of order");
            check(script.lines[i].keys >> platform_key_count == 0, "a key that does not exist");
        }
        return 0;
    }
    fuzz::check_error_message(error);
    return 0;
}
