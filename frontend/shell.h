// The application shell: start-up, the main loop, the keyboard and the window's messages.
//
// run_program is the whole program on a platform: it creates the window, sets up the display,
// loads the ROM named by the command line into main_machine, restores its state file silently and
// runs the main loop. Each pass of the loop either hands one message to main_window_proc or, when
// none is waiting, polls the keyboard (while the application is active), writes pad_state, runs two
// frames, or three on every other pass, and presents one picture. Closing the window releases the
// display, saves the state file and ends the loop with code 0.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

struct display_configuration;

// What a caller sees after every pass of the main loop.
struct shell_pass {
    int64_t number;         // passes so far, this one included
    bool emulated;          // true: frames ran and a picture was presented; false: a message pass
    int64_t frames_run;     // run_frame calls so far
    int32_t presented;      // present_frame's result in an emulated pass
    platform* screen;
};

// Lets a caller (the headless runner, tests) watch the loop and end it: after_pass returning nonzero
// ends the loop after that pass with code 0, without the window-close save. It may change the
// platform's keys or post messages for the passes that follow.
struct shell_hooks {
    void* context;
    int (*after_pass)(void* context, const shell_pass& pass);
};

// The program: the exit code. 0 when the window class or the window cannot be created or the loop
// ended normally, 1 after a fatal failure (an unloadable ROM, the display). command_line is the ROM
// path, whole; null or empty means "sonic1.smd". config defaults to the built-in display_config.
int run_program(platform& screen, const char* command_line, const shell_hooks* hooks = nullptr);
int run_program(platform& screen, const char* command_line, const shell_hooks* hooks,
                const display_configuration& config);

// The window procedure: destroy and quit release the display, save the state and post the quit
// message; paint presents a picture; activate_app sets app_active; close destroys the window (the
// default handling); other messages need nothing. Returns 0.
int main_window_proc(platform& screen, const platform_message& message);

// Applies the hot keys for one pass, reading the keys through key_down.
void poll_keyboard(platform& screen);

// The pad word for the keys held now: 0x303F less the bit of every held pad key.
int32_t read_pad(platform& screen);

// The command line of this platform, from the program's arguments: all of them after the program's
// name joined by single spaces, so that a path with spaces needs no quotes. Empty with none.
std::string join_arguments(int argc, char** argv);
