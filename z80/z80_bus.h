// The interpreter's working registers, cycle charging, instruction fetch and its listed memory,
// port and stack accesses, as macros over the locals of z80_run. Included by z80.cpp only, after
// the engine's locals (cpu, and ctx, elapsed_cycles, cycles_left: its fields) are declared.
//
// The locals they use: a, f (A and F); bc, hl, pc (working copies of BC, HL, PC); base (ram_base);
// left (the balance while running; cycles_left, in the engine, holds what it was at the last
// synchronisation, and elapsed_cycles is brought up to date lazily by cycles_left - left: keeping
// that mark in memory rather than in a local leaves a host register free for the hot paths); xy
// (IX or IY for the index tables); op (the opcode byte just fetched); fail_cost (the cost that did
// not fit). DE, SP, IX, IY, I, R and the alternate set are used in the context itself.
//
// OP_BYTES, defined by each table's section of z80_run, is how far PC is past the instruction's
// first byte when a handler of that table starts (1 for main_ops, 2 for the prefixed tables, 4 for
// index_bit_ops); a handler whose cost does not fit steps PC back by it.
#pragma once

#include <cstdint>

#include "z80/z80.h"

namespace z80_bus {

// The first record of a list that holds the address, or none: a list ends at the first record
// whose first has 0xFFFF in its low 16 bits.
inline const z80_memory_range* find_memory_range(const z80_memory_range* r, uint32_t address) {
    for (;; ++r) {
        const uint32_t first = r->first & 0xFFFF;
        if (first == 0xFFFF) return nullptr;
        if (address >= first && address <= (r->last & 0xFFFF)) return r;
    }
}

inline const z80_port_range* find_port_range(const z80_port_range* r, uint32_t port) {
    for (;; ++r) {
        if (r->first == 0xFFFF) return nullptr;
        if (port >= r->first && port <= r->last) return r;
    }
}

}  // namespace z80_bus

// 8-bit registers: B, C, H, L live in the working pairs bc and hl, D and E in the context; XH and
// XL are the halves of the index register the prefix chose.
#define GET_B static_cast<uint8_t>(bc >> 8)
#define GET_C static_cast<uint8_t>(bc)
#define GET_D static_cast<uint8_t>(ctx.de >> 8)
#define GET_E static_cast<uint8_t>(ctx.de)
#define GET_H static_cast<uint8_t>(hl >> 8)
#define GET_L static_cast<uint8_t>(hl)
#define GET_A a
#define GET_XH static_cast<uint8_t>(*xy >> 8)
#define GET_XL static_cast<uint8_t>(*xy)
#define PUT_B(v) bc = static_cast<uint16_t>((bc & 0x00FF) | (static_cast<uint8_t>(v) << 8))
#define PUT_C(v) bc = static_cast<uint16_t>((bc & 0xFF00) | static_cast<uint8_t>(v))
#define PUT_D(v) ctx.de = static_cast<uint16_t>((ctx.de & 0x00FF) | (static_cast<uint8_t>(v) << 8))
#define PUT_E(v) ctx.de = static_cast<uint16_t>((ctx.de & 0xFF00) | static_cast<uint8_t>(v))
#define PUT_H(v) hl = static_cast<uint16_t>((hl & 0x00FF) | (static_cast<uint8_t>(v) << 8))
#define PUT_L(v) hl = static_cast<uint16_t>((hl & 0xFF00) | static_cast<uint8_t>(v))
#define PUT_A(v) a = static_cast<uint8_t>(v)
#define PUT_XH(v) *xy = static_cast<uint16_t>((*xy & 0x00FF) | (static_cast<uint8_t>(v) << 8))
#define PUT_XL(v) *xy = static_cast<uint16_t>((*xy & 0xFF00) | static_cast<uint8_t>(v))

