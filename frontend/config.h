// The program's settings from outside: the command line and the key configuration file.
//
// Command line: vorn [OPTIONS] ROM. Options come first; the first argument that is not an option
// (or everything after "--") starts the ROM path, and it and all the arguments after it are joined
// by single spaces, so that a path with spaces needs no quotes. No path: the program shows its
// start screen (the shell without the player's front end loads "sonic1.smd").
//
// Configuration: $XDG_CONFIG_HOME/vorn/vorn.conf (default ~/.config/vorn/vorn.conf), plain text,
// one "NAME = VALUE" a line: keys ("pad1.a = j", "fast_forward = space", "pad2.up = none", action
// names in any case), gamepad buttons ("pad1.a.gamepad = west"), gamepad mappings and the player's
// settings ("display.integer_scaling = off"); blank lines and text after '#' are ignored. A bad line
// (a duplicate among them) is reported with its number and ignored: its action or setting keeps its
// default. The menu writes what it changes back into the file, the rest of the file kept. The file
// is read as text files are (frontend/text_file.h): a regular file only, opened without waiting, at
// most 4 MB with lines of at most 4 KB, and bad text quoted as a short printable excerpt.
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
    rewind,                                    // held: run the game backwards
    frame_advance,                             // pressed while paused: run one frame
    slow_motion,                               // pressed: full speed, half, a quarter, full again
    next_slot,                                 // the next state slot (with Shift: the one before)
    menu,                                      // open or close the menu (Escape too, in a window)
    screenshot,                                // the picture as a PNG
    fast_forward_toggle,                       // pressed: fast-forward on or off
    pad3_first,                                // the J-Cart's pads 3 and 4
    pad4_first = pad3_first + console_button_count,
    last = pad4_first + console_button_count - 1,
};
constexpr int32_t key_action_count = static_cast<int32_t>(key_action::last) + 1;
constexpr int32_t no_key = -1;

// The action of a button of pad 0 to 3.
constexpr key_action pad_action(int32_t pad, console_button b) {
    const int32_t first = pad == 0   ? 0
                          : pad == 1 ? console_button_count
                          : pad == 2 ? static_cast<int32_t>(key_action::pad3_first)
                                     : static_cast<int32_t>(key_action::pad4_first);
    return static_cast<key_action>(first + static_cast<int32_t>(b));
}

// The key of every action (a platform_key, or no_key).
struct key_bindings {
    int32_t key[key_action_count];
    int32_t of(key_action a) const { return key[static_cast<int32_t>(a)]; }
};

key_bindings default_key_bindings();

// An action's name in the configuration file ("pad1.up", "fast_forward", ...), and back in any
// case (-1).
const char* key_action_name(key_action action);
int32_t key_action_by_name(const std::string& name);

// The settings of vorn.conf that are not keys:
//   run_ahead = 0|1|2             frames the picture runs ahead of the game (default 0)
//   rewind_buffer = on|off        keep the last couple of minutes for rewinding (default on)
//   gamepad.rewind = BUTTON       a gamepad button that rewinds while held: up, down, left, right,
//                                 south, east, west, north, left_shoulder, right_shoulder, start,
//                                 back, or none (the default)
struct play_settings {
    int32_t run_ahead = 0;
    bool rewind = true;
    int32_t rewind_button = -1;   // a gamepad_button, or -1
};

// The player's settings that vorn.conf keeps beside the keys ("display.integer_scaling = off").
struct player_settings {
    bool integer_scaling = true;       // display.integer_scaling  on|off
    bool smooth = false;               // display.smooth           on|off
    bool console_aspect = false;       // display.aspect           square|console (a 4:3 picture)
    bool vsync = true;                 // display.vsync            on|off
    int32_t window_scale = 1;          // display.window_scale     1..6
    int32_t volume = 100;              // sound.volume             0..100 (percent)
    int32_t latency_ms = 50;           // sound.latency_ms         20..80
    bool pause_on_focus_loss = true;   // input.pause_on_focus_loss on|off
    bool turbo[3] = {};                // input.turbo_a, input.turbo_b, input.turbo_c  on|off
    bool scanlines = false;            // display.scanlines        on|off
    // The gamepad button that presses each button of pads 1 to 4 (padN.BUTTON.gamepad = south, or
    // none): a gamepad_button, or no_key; pad N reads the Nth gamepad.
    int32_t gamepad[4][console_button_count];
    // SDL game controller mappings, one a line, kept by their gamepad's GUID (gamepad.mapping =
    // GUID,name,a:b0,...); given to the platform at start, so a pad SDL does not know plays too.
    std::vector<std::string> gamepad_mappings;
    play_settings play;                // run_ahead, rewind_buffer, gamepad.rewind

