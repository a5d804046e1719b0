/*
 * Records movies and turns them into text and back. The recorder gathers lines for the frames
 * where something changes, and movie_text writes them after a header. Reading goes the other way:
 * read_movie checks the file as a whole, then parse_movie checks it line by line. A line's pads
 * hold until the next line, while its reset and state belong to its own frame. The lines stay in
 * rising frame order throughout, because line_at searches them by halves and the recorder looks at
 * the last one alone.
 */
#include "frontend/movie.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <sstream>

#include "frontend/config.h"
#include "frontend/safe_file.h"
#include "frontend/state_file.h"

namespace {

constexpr char base64_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

const char* region_word(console_region r) {
    switch (r) {
    case console_region::europe: return "eu";
    case console_region::japan: return "jp";
    default: return "us";
    }
}

// The words of the buttons held in an active-low pad word.
void put_buttons(std::string& line, int32_t pad, int32_t word) {
    // A clear bit means the button is held, so released buttons add no word.
    for (int32_t b = 0; b < console_button_count; ++b)
        if (!(word >> console_button_bit[b] & 1)) {
            line += ' ';
            line += key_action_name(pad_action(pad, static_cast<console_button>(b)));
        }
}

bool parse_number(const std::string& word, int64_t& value) {
    // The first character must be a digit because strtoll would also take leading spaces and a
    // sign. parse_movie relies on this to tell a frame line from a header line.
    if (word.empty() || word[0] < '0' || word[0] > '9') return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(word.c_str(), &end, 10);
    // The whole word, which may hold a NUL byte of its own.
    if (end != word.c_str() + word.size() || errno == ERANGE) return false;
    value = v;
    return true;
}

// A short, printable piece of a word for messages.
std::string in_quotes(const std::string& word) {
    std::string out = "'";
    for (size_t i = 0; i < word.size() && i < 24; ++i) {
        const unsigned char c = static_cast<unsigned char>(word[i]);
        out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    return out + (word.size() > 24 ? "...'" : "'");
}

}  // namespace

// Each three bytes become 24 bits and then four characters, with '=' where the last group has no
// byte. The bytes 01 02 give n = 0x010200, whose six-bit pieces are 0, 16 and 8, so the text is
// "AQI=".
std::string base64_encode(const uint8_t* data, size_t size) {
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    for (size_t i = 0; i < size; i += 3) {
        const uint32_t n = static_cast<uint32_t>(data[i]) << 16 | (i + 1 < size ? data[i + 1] << 8 : 0) |
                           (i + 2 < size ? data[i + 2] : 0);
        out += base64_alphabet[n >> 18 & 63];
        out += base64_alphabet[n >> 12 & 63];
        out += i + 1 < size ? base64_alphabet[n >> 6 & 63] : '=';
        out += i + 2 < size ? base64_alphabet[n & 63] : '=';
    }
    return out;
}

// Strict: no line breaks or spaces, and a length that is a multiple of four. Empty text decodes to
// no bytes and counts as success. After a failure out may hold the bytes decoded so far.
int base64_decode(const std::string& text, std::vector<uint8_t>& out) {
    out.clear();
    if (text.size() % 4 != 0) return 1;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        uint32_t n = 0;
        int pad = 0;
        for (size_t j = 0; j < 4; ++j) {
            const char c = text[i + j];
            uint32_t v = 0;
            // '=' is accepted as the third or fourth character of the last group. Elsewhere it
            // falls through to the lookup, which does not find it.
            if (c == '=' && i + 4 == text.size() && j >= 2) {
                ++pad;
            } else {
                // strchr would find the alphabet's own terminator for a NUL character, so that one
                // is kept away from it.
                const char* at = c ? std::strchr(base64_alphabet, c) : nullptr;
                if (at == nullptr || pad) return 1;
                v = static_cast<uint32_t>(at - base64_alphabet);
            }
            n = n << 6 | v;
        }
        out.push_back(static_cast<uint8_t>(n >> 16));
        // Padding counts as zero bits, so the bytes keep their places in n. "AQI=" has pad 1 and
        // gives two bytes, 01 and 02; with pad 2 the first byte alone is kept.
        if (pad < 2) out.push_back(static_cast<uint8_t>(n >> 8));
        if (pad < 1) out.push_back(static_cast<uint8_t>(n));
    }
    return 0;
}

