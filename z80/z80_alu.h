// The Z80's arithmetic and flag rules, as plain functions on A, F and operand bytes. Used by the
// interpreter (z80.cpp) only.
//
// Bits 5 and 3 of F are never computed from a result: the operations that form S, Z and P/V from a
// result leave them 0, and the ones that only set or clear particular flags keep them.
#pragma once

#include <cstdint>

namespace z80_alu {

constexpr uint8_t flag_s = 0x80, flag_z = 0x40, flag_y = 0x20, flag_h = 0x10, flag_x = 0x08,
                  flag_p = 0x04, flag_n = 0x02, flag_c = 0x01;

struct flag_tables {
    uint8_t sz[256];    // S and Z of a result
    uint8_t szp[256];   // S, Z and even parity of a result
};

constexpr flag_tables make_flag_tables() {
    flag_tables t{};
    for (int v = 0; v < 256; ++v) {
        int bits = 0;
        for (int b = 0; b < 8; ++b) bits += (v >> b) & 1;
        t.sz[v] = static_cast<uint8_t>((v & flag_s) | (v == 0 ? flag_z : 0));
        t.szp[v] = static_cast<uint8_t>(t.sz[v] | ((bits & 1) ? 0 : flag_p));
    }
    return t;
}

inline constexpr flag_tables flags = make_flag_tables();

// 8-bit arithmetic and logic on A.
inline void alu_add(uint8_t& a, uint8_t& f, uint8_t v) {
    const unsigned r = a + v;
    f = static_cast<uint8_t>(flags.sz[r & 0xFF] | ((a ^ v ^ r) & flag_h) | (((a ^ r) & (v ^ r) & 0x80) >> 5) | (r >> 8));
    a = static_cast<uint8_t>(r);
}
inline void alu_adc(uint8_t& a, uint8_t& f, uint8_t v) {
    const unsigned r = a + v + (f & flag_c);
    f = static_cast<uint8_t>(flags.sz[r & 0xFF] | ((a ^ v ^ r) & flag_h) | (((a ^ r) & (v ^ r) & 0x80) >> 5) | (r >> 8));
    a = static_cast<uint8_t>(r);
}
inline uint8_t sub_flags(uint8_t a, uint8_t v, unsigned r) {
    return static_cast<uint8_t>(flag_n | flags.sz[r & 0xFF] | ((a ^ v ^ r) & flag_h) |
                                (((a ^ v) & (a ^ r) & 0x80) >> 5) | ((r >> 8) & 1));
}
inline void alu_sub(uint8_t& a, uint8_t& f, uint8_t v) {
    const unsigned r = static_cast<unsigned>(a) - v;
    f = sub_flags(a, v, r);
    a = static_cast<uint8_t>(r);
}
inline void alu_sbc(uint8_t& a, uint8_t& f, uint8_t v) {
    const unsigned r = static_cast<unsigned>(a) - v - (f & flag_c);
    f = sub_flags(a, v, r);
    a = static_cast<uint8_t>(r);
}
inline void alu_and(uint8_t& a, uint8_t& f, uint8_t v) {
    a &= v;
    f = flags.szp[a] | flag_h;
}
inline void alu_xor(uint8_t& a, uint8_t& f, uint8_t v) {
    a ^= v;
    f = flags.szp[a];
}
inline void alu_or(uint8_t& a, uint8_t& f, uint8_t v) {
    a |= v;
    f = flags.szp[a];
}
inline void alu_cp(uint8_t& a, uint8_t& f, uint8_t v) { f = sub_flags(a, v, static_cast<unsigned>(a) - v); }

inline uint8_t inc8(uint8_t& f, uint8_t v) {
    const uint8_t r = static_cast<uint8_t>(v + 1);
    f = static_cast<uint8_t>((f & flag_c) | flags.sz[r] | ((r & 0x0F) == 0 ? flag_h : 0) | (r == 0x80 ? flag_p : 0));
    return r;
}
inline uint8_t dec8(uint8_t& f, uint8_t v) {
    const uint8_t r = static_cast<uint8_t>(v - 1);
    f = static_cast<uint8_t>((f & flag_c) | flag_n | flags.sz[r] | ((r & 0x0F) == 0x0F ? flag_h : 0) |
                             (r == 0x7F ? flag_p : 0));
    return r;
}

// RLCA, RRCA, RLA, RRA: C = the bit rotated out, H = N = 0, S, Z and P/V kept.
inline void rot_rlca(uint8_t& a, uint8_t& f) {
    a = static_cast<uint8_t>((a << 1) | (a >> 7));
    f = static_cast<uint8_t>((f & (flag_s | flag_z | flag_p)) | (a & flag_c));
}
inline void rot_rrca(uint8_t& a, uint8_t& f) {
    f = static_cast<uint8_t>((f & (flag_s | flag_z | flag_p)) | (a & flag_c));
    a = static_cast<uint8_t>((a >> 1) | (a << 7));
}
inline void rot_rla(uint8_t& a, uint8_t& f) {
    const uint8_t carry = a >> 7;
    a = static_cast<uint8_t>((a << 1) | (f & flag_c));
    f = static_cast<uint8_t>((f & (flag_s | flag_z | flag_p)) | carry);
}
inline void rot_rra(uint8_t& a, uint8_t& f) {
    const uint8_t carry = a & 1;
    a = static_cast<uint8_t>((a >> 1) | ((f & flag_c) << 7));
    f = static_cast<uint8_t>((f & (flag_s | flag_z | flag_p)) | carry);
}

// CB rotates and shifts: S, Z, P/V from the result, H = N = 0, C = the bit shifted out.
inline uint8_t rot_rlc(uint8_t& f, uint8_t v) {
    const uint8_t r = static_cast<uint8_t>((v << 1) | (v >> 7));
    f = flags.szp[r] | (v >> 7);
    return r;
}
inline uint8_t rot_rrc(uint8_t& f, uint8_t v) {
    const uint8_t r = static_cast<uint8_t>((v >> 1) | (v << 7));
    f = flags.szp[r] | (v & 1);
    return r;
}
inline uint8_t rot_rl(uint8_t& f, uint8_t v) {
    const uint8_t r = static_cast<uint8_t>((v << 1) | (f & flag_c));
    f = flags.szp[r] | (v >> 7);
    return r;
}
inline uint8_t rot_rr(uint8_t& f, uint8_t v) {
    const uint8_t r = static_cast<uint8_t>((v >> 1) | ((f & flag_c) << 7));
    f = flags.szp[r] | (v & 1);
    return r;
}
inline uint8_t rot_sla(uint8_t& f, uint8_t v) {
    const uint8_t r = static_cast<uint8_t>(v << 1);
    f = flags.szp[r] | (v >> 7);
    return r;
}
inline uint8_t rot_sra(uint8_t& f, uint8_t v) {
    const uint8_t r = static_cast<uint8_t>((v >> 1) | (v & 0x80));
    f = flags.szp[r] | (v & 1);
    return r;
}
// SLL: the flags come from the shifted value before bit 0 is set.
inline uint8_t rot_sll(uint8_t& f, uint8_t v) {
    const uint8_t r = static_cast<uint8_t>(v << 1);
    f = flags.szp[r] | (v >> 7);
    return r | 1;
}
inline uint8_t rot_srl(uint8_t& f, uint8_t v) {
    const uint8_t r = static_cast<uint8_t>(v >> 1);
    f = flags.szp[r] | (v & 1);
    return r;
}

// BIT n: Z = the bit is 0, S only for bit 7 set, H = 1, P/V = N = 0, C and bits 5, 3 kept.
inline void bit_test(uint8_t& f, uint8_t v, int n) {
    const bool set = (v >> n) & 1;
    f = static_cast<uint8_t>((f & (flag_c | flag_y | flag_x)) | flag_h | (set ? (n == 7 ? flag_s : 0) : flag_z));
}

// DAA: both tests look at the incoming A; H is set when 0x06 was applied.
inline void alu_daa(uint8_t& a, uint8_t& f) {
    const uint8_t in = a;
    unsigned t = a;
    uint8_t h = 0, c = 0;
    const bool subtract = f & flag_n;
    if ((in & 0x0F) > 9 || (f & flag_h)) {
        t = subtract ? t - 0x06 : t + 0x06;
        h = flag_h;
    }
    if (in > 0x99 || (f & flag_c)) {
        t = subtract ? t - 0x60 : t + 0x60;
        c = flag_c;
    }
    a = static_cast<uint8_t>(t);
    f = static_cast<uint8_t>((f & (flag_y | flag_x | flag_n)) | flags.szp[a] | h | c);
}

inline void alu_cpl(uint8_t& a, uint8_t& f) {
    a = static_cast<uint8_t>(~a);
    f |= flag_h | flag_n;
}
inline void alu_scf(uint8_t& f) { f = static_cast<uint8_t>((f & (flag_s | flag_z | flag_y | flag_x | flag_p)) | flag_c); }
inline void alu_ccf(uint8_t& f) {
    f = static_cast<uint8_t>(((f & (flag_s | flag_z | flag_y | flag_x | flag_p | flag_c)) | ((f & flag_c) << 4)) ^ flag_c);
}
inline void alu_neg(uint8_t& a, uint8_t& f) {
    const uint8_t v = a;
    a = 0;
    alu_sub(a, f, v);
}

// ADD HL,rr / ADD IX,rr: H from bit 11, C from bit 15, N = 0; S, Z, P/V kept.
inline uint16_t add16(uint8_t& f, uint16_t x, uint16_t y) {
    const unsigned r = x + y;
    f = static_cast<uint8_t>((f & (flag_s | flag_z | flag_y | flag_x | flag_p)) | (((x ^ y ^ r) >> 8) & flag_h) | (r >> 16));
    return static_cast<uint16_t>(r);
}
inline uint16_t adc16(uint8_t& f, uint16_t x, uint16_t y) {
    const unsigned r = x + y + (f & flag_c);
    f = static_cast<uint8_t>(((r >> 8) & flag_s) | ((r & 0xFFFF) ? 0 : flag_z) | (((x ^ y ^ r) >> 8) & flag_h) |
                             (((x ^ r) & (y ^ r) & 0x8000) >> 13) | ((r >> 16) & 1));
    return static_cast<uint16_t>(r);
}
inline uint16_t sbc16(uint8_t& f, uint16_t x, uint16_t y) {
    const unsigned r = static_cast<unsigned>(x) - y - (f & flag_c);
    f = static_cast<uint8_t>(flag_n | ((r >> 8) & flag_s) | ((r & 0xFFFF) ? 0 : flag_z) | (((x ^ y ^ r) >> 8) & flag_h) |
                             (((x ^ y) & (x ^ r) & 0x8000) >> 13) | ((r >> 16) & 1));
    return static_cast<uint16_t>(r);
}

// LD A,I and LD A,R: S, Z from the value, H = N = 0, P/V = no interrupt in service, C and bits 5, 3 kept.
inline uint8_t special_load_flags(uint8_t f, uint8_t v, uint32_t irq_in_service) {
    return static_cast<uint8_t>((f & (flag_c | flag_y | flag_x)) | flags.sz[v] | (irq_in_service == 0 ? flag_p : 0));
}

// RRD and RLD: the nibble rotations between A and the byte m; they return the byte to store.
inline uint8_t alu_rrd(uint8_t& a, uint8_t& f, uint8_t m) {
    const uint8_t stored = static_cast<uint8_t>((a << 4) | (m >> 4));
    a = static_cast<uint8_t>((a & 0xF0) | (m & 0x0F));
    f = static_cast<uint8_t>((f & (flag_c | flag_y | flag_x)) | flags.szp[a]);
    return stored;
}
inline uint8_t alu_rld(uint8_t& a, uint8_t& f, uint8_t m) {
    const uint8_t stored = static_cast<uint8_t>((m << 4) | (a & 0x0F));
    a = static_cast<uint8_t>((a & 0xF0) | (m >> 4));
    f = static_cast<uint8_t>((f & (flag_c | flag_y | flag_x)) | flags.szp[a]);
    return stored;
}

}  // namespace z80_alu
