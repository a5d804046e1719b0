// Small text files the program reads (the key configuration, vorn-run's pad scripts): the limits
// that keep an endless or huge source from holding the program, and the excerpt form in which
// their bad text is quoted, so that no message echoes a whole line or a raw control byte.
#pragma once

#include <cstddef>
#include <string>

// A line of 4 KB, a file of 4 MB.
constexpr size_t text_line_limit = 4096;
constexpr size_t text_byte_limit = 4u << 20;

// At most 24 bytes of text, each that does not print as \xNN, with "..." when cut.
std::string printable_excerpt(const std::string& text);

// Reads the whole file at path into text, opened without waiting (only a regular file is read)
// and no further than text_byte_limit. 0, or 1 with the reason in words in reason ("it is a pipe
// (FIFO), not a file", "longer than 4194304 bytes").
int read_text_file(const char* path, std::string& text, std::string& reason);
