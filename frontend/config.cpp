/*
 * Turns vorn.conf and the command line into key bindings, settings and program options, and writes
 * single settings back. Two tables, one of actions and one of setting names, tie the spelled names
 * to indexes that the rest of the code shares. read_config fetches the text and parse_config takes
 * it line by line into what the caller passed in, so defaults must be filled in beforehand; a bad
 * line is reported and skipped while the others still count. write_config_value edits only one
 * line of the text and replaces the file through write_file_safely.
 */
#include "frontend/config.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <strings.h>

#include "frontend/safe_file.h"
#include "frontend/text_file.h"

namespace {

using enum platform_key;

// Text from outside quoted back in a message: cut short and printable, since a file or a command
// line may hold anything.
std::string quote_back(const std::string& text) {
    std::string q(1, '\'');   // built up: gcc 12 warns wrongly about "'" + string
    q += printable_excerpt(text);
    q += '\'';
    return q;
}

// One action: its name as vorn.conf spells it, and the key it has when the file gives none.
struct action_entry {
    const char* name;
    int32_t key;   // the default
};

// Makes a key a plain number, so that the table can hold keys and no_key alike.
constexpr int32_t key_of(platform_key key) { return static_cast<int32_t>(key); }

// In the order of key_action.
constexpr action_entry actions[key_action_count] = {
    {"pad1.up", key_of(up)},          {"pad1.down", key_of(down)},       {"pad1.left", key_of(left)},
    {"pad1.right", key_of(right)},    {"pad1.a", key_of(a)},             {"pad1.b", key_of(s)},
    {"pad1.c", key_of(d)},            {"pad1.start", key_of(enter)},     {"pad1.x", key_of(q)},
    {"pad1.y", key_of(w)},            {"pad1.z", key_of(e)},             {"pad1.mode", key_of(r)},
    {"pad2.up", key_of(i)},           {"pad2.down", key_of(platform_key::k)}, {"pad2.left", key_of(j)},
    {"pad2.right", key_of(l)},        {"pad2.a", key_of(f)},             {"pad2.b", key_of(g)},
    {"pad2.c", key_of(h)},            {"pad2.start", key_of(t)},         {"pad2.x", no_key},
    {"pad2.y", no_key},          {"pad2.z", no_key},           {"pad2.mode", no_key},
    {"fast_forward", key_of(tab)},    {"pause", key_of(p)},              {"mute", key_of(m)},
    {"fullscreen", key_of(enter)},    {"leave_fullscreen", key_of(escape)}, {"enhance", key_of(x)},
    {"force_15bit", key_of(digit_5)}, {"save_state", key_of(f5)},        {"load_state", key_of(f7)},
    {"v_gain", key_of(v)},            {"u_gain", key_of(u)},             {"luma_gain", key_of(c)},
    {"luma_offset", key_of(b)},       {"step_down", key_of(shift)},      {"reset", key_of(r)},
    {"rewind", key_of(backspace)},    {"frame_advance", key_of(n)},      {"slow_motion", key_of(o)},
    {"next_slot", key_of(f6)},        {"menu", key_of(f1)},              {"screenshot", key_of(f12)},
    {"fast_forward_toggle", key_of(f2)},
    // The J-Cart's pads have no keys until vorn.conf gives them some.
    {"pad3.up", no_key}, {"pad3.down", no_key}, {"pad3.left", no_key}, {"pad3.right", no_key},
    {"pad3.a", no_key},  {"pad3.b", no_key},    {"pad3.c", no_key},    {"pad3.start", no_key},
    {"pad3.x", no_key},  {"pad3.y", no_key},    {"pad3.z", no_key},    {"pad3.mode", no_key},
    {"pad4.up", no_key}, {"pad4.down", no_key}, {"pad4.left", no_key}, {"pad4.right", no_key},
    {"pad4.a", no_key},  {"pad4.b", no_key},    {"pad4.c", no_key},    {"pad4.start", no_key},
    {"pad4.x", no_key},  {"pad4.y", no_key},    {"pad4.z", no_key},    {"pad4.mode", no_key},
};
// A setting's line: true when the name is a setting (problem says what is wrong with its value).
bool parse_setting(const std::string& name, const std::string& value, play_settings& settings, std::string& problem) {
    // These names and values must match in exact case, unlike those in the tables. A bad value
    // still returns true with problem filled in, so that the caller doesn't report an unknown
    // action; the setting then keeps its former value.
    if (name == "run_ahead") {
        if (value != "0" && value != "1" && value != "2") problem = "run_ahead is 0, 1 or 2, not " + quote_back(value);
        else settings.run_ahead = value[0] - '0';
    } else if (name == "rewind_buffer") {
        if (value != "on" && value != "off") problem = "rewind_buffer is on or off, not " + quote_back(value);
        else settings.rewind = value == "on";
    } else if (name == "gamepad.rewind") {
        // -2 stands for a name not recognised, kept apart from -1, which is the valid choice of no
        // button.
        int32_t button = -2;
        if (value == "none") button = -1;
        else if (const int32_t b = gamepad_button_by_name(value.c_str()); b >= 0) button = b;
        if (button == -2) problem = "unknown gamepad button " + quote_back(value);
        else settings.rewind_button = button;
    } else {
        return false;
    }
    return true;
}
// The table's size is fixed, so an entry left out would leave a null name at the end, and this
// stops the build. It can't notice two entries in the wrong order, which would give actions each
// other's names and keys.
static_assert(actions[key_action_count - 1].name != nullptr, "every action has a name");

// Taking off '\r' as well lets files with CRLF line ends parse like others. A text of blanks only
// gives an empty one.
std::string trim(const std::string& s) {
    const size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    const size_t last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

}  // namespace

key_bindings default_key_bindings() {
    key_bindings keys{};
    for (int32_t i = 0; i < key_action_count; ++i) keys.key[i] = actions[i].key;
    return keys;
}

// A number outside the table gives an empty name, not null, so the result can be printed as it is.
const char* key_action_name(key_action action) {
    const auto i = static_cast<int32_t>(action);
    return i >= 0 && i < key_action_count ? actions[i].name : "";
}

// Case doesn't matter: "Pad1.A" finds entry 4, the same number as its key_action. -1 means no such
// action.
int32_t key_action_by_name(const std::string& name) {
    for (int32_t i = 0; i < key_action_count; ++i)
        if (strcasecmp(name.c_str(), actions[i].name) == 0) return i;
    return -1;
}

namespace {

// A name's place here is its index in player_setting_value and set_player_setting, whose cases use
// bare numbers: "sound.volume" is 5 in all three. A new setting needs its case in both; moving a
// name without them would make it read and write another setting.
constexpr const char* setting_names[player_setting_count] = {
    "display.integer_scaling", "display.smooth", "display.aspect", "display.vsync", "display.window_scale",
    "sound.volume", "sound.latency_ms", "input.pause_on_focus_loss", "input.turbo_a", "input.turbo_b",
    "input.turbo_c", "display.scanlines",
};

// out changes only when the value is understood, so a bad line leaves the setting as it was.
int read_switch(const std::string& value, bool& out, std::string& problem) {
    if (strcasecmp(value.c_str(), "on") == 0) {
        out = true;
    } else if (strcasecmp(value.c_str(), "off") == 0) {
        out = false;
    } else {
        problem = quote_back(value) + " is neither on nor off";
        return 1;
    }
    return 0;
}

int read_number(const std::string& value, int32_t low, int32_t high, int32_t& out, std::string& problem) {
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an old error would make a good number
    // fail.
    errno = 0;
    const long n = value.empty() ? 0 : std::strtol(value.c_str(), &end, 10);
    // The empty test must come first: for an empty value end is still null and must not be
    // followed. *end refuses trailing characters, as in "50%", and the range is checked on the
    // long before it is narrowed to 32 bits.
    if (value.empty() || *end || errno || n < low || n > high) {
        problem = quote_back(value) + " is not a number from " + std::to_string(low) + " to " + std::to_string(high);
        return 1;
    }
    out = static_cast<int32_t>(n);
    return 0;
}

}  // namespace

// Each pad starts with the same gamepad buttons, so a config file only has to name those that
// differ.
player_settings::player_settings() {
    for (auto& pad : gamepad)
        for (int32_t b = 0; b < console_button_count; ++b) pad[b] = static_cast<int32_t>(default_gamepad_button[b]);
}

const char* player_setting_name(int32_t index) {
    return index >= 0 && index < player_setting_count ? setting_names[index] : "";
}

int32_t player_setting_by_name(const std::string& name) {
    for (int32_t i = 0; i < player_setting_count; ++i)
        if (strcasecmp(name.c_str(), setting_names[i]) == 0) return i;
    return -1;
}

// Gives the text that set_player_setting takes back for the same index, so a value shown or saved
// can be parsed again. An unknown index gives an empty text.
std::string player_setting_value(const player_settings& s, int32_t index) {
    auto on = [](bool b) { return std::string(b ? "on" : "off"); };
    switch (index) {
    case 0: return on(s.integer_scaling);
    case 1: return on(s.smooth);
    case 2: return s.console_aspect ? "console" : "square";
    case 3: return on(s.vsync);
    case 4: return std::to_string(s.window_scale);
    case 5: return std::to_string(s.volume);
    case 6: return std::to_string(s.latency_ms);
    case 7: return on(s.pause_on_focus_loss);
    // The three turbo settings lie side by side in the name table: index 9, input.turbo_b, is
    // turbo[1].
    case 8: case 9: case 10: return on(s.turbo[index - 8]);
    case 11: return on(s.scanlines);
    default: return "";
    }
}

// Returns 0, or 1 with problem filled in and the setting untouched. The limits of the numbers are
// kept here alone: window scale 1 to 6, volume 0 to 100, latency 20 to 80.
int set_player_setting(player_settings& s, int32_t index, const std::string& value, std::string& problem) {
    switch (index) {
    case 0: return read_switch(value, s.integer_scaling, problem);
    case 1: return read_switch(value, s.smooth, problem);
    case 2:
        if (strcasecmp(value.c_str(), "console") == 0) {
            s.console_aspect = true;
        } else if (strcasecmp(value.c_str(), "square") == 0) {
            s.console_aspect = false;
        } else {
            problem = quote_back(value) + " is neither square nor console";
            return 1;
        }
        return 0;
    case 3: return read_switch(value, s.vsync, problem);
    case 4: return read_number(value, 1, 6, s.window_scale, problem);
    case 5: return read_number(value, 0, 100, s.volume, problem);
    case 6: return read_number(value, 20, 80, s.latency_ms, problem);
    case 7: return read_switch(value, s.pause_on_focus_loss, problem);
    case 8: case 9: case 10: return read_switch(value, s.turbo[index - 8], problem);
    case 11: return read_switch(value, s.scanlines, problem);
    default: problem = "no such setting"; return 1;
    }
}

// Returns the number of refused lines and adds one message for each to problems. Each line is
// tried as a gamepad mapping, a pad button's gamepad button, a player setting, a play setting and
// last a key action; the first kind that fits decides. Lines are applied as they are read, so
// those before and after a bad one take effect. Where something is given twice, the first accepted
// line stands.
int parse_config(const std::string& text, key_bindings& keys, player_settings& settings,
                 std::vector<std::string>& problems) {
    std::istringstream in(text);
    std::string raw;
    int bad = 0;
    // Where each action, setting and key was first given, to report a second time.
    int action_line[key_action_count] = {};
    // Lines count from 1, so 0 in these arrays means not given yet. Only accepted lines are
    // entered, so a line with a bad value doesn't block a later good one.
    int setting_line[player_setting_count] = {};
    int key_line[platform_key_count] = {};
    // Read only where key_line is not 0; otherwise its 0 would look like the first action,
    // pad1.up.
    int32_t key_action_of[platform_key_count] = {};
    int gamepad_line[4][console_button_count] = {};
    for (int number = 1; std::getline(in, raw); ++number) {
        const std::string where = "line " + std::to_string(number) + ": ";
        // A refused line still counts in number, so the messages after it name the right lines.
        if (raw.size() > text_line_limit) {
            problems.push_back(where + "longer than " + std::to_string(text_line_limit) + " bytes, the most a line may hold");
            ++bad;
            continue;
        }
        // The '#' is cut before anything else is looked at, so no value can hold one, not even a
        // gamepad mapping.
        const std::string line = trim(raw.substr(0, raw.find('#')));
        if (line.empty()) continue;
        const size_t equals = line.find('=');
        std::string problem;
        if (equals == std::string::npos) {
            problem = "expected 'action = key', not " + quote_back(line);
        } else {
            const std::string action = trim(line.substr(0, equals));
            const std::string key = trim(line.substr(equals + 1));
            const int32_t a = key_action_by_name(action);
            const int32_t setting = player_setting_by_name(action);
            const bool none = strcasecmp(key.c_str(), "none") == 0;
            const int32_t code = none ? no_key : platform_key_by_name(key.c_str());
            // padN.BUTTON.gamepad: the gamepad button of a pad button.
            const std::string suffix = ".gamepad";
            // The name must be longer than the suffix, so a bare ".gamepad" is not taken for a pad
            // button.
            const bool gamepad = action.size() > suffix.size() &&
                                 strcasecmp(action.c_str() + action.size() - suffix.size(), suffix.c_str()) == 0;
            // For "pad2.a.gamepad" this looks up "pad2.a", action 16. The loops below then search
            // for the pad and button whose pad_action is 16; another action, as in "menu.gamepad",
            // matches none and leaves pad at -1, which is reported as unknown.
            const int32_t pad_button = gamepad ? key_action_by_name(action.substr(0, action.size() - suffix.size())) : -1;
            int32_t pad = -1, button = -1;
            for (int32_t p = 0; p < 4 && pad_button >= 0; ++p)
                for (int32_t b = 0; b < console_button_count; ++b)
                    if (static_cast<int32_t>(pad_action(p, static_cast<console_button>(b))) == pad_button) pad = p, button = b;
            // Tested ahead of the rest and free to appear many times, since every mapping is added
            // to the list. Two commas are the least that three fields need.
            if (strcasecmp(action.c_str(), "gamepad.mapping") == 0) {
                if (std::count(key.begin(), key.end(), ',') < 2)
                    problem = "a gamepad mapping is 'GUID,name,mappings', not " + quote_back(key);
                else
                    settings.gamepad_mappings.push_back(key);
            } else if (gamepad) {
                // "none" is settled before the lookup, so that taking a button away is not
                // mistaken for a misspelt name.
                const int32_t g = none ? no_key : gamepad_button_by_name(key.c_str());
                if (pad < 0)
                    problem = "unknown action " + quote_back(action);
                else if (g == no_key && !none)
                    problem = "unknown gamepad button " + quote_back(key);
                else if (gamepad_line[pad][button])
                    problem = quote_back(action) + " is given a button again (first on line " +
                              std::to_string(gamepad_line[pad][button]) + ")";
                else
                    settings.gamepad[pad][button] = g, gamepad_line[pad][button] = number;
            } else if (setting >= 0) {
                // The line is noted only once set_player_setting has accepted the value.
                if (setting_line[setting])
                    problem = quote_back(action) + " is set again (first on line " + std::to_string(setting_line[setting]) + ")";
                else if (set_player_setting(settings, setting, key, problem) == 0)
                    setting_line[setting] = number;
            } else if (a < 0 && !key.empty() && parse_setting(action, key, settings.play, problem)) {
                // a setting of the play session: problem says what was wrong with its value, if anything
            } else if (a < 0) {
                problem = "unknown action " + quote_back(action);
            } else if (key.empty()) {
                // An empty value is an error and not a way to unbind; that takes the word "none".
                problem = "no key for " + quote_back(action);
            } else if (code == no_key && !none) {
                // platform_key_by_name's no_key means an unknown name here, because "none" was
                // singled out above.
                problem = "unknown key " + quote_back(key);
            } else if (action_line[a]) {
                problem = quote_back(action) + " is given a key again (first on line " + std::to_string(action_line[a]) + ")";
            } else if (code != no_key && key_line[code]) {
                // Only keys given in this text can clash. Defaults are not entered in key_line, so
                // r, which pad1.mode and reset share by default, raises no message. Any number of
                // actions may be "none".
                problem = "key " + quote_back(key) + " is already " + actions[key_action_of[code]].name + "'s (line " +
                          std::to_string(key_line[code]) + ")";
            } else {
                keys.key[a] = code;
                action_line[a] = number;
                if (code != no_key) {
                    key_line[code] = number;
                    key_action_of[code] = a;
                }
            }
        }
        // An empty problem is the sign that the line was accepted; each branch that refuses one
        // must fill it in.
        if (!problem.empty()) {
            problems.push_back(where + problem);
            ++bad;
        }
    }
    return bad;
}

// For callers that keep only the play settings. The other settings are still parsed, so their
// mistakes are reported and counted, but their values are dropped.
int parse_config(const std::string& text, key_bindings& keys, play_settings& settings, std::vector<std::string>& problems) {
    player_settings all;
    all.play = settings;
    const int bad = parse_config(text, keys, all, problems);
    settings = all.play;
    return bad;
}

// Lines with settings are checked and then forgotten; only keys is kept.
int parse_key_bindings(const std::string& text, key_bindings& keys, std::vector<std::string>& problems) {
    player_settings dropped;
    return parse_config(text, keys, dropped, problems);
}

// Changes one setting and leaves the other lines and their order alone. With sound.volume and 50,
// the line "sound.volume = 80 # loud" becomes "sound.volume = 50   # loud". The name is written as
// the caller spells it, and the last line gets its newline if it had none.
std::string config_text_with(const std::string& text, const std::string& name, const std::string& value) {
    std::istringstream in(text);
    std::string raw, out;
    bool done = false;
    while (std::getline(in, raw)) {
        const std::string line = trim(raw.substr(0, raw.find('#')));
        const size_t equals = line.find('=');
        // Only the first line with the name is replaced. parse_config also lets the first good one
        // stand, so the new value wins over a repeat further down.
        if (!done && equals != std::string::npos && strcasecmp(trim(line.substr(0, equals)).c_str(), name.c_str()) == 0) {
            const size_t comment = raw.find('#');
            out += name + " = " + value + (comment == std::string::npos ? "" : "   " + raw.substr(comment)) + "\n";
            done = true;
        } else {
            out += raw + "\n";
        }
    }
    // A name the text doesn't have yet goes to the end; an empty text becomes this one line.
    if (!done) out += name + " = " + value + "\n";
    return out;
}

// Returns 0, or 1 with the cause in problem. The file is read anew on each call, so changes made
// to it since the program read it are kept.
int write_config_value(const std::string& path, const std::string& name, const std::string& value,
                       std::string& problem) {
    if (path.empty()) {
        problem = "there is no home folder to keep vorn.conf in";
        return 1;
    }
    // With an error code create_directories doesn't throw. The code is not looked at, since the
    // write below reports its own failure.
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    std::string text;
    // A missing file counts as empty text, so the first setting saved creates it. Binary mode
    // keeps the bytes as they are.
    if (std::ifstream file{path, std::ios::binary}) {
        std::ostringstream read;
        read << file.rdbuf();
        text = read.str();
    }
    const std::string changed = config_text_with(text, name, value);
    safe_file_error error;
    if (write_file_safely(path.c_str(), changed.data(), changed.size(), &error)) {
        problem = std::string("couldn't write '") + path + "': " + error.text;
        return 1;
    }
    return 0;
}

// A variable that is set but empty counts as unset. An empty result means there is no place for
// the file: read_config then keeps the defaults and write_config_value refuses.
std::string key_config_path() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config) return std::string(config) + "/vorn/vorn.conf";
    const char* home = std::getenv("HOME");
    if (home && *home) return std::string(home) + "/.config/vorn/vorn.conf";
    return "";
}

