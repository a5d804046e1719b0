// Building the opcode table: each instruction family names its bit pattern from the opcode map,
// and the builder checks that every opcode a family puts matches it and that no slot is put twice.
#pragma once

#include <bitset>
#include <cstdint>

#include "m68k/core.h"
#include "m68k/modes.h"

namespace m68k {

// A family's bit pattern: fixed bits and their values; the family's loops fill the other bits.
struct opcode_pattern {
    uint32_t value;
    uint32_t fixed;
};

// Never defined: reaching it in a constant evaluation makes a malformed pattern a compile error.
void opcode_pattern_needs_16_bits_of_0_1_or_dash();

// "1101 ---0 ---- ----": sixteen characters of '0', '1' (fixed) or '-' (filled), spaces ignored.
template <size_t N>
consteval opcode_pattern pattern(const char (&text)[N]) {
    opcode_pattern p{0, 0};
    int count = 0;
    for (size_t i = 0; i + 1 < N; ++i) {
        char c = text[i];
        if (c == ' ') continue;
        if (c != '0' && c != '1' && c != '-') opcode_pattern_needs_16_bits_of_0_1_or_dash();
        p.value = p.value << 1 | (c == '1' ? 1u : 0u);
        p.fixed = p.fixed << 1 | (c == '-' ? 0u : 1u);
        ++count;
    }
    if (count != 16) opcode_pattern_needs_16_bits_of_0_1_or_dash();
    return p;
}

class table_builder {
public:
    explicit table_builder(handler* slots) : slots_(slots) {}

    // Opens a family: the opcodes put from now on must match its pattern.
    void family(opcode_pattern p) { family_ = p; }

    // Puts one opcode. An opcode outside the family's pattern or a slot already put fails the build.
    void put(uint32_t op, handler h) {
        if (op > 0xFFFF || (op & family_.fixed) != family_.value || written_[op]) {
            failed_ = true;
            return;
        }
        written_[op] = true;
        slots_[op] = h;
    }

    // Puts the opcodes of one addressing mode: every register for modes 0-6, the one opcode of
    // modes 7-11.
    void put_mode(uint32_t base, int m, handler h) {
        if (m < 7) {
            for (unsigned reg = 0; reg < 8; ++reg) put(base | ea_field(m, reg), h);
        } else {
            put(base | ea_field(m, 0), h);
        }
    }

    // Gives every slot no family put to h.
    void fill_rest(handler h) {
        for (uint32_t op = 0; op < 0x10000; ++op)
            if (!written_[op]) slots_[op] = h;
    }

    int written() const { return static_cast<int>(written_.count()); }
    bool failed() const { return failed_; }

private:
    handler* slots_;
    opcode_pattern family_{0, 0};
    std::bitset<65536> written_;
    bool failed_ = false;
};

// Fills the 65,536 entries of the table; 0 on success, 1 when a family broke the rules above.
int build_table(handler* slots);

}  // namespace m68k
