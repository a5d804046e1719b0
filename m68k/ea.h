// Effective-address data flow: the twelve addressing modes as compile-time parameters.
#pragma once

#include <cstdint>

#include "m68k/core.h"
#include "m68k/modes.h"
#include "m68k/timing.h"

namespace m68k {

template <int S>
M68K_HOT uint32_t fetch_immediate(state& s) {
    if constexpr (S == 4) return fetch32(s);
    else if constexpr (S == 2) return fetch16(s);
    else return fetch16(s) & 0xFF;
}

// d8(base, Xn): brief extension word.
M68K_HOT uint32_t indexed(state& s, uint32_t base) {
    uint32_t ext = fetch16(s);
    uint32_t x = s.r[ext >> 12];
    if (!(ext & 0x800)) x = static_cast<uint32_t>(static_cast<int16_t>(x));
    return base + x + static_cast<uint32_t>(static_cast<int8_t>(ext));
}

// The address of a memory operand; consumes extension words and applies (An)+ / -(An).
template <int S, int M>
M68K_HOT uint32_t ea_address(state& s, unsigned reg) {
    static_assert(M >= ai && M <= pcx);
    constexpr uint32_t step = S;
    if constexpr (M == ai) {
        return A(s, reg);
    } else if constexpr (M == pi) {
        uint32_t a = A(s, reg);
        A(s, reg) = a + ((S == 1 && reg == 7) ? 2 : step);
        return a;
    } else if constexpr (M == pd) {
        uint32_t a = A(s, reg) - ((S == 1 && reg == 7) ? 2 : step);
        A(s, reg) = a;
        return a;
    } else if constexpr (M == di) {
        uint32_t base = A(s, reg);
        return base + static_cast<uint32_t>(static_cast<int16_t>(fetch16(s)));
    } else if constexpr (M == ix) {
        return indexed(s, A(s, reg));
    } else if constexpr (M == aw) {
        return static_cast<uint32_t>(static_cast<int16_t>(fetch16(s)));
    } else if constexpr (M == al) {
        return fetch32(s);
    } else if constexpr (M == pcd) {
        uint32_t base = s.pc;
        return base + static_cast<uint32_t>(static_cast<int16_t>(fetch16(s)));
    } else {
        return indexed(s, s.pc);
    }
}

// The frame's program counter for a fault on an operand read, relative to the core's pc once the
// operand's extension words are fetched: the chip has prefetched one word further for -(An) and
// not yet refilled its queue for the displacement and index modes.
template <int S, int M>
constexpr int read_pc_offset = M == pd ? (S == 4 ? 0 : 2) : (M == di || M == ix || M == pcd || M == pcx) ? -2 : 0;

// The fault description of an operand read that starts after pre cycles of the instruction.
template <int S, int M>
constexpr unsigned read_fault(int pre = 0, int pc = 0) {
    return fault(pre + address_time<S, M>, pc + read_pc_offset<S, M>);
}

// A source operand of any mode, zero-extended to 32 bits (An and Dn unmasked for long).
template <int S, int M>
M68K_HOT uint32_t ea_read(state& s, unsigned reg, unsigned info = read_fault<S, M>()) {
    if constexpr (M == dn) return D(s, reg) & mask<S>;
    else if constexpr (M == an) return A(s, reg) & mask<S>;
    else if constexpr (M == imm) return fetch_immediate<S>(s);
    else if constexpr (M == pi && S == 4) {
        // A long (An)+ that faults leaves An as it was.
        uint32_t v = read<S>(s, A(s, reg), info);
        A(s, reg) += 4;
        return v;
    } else return read<S, (M == pcd || M == pcx)>(s, ea_address<S, M>(s, reg), info);
}

// A read-modify-write operand: the address is computed once.
template <int S, int M>
struct operand {
    state& s;
    unsigned reg;
    uint32_t address;
    unsigned info;

    M68K_HOT operand(state& st, unsigned r, unsigned fault_info = read_fault<S, M>()) : s(st), reg(r), address(0), info(fault_info) {
        if constexpr (M == pi && S == 4) address = A(s, r);   // incremented once the read succeeds
        else if constexpr (M >= ai && M <= pcx) address = ea_address<S, M>(s, r);
    }
    // Every user reads before it writes.
    M68K_HOT uint32_t get() const {
        if constexpr (M == dn) return D(s, reg) & mask<S>;
        else if constexpr (M == an) return A(s, reg);
        else if constexpr (M == pi && S == 4) {
            uint32_t v = read<S>(s, address, info);
            A(s, reg) += 4;
            return v;
        } else return read<S, (M == pcd || M == pcx)>(s, address, info);
    }
    M68K_HOT void put(uint32_t v) const {
        if constexpr (M == dn) D(s, reg) = (D(s, reg) & ~mask<S>) | (v & mask<S>);
        else if constexpr (M == an) A(s, reg) = v;
        else write<S>(s, address, v);
    }
};

// Write a data register's low part.
template <int S>
M68K_HOT void set_d(state& s, unsigned reg, uint32_t v) {
    D(s, reg) = (D(s, reg) & ~mask<S>) | (v & mask<S>);
}

}  // namespace m68k