// Finds the first line after f and steps back one. With lines at 0, 10 and 20, frame 15 finds 20
// and returns 10. Null means that f comes before the first line or there are no lines. The pointer
// is good until lines changes.
const movie_line* movie::line_at(int64_t f) const {
    auto after = std::upper_bound(lines.begin(), lines.end(), f,
                                  [](int64_t frame, const movie_line& line) { return frame < line.frame; });
    return after == lines.begin() ? nullptr : &*std::prev(after);
}

std::string movie_text(const movie& m) {
    char head[160];
    std::snprintf(head, sizeof head, "vorn-movie %d\ncartridge %08X %lld\nregion %s\npads %d\n", movie_version,
                  static_cast<unsigned>(m.cartridge_crc), static_cast<long long>(m.cartridge_size),
                  region_word(m.region), m.pad_buttons);
    std::string text = head;
    text += m.start_state.empty() ? "start power-on\n"
                                  : "start state " + base64_encode(m.start_state.data(), m.start_state.size()) + "\n";
    if (!m.sram.empty()) text += "sram " + base64_encode(m.sram.data(), m.sram.size()) + "\n";
    for (const std::string& code : m.cheats) text += "cheat " + code + "\n";
    text += "frames " + std::to_string(m.frames) + "\n";
    // Each line names all the buttons held on both pads, not just those that changed, so a line
    // with no button words releases everything.
    for (const movie_line& line : m.lines) {
        text += std::to_string(line.frame);
        if (line.reset) text += " reset";
        if (!line.state.empty()) text += " state " + base64_encode(line.state.data(), line.state.size());
        put_buttons(text, 0, line.pads[0]);
        put_buttons(text, 1, line.pads[1]);
        text += '\n';
    }
    return text;
}

