// Cycle counts: effective-address times and the data-dependent instruction times.
#pragma once

#include <cstdint>

#include "m68k/modes.h"

namespace m68k {

// Time to compute and read an operand (byte/word, long).
constexpr int ea_time_word[12] = {0, 0, 4, 4, 6, 8, 10, 8, 12, 8, 10, 4};
constexpr int ea_time_long[12] = {0, 0, 8, 8, 10, 12, 14, 12, 16, 12, 14, 8};

template <int S, int M>
constexpr int ea_time = S == 4 ? ea_time_long[M] : ea_time_word[M];

// Time to compute an operand's address before its first bus access.
template <int S, int M>
constexpr int address_time = (M >= ai && M <= pcx) ? ea_time<S, M> - (S == 4 ? 8 : 4) : 0;

// A MOVE destination: as above, except that -(An) costs no more than (An).
template <int S, int M>
constexpr int ea_write_time = M == pd ? (S == 4 ? 8 : 4) : ea_time<S, M>;

// Control addressing modes (LEA, PEA, JMP, JSR, MOVEM) by mode: the address computation only.
constexpr int lea_time[12] = {0, 0, 4, 0, 0, 8, 12, 8, 12, 8, 12, 0};
constexpr int pea_time[12] = {0, 0, 12, 0, 0, 16, 20, 16, 20, 16, 20, 0};
constexpr int jmp_time[12] = {0, 0, 8, 0, 0, 10, 14, 10, 12, 10, 14, 0};
constexpr int jsr_time[12] = {0, 0, 16, 0, 0, 18, 22, 18, 20, 18, 22, 0};
// JMP and JSR: cycles before the fetch at the target.
constexpr int jump_pre_time[12] = {0, 0, 0, 0, 0, 2, 6, 2, 4, 2, 6, 0};
// MOVEM: registers to memory, memory to registers (plus 4 or 8 per register).
constexpr int movem_store_time[12] = {0, 0, 8, 0, 8, 12, 14, 12, 16, 0, 0, 0};
constexpr int movem_load_time[12] = {0, 0, 12, 12, 0, 16, 18, 16, 20, 16, 18, 0};

// Exception processing.
constexpr int exception_time = 34;
constexpr int interrupt_time = 44;
constexpr int address_error_time = 58;   // from the faulting bus cycle on

inline int mulu_time(uint32_t src) { return 38 + 2 * __builtin_popcount(src & 0xFFFF); }
inline int muls_time(uint32_t src) {
    uint32_t s = (src & 0xFFFF) << 1;
    return 38 + 2 * __builtin_popcount((s ^ (s >> 1)) & 0xFFFF);
}

// DIVU: the microcode's restoring division, 2 cycles per step that needs no subtraction.
inline int divu_time(uint32_t dividend, uint16_t divisor) {
    if ((dividend >> 16) >= divisor) return 10;
    int mcycles = 38;
    uint32_t hdivisor = static_cast<uint32_t>(divisor) << 16;
    for (int i = 0; i < 15; ++i) {
        uint32_t before = dividend;
        dividend <<= 1;
        if (before & 0x80000000u) {
            dividend -= hdivisor;
        } else {
            mcycles += 2;
            if (dividend >= hdivisor) {
                dividend -= hdivisor;
                mcycles--;
            }
        }
    }
    return mcycles * 2;
}

inline int divs_time(int32_t dividend, int16_t divisor) {
    int mcycles = 6;
    if (dividend < 0) mcycles++;
    uint32_t adividend = dividend < 0 ? 0u - static_cast<uint32_t>(dividend) : static_cast<uint32_t>(dividend);
    uint32_t adivisor = divisor < 0 ? static_cast<uint32_t>(-divisor) : static_cast<uint32_t>(divisor);
    if ((adividend >> 16) >= adivisor) return (mcycles + 2) * 2;
    uint32_t aquot = adividend / adivisor;
    mcycles += 55;
    if (divisor >= 0) {
        if (dividend >= 0) mcycles--;
        else mcycles++;
    }
    for (int i = 0; i < 15; ++i) {
        if (!(aquot & 0x8000)) mcycles++;
        aquot <<= 1;
    }
    return mcycles * 2;
}

}  // namespace m68k