    player_settings();
};

// What a gamepad button presses by default: A, B and C on the three face buttons of the bottom row,
// X, Y and Z above them (the left shoulder, the top face button, the right shoulder), Mode on Back.
constexpr gamepad_button default_gamepad_button[console_button_count] = {
    gamepad_button::up,    gamepad_button::down,          gamepad_button::left,  gamepad_button::right,
    gamepad_button::west,  gamepad_button::south,         gamepad_button::east,  gamepad_button::start,
    gamepad_button::left_shoulder, gamepad_button::north, gamepad_button::right_shoulder, gamepad_button::back,
};

// The names of the settings, and their values as vorn.conf writes them.
constexpr int32_t player_setting_count = 12;
const char* player_setting_name(int32_t index);
std::string player_setting_value(const player_settings& settings, int32_t index);
// Sets one from its text: 0, or 1 (nothing changed) with the reason in problem.
int set_player_setting(player_settings& settings, int32_t index, const std::string& value, std::string& problem);
int32_t player_setting_by_name(const std::string& name);   // any case; -1 for none

// Applies the text of a configuration file to keys and settings. Every bad line adds a problem
// naming it ("line 3: unknown key 'hyper'") and changes nothing: a line that is not
// 'name = value', an unknown action, key or setting, a bad value, an action or setting given a
// second time, and a key already given to another action on an earlier line. Returns the number of
// bad lines.
int parse_config(const std::string& text, key_bindings& keys, player_settings& settings,
                 std::vector<std::string>& problems);
// The same for the keys alone (settings lines are read and dropped).
int parse_key_bindings(const std::string& text, key_bindings& keys, std::vector<std::string>& problems);

// The configuration text with `name = value` in it: the line that sets name (in any case) gets
// the new value, comments and other lines stay; a name the text lacks is added at its end.
std::string config_text_with(const std::string& text, const std::string& name, const std::string& value);
// The same for the file at path, written whole (its folder made when missing): 0, or 1 with the
// cause in problem.
int write_config_value(const std::string& path, const std::string& name, const std::string& value,
                       std::string& problem);
// The same for the settings of the play session alone.
int parse_config(const std::string& text, key_bindings& keys, play_settings& settings, std::vector<std::string>& problems);
int read_config(const std::string& path, key_bindings& keys, play_settings& settings, std::vector<std::string>& problems);

// The configuration file's path from the environment: $XDG_CONFIG_HOME/vorn/vorn.conf, or
// $HOME/.config/vorn/vorn.conf; empty when neither is set.
std::string key_config_path();

// Reads the file at path into keys: 0 (also when there is no such file), or 1 when the file could
// not be read or had bad lines; each problem is in problems, naming the file.
int read_key_config(const std::string& path, key_bindings& keys, std::vector<std::string>& problems);
int read_config(const std::string& path, key_bindings& keys, player_settings& settings,
                std::vector<std::string>& problems);

// What the command line asks for.
struct program_options {
    display_configuration display = display_config;   // --fullscreen / --window
    int32_t scale = 1;                                 // --scale 1..6: the window's first size
    bool scale_given = false;
    bool paced = true;                                 // --unpaced: false
    int32_t pad_buttons = 3;                           // --pad 3|6
    console_region region = console_region::automatic; // --region us|eu|jp
    std::string save_dir;                              // --save-dir DIR
    bool desktop = false;                              // --desktop
    std::string record;                                // --record FILE: the session's movie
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
