/*
 * Turns cheat codes from text into address and value pairs and applies them to the machine's
 * memory around each frame. Text is decoded by decode_cheat, either for a single code or for each
 * line through parse_cheat_file, and the results belong in cheat_list's codes. Once a cartridge is
 * loaded, check switches off codes that land in neither ROM nor work RAM. Then frame_starting
 * writes the values, recording in applied_ what ROM held, and frame_ended puts that back and
 * empties the record.
 */
#include "machine/cheats.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "machine/machine.h"

namespace {

constexpr char genie_alphabet[] = "ABCDEFGHJKLMNPRSTVWXYZ0123456789";
constexpr uint32_t ram_first = 0xE00000;

std::string upper(std::string s) {
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char above 0x7F can be.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Expects upper-case digits: a lower-case 'a' passes isxdigit but would count as 42 here. An empty
// string gives 0 and success, and length is not limited, so callers check both first.
int hex_value(const std::string& digits, uint32_t& value) {
    value = 0;
    for (char c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return 1;
        value = value << 4 | static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : c - 'A' + 10);
    }
    return 0;
}

// At most 24 characters of a code for a message, bytes that do not print as \xNN.
std::string printable(const std::string& text) {
    std::string out;
    // The limit counts input bytes, not output: 24 unprintable bytes become 96 characters before
    // the dots.
    for (size_t i = 0; i < text.size() && i < 24; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    if (text.size() > 24) out += "...";
    return out;
}

// The printable code in single quotes, with more text after it.
std::string quoted(const std::string& text, const char* after) {
    std::string out(1, '\'');
    out += printable(text);
    out += '\'';
    out += after;
    return out;
}

// The 40 bits of the eight characters: the address and value as the layout in the header says.
int decode_genie(const std::string& letters, cheat& out, std::string& why) {
    // Each letter's index in the alphabet shifts in as 5 bits. SCRA-BJX0 has indexes 15, 2, 14, 0,
    // 1, 8, 19, 22, which pack to the bytes 78 9C 00 A2 76. The address is 00, 9C, 76; A2 splits
    // into d = 1, efgh = 4, a = 0, bc = 2, which with the low byte 78 gives 0x5478.
    uint64_t bits = 0;
    for (char c : letters) {
        const char* at = std::strchr(genie_alphabet, c);
        // strchr also finds the string's terminator, so a zero character needs its own test; it
        // would otherwise count as 32 and spill out of its 5 bits.
        if (c == '\0' || at == nullptr) {
            why = quoted(std::string(1, c), " is not one of the code's letters (");
            why += genie_alphabet;
            why += ')';
            return 1;
        }
        bits = bits << 5 | static_cast<uint64_t>(at - genie_alphabet);
    }
    // Fields from the highest bit: ijklmnop (value bits 7-0), IJKLMNOP (address 15-8), ABCDEFGH
    // (address 23-16), d, efgh (value 12-8), a, bc (value 15-13), QRSTUVWX (address 7-0).
    const auto field = [&](int from_top, int width) {
        return static_cast<uint32_t>(bits >> (40 - from_top - width)) & ((1u << width) - 1);
    };
    const uint32_t value_low = field(0, 8);
    const uint32_t address_mid = field(8, 8);
    const uint32_t address_high = field(16, 8);
    const uint32_t d = field(24, 1), efgh = field(25, 4), a = field(29, 1), bc = field(30, 2);
    const uint32_t address_low = field(32, 8);
    out.address = address_high << 16 | address_mid << 8 | address_low;
    out.value = static_cast<uint16_t>((a << 15) | (bc << 13) | (d << 12) | (efgh << 8) | value_low);
    out.byte = false;
    return 0;
}

bool in_ram(uint32_t address) { return address >= ram_first && address <= 0xFFFFFF; }

}  // namespace

// An empty why means success to the end of the function, so decode_genie's return value can be
// ignored. Results gather in c, and out is written only when nothing failed.
int decode_cheat(const std::string& text, cheat& out, std::string& error) {
    const std::string code = upper(text);
    std::string why;
    cheat c;
    c.code = text;
    const size_t colon = code.find(':');
    if (colon != std::string::npos) {
        const std::string address = code.substr(0, colon), value = code.substr(colon + 1);
        uint32_t a = 0, v = 0;
        // The size tests come before hex_value, so the address stays within 24 bits and the value
        // within 16.
        if (address.empty() || address.size() > 6 || hex_value(address, a))
            why = "the address before ':' is one to six hexadecimal digits";
        else if ((value.size() != 2 && value.size() != 4) || hex_value(value, v))
            why = "the value after ':' is two (a byte) or four (a word) hexadecimal digits";
        c.address = a;
        c.value = static_cast<uint16_t>(v);
        c.byte = value.size() == 2;
    } else {
        std::string letters = code;
        // Only a dash in fifth place is dropped. One elsewhere makes the length wrong or, in a
        // text of eight characters, is refused by decode_genie.
        if (letters.size() > 4 && letters[4] == '-') letters.erase(4, 1);
        if (letters.size() != 8)
            why = "a Game Genie code is eight letters, XXXX-XXXX, and a raw code AAAAAA:VVVV";
        else
            decode_genie(letters, c, why);
    }
    // Asking for an empty why first keeps an earlier reason from being replaced.
    if (why.empty() && !c.byte && (c.address & 1)) why = "a word cannot go to an odd address";
    if (!why.empty()) {
        error = quoted(text, " is not a cheat code: ");
        error += why;
        return 1;
    }
    out = c;
    return 0;
}

int cheat_list::check(const machine& m, std::vector<std::string>& problems) {
    // One slot per code is enough, since a code records at most one patch a frame.
    applied_.reserve(codes.size());   // so that no frame allocates
    int bad = 0;
    for (cheat& c : codes) {
        if (!c.enabled) continue;
        // The whole access must fit: in a ROM of 0x80000 bytes a word at 0x7FFFE passes and one at
        // 0x80000 does not.
        const bool rom = m.rom != nullptr && static_cast<int64_t>(c.address) + (c.byte ? 1 : 2) <= m.rom_size;
        if (rom || in_ram(c.address)) continue;
        char where[16];
        std::snprintf(where, sizeof where, "0x%06X", static_cast<unsigned>(c.address));
        std::string problem = quoted(c.code, " changes ");
        problem += where;
        problem += ", which is neither the cartridge's ROM nor work RAM; it is off";
        problems.push_back(problem);
        c.enabled = false;
        ++bad;
    }
    return bad;
}

void cheat_list::frame_starting(machine& m) {
    // Drops the saved originals, so frame_ended must have run since the last call or the earlier
    // patches stay in the ROM.
    applied_.clear();
    for (const cheat& c : codes) {
        if (!c.enabled) continue;
        uint8_t* memory = nullptr;
        uint32_t at = c.address;
        if (m.rom != nullptr && static_cast<int64_t>(at) + (c.byte ? 1 : 2) <= m.rom_size) {
            memory = m.rom;
        } else if (in_ram(at)) {
            memory = m.m68k_ram;
            // Folds the mirrors onto the 64 KB: 0xE01234 and 0xFF1234 both become 0x1234.
            at &= 0xFFFF;
        }
        if (memory == nullptr) continue;
        // Both memories hold each word with its bytes exchanged: a byte lives at address ^ 1, and
        // a word at an even address loads from there as a host word.
        if (c.byte) {
            // Only ROM is recorded; a value written to RAM stays after the frame and the game may
            // change it.
            if (memory == m.rom) applied_.push_back({at, memory[at ^ 1], true});
            memory[at ^ 1] = static_cast<uint8_t>(c.value);
        } else {
            if (memory == m.rom) applied_.push_back({at, static_cast<uint16_t>(memory[at] | memory[at + 1] << 8), false});
            // Low byte first: 0x5478 at 0x9C76 puts 0x78 there and 0x54 at 0x9C77. A byte code for
            // 0x9C76 also lands at 0x9C77, the word's high half.
            memory[at] = static_cast<uint8_t>(c.value);
            memory[at + 1] = static_cast<uint8_t>(c.value >> 8);
        }
    }
}

void cheat_list::frame_ended(machine& m) {
    if (m.rom == nullptr) return;
    // Last first, so that two patches of one word leave the first original.
    for (auto p = applied_.rbegin(); p != applied_.rend(); ++p) {
        if (p->byte) {
            m.rom[p->address ^ 1] = static_cast<uint8_t>(p->original);
        } else {
            m.rom[p->address] = static_cast<uint8_t>(p->original);
            m.rom[p->address + 1] = static_cast<uint8_t>(p->original >> 8);
        }
    }
    applied_.clear();
}

int parse_cheat_file(const std::string& text, std::vector<cheat>& codes, std::vector<std::string>& problems) {
    std::istringstream in(text);
    std::string raw;
    int bad = 0;
    // Blank and comment lines count too, so the number in a message matches the file.
    for (int number = 1; std::getline(in, raw); ++number) {
        // Without a '#', find gives npos and substr keeps the whole line.
        std::istringstream words(raw.substr(0, raw.find('#')));
        std::string word;
        if (!(words >> word)) continue;
        bool enabled = true;
        if (word[0] == '-') {
            enabled = false;
            word.erase(0, 1);
            // The code may touch the dash or follow after spaces, so "-CODE" and "- CODE" are the
            // same.
            if (word.empty() && !(words >> word)) {
                problems.push_back("line " + std::to_string(number) + ": '-' and no code after it");
                ++bad;
                continue;
            }
        }
        cheat c;
        std::string error;
        if (decode_cheat(word, c, error)) {
            problems.push_back("line " + std::to_string(number) + ": " + error);
            ++bad;
            continue;
        }
        // Set after decoding, because decode_cheat replaces the whole of c, with enabled back at
        // true.
        c.enabled = enabled;
        codes.push_back(c);
    }
    return bad;
}