int parse_movie(const std::string& text, movie& out, std::string& error) {
    out = movie{};
    std::istringstream in(text);
    std::string raw;
    bool have[6] = {};   // vorn-movie, cartridge, region, pads, start, frames
    int64_t number = 0;
    auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(number) + ": " + why;
        return 1;
    };
    while (std::getline(in, raw)) {
        ++number;
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        // A '#' starts a comment. It is not a base64 character, so cutting there cannot shorten a
        // valid state.
        std::istringstream words(raw.substr(0, raw.find('#')));
        std::string word;
        if (!(words >> word)) continue;
        if (!have[0]) {
            std::string version;
            words >> version;
            if (word != "vorn-movie") return fail("not a movie (it does not begin with 'vorn-movie')");
            if (version != std::to_string(movie_version)) return fail("a movie of version " + in_quotes(version) + ", not 1");
            have[0] = true;
            continue;
        }
        int64_t frame = 0;
        // A line that starts with a number is a frame line, and any other is a header line. Header
        // lines may come in any order after the first.
        if (!parse_number(word, frame)) {
            std::string a, b;
            words >> a >> b;
            int64_t n = 0;
            if (word == "cartridge") {
                // Checked by hand because strtoul would accept a sign or "0x" and stop quietly at
                // a wrong character. all_of is true for an empty word, hence the separate test for
                // that, and at most 8 digits fit in 32 bits.
                const bool hex = std::all_of(a.begin(), a.end(), [](char c) {
                    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                });
                const unsigned long crc = hex ? std::strtoul(a.c_str(), nullptr, 16) : 0;
                if (a.empty() || a.size() > 8 || !hex || !parse_number(b, n))
                    return fail("the cartridge is its CRC-32 in hexadecimal and its size in bytes");
                out.cartridge_crc = static_cast<uint32_t>(crc);
                out.cartridge_size = n;
                have[1] = true;
            } else if (word == "region") {
                if (region_from_name(a, out.region)) return fail("the region is us, eu or jp, not " + in_quotes(a));
                have[2] = true;
            } else if (word == "pads") {
                if (a != "3" && a != "6") return fail("the pads have 3 or 6 buttons, not " + in_quotes(a));
                out.pad_buttons = a == "3" ? 3 : 6;
                have[3] = true;
            } else if (word == "start") {
                if (a == "state") {
                    if (base64_decode(b, out.start_state) || out.start_state.size() != state_file_bytes)
                        return fail("the start state is not a state file in base64");
                } else if (a != "power-on") {
                    return fail("the start is 'power-on' or 'state BASE64', not " + in_quotes(a));
                }
                have[4] = true;
            } else if (word == "cheat") {
                if (a.empty()) return fail("'cheat' and no code after it");
                out.cheats.push_back(a);
            } else if (word == "sram") {
                if (base64_decode(a, out.sram)) return fail("the battery RAM is not base64");
            } else if (word == "frames") {
                if (!parse_number(a, out.frames)) return fail("the length is a number of frames, not " + in_quotes(a));
                have[5] = true;
            } else {
                return fail("unknown word " + in_quotes(word));
            }
            continue;
        }
        // Strictly rising frames keep line_at's search valid and leave one line for a frame: a
        // second line for frame 5 is refused.
        if (!out.lines.empty() && frame <= out.lines.back().frame)
            return fail("frame " + std::to_string(frame) + " does not come after frame " +
                        std::to_string(out.lines.back().frame));
        // A new line takes nothing from the one before it, so a button that stays held has to be
        // named again.
        movie_line line;
        line.frame = frame;
        while (words >> word) {
            if (word == "reset") {
                line.reset = true;
                continue;
            }
            if (word == "state") {
                std::string image;
                words >> image;
                if (base64_decode(image, line.state) || line.state.size() != state_file_bytes)
                    return fail("the state loaded at frame " + std::to_string(frame) + " is not a state file in base64");
                continue;
            }
            const int32_t action = key_action_by_name(word);
            // The first 2 * console_button_count actions are the buttons of the two pads, in pad
            // order, and other key actions are refused. Action console_button_count + 3 is button
            // 3 of pads[1], and its bit is cleared to mean held.
            if (action < 0 || action >= 2 * console_button_count) return fail("unknown word " + in_quotes(word));
            const int32_t pad = action / console_button_count;
            line.pads[pad] &= ~(1 << console_button_bit[action % console_button_count]);
        }
        out.lines.push_back(std::move(line));
    }
    const char* names[6] = {"vorn-movie", "cartridge", "region", "pads", "start", "frames"};
    for (int i = 0; i < 6; ++i)
        if (!have[i]) {
            error = std::string("the header has no '") + names[i] + "' line";
            return 1;
        }
    return 0;
}

int read_movie(const char* path, movie& out, std::string& error) {
    std::error_code ec;
    std::FILE* file = std::filesystem::is_directory(path, ec) ? nullptr : std::fopen(path, "rb");
    if (!file) {
        error = std::string("cannot read the movie '") + path + "'";
        return 1;
    }
    std::string text;
    char chunk[65536];
    size_t got;
    // Reading stops once the text is over the limit, so a huge file costs about one chunk too
    // many, and the size test below can still tell that it was too long.
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0 && text.size() <= movie_byte_limit)
        text.append(chunk, got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        error = std::string("cannot read the movie '") + path + "'";
        return 1;
    }
    if (text.size() > movie_byte_limit) {
        error = std::string("the movie '") + path + "' is longer than " + std::to_string(movie_byte_limit) +
                " bytes, the most a movie may hold";
        return 1;
    }
    if (text.find('\0') != std::string::npos) {
        error = std::string("the movie '") + path + "' holds a NUL byte; it is not a text file";
        return 1;
    }
    std::string why;
    if (parse_movie(text, out, why)) {
        error = std::string("the movie '") + path + "', " + why;
        return 1;
    }
    return 0;
}