// Settings in the file are parsed and dropped, but their mistakes still land in problems and in
// the result.
int read_key_config(const std::string& path, key_bindings& keys, std::vector<std::string>& problems) {
    player_settings dropped;
    return read_config(path, keys, dropped, problems);
}

// all starts from the caller's play settings, so those the file doesn't mention come back
// unchanged.
int read_config(const std::string& path, key_bindings& keys, play_settings& settings, std::vector<std::string>& problems) {
    player_settings all;
    all.play = settings;
    const int result = read_config(path, keys, all, problems);
    settings = all.play;
    return result;
}

// Returns 0 when there is no file or every line was good, otherwise 1. After a 1 from bad lines
// the good ones are in force; after a failed read nothing has changed.
int read_config(const std::string& path, key_bindings& keys, player_settings& settings,
                std::vector<std::string>& problems) {
    std::error_code ec;
    if (path.empty() || !std::filesystem::exists(path, ec)) return 0;   // no file: the defaults
    // Opened without waiting and read within the limits: a pipe, /dev/zero or a huge file is refused.
    std::string text, reason;
    if (read_text_file(path.c_str(), text, reason) != 0) {
        problems.push_back(path + ": cannot be read (" + reason + "); the default keys stay");
        return 1;
    }
    // Gathered apart from problems, so that the path is put only before this file's messages.
    std::vector<std::string> found;
    if (parse_config(text, keys, settings, found) == 0) return 0;
    for (const std::string& p : found) problems.push_back(path + ", " + p + " (the line is ignored)");
    return 1;
}

