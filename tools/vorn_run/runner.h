// vorn-run: the program's own main loop against the headless backend, for a fixed number of frames.
//
// It runs whole passes of the shell's loop (two and three frames, one picture each) and stops after
// the pass in which the frame count reaches the limit, so the last picture and a saved state show
// the same moment; the loop ends without the window-close save. A pad script changes the held keys
// between passes, pictures go to PNG files (the picture shown, as RGB: 320 x 224, or 320 x 240 in
// the PAL 30-row mode), and a state can be loaded before the first frame and saved after the last,
// through the same code and checks as the program's own F7 and F5. The run starts from power-on: a
// state file in save/ is taken only with --resume, so one
// command gives one result wherever it runs. Every destination is checked before the first frame,
// and none may be the ROM, an input (--load-state, --input, --replay) or another destination (links
// followed). Battery RAM is loaded at the start from save/<base name>.srm (or --sram) and written
// during the run and at its end, as the program does. --cheat adds cheat codes to those of the
// cartridge's .cht file; --replay plays a movie recorded by vorn --record: its cartridge must be
// this one, its region and pad type are used, its start state and battery RAM loaded, and every
// frame gets the pads it had, so the pictures, the sound and the saved state are those of the session.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "tools/vorn_run/input_script.h"

constexpr const char* run_usage =
    "usage: vorn-run ROM [--frames N] [--input FILE] [--screenshot FILE.png] [--screenshots-every K DIR] "
    "[--load-state FILE] [--resume] [--save-state FILE] [--sram FILE] [--depth 8|15|16|24|32] [--enhance] "
    "[--wav FILE] [--no-sound] [--no-idle-skip] [--region us|eu|jp] [--pad 3|6] [--cheat CODE]... [--replay MOVIE] [--help]";

// What --help prints: the usage and a line for each option.
extern const char* const run_help;

// Without --frames the run stops after 600 frames (ten emulated seconds).
constexpr int64_t default_frames = 600;

struct run_options {
    std::string rom;
    int64_t frames = default_frames;
    std::string input;           // the pad script; empty: none
    std::string screenshot;      // the last picture; empty: none
    int64_t every = 0;           // with shots_dir: a picture every `every` frames
    std::string shots_dir;
    std::string load_state;
    std::string save_state;
    std::string sram;            // the battery RAM file; empty: save/<base name>.srm
    int32_t depth = 16;
    bool enhance = false;
    std::string wav;             // the run's sound as a WAV file (48 kHz, 16-bit stereo); empty: none
    bool no_sound = false;       // skip the sound synthesis (the sound chips' timers still run)
    // Run every iteration of the 68000's idle loops (the skip changes nothing but the speed). The
    // environment variable VORN_NO_IDLE_SKIP, set to anything but 0, does the same.
    bool no_idle_skip = false;
    console_region region = console_region::automatic;   // automatic: from the cartridge
    std::vector<std::string> cheats;   // --cheat CODE, as many as given (each checked when read)
    std::string replay;                // --replay MOVIE: the pads, resets and state loads of a session
    bool frames_given = false;         // --frames was given (a replay otherwise runs the movie's length)
    bool resume = false;         // start from save/<base name>.gsx when there is one
    int32_t pad_buttons = 3;     // 3 or 6
    bool help = false;           // --help: print run_help and end
};

// Reads the arguments after the program's name. 0 (with help set for --help), or 2 with the reason
// in error.
int parse_run_options(int argc, const char* const* argv, run_options& options, std::string& error);

// What a run did.
struct run_result {
    int exit_code = 0;
    int64_t frames = 0;
    int64_t pictures = 0;
    double wall_seconds = 0;
    double frame_seconds = 0;   // one emulated frame of the console that ran (NTSC or PAL)
};

// The name of the picture written for frame multiple m: DIR/frame-000120.png.
std::string screenshot_name(const std::string& dir, int64_t frame);

// Runs the program as the options say; messages go to standard error. A missing or bad ROM gives
// the shell's load-failure text and exit code 1, as do a state file or picture that cannot be read or
// written, a bad pad script and a scripted F5 whose save failed.
run_result run_headless(const run_options& options);

// The closing line: "frames F, pictures P, emulated E s, wall W s, speed factor R".
std::string summary_line(const run_result& result);