// Register pairs. AF is put together from the working A and F; XY is the chosen index register.
#define GET_BC bc
#define GET_DE ctx.de
#define GET_HL hl
#define GET_SP ctx.sp
#define GET_AF static_cast<uint16_t>((a << 8) | f)
#define GET_XY (*xy)
#define PUT_BC(v) bc = (v)
#define PUT_DE(v) ctx.de = (v)
#define PUT_HL(v) hl = (v)
#define PUT_SP(v) ctx.sp = (v)
#define PUT_AF(v) (a = static_cast<uint8_t>((v) >> 8), f = static_cast<uint8_t>(v))
#define PUT_XY(v) *xy = (v)

#define COND_NZ (!(f & z80_alu::flag_z))
#define COND_Z (f & z80_alu::flag_z)
#define COND_NC (!(f & z80_alu::flag_c))
#define COND_C (f & z80_alu::flag_c)
#define COND_PO (!(f & z80_alu::flag_p))
#define COND_PE (f & z80_alu::flag_p)
#define COND_P (!(f & z80_alu::flag_s))
#define COND_M (f & z80_alu::flag_s)

// Publish the working registers before a handler call and take them back after it.
#define SYNC_OUT                                                     \
    do {                                                             \
        ctx.bc = bc;                                                 \
        ctx.hl = hl;                                                 \
        ctx.pc = pc;                                                 \
        elapsed_cycles += static_cast<uint32_t>(cycles_left - left); \
        cycles_left = left;                                          \
    } while (0)
#define SYNC_IN              \
    do {                     \
        left = cycles_left;  \
        bc = ctx.bc;         \
        hl = ctx.hl;         \
        pc = ctx.pc;         \
        base = ctx.ram_base; \
    } while (0)

// Charge the base cost; when it does not fit, the instruction does not run and the run ends.
#define CHARGE(cost)                                     \
    do {                                                 \
        if (__builtin_expect((left -= (cost)) < 0, 0)) { \
            fail_cost = (cost);                          \
            pc = static_cast<uint16_t>(pc - OP_BYTES);   \
            goto out_of_budget;                          \
        }                                                \
    } while (0)

// Fetch the byte at PC and go straight to its handler in table: a prefix's table for the byte after
// the prefix, the main one for the next opcode.
#define DISPATCH(table)                     \
    do {                                    \
        op = base[pc];                      \
        pc = static_cast<uint16_t>(pc + 1); \
        goto* table[op];                    \
    } while (0)
#define NEXT DISPATCH(main_ops)

#define FETCH8(v)                           \
    do {                                    \
        v = base[pc];                       \
        pc = static_cast<uint16_t>(pc + 1); \
    } while (0)
#define FETCH16(v)                                                                        \
    do {                                                                                  \
        v = static_cast<uint16_t>(base[pc] | (base[static_cast<uint16_t>(pc + 1)] << 8)); \
        pc = static_cast<uint16_t>(pc + 2);                                               \
    } while (0)
// The effective address IX+d / IY+d from the displacement at PC.
#define FETCH_INDEX(ad)                                                  \
    do {                                                                 \
        ad = static_cast<uint16_t>(*xy + static_cast<int8_t>(base[pc])); \
        pc = static_cast<uint16_t>(pc + 1);                              \
    } while (0)

// Listed accesses: the first matching record's handler, or the block when none matches.
#define MEM_READ(dst, address)                                                             \
    do {                                                                                   \
        const uint16_t ad_ = static_cast<uint16_t>(address);                               \
        const z80_memory_range* r_ = z80_bus::find_memory_range(ctx.mem_read_ranges, ad_); \
        if (__builtin_expect(r_ == nullptr, 1)) {                                          \
            dst = base[ad_];                                                               \
        } else {                                                                           \
            SYNC_OUT;                                                                      \
            dst = static_cast<uint8_t>(r_->handler.read(cpu->owner, ad_, r_));             \
            SYNC_IN;                                                                       \
        }                                                                                  \
    } while (0)
