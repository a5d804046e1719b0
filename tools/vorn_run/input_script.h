// The pad script of vorn-run: plain text, one line per change, "FRAME KEY...". The keys of a line
// are held from the first pass of the main loop that starts at or after frame FRAME (frames counted
// from 0) until the next line; a line with no keys releases them all. Before the first line nothing
// is held. Frames must increase from line to line. Blank lines and text after '#' are ignored.
//
// Key names (any case): those of platform_key_name, such as up down left right a s d enter x 5 f5
// f7 v u c b shift alt r tab p.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/headless.h"

struct script_line {
    int64_t frame;
    uint64_t keys;   // bit i: platform_key i is held
};

struct input_script {
    std::vector<script_line> lines;

    // The keys held for a pass that starts after `frames` frames.
    uint64_t keys_at(int64_t frames) const;
};

// A script is read a line at a time, and no further than these limits (so an endless source such
// as /dev/zero or a pipe that never ends stops with a message): a line of 4 KB, a script of 4 MB.
// Lines end with LF or CR LF; a NUL byte, a byte-order mark and CR-only line ends are named as such.
// Messages quote at most a short excerpt of the bad text, with bytes that do not print as \xNN.
constexpr size_t script_line_limit = 4096;
constexpr size_t script_byte_limit = 4u << 20;

// Parses the text. 0, or 1 with a message naming the line ("line 3: unknown key 'jump'") in error.
int parse_input_script(const std::string& text, input_script& script, std::string& error);

// Reads and parses a file. 0, or 1 with a message naming the file (and the line) in error.
int read_input_script(const char* path, input_script& script, std::string& error);

// At most 24 bytes of text, each that does not print as \xNN, with "..." when cut.
std::string printable_excerpt(const std::string& text);

// The key of a name, or -1.
int32_t key_by_name(const std::string& name);

// Holds exactly the keys of the mask on the platform.
void apply_keys(headless_platform& screen, uint64_t keys);
