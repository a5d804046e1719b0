/*
 * Turns the text of a pad script into a list of lines ordered by frame, finds the one in force at
 * a given frame, and puts its keys on the platform and its pad bits on the machine. A string and a
 * file both go through script_reader: feed hands over the bytes, take gathers them into a line,
 * and parse_line reads it at its end. finish must follow the last feed, or a last line without a
 * line end is lost. The first error stops the reading, and its text is fetched from the reader.
 * Lookups rely on the strictly increasing frames that parse_line enforces.
 */
#include "tools/vorn_run/input_script.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <sstream>

#include "frontend/config.h"
#include "frontend/safe_file.h"

namespace {

// parse_line and apply_keys both shift by the key's number, and a shift of 64 or more on a 64-bit
// value is undefined.
static_assert(platform_key_count <= 64, "a script line holds its keys in 64 bits");

std::string lower(std::string s) {
    // tolower takes only values of an unsigned char or EOF, so a byte above 0x7F must not reach it
    // as a negative char.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

int32_t key_by_name(const std::string& name) {
    return platform_key_by_name(lower(name).c_str());
}

script_line input_script::line_at(int64_t frames) const {
    // The last line whose frame has come; the lines are in increasing order of frames.
    auto after = std::upper_bound(lines.begin(), lines.end(), frames,
                                  [](int64_t f, const script_line& line) { return f < line.frame; });
    // With lines at frames 0, 60 and 120, frame 60 finds the line at 120 as the first later one
    // and steps back to the one at 60. At begin() no line is due yet and there is nothing to step
    // back to.
    return after == lines.begin() ? script_line{0, 0} : *std::prev(after);
}

uint64_t input_script::keys_at(int64_t frames) const { return line_at(frames).keys; }

namespace {

// The J-Cart pads' buttons by name, with their bits in the pad word.
struct jcart_button {
    const char* name;
    console_button button;
};
constexpr jcart_button jcart_buttons[] = {
    {"up", console_button::up}, {"down", console_button::down}, {"left", console_button::left},
    {"right", console_button::right}, {"a", console_button::a}, {"b", console_button::b},
    {"c", console_button::c}, {"start", console_button::start},
};

// "pad3.b" or "pad4.start": 3 or 4 with the button's bit, else 0.
int jcart_button_by_name(const std::string& word, uint32_t& bit) {
    // The shortest name has six characters ("pad3.a"); testing the size first makes word[3] and
    // word[4] valid to read.
    if (word.size() < 6 || word.compare(0, 3, "pad") != 0 || (word[3] != '3' && word[3] != '4') || word[4] != '.')
        return 0;
    for (const jcart_button& b : jcart_buttons)
        if (word.compare(5, std::string::npos, b.name) == 0) {
            bit = 1u << console_button_bit[static_cast<int32_t>(b.button)];
            return word[3] - '0';
        }
    return 0;
}

}  // namespace

void apply_jcart_pads(machine& m, const script_line& line) {
    // A held button is a cleared bit, so a line that names no pad buttons gives pad_released
    // itself and lets go of both pads.
    m.board.pad3_state = static_cast<int32_t>(pad_released & ~line.pad3);
    m.board.pad4_state = static_cast<int32_t>(pad_released & ~line.pad4);
}

namespace {

// The excerpt in single quotes.
std::string in_quotes(const std::string& text) {
    std::string q(1, '\'');
    q += printable_excerpt(text);
    q += '\'';
    return q;
}

// Takes the script a byte at a time, so that a file and a text go the same way and an endless
// source stops at the limits.
class script_reader {
public:
    // Lines left from an earlier parse would upset the order test in parse_line, so the script
    // starts empty. It is held by reference and must outlive the reader.
    explicit script_reader(input_script& script) : script_(script) { script_.lines.clear(); }

    // 0, or 1 with the error set; nothing more is taken after an error.
    int feed(const char* data, size_t size) {
        for (size_t i = 0; i < size; ++i)
            if (take(static_cast<unsigned char>(data[i]))) return 1;
        return 0;
    }
    int finish() {
        // The last line may lack its LF or stop after a CR. After a closing LF both tests are
        // false, so no line is parsed twice.
        if (!line_.empty() || pending_cr_) return end_line();
        return 0;
    }
    const std::string& error() const { return error_; }

private:
    int fail(const std::string& what) {
        error_ = "line " + std::to_string(number_) + ": " + what;
        return 1;
    }

    int take(unsigned char c) {
        if (++total_ > script_byte_limit) {
            error_ = "longer than " + std::to_string(script_byte_limit) + " bytes, the most a script may hold";
            return 1;
        }
        // Looks at the byte after a CR before any other test, so CR CR is refused as well.
        if (pending_cr_) {
            pending_cr_ = false;
            if (c != '\n') return fail("a carriage return without a line feed (CR-only line ends); end lines with LF or CR LF");
            return end_line();
        }
        if (c == '\0') return fail("a NUL byte at column " + std::to_string(line_.size() + 1) + "; this is not a text file");
        if (c == '\r') {
            pending_cr_ = true;
            return 0;
        }
        if (c == '\n') return end_line();
        line_ += static_cast<char>(c);
        // The mark can only be recognised once its bytes have gathered in line_, hence the exact
        // lengths here and below.
        if (number_ == 1 && line_.size() == 3 && line_ == "\xEF\xBB\xBF")
            return fail("a byte-order mark (EF BB BF) opens the file; save it without one");
        if (number_ == 1 && line_.size() == 2 && (line_ == "\xFF\xFE" || line_ == "\xFE\xFF"))
            return fail("a UTF-16 byte-order mark opens the file; save it as plain text (UTF-8)");
        // Tested at each byte, so line_ grows at most one byte past the limit; CR and LF are not
        // counted.
        if (line_.size() > script_line_limit)
            return fail("longer than " + std::to_string(script_line_limit) + " bytes, the most a line may hold");
        return 0;
    }

    int end_line() {
        pending_cr_ = false;
        const int result = parse_line();
        line_.clear();
        // Counted up only after parse_line, so that an error names the line it was found in.
        ++number_;
        return result;
    }

    int parse_line() {
        std::istringstream words(line_.substr(0, line_.find('#')));
        std::string word;
        if (!(words >> word)) return 0;   // blank or only a comment

        errno = 0;
        char* end = nullptr;
        long long frame = std::strtoll(word.c_str(), &end, 10);
        // strtoll would accept a sign, so the digit test refuses "-5" and "+5"; *end catches
        // "12x", and ERANGE a number too large, which is why errno is cleared first.
        if (!std::isdigit(static_cast<unsigned char>(word[0])) || *end != '\0' || errno == ERANGE)
            return fail(in_quotes(word) + " is not a frame number");
        if (!script_.lines.empty() && frame <= script_.lines.back().frame)
            return fail("frame " + word + " does not come after frame " + std::to_string(script_.lines.back().frame));
        script_line line{frame, 0};
        while (words >> word) {
            uint32_t bit = 0;
            if (const int pad = jcart_button_by_name(lower(word), bit)) {
                (pad == 3 ? line.pad3 : line.pad4) |= bit;
                continue;
            }
            int32_t key = key_by_name(word);
            if (key < 0) return fail("unknown key " + in_quotes(word));
            // The 64-bit one is needed for keys past the width of an int; naming a key twice
            // changes nothing.
            line.keys |= uint64_t{1} << key;
        }
        script_.lines.push_back(line);
        return 0;
    }

    input_script& script_;
    std::string line_;
    std::string error_;
    int64_t number_ = 1;
    size_t total_ = 0;
    bool pending_cr_ = false;
};

}  // namespace

// On failure the lines before the bad one stay in script, so callers should go by the result.
int parse_input_script(const std::string& text, input_script& script, std::string& error) {
    script_reader reader(script);
    if (reader.feed(text.data(), text.size()) || reader.finish()) {
        error = reader.error();
        return 1;
    }
    return 0;
}

int read_input_script(const char* path, input_script& script, std::string& error) {
    const std::string name = printable_excerpt(path);
    // Opened without waiting: a folder, a pipe or a device is no script.
    safe_file_error why;
    std::FILE* file = open_regular_stream(path, &why);
    if (!file) {
        error = "cannot read the input script '" + name + "': " + why.text;
        return 1;
    }
    script_reader reader(script);
    char chunk[65536];
    int result = 0;
    size_t got;
    while (result == 0 && (got = std::fread(chunk, 1, sizeof chunk, file)) > 0) result = reader.feed(chunk, got);
    // Asked before fclose, after which the stream may no longer be used.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (result == 0 && failed) {
        error = "cannot read the input script '" + name + "'";
        return 1;
    }
    if (result != 0 || reader.finish()) {
        error = name + ", " + reader.error();
        return 1;
    }
    return 0;
}

void apply_keys(headless_platform& screen, uint64_t keys) {
    // Sets the keys that are up as well, which releases those of the previous line.
    for (int32_t i = 0; i < platform_key_count; ++i) screen.set_key(static_cast<platform_key>(i), (keys >> i) & 1);
}