// Names match in lower case only, and region keeps its value when 1 is returned.
int region_from_name(const std::string& name, console_region& region) {
    if (name == "us")
        region = console_region::americas;
    else if (name == "eu")
        region = console_region::europe;
    else if (name == "jp")
        region = console_region::japan;
    else
        return 1;
    return 0;
}

// Shown by --help and after every command line mistake. Its ranges and defaults are plain text, so
// a change in parse_command_line must be repeated here.
std::string usage_text() {
    return "Usage: vorn [OPTIONS] ROM\n"
           "Plays a Mega Drive / Genesis cartridge image (.bin, .md, .gen, .smd) at the console's speed.\n"
           "With no ROM it shows its start screen: drop a cartridge on the window, or open one from the menu.\n"
           "\n"
           "  --fullscreen        fill the screen (Alt+Enter switches while running)\n"
           "  --window            show the picture in a window\n"
           "  --scale N           the window's first size: N times the picture, N from 1 to 6\n"
           "  --unpaced           run as fast as the host allows (as while Tab is held)\n"
           "  --pad 3|6           three- or six-button pads (default 3)\n"
           "  --region us|eu|jp   the console's region (default: from the cartridge)\n"
           "  --save-dir DIR      keep states and battery RAM in DIR (default save/ here when there\n"
           "                      is one, else $XDG_DATA_HOME/vorn/save)\n"
           "  --desktop           started from the desktop entry (saves go the same way)\n"
           "  --record FILE       record the session (the pads, frame by frame) as a movie for vorn-run --replay\n"
           "  --help              show this text\n"
           "  --version           show the version\n"
           "\n"
           "Keys and settings are kept in " +
           std::string("$XDG_CONFIG_HOME/vorn/vorn.conf (default ~/.config/vorn/vorn.conf); F1 opens the menu.\n");
}

