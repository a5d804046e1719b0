// The application shell: start-up, the main loop, the keyboard and gamepads, pacing and the
// window's messages.
//
// run_program is the whole program on a platform, in a session of its own (frontend/session.h): it
// creates the window, sets up the display, loads the ROM named by the command line into the
// session's machine, restores its state file silently and runs the main loop. Each pass of the
// loop either hands one message to the session's window_proc or, when none is waiting, polls the
// keys (while the application is active), writes both pad words and runs the console:
//   paced (the program's default): one frame and one picture a pass, each pass ending at its own
//     deadline on an absolute schedule of the console's frame rate (59.92 Hz NTSC, 49.70 Hz PAL),
//     the thread idle until then; or, on a display whose refresh matches, each present waiting for
//     the refresh. With sound open, a small bounded adjustment of the resampling keeps the sound
//     queue near its target.
//   unpaced (--unpaced, or while the fast-forward key is held; the headless runner and the tests
//     by default): two frames, or three on every other pass, and one picture, as fast as the host
//     allows.
//   paused (the pause key): no frames; the pass idles for one frame time.
// Closing the window releases the display, saves the state file and ends the loop with code 0; a
// file dropped on the window is loaded in place of the running cartridge.
//
// Every frame runs through a play_session (frontend/frame_tools.h): cheats, the rewind buffer,
// run-ahead for the frame shown, and a movie recorded (--record) or replayed. While the rewind key
// is held a pass goes one frame back instead, without sound; while paused the frame-advance key
// runs one frame; the slow-motion key makes paced passes run a frame every second or fourth pass.
//
// With the player's front end (shell_options::player_front_end, frontend/player.cpp) the session
// also draws messages over the picture, keeps ten state slots and an automatic one, opens a menu
// (the game paused under it) and, without a cartridge, a start screen instead of ending.
//
// Tested in tests/frontend/shell_test.cpp
// on the headless platform, whose virtual clock shows every sleep of the schedule exactly; the real
// loop's pace is a figure of vorn-bench pacing, never a test.
#pragma once

#include <cstdint>
#include <string>

#include "frontend/config.h"
#include "frontend/frame_tools.h"
#include "frontend/display.h"
#include "platform/platform.h"

class session;


// What a caller sees after every pass of the main loop.
struct shell_pass {
    int64_t number;         // passes so far, this one included
    bool emulated;          // true: frames ran and a picture was presented; false: a message pass
    int64_t frames_run;     // run_frame calls so far
    int32_t presented;      // the display's present result in an emulated pass
    platform* screen;
    session* program;       // the running program: its machine, its display
    bool paced = false;     // an emulated pass of one frame on the schedule
    bool paused = false;    // a pass that idled in pause
    double rate_adjust = 0; // the sound's resampling adjustment in force (0 without sound)
};

// Lets a caller (the headless runner, tests) watch the loop and end it: after_pass returning nonzero
// ends the loop after that pass with code 0, without the window-close save. It may change the
// platform's keys or post messages for the passes that follow.
struct shell_hooks {
    void* context;
    int (*after_pass)(void* context, const shell_pass& pass);
};

// How the program runs: the defaults are those of the headless runner (unpaced).
struct shell_options {
    display_configuration display = display_config;
    int32_t scale = 1;           // the window's first size, 1 to 6 times the picture
    bool paced = false;
    int32_t pad_buttons = 3;     // 3 or 6
    console_region region = console_region::automatic;
    key_bindings keys = default_key_bindings();
    int32_t audio_rate = 0;      // frames a second of the sound output; 0: no sound
    // The player's front end (the program vorn; never the headless runner): messages on the
    // picture, state slots, the menu, the start screen without a cartridge, the settings of
    // vorn.conf (written back to config_path when the menu changes them; empty: not kept).
    bool player_front_end = false;
    player_settings player;
    std::string config_path;
    std::string demo_path;       // the start screen's demo cartridge; empty: none offered
    // Rewinding, run-ahead, cheats and movies (frontend/frame_tools.h); rewind_button is a
    // gamepad_button that rewinds while held, or -1.
    play_options play;
    int32_t rewind_button = -1;
    // Unpaced passes run no frame beyond this count (0: no limit), so a replay ends on its frame.
    int64_t frame_limit = 0;
    bool resume = true;          // start from the cartridge's state file when there is one
};

// The program: the exit code. 0 when the window cannot be opened or the loop
// ended normally, 1 after a fatal failure (an unloadable ROM, the display). command_line is the ROM
// path, whole; null or empty means "sonic1.smd". The display defaults to display_config.
int run_program(platform& screen, const char* command_line, const shell_hooks* hooks = nullptr);
int run_program(platform& screen, const char* command_line, const shell_hooks* hooks,
                const display_configuration& config);
int run_program(platform& screen, const char* command_line, const shell_hooks* hooks,
                const shell_options& options);

// The console's frame rate in frames a second, and the time of frame n from a start, in
// nanoseconds, on an exact schedule (no rounding carried from frame to frame).
double console_frame_rate(bool pal);
int64_t frame_deadline_ns(bool pal, int64_t n);

// The sound's resampling adjustment for a queue: positive (more samples) while the queue is short
// of its target, negative while it is over, proportional and never beyond +-0.5%.
double audio_rate_adjust(int32_t queued_frames, int32_t target_frames);
// The queue's target: latency_ms of sound (by default 50 ms, three frames at 60 frames a second).
int32_t audio_target_frames(int32_t rate, int32_t latency_ms = 50);

// The first window for a scale: the smallest outer rectangle at (80, 40) whose fitted picture is
// `scale` times 320 x 224 (scale 1: the classic 360 x 279).
screen_rect initial_window_rect(int32_t scale);

// The command line of this platform, from the program's arguments: all of them after the program's
// name joined by single spaces, so that a path with spaces needs no quotes. Empty with none.
std::string join_arguments(int argc, char** argv);
