// How a fuzz target reports a finding: one line naming the target and what was wrong, then abort,
// which both libFuzzer and the regression replay take as a failure. Each target defines its name:
//   const char* const fuzz::target_name = "z80_fuzz";
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

extern const char* const target_name;

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "%s: %s\n", target_name, what);
    std::abort();
}

inline void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

// An error message is one short line of printable text, however long or binary the input was.
inline void check_error_message(const std::string& error) {
    check(!error.empty() && error.size() < 300, "an error message that is empty or too long");
    for (char c : error) check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, "a raw byte in the error message");
}

// A command line from fuzz input: each word ended by a NUL byte (the last may run to the end).
inline std::vector<std::string> words_of(const uint8_t* data, size_t size) {
    std::vector<std::string> words;
    std::string word;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

}  // namespace fuzz
