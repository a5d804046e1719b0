#include "tools/vorn_run/input_script.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

static_assert(platform_key_count <= 64, "a script line holds its keys in 64 bits");

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

int32_t key_by_name(const std::string& name) {
    return platform_key_by_name(lower(name).c_str());
}

uint64_t input_script::keys_at(int64_t frames) const {
    // The last line whose frame has come; the lines are in increasing order of frames.
    auto after = std::upper_bound(lines.begin(), lines.end(), frames,
                                  [](int64_t f, const script_line& line) { return f < line.frame; });
    return after == lines.begin() ? 0 : std::prev(after)->keys;
}

int parse_input_script(const std::string& text, input_script& script, std::string& error) {
    script.lines.clear();
    std::istringstream in(text);
    std::string raw;
    for (int number = 1; std::getline(in, raw); ++number) {
        const std::string where = "line " + std::to_string(number) + ": ";
        std::istringstream words(raw.substr(0, raw.find('#')));
        std::string word;
        if (!(words >> word)) continue;   // blank or only a comment

        errno = 0;
        char* end = nullptr;
        long long frame = std::strtoll(word.c_str(), &end, 10);
        if (!std::isdigit(static_cast<unsigned char>(word[0])) || *end != '\0' || errno == ERANGE) {
            error = where + "'" + word + "' is not a frame number";
            return 1;
        }
        if (!script.lines.empty() && frame <= script.lines.back().frame) {
            error = where + "frame " + word + " does not come after frame " +
                    std::to_string(script.lines.back().frame);
            return 1;
        }
        uint64_t keys = 0;
        while (words >> word) {
            int32_t key = key_by_name(word);
            if (key < 0) {
                error = where + "unknown key '" + word + "'";
                return 1;
            }
            keys |= uint64_t{1} << key;
        }
        script.lines.push_back({frame, keys});
    }
    return 0;
}

int read_input_script(const char* path, input_script& script, std::string& error) {
    // A directory opens on Linux but reads nothing: it is no script, not an empty one.
    std::error_code ec;
    std::ifstream file;
    if (!std::filesystem::is_directory(path, ec)) file.open(path, std::ios::binary);
    if (!file.is_open()) {
        error = std::string("cannot read the input script '") + path + "'";
        return 1;
    }
    std::ostringstream text;
    text << file.rdbuf();   // an empty file is an empty script
    if (file.bad()) {
        error = std::string("cannot read the input script '") + path + "'";
        return 1;
    }
    if (parse_input_script(text.str(), script, error)) {
        error = std::string(path) + ", " + error;
        return 1;
    }
    return 0;
}

void apply_keys(headless_platform& screen, uint64_t keys) {
    for (int32_t i = 0; i < platform_key_count; ++i) screen.set_key(static_cast<platform_key>(i), (keys >> i) & 1);
}
