// The key configuration file (vorn.conf) on arbitrary text: parse_key_bindings takes every good line
// and names each bad one in a problem of one short line of printable text, however long or binary
// the input; every action keeps a key that exists (or none).
#include <string>
#include <vector>

#include "frontend/config.h"
#include "fuzz/fuzz_check.h"

const char* const fuzz::target_name = "config_fuzz";
using fuzz::check;

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    key_bindings keys = default_key_bindings();
    std::vector<std::string> problems;
    const int bad = parse_key_bindings(text, keys, problems);
    check(bad == static_cast<int>(problems.size()), "a bad line without a problem, or one more");
    for (const std::string& p : problems) fuzz::check_error_message(p);
    for (int32_t i = 0; i < key_action_count; ++i)
        check(keys.key[i] == no_key || (keys.key[i] >= 0 && keys.key[i] < platform_key_count), "a key that does not exist");
    return 0;
}
