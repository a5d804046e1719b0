// The program's settings from outside: the command line and the key configuration file.
//
// Command line: vorn [OPTIONS] ROM. Options come first; the first argument that is not an option
// (or everything after "--") starts the ROM path, and it and all the arguments after it are joined
// by single spaces, so that a path with spaces needs no quotes. No path: "sonic1.smd".
//
// Key configuration: $XDG_CONFIG_HOME/vorn/vorn.conf (default ~/.config/vorn/vorn.conf), plain
// text, one "ACTION = KEY" a line ("pad1.a = j", "fast_forward = space", "pad2.up = none"); blank
// lines and text after '#' are ignored. A bad line is reported with its number and ignored: its
// action keeps its default key. The file is read as text files are (frontend/text_file.h): a
// regular file only, opened without waiting, at most 4 MB with lines of at most 4 KB, and bad text
// quoted as a short printable excerpt.
//
// Tested in tests/frontend/config_test.cpp: tables of argument lists and of configuration lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/display.h"
#include "machine/machine.h"
#include "platform/platform.h"

constexpr const char vorn_version[] = "0.2.0";

// The buttons of a console pad, and the bit each clears in the active-low pad word.
enum class console_button : int32_t { up, down, left, right, a, b, c, start, x, y, z, mode };
constexpr int32_t console_button_count = 12;
constexpr int32_t console_button_bit[console_button_count] = {0, 1, 2, 3, 12, 4, 5, 13, 10, 9, 8, 11};
// X, Y, Z and Mode exist only on the six-button pad.
constexpr bool six_button_only(console_button b) { return b >= console_button::x; }

// Everything a key can do. The pads' buttons first (pad 1, then pad 2, in console_button order),
// then the program's own keys. fullscreen and reset act together with Alt.
enum class key_action : int32_t {
    pad1_first = 0,
    pad2_first = console_button_count,
    fast_forward = 2 * console_button_count,   // held: the loop runs unpaced
    pause,                                     // pressed: pause or go on
    mute,                                      // pressed: sound off or on
    fullscreen,                                // with Alt: fullscreen or a window
    leave_fullscreen,                          // back to a window
    enhance,                                   // the picture enhancement on or off
    force_15bit,                               // report the 16-bit screen as 15 bits
    save_state,
    load_state,
    v_gain,
    u_gain,
    luma_gain,
    luma_offset,
    step_down,                                 // held: the colour keys step down
    reset,                                     // with Alt: reset the console
};
constexpr int32_t key_action_count = static_cast<int32_t>(key_action::reset) + 1;
constexpr int32_t no_key = -1;

constexpr key_action pad_action(int32_t pad, console_button b) {
    return static_cast<key_action>((pad == 0 ? 0 : console_button_count) + static_cast<int32_t>(b));
}

// The key of every action (a platform_key, or no_key).
struct key_bindings {
    int32_t key[key_action_count];
    int32_t of(key_action a) const { return key[static_cast<int32_t>(a)]; }
};

key_bindings default_key_bindings();

// An action's name in the configuration file ("pad1.up", "fast_forward", ...), and back (-1).
const char* key_action_name(key_action action);
int32_t key_action_by_name(const std::string& name);

// Applies the text of a configuration file to keys. Every bad line adds a problem naming it
// ("line 3: unknown key 'hyper'") and changes nothing. Returns the number of bad lines.
int parse_key_bindings(const std::string& text, key_bindings& keys, std::vector<std::string>& problems);

// The configuration file's path from the environment: $XDG_CONFIG_HOME/vorn/vorn.conf, or
// $HOME/.config/vorn/vorn.conf; empty when neither is set.
std::string key_config_path();

// Reads the file at path into keys: 0 (also when there is no such file), or 1 when the file could
// not be read or had bad lines; each problem is in problems, naming the file.
int read_key_config(const std::string& path, key_bindings& keys, std::vector<std::string>& problems);

// What the command line asks for.
struct program_options {
    display_configuration display = display_config;   // --fullscreen / --window
    int32_t scale = 1;                                 // --scale 1..6: the window's first size
    bool paced = true;                                 // --unpaced: false
    int32_t pad_buttons = 3;                           // --pad 3|6
    console_region region = console_region::automatic; // --region us|eu|jp
    std::string save_dir;                              // --save-dir DIR
    bool desktop = false;                              // --desktop
    std::string rom;                                   // the ROM path, joined; empty: the default
};

// The outcome of reading the command line: run the program, or end at once with exit_code after
// printing text (standard output for --help and --version, code 0; standard error for a mistake,
// code 2, with the usage).
struct command_line {
    program_options options;
    int exit_code = -1;   // -1: run
    std::string text;
};

command_line parse_command_line(int argc, char** argv);

// The console a --region word names (us, eu or jp, as both programs take it): 0, or 1 for any other word.
int region_from_name(const std::string& name, console_region& region);

// The usage text --help prints.
std::string usage_text();
