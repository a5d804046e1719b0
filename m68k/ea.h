// Effective-address data flow: the twelve addressing modes as compile-time parameters.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "m68k/core.h"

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

template <int S>
inline uint32_t fetch_immediate() {
    if constexpr (S == 4) return fetch32();
    else if constexpr (S == 2) return fetch16();
    else return fetch16() & 0xFF;
}

// d8(base, Xn): brief extension word.
inline uint32_t indexed(uint32_t base) {
    uint32_t ext = fetch16();
    uint32_t x = cpu.r[ext >> 12];
    if (!(ext & 0x800)) x = static_cast<uint32_t>(static_cast<int16_t>(x));
    return base + x + static_cast<uint32_t>(static_cast<int8_t>(ext));
}

// The address of a memory operand; consumes extension words and applies (An)+ / -(An).
template <int S, int M>
inline uint32_t ea_address(unsigned reg) {
    static_assert(M >= ai && M <= pcx);
    constexpr uint32_t step = S;
    if constexpr (M == ai) {
        return A(reg);
    } else if constexpr (M == pi) {
        uint32_t a = A(reg);
        A(reg) = a + ((S == 1 && reg == 7) ? 2 : step);
        return a;
    } else if constexpr (M == pd) {
        uint32_t a = A(reg) - ((S == 1 && reg == 7) ? 2 : step);
        A(reg) = a;
        return a;
    } else if constexpr (M == di) {
        uint32_t base = A(reg);
        return base + static_cast<uint32_t>(static_cast<int16_t>(fetch16()));
    } else if constexpr (M == ix) {
        return indexed(A(reg));
    } else if constexpr (M == aw) {
        return static_cast<uint32_t>(static_cast<int16_t>(fetch16()));
    } else if constexpr (M == al) {
        return fetch32();
    } else if constexpr (M == pcd) {
        uint32_t base = cpu.pc;
        return base + static_cast<uint32_t>(static_cast<int16_t>(fetch16()));
    } else {
        return indexed(cpu.pc);
    }
}

// A source operand of any mode, zero-extended to 32 bits (An and Dn unmasked for long).
template <int S, int M>
inline uint32_t ea_read(unsigned reg) {
    if constexpr (M == dn) return D(reg) & mask<S>;
    else if constexpr (M == an) return A(reg) & mask<S>;
    else if constexpr (M == imm) return fetch_immediate<S>();
    else return read<S, (M == pcd || M == pcx)>(ea_address<S, M>(reg));
}

// A read-modify-write operand: the address is computed once.
template <int S, int M>
struct operand {
    unsigned reg;
    uint32_t address;

    explicit operand(unsigned r) : reg(r), address(0) {
        if constexpr (M >= ai && M <= pcx) address = ea_address<S, M>(r);
    }
    uint32_t get() const {
        if constexpr (M == dn) return D(reg) & mask<S>;
        else if constexpr (M == an) return A(reg);
        else return read<S, (M == pcd || M == pcx)>(address);
    }
    void put(uint32_t v) const {
        if constexpr (M == dn) D(reg) = (D(reg) & ~mask<S>) | (v & mask<S>);
        else if constexpr (M == an) A(reg) = v;
        else write<S>(address, v);
    }
};

// Write a data register's low part.
template <int S>
inline void set_d(unsigned reg, uint32_t v) {
    D(reg) = (D(reg) & ~mask<S>) | (v & mask<S>);
}

}  // namespace m68k
