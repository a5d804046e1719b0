// Movies: what the pads did in a session, frame by frame, so that vorn-run can play it again to the
// same state at every frame.
//
// A movie is a text file: a header, then lines in the pad script's form, "FRAME WORD...", the words
// holding from frame FRAME (counted from 0, the first frame run) until the next line:
//
//     vorn-movie 1
//     cartridge 5A1F03C2 131072        the cartridge's CRC-32 (as in state files) and size in bytes
//     region us                        us, eu or jp: the console it ran on
//     pads 3                           3 or 6 buttons
//     start power-on                   or: start state BASE64 (a state file, loaded before frame 0)
//     sram BASE64                      the battery RAM at the start (only when the cartridge has it)
//     cheat SACA-BNTA                  a cheat code that was on (one line each)
//     frames 600                       the movie's length
//     0
//     12 pad1.right
//     30 pad1.right pad1.a pad2.start
//     45 reset                         the console was reset before frame 45
//     50 state BASE64                  a state file was loaded before frame 50
//
// The button words are the key configuration's pad actions (pad1.up ... pad2.mode); a line lists
// every button held then. reset and state happen once, before that frame's pads are used. Blank
// lines and text after '#' are ignored. The state images are the state files' 140,408 bytes,
// base64 (RFC 4648) in one word.
//
// Tested in tests/frontend/movie_test.cpp (the text form both ways, every kind of bad line) and
// tests/e2e (a movie recorded through the program on the headless platform, replayed by vorn-run).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/machine.h"

constexpr int32_t movie_version = 1;
// A movie is read no further than this (an endless source stops with a message).
constexpr size_t movie_byte_limit = 256u << 20;

struct movie_line {
    int64_t frame = 0;
    int32_t pads[2] = {pad_released, pad_released};
    bool reset = false;
    std::vector<uint8_t> state;   // a state file image to load, or empty
};

struct movie {
    uint32_t cartridge_crc = 0;
    int64_t cartridge_size = 0;
    console_region region = console_region::americas;
    int32_t pad_buttons = 3;
    std::vector<uint8_t> start_state;   // empty: power-on
    std::vector<uint8_t> sram;          // empty: none
    std::vector<std::string> cheats;    // the codes that were on
    int64_t frames = 0;
    std::vector<movie_line> lines;      // frames increasing

    // The pads held for frame f.
    const movie_line* line_at(int64_t f) const;
};

// The text of a movie.
std::string movie_text(const movie& m);
// 0, or 1 with the reason in error ("line 9: unknown word 'pad3.a'").
int parse_movie(const std::string& text, movie& out, std::string& error);
// The file: 0, or 1 with the reason (naming the file) in error.
int read_movie(const char* path, movie& out, std::string& error);
int write_movie(const char* path, const movie& m, std::string& error);

// Whether a movie is for the machine's cartridge: 0, or 1 with a message naming both.
int check_movie_cartridge(const movie& m, const machine& console, std::string& error);

// Records a session: the header from the machine as it starts, then every frame's pads, the resets
// and the state loads; a rewind cuts it back.
class movie_recorder {
public:
    // Starts a movie of the machine as it stands now (the cartridge, region and pad type; the
    // start state image when the session began from one, and the battery RAM).
    void start(const machine& console, const uint8_t* start_state, size_t state_bytes,
               const std::vector<std::string>& cheats = {});
    // Before frame f runs with these pads (frames come in order; a frame again after cut()).
    void frame(int64_t f, int32_t pad1, int32_t pad2);
    void reset(int64_t f);
    void state_loaded(int64_t f, const uint8_t* image, size_t bytes);
    // Forgets frame f and everything after it.
    void cut(int64_t f);
    // The movie so far, ending after the frames recorded.
    const movie& finish();
    bool started() const { return started_; }

private:
    movie_line& line_for(int64_t f);
    movie movie_;
    bool started_ = false;
};

// Base64 (RFC 4648, with padding) of bytes, and back: 0, or 1 for text that is not base64.
std::string base64_encode(const uint8_t* data, size_t size);
int base64_decode(const std::string& text, std::vector<uint8_t>& out);
