#include "frontend/config.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "frontend/text_file.h"

namespace {

using enum platform_key;

struct action_entry {
    const char* name;
    int32_t key;   // the default
};

constexpr int32_t key_of(platform_key key) { return static_cast<int32_t>(key); }

// In the order of key_action.
constexpr action_entry actions[key_action_count] = {
    {"pad1.up", key_of(up)},          {"pad1.down", key_of(down)},       {"pad1.left", key_of(left)},
    {"pad1.right", key_of(right)},    {"pad1.a", key_of(a)},             {"pad1.b", key_of(s)},
    {"pad1.c", key_of(d)},            {"pad1.start", key_of(enter)},     {"pad1.x", key_of(q)},
    {"pad1.y", key_of(w)},            {"pad1.z", key_of(e)},             {"pad1.mode", key_of(backspace)},
    {"pad2.up", key_of(i)},           {"pad2.down", key_of(platform_key::k)}, {"pad2.left", key_of(j)},
    {"pad2.right", key_of(l)},        {"pad2.a", key_of(f)},             {"pad2.b", key_of(g)},
    {"pad2.c", key_of(h)},            {"pad2.start", key_of(t)},         {"pad2.x", no_key},
    {"pad2.y", no_key},          {"pad2.z", no_key},           {"pad2.mode", no_key},
    {"fast_forward", key_of(tab)},    {"pause", key_of(p)},              {"mute", key_of(m)},
    {"fullscreen", key_of(enter)},    {"leave_fullscreen", key_of(escape)}, {"enhance", key_of(x)},
    {"force_15bit", key_of(digit_5)}, {"save_state", key_of(f5)},        {"load_state", key_of(f7)},
    {"v_gain", key_of(v)},            {"u_gain", key_of(u)},             {"luma_gain", key_of(c)},
    {"luma_offset", key_of(b)},       {"step_down", key_of(shift)},      {"reset", key_of(r)},
};
static_assert(actions[key_action_count - 1].name != nullptr, "every action has a name");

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

const char* key_action_name(key_action action) {
    const auto i = static_cast<int32_t>(action);
    return i >= 0 && i < key_action_count ? actions[i].name : "";
}

int32_t key_action_by_name(const std::string& name) {
    for (int32_t i = 0; i < key_action_count; ++i)
        if (name == actions[i].name) return i;
    return -1;
}

int parse_key_bindings(const std::string& text, key_bindings& keys, std::vector<std::string>& problems) {
    std::istringstream in(text);
    std::string raw;
    int bad = 0;
    auto quoted = [](const std::string& text) {
        std::string q(1, '\'');   // built up: gcc 12 warns wrongly about "'" + string
        q += printable_excerpt(text);
        q += '\'';
        return q;
    };
    for (int number = 1; std::getline(in, raw); ++number) {
        const std::string where = "line " + std::to_string(number) + ": ";
        if (raw.size() > text_line_limit) {
            problems.push_back(where + "longer than " + std::to_string(text_line_limit) + " bytes, the most a line may hold");
            ++bad;
            continue;
        }
        const std::string line = trim(raw.substr(0, raw.find('#')));
        if (line.empty()) continue;
        const size_t equals = line.find('=');
        std::string problem;
        if (equals == std::string::npos) {
            problem = "expected 'action = key', not " + quoted(line);
        } else {
            const std::string action = trim(line.substr(0, equals));
            const std::string key = trim(line.substr(equals + 1));
            const int32_t a = key_action_by_name(action);
            const int32_t code = key == "none" ? no_key : platform_key_by_name(key.c_str());
            if (a < 0)
                problem = "unknown action " + quoted(action);
            else if (key.empty())
                problem = "no key for " + quoted(action);
            else if (code == no_key && key != "none")
                problem = "unknown key " + quoted(key);
            else
                keys.key[a] = code;
        }
        if (!problem.empty()) {
            problems.push_back(where + problem);
            ++bad;
        }
    }
    return bad;
}

std::string key_config_path() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config) return std::string(config) + "/vorn/vorn.conf";
    const char* home = std::getenv("HOME");
    if (home && *home) return std::string(home) + "/.config/vorn/vorn.conf";
    return "";
}

