/*
 * Turns bytes into a short quotable excerpt, and loads a file in 64 KB chunks, closing the stream
 * before each return that follows a successful open.
 */
#include "frontend/text_file.h"

#include <cstdio>

#include "frontend/safe_file.h"

std::string printable_excerpt(const std::string& text) {
    constexpr size_t most = 24;
    std::string out;
    for (size_t i = 0; i < text.size() && i < most; ++i) {
        // Where char is signed, a byte such as 0x80 would otherwise reach %02X sign-extended.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            // Four characters per escaped byte, so 24 of them plus "..." give at most 99.
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    if (text.size() > most) out += "...";
    return out;
}

int read_text_file(const char* path, std::string& text, std::string& reason) {
    text.clear();
    safe_file_error error;
    std::FILE* file = open_regular_stream(path, &error);
    if (!file) {
        reason = error.text;
        return 1;
    }
    char chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        // Tested before appending, so text never outgrows the limit; exactly 4194304 bytes still
        // pass.
        if (text.size() + got > text_byte_limit) {
            std::fclose(file);
            text.clear();
            reason = "longer than " + std::to_string(text_byte_limit) + " bytes";
            return 1;
        }
        text.append(chunk, got);
    }
    // fread returns 0 at the end and on an error alike; ferror tells them apart and needs the
    // stream still open.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        reason = "it cannot be read";
        return 1;
    }
    return 0;
}