int write_movie(const char* path, const movie& m, std::string& error) {
    const std::string text = movie_text(m);
    safe_file_error failure;
    if (write_file_safely(path, text.data(), text.size(), &failure)) {
        error = std::string("cannot write the movie '") + path + "': " + failure.text;
        return 1;
    }
    return 0;
}

int check_movie_cartridge(const movie& m, const machine& console, std::string& error) {
    const uint32_t crc = cartridge_crc(console);
    if (crc == m.cartridge_crc && console.rom_size == m.cartridge_size) return 0;
    char text[200];
    std::snprintf(text, sizeof text,
                  "the movie was recorded with another cartridge (CRC-32 %08X, %lld bytes), not this one "
                  "(CRC-32 %08X, %lld bytes)",
                  static_cast<unsigned>(m.cartridge_crc), static_cast<long long>(m.cartridge_size),
                  static_cast<unsigned>(crc), static_cast<long long>(console.rom_size));
    error = text;
    return 1;
}

void movie_recorder::start(const machine& console, const uint8_t* start_state, size_t state_bytes,
                           const std::vector<std::string>& cheats) {
    movie_ = movie{};
    movie_.cheats = cheats;
    movie_.cartridge_crc = cartridge_crc(console);
    movie_.cartridge_size = console.rom_size;
    movie_.region = console.region;
    // parse_movie accepts 3 and 6 and nothing else, so any other value is written as 3.
    movie_.pad_buttons = console.pad_buttons == 6 ? 6 : 3;
    if (start_state && state_bytes) movie_.start_state.assign(start_state, start_state + state_bytes);
    if (console.sram && console.sram_bytes) movie_.sram.assign(console.sram, console.sram + console.sram_bytes);
    started_ = true;
}

// Returns the line of frame f, adding it when the last line is for another frame. A new line
// copies the pads before it, so a reset at frame 50 does not release a button held since frame 10.
// f must not be lower than the last line's frame, or the order breaks.
movie_line& movie_recorder::line_for(int64_t f) {
    if (movie_.lines.empty() || movie_.lines.back().frame != f) {
        movie_line line;
        line.frame = f;
        if (!movie_.lines.empty()) std::copy(std::begin(movie_.lines.back().pads), std::end(movie_.lines.back().pads), line.pads);
        movie_.lines.push_back(std::move(line));
    }
    return movie_.lines.back();
}

void movie_recorder::frame(int64_t f, int32_t pad1, int32_t pad2) {
    if (!started_) return;
    const movie_line* last = movie_.lines.empty() ? nullptr : &movie_.lines.back();
    // A line is added when the pads change. One that a reset or state load has already made for
    // this frame is filled in as well, since its pads are just a copy of earlier ones.
    if (!last || last->frame == f || last->pads[0] != pad1 || last->pads[1] != pad2) {
        movie_line& line = line_for(f);
        line.pads[0] = pad1;
        line.pads[1] = pad2;
    }
    // Counted even when no line was added: unchanged pads over frames 0 to 99 give one line and a
    // length of 100.
    movie_.frames = f + 1;
}

void movie_recorder::reset(int64_t f) {
    if (started_) line_for(f).reset = true;
}

void movie_recorder::state_loaded(int64_t f, const uint8_t* image, size_t bytes) {
    if (!started_) return;
    movie_line& line = line_for(f);
    // A second load before the same frame replaces the first.
    line.state.assign(image, image + bytes);
}

void movie_recorder::cut(int64_t f) {
    while (!movie_.lines.empty() && movie_.lines.back().frame >= f) movie_.lines.pop_back();
    movie_.frames = std::min(movie_.frames, f);
}

// The recorder's own movie, not a copy: a later start empties it.
const movie& movie_recorder::finish() { return movie_; }