// Stops at the first mistake with exit code 2 and a message followed by the usage text; --help and
// --version end with 0 and their text. Otherwise the options are filled in and exit_code and text
// keep their initial values. When an option is repeated, the last one counts.
command_line parse_command_line(int argc, char** argv) {
    command_line result;
    program_options& o = result.options;
    auto mistake = [&](const std::string& what) {
        result.exit_code = 2;
        result.text = "vorn: " + what + "\n" + usage_text();
        return result;
    };
    int i = 1;
    for (; i < argc; ++i) {
        std::string arg = argv[i];
        // "--" ends the options, so that a ROM whose name starts with a dash can be given after
        // it.
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg.size() < 2 || arg[0] != '-') break;   // the ROM path starts here ("-" alone is a name)
        std::string value;
        bool has_value = false;
        // Splits "--scale=3" into "--scale" and "3", so the tests below see the bare name. Only
        // the first '=' splits; a folder name may hold more.
        if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            has_value = true;
        }
        // Takes the part after '=' or else the next argument, stepping i past it so that the loop
        // doesn't read it as an option. The next argument is taken even when it starts with a
        // dash: "--scale --window" is refused as a bad number.
        auto take_value = [&]() {
            if (has_value) return true;
            if (i + 1 >= argc) return false;
            value = argv[++i];
            return true;
        };
        auto no_value = [&]() { return !has_value; };
        if (arg == "--help" || arg == "-h") {
            if (!no_value()) return mistake(quote_back(arg) + " takes no value");
            result.exit_code = 0;
            result.text = usage_text();
            return result;
        }
        if (arg == "--version") {
            if (!no_value()) return mistake(quote_back(arg) + " takes no value");
            result.exit_code = 0;
            result.text = std::string("vorn ") + vorn_version + "\n";
            return result;
        }
        if (arg == "--fullscreen" || arg == "--window" || arg == "--unpaced" || arg == "--desktop") {
            if (!no_value()) return mistake(quote_back(arg) + " takes no value");
            if (arg == "--fullscreen") o.display = fullscreen_display;
            if (arg == "--window") o.display = windowed_display;
            if (arg == "--unpaced") o.paced = false;
            if (arg == "--desktop") o.desktop = true;
        } else if (arg == "--scale") {
            if (!take_value()) return mistake("'--scale' needs a number from 1 to 6");
            if (value.size() != 1 || value[0] < '1' || value[0] > '6')
                return mistake("'--scale' needs a number from 1 to 6, not " + quote_back(value));
            o.scale = value[0] - '0';
            o.scale_given = true;
        } else if (arg == "--pad") {
            // When no value follows, value is still empty, and the message leaves out its "not
            // ..." part.
            if (!take_value() || (value != "3" && value != "6"))
                return mistake("'--pad' needs 3 or 6" + (value.empty() ? std::string() : ", not " + quote_back(value)));
            o.pad_buttons = value == "3" ? 3 : 6;
        } else if (arg == "--region") {
            if (!take_value()) return mistake("'--region' needs us, eu or jp");
            if (region_from_name(value, o.region))
                return mistake("'--region' needs us, eu or jp, not " + quote_back(value));
        } else if (arg == "--record") {
            if (!take_value() || value.empty()) return mistake("'--record' needs a file");
            o.record = value;
        } else if (arg == "--save-dir") {
            if (!take_value() || value.empty()) return mistake("'--save-dir' needs a folder");
            o.save_dir = value;
        } else {
            return mistake("unknown option " + quote_back(arg));
        }
    }
    // A path with spaces typed without quotes arrives in pieces: "My" and "Game.bin" become "My
    // Game.bin". Everything after the first piece belongs to the name, so options must come before
    // it.
    for (int first = i; i < argc; ++i) {
        if (i > first) o.rom += ' ';
        o.rom += argv[i];
    }
    return result;
}