#define MEM_WRITE(address, value)                                                           \
    do {                                                                                    \
        const uint16_t ad_ = static_cast<uint16_t>(address);                                \
        const uint8_t v_ = static_cast<uint8_t>(value);                                     \
        const z80_memory_range* r_ = z80_bus::find_memory_range(ctx.mem_write_ranges, ad_); \
        if (__builtin_expect(r_ == nullptr, 1)) {                                           \
            base[ad_] = v_;                                                                 \
        } else {                                                                            \
            SYNC_OUT;                                                                       \
            r_->handler.write(cpu->owner, ad_, v_, r_);                                     \
            SYNC_IN;                                                                        \
        }                                                                                   \
    } while (0)
// A 16-bit value is two listed accesses: the low byte at the address, then the high byte.
#define MEM_READ16(dst, address)                             \
    do {                                                     \
        const uint16_t at_ = static_cast<uint16_t>(address); \
        uint8_t lo_, hi_;                                    \
        MEM_READ(lo_, at_);                                  \
        MEM_READ(hi_, at_ + 1);                              \
        dst = static_cast<uint16_t>(lo_ | (hi_ << 8));       \
    } while (0)
#define MEM_WRITE16(address, value)                          \
    do {                                                     \
        const uint16_t at_ = static_cast<uint16_t>(address); \
        const uint16_t w_ = static_cast<uint16_t>(value);    \
        MEM_WRITE(at_, w_);                                  \
        MEM_WRITE(at_ + 1, w_ >> 8);                         \
    } while (0)

// Ports are 8 bits; unmatched input reads 0xFF, unmatched output is dropped.
#define PORT_IN(dst, port)                                                             \
    do {                                                                               \
        const uint32_t p_ = (port) & 0xFF;                                             \
        const z80_port_range* r_ = z80_bus::find_port_range(ctx.port_read_ranges, p_); \
        if (r_ == nullptr) {                                                           \
            dst = 0xFF;                                                                \
        } else {                                                                       \
            SYNC_OUT;                                                                  \
            dst = static_cast<uint8_t>(r_->handler.in(cpu->owner, p_, r_));            \
            SYNC_IN;                                                                   \
        }                                                                              \
    } while (0)
#define PORT_OUT(port, value)                                                           \
    do {                                                                                \
        const uint32_t p_ = (port) & 0xFF;                                              \
        const uint8_t v_ = static_cast<uint8_t>(value);                                 \
        const z80_port_range* r_ = z80_bus::find_port_range(ctx.port_write_ranges, p_); \
        if (r_ != nullptr) {                                                            \
            SYNC_OUT;                                                                   \
            r_->handler.out(cpu->owner, p_, v_, r_);                                    \
            SYNC_IN;                                                                    \
        }                                                                               \
    } while (0)

// PUSH and POP go through the lists; calls, returns and restarts use the block directly.
#define PUSH_LISTED(value)                                 \
    do {                                                   \
        const uint16_t pv_ = static_cast<uint16_t>(value); \
        ctx.sp = static_cast<uint16_t>(ctx.sp - 2);        \
        MEM_WRITE16(ctx.sp, pv_);                          \
    } while (0)
#define POP_LISTED(dst)                             \
    do {                                            \
        uint16_t pw_;                               \
        MEM_READ16(pw_, ctx.sp);                    \
        ctx.sp = static_cast<uint16_t>(ctx.sp + 2); \
        dst = pw_;                                  \
    } while (0)
#define PUSH_DIRECT(value)                                                        \
    do {                                                                          \
        const uint16_t pv_ = static_cast<uint16_t>(value);                        \
        ctx.sp = static_cast<uint16_t>(ctx.sp - 2);                               \
        base[ctx.sp] = static_cast<uint8_t>(pv_);                                 \
        base[static_cast<uint16_t>(ctx.sp + 1)] = static_cast<uint8_t>(pv_ >> 8); \
    } while (0)
#define POP_DIRECT(dst)                                                                             \
    do {                                                                                            \
        dst = static_cast<uint16_t>(base[ctx.sp] | (base[static_cast<uint16_t>(ctx.sp + 1)] << 8)); \
        ctx.sp = static_cast<uint16_t>(ctx.sp + 2);                                                 \
    } while (0)