int read_key_config(const std::string& path, key_bindings& keys, std::vector<std::string>& problems) {
    std::error_code ec;
    if (path.empty() || !std::filesystem::exists(path, ec)) return 0;   // no file: the defaults
    // Opened without waiting and read within the limits: a pipe, /dev/zero or a huge file is refused.
    std::string text, reason;
    if (read_text_file(path.c_str(), text, reason) != 0) {
        problems.push_back(path + ": cannot be read (" + reason + "); the default keys stay");
        return 1;
    }
    std::vector<std::string> found;
    if (parse_key_bindings(text, keys, found) == 0) return 0;
    for (const std::string& p : found) problems.push_back(path + ", " + p + " (the line is ignored)");
    return 1;
}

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

std::string usage_text() {
    return "Usage: vorn [OPTIONS] ROM\n"
           "Plays a Mega Drive / Genesis cartridge image (.bin, .md, .gen, .smd) at the console's speed.\n"
           "With no ROM it loads sonic1.smd from the current directory.\n"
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
           "  --help              show this text\n"
           "  --version           show the version\n"
           "\n"
           "Keys can be changed in " +
           std::string("$XDG_CONFIG_HOME/vorn/vorn.conf (default ~/.config/vorn/vorn.conf).\n");
}

command_line parse_command_line(int argc, char** argv) {
    command_line result;
    program_options& o = result.options;
    // The words quoted back are cut short and printable: a command line may hold anything.
    auto quote = [](const std::string& word) {
        std::string q(1, '\'');
        q += printable_excerpt(word);
        q += '\'';
        return q;
    };
    auto mistake = [&](const std::string& what) {
        result.exit_code = 2;
        result.text = "vorn: " + what + "\n" + usage_text();
        return result;
    };
    int i = 1;
    for (; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg.size() < 2 || arg[0] != '-') break;   // the ROM path starts here ("-" alone is a name)
        std::string value;
        bool has_value = false;
        if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            has_value = true;
        }
        auto take_value = [&]() {
            if (has_value) return true;
            if (i + 1 >= argc) return false;
            value = argv[++i];
            return true;
        };
        auto no_value = [&]() { return !has_value; };
        if (arg == "--help" || arg == "-h") {
            if (!no_value()) return mistake(quote(arg) + " takes no value");
            result.exit_code = 0;
            result.text = usage_text();
            return result;
        }
        if (arg == "--version") {
            if (!no_value()) return mistake(quote(arg) + " takes no value");
            result.exit_code = 0;
            result.text = std::string("vorn ") + vorn_version + "\n";
            return result;
        }
        if (arg == "--fullscreen" || arg == "--window" || arg == "--unpaced" || arg == "--desktop") {
            if (!no_value()) return mistake(quote(arg) + " takes no value");
            if (arg == "--fullscreen") o.display = fullscreen_display;
            if (arg == "--window") o.display = windowed_display;
            if (arg == "--unpaced") o.paced = false;
            if (arg == "--desktop") o.desktop = true;
        } else if (arg == "--scale") {
            if (!take_value()) return mistake("'--scale' needs a number from 1 to 6");
            if (value.size() != 1 || value[0] < '1' || value[0] > '6')
                return mistake("'--scale' needs a number from 1 to 6, not " + quote(value));
            o.scale = value[0] - '0';
        } else if (arg == "--pad") {
            if (!take_value() || (value != "3" && value != "6"))
                return mistake("'--pad' needs 3 or 6" + (value.empty() ? std::string() : ", not " + quote(value)));
            o.pad_buttons = value == "3" ? 3 : 6;
        } else if (arg == "--region") {
            if (!take_value()) return mistake("'--region' needs us, eu or jp");
            if (region_from_name(value, o.region))
                return mistake("'--region' needs us, eu or jp, not " + quote(value));
        } else if (arg == "--save-dir") {
            if (!take_value() || value.empty()) return mistake("'--save-dir' needs a folder");
            o.save_dir = value;
        } else {
            return mistake("unknown option " + quote(arg));
        }
    }
    for (int first = i; i < argc; ++i) {
        if (i > first) o.rom += ' ';
        o.rom += argv[i];
    }
    return result;
}
