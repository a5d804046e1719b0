// The pad script of vorn-run: plain text, one line per change, "FRAME KEY...". The keys of a line
// are held from the first pass of the main loop that starts at or after frame FRAME (frames counted
// from 0) until the next line; a line with no keys releases them all. Before the first line nothing
// is held. Frames must increase from line to line. Blank lines and text after '#' are ignored.
//
// Key names (any case): those of platform_key_name, such as up down left right a s d enter x 5 f5
// f7 v u c b shift alt r tab p. The J-Cart's two extra pads, which have no keys, are named by their
// buttons: pad3.up pad3.down pad3.left pad3.right pad3.a pad3.b pad3.c pad3.start, and the same
// for pad4.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/text_file.h"
#include "machine/machine.h"
#include "platform/headless.h"

struct script_line {
    int64_t frame;
    uint64_t keys;        // bit i: platform_key i is held
    uint32_t pad3 = 0;    // the J-Cart's pads: the pad word's bits of the buttons held
    uint32_t pad4 = 0;
};

struct input_script {
    std::vector<script_line> lines;

    // The keys held for a pass that starts after `frames` frames.
    uint64_t keys_at(int64_t frames) const;
    // The whole line in force then (nothing held before the first).
    script_line line_at(int64_t frames) const;
};

// A script is a regular file (a pipe or a device is refused without waiting on it), read a line at
// a time and no further than the limits of text files (frontend/text_file.h): a line of 4 KB, a
// script of 4 MB. Lines end with LF or CR LF; a NUL byte, a byte-order mark and CR-only line ends
// are named as such. Messages quote at most printable_excerpt of the bad text.
constexpr size_t script_line_limit = text_line_limit;
constexpr size_t script_byte_limit = text_byte_limit;

// Parses the text. 0, or 1 with a message naming the line ("line 3: unknown key 'jump'") in error.
int parse_input_script(const std::string& text, input_script& script, std::string& error);

// Reads and parses a file. 0, or 1 with a message naming the file (and the line) in error.
int read_input_script(const char* path, input_script& script, std::string& error);

// The key of a name, or -1.
int32_t key_by_name(const std::string& name);

// Holds exactly the keys of the mask on the platform.
void apply_keys(headless_platform& screen, uint64_t keys);

// The J-Cart pads' words (pad3_state, pad4_state: pad_released less the held buttons) of a line.
void apply_jcart_pads(machine& m, const script_line& line);
