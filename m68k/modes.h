// The twelve addressing modes and the mode sets of the opcode map.
#pragma once

#include <initializer_list>

namespace m68k {

// Addressing modes in opcode-map order; modes 7-11 are mode field 7 with register 0-4.
enum mode : int { dn, an, ai, pi, pd, di, ix, aw, al, pcd, pcx, imm };

// The six-bit mode/register field of a mode with a register number.
constexpr unsigned ea_field(int m, unsigned reg) { return m < 7 ? (static_cast<unsigned>(m) << 3 | reg) : 0x38u | (m - 7); }

// Mode sets, one bit per mode.
constexpr unsigned set_of(std::initializer_list<int> modes) {
    unsigned s = 0;
    for (int m : modes) s |= 1u << m;
    return s;
}
constexpr unsigned all_modes = 0xFFF;
constexpr unsigned data_modes = all_modes & ~(1u << an);
constexpr unsigned alterable_modes = set_of({dn, an, ai, pi, pd, di, ix, aw, al});
constexpr unsigned data_alterable = set_of({dn, ai, pi, pd, di, ix, aw, al});
constexpr unsigned memory_alterable = set_of({ai, pi, pd, di, ix, aw, al});
constexpr unsigned control_modes = set_of({ai, di, ix, aw, al, pcd, pcx});
constexpr unsigned control_alterable = set_of({ai, di, ix, aw, al});

}  // namespace m68k
