// Execution semantics: one routine per instruction family, specialised by size (S = 1, 2, 4 bytes)
// and addressing mode (M, see ea.h). Each returns the cycles the instruction took.
#pragma once

#include <cstdint>

#include "m68k/core.h"
#include "m68k/ea.h"
#include "m68k/timing.h"

namespace m68k {

// The register number of the effective address. In one-operand instructions and the Dn,<ea> forms
// this operand is also the one written.
inline unsigned src_reg(uint32_t op) { return op & 7; }
// The second register field. ADDQ, SUBQ and the shifts with an immediate count use the same three
// bits as a number, where 0 means 8.
inline unsigned dst_reg(uint32_t op) { return (op >> 9) & 7; }
// Sources that need no memory operand. Long ADD, SUB, AND and OR to Dn, and long ADDA and SUBA,
// cost 2 cycles more with them.
constexpr bool is_register_or_immediate(int m) { return m == dn || m == an || m == imm; }

// ---------------------------------------------------------------- integer arithmetic and logic

enum alu_kind { alu_or, alu_and, alu_eor, alu_add, alu_sub, alu_cmp };

// Computes dst K src, sets the flags for size S and hands the result back; storing it is up to the
// caller. For alu_cmp the result is the difference, which callers drop.
template <int K, int S>
M68K_HOT uint32_t alu(state& s, uint32_t src, uint32_t dst) {
    uint16_t f;
    if constexpr (K == alu_or || K == alu_and || K == alu_eor) {
        uint32_t res = K == alu_or ? (src | dst) : K == alu_and ? (src & dst) : (src ^ dst);
        flags_logic<S>(s, res);
        return res;
    } else if constexpr (K == alu_add) {
        uint32_t res = add_flags<S>(src, dst, 0, f);
        // X is a copy of the carry: shifting C (bit 0) left by 4 lands on X (bit 4), so a carry of
        // 0x01 becomes 0x11.
        set_ccr_xnzvc(s, static_cast<uint16_t>(f | (f & flag_c) << 4));
        return res;
    } else if constexpr (K == alu_sub) {
        uint32_t res = sub_flags<S>(src, dst, 0, f);
        set_ccr_xnzvc(s, static_cast<uint16_t>(f | (f & flag_c) << 4));
        return res;
    } else {
        uint32_t res = sub_flags<S>(src, dst, 0, f);
        // A compare must leave X alone, because a multi-precision chain may still be carrying
        // through it.
        set_ccr_nzvc(s, f);
        return res;
    }
}

// <ea>,Dn
template <int K, int S, int M>
M68K_HOT int op_alu_to_d(state& s, uint32_t op) {
    // The source is read before Dn is looked at and before a flag changes, so a fault in the read
    // leaves both as they were.
    uint32_t src = ea_read<S, M>(s, src_reg(op));
    unsigned reg = dst_reg(op);
    uint32_t res = alu<K, S>(s, src, D(s, reg));
    if constexpr (K != alu_cmp) set_d<S>(s, reg, res);
    if constexpr (S == 4) return 6 + ea_time<S, M> + ((K != alu_cmp && is_register_or_immediate(M)) ? 2 : 0);
    else return 4 + ea_time<S, M>;
}

// Dn,<ea> (EOR also to Dn)
template <int K, int S, int M>
M68K_HOT int op_alu_to_ea(state& s, uint32_t op) {
    // One operand object serves the read and the write-back, so (An)+ or -(An) is stepped once and
    // both accesses go to the same address.
    operand<S, M> o(s, src_reg(op));
    uint32_t res = alu<K, S>(s, D(s, dst_reg(op)), o.get());
    o.put(res);
    if constexpr (M == dn) return S == 4 ? 8 : 4;
    else return (S == 4 ? 12 : 8) + ea_time<S, M>;
}

// ORI, ANDI, SUBI, ADDI, EORI, CMPI
template <int K, int S, int M>
M68K_HOT int op_alu_immediate(state& s, uint32_t op) {
    // The immediate words come before the extension words of the address in the instruction
    // stream, so they must be fetched before the operand is set up.
    uint32_t src = fetch_immediate<S>(s);
    // A fault on the operand has to count the time already spent on the immediate, hence the
    // ea_time<S, imm> passed along.
    operand<S, M> o(s, src_reg(op), read_fault<S, M>(ea_time<S, imm>));
    uint32_t res = alu<K, S>(s, src, o.get());
    if constexpr (K != alu_cmp) o.put(res);
    if constexpr (M == dn) return K == alu_cmp ? (S == 4 ? 14 : 8) : (S == 4 ? 16 : 8);
    else return (K == alu_cmp ? (S == 4 ? 12 : 8) : (S == 4 ? 20 : 12)) + ea_time<S, M>;
}

// ADDA, SUBA, CMPA
template <int K, int S, int M>
M68K_HOT int op_alu_address(state& s, uint32_t op) {
    uint32_t src = ea_read<S, M>(s, src_reg(op));
    // A word source acts on the whole address register: 0x8000 is added as 0xFFFF8000, that is,
    // 0x8000 is subtracted.
    if constexpr (S == 2) src = static_cast<uint32_t>(sign_extend<2>(src));
    // Used after the source has been read, so in ADDA.W (A0)+,A0 the sum starts from the stepped
    // A0. ADDA and SUBA change no flag; only CMPA does.
    uint32_t& a = A(s, dst_reg(op));
    if constexpr (K == alu_add) a += src;
    else if constexpr (K == alu_sub) a -= src;
    else {
        uint16_t f;
        // CMPA compares all 32 bits even for a word source, which is extended by now; X is kept.
        sub_flags<4>(src, a, 0, f);
        set_ccr_nzvc(s, f);
        return 6 + ea_time<S, M>;
    }
    if constexpr (S == 2) return 8 + ea_time<S, M>;
    else return 6 + ea_time<S, M> + (is_register_or_immediate(M) ? 2 : 0);
}

// ADDQ, SUBQ
template <int K, int S, int M>
M68K_HOT int op_quick(state& s, uint32_t op) {
    uint32_t q = dst_reg(op);
    // A field of 0 encodes 8, so the range is 1 to 8 and a quick add of nothing cannot be written.
    if (q == 0) q = 8;
    // On an address register the size is ignored: the full 32 bits change, the flags stay, and the
    // time is the same for word and long.
    if constexpr (M == an) {
        if constexpr (K == alu_add) A(s, src_reg(op)) += q;
        else A(s, src_reg(op)) -= q;
        return 8;
    } else {
        operand<S, M> o(s, src_reg(op));
        o.put(alu<K, S>(s, q, o.get()));
        if constexpr (M == dn) return S == 4 ? 8 : 4;
        else return (S == 4 ? 12 : 8) + ea_time<S, M>;
    }
}

// -(An) for ADDX and SUBX: a long is read low word first, so a fault reports An - 2 and leaves An.
template <int S>
M68K_HOT uint32_t predecrement(state& s, unsigned reg, unsigned info) {
    if constexpr (S == 4) {
        // Worked out in a local so that An is still unchanged if the address is odd. With An =
        // 0x1001, a is 0x0FFD and the fault reports 0x0FFF.
        uint32_t a = A(s, reg) - 4;
        // The code counts on address_error not coming back here; otherwise the lines below would
        // step An after all.
        if (a & 1) [[unlikely]]
            address_error(s, a + 2, info | access_read);
        A(s, reg) = a;
        return a;
    } else {
        return ea_address<S, pd>(s, reg);
    }
}

// ADDX, SUBX: Dy,Dx or -(Ay),-(Ax); Z only ever cleared.
template <int K, int S, bool Memory>
M68K_HOT int op_extended(state& s, uint32_t op) {
    uint32_t src, dst, address = 0;
    if constexpr (Memory) {
        // The source is stepped and read in full before the destination is stepped, so ADDX
        // -(A0),-(A0) takes two neighbouring operands, the source from the higher address.
        src = read<S>(s, predecrement<S>(s, src_reg(op), fault(2, 2)), fault(2, 2));
        // The fault time is the source's 2 cycles plus its read: 2 + 8 = 10 for a long, 2 + 4 = 6
        // for a byte or word.
        address = predecrement<S>(s, dst_reg(op), fault(S == 4 ? 10 : 6, 2));
        dst = read<S>(s, address, fault(S == 4 ? 10 : 6, 2));
    } else {
        src = D(s, src_reg(op));
        dst = D(s, dst_reg(op));
    }
    uint32_t x = s.x;
    uint16_t f;
    uint32_t res = K == alu_add ? add_flags<S>(src, dst, x, f) : sub_flags<S>(src, dst, x, f);
    // Z survives only if it was set before and this result is zero too. Over a chain of ADDX that
    // starts with Z set, Z then tells whether the whole multi-word result is zero: one non-zero
    // part clears it for good.
    f = static_cast<uint16_t>((f & ~flag_z) | (f & s.nzvc & flag_z));
    set_ccr_xnzvc(s, static_cast<uint16_t>(f | (f & flag_c) << 4));
    if constexpr (Memory) {
        // The address kept from the read is used again; calling predecrement here would step Ax a
        // second time.
        write<S>(s, address, res);
        return S == 4 ? 30 : 18;
    } else {
        set_d<S>(s, dst_reg(op), res);
        return S == 4 ? 8 : 4;
    }
}

// CMPM (Ay)+,(Ax)+
// A fault on the first operand has stepped Ay by a word; on the second, Ax not at all.
template <int S>
M68K_HOT int op_cmpm(state& s, uint32_t op) {
    constexpr uint32_t step = S;
    unsigned ry = src_reg(op), rx = dst_reg(op);
    uint32_t ay = A(s, ry);
    // Oddness is tested by hand because Ay must already be stepped by 2 when the fault is taken,
    // which the plain read below would not do.
    if (S != 1 && (ay & 1)) [[unlikely]] {
        A(s, ry) = ay + 2;
        address_error(s, ay, fault(0, 2) | access_read);
    }
    uint32_t src = read<S>(s, ay);
    // A byte step on A7 is 2, which keeps the stack pointer even.
    A(s, ry) = ay + ((S == 1 && ry == 7) ? 2 : step);
    // A(s, rx) is read after Ay has moved, so CMPM (A0)+,(A0)+ compares two successive operands.
    // The fault time includes the first read, 8 cycles for a long and 4 otherwise.
    uint32_t dst = read<S>(s, A(s, rx), fault(S == 4 ? 8 : 4, 2));
    A(s, rx) += (S == 1 && rx == 7) ? 2 : step;
    alu<alu_cmp, S>(s, src, dst);
    return S == 4 ? 20 : 12;
}

// NEGX, CLR, NEG, NOT
enum unary_kind { un_negx, un_clr, un_neg, un_not };

// The four operations share one read, compute, write frame: each branch sets the flags and leaves
// its result in res, which is then stored back through the same operand.
template <int K, int S, int M>
M68K_HOT int op_unary(state& s, uint32_t op) {
    operand<S, M> o(s, src_reg(op));
    uint32_t v = o.get();   // CLR reads its operand too, as the chip does
    uint32_t res;
    uint16_t f;
    if constexpr (K == un_negx) {
        // Computes 0 - v - X, so a chain of NEGX from the lowest part upwards negates a number of
        // any length; Z follows the same only-cleared rule as in op_extended.
        res = sub_flags<S>(v, 0, s.x, f);
        f = static_cast<uint16_t>((f & ~flag_z) | (f & s.nzvc & flag_z));
        set_ccr_xnzvc(s, static_cast<uint16_t>(f | (f & flag_c) << 4));
    } else if constexpr (K == un_neg) {
        res = sub_flags<S>(v, 0, 0, f);
        set_ccr_xnzvc(s, static_cast<uint16_t>(f | (f & flag_c) << 4));
    } else if constexpr (K == un_not) {
        res = ~v;
        flags_logic<S>(s, res);
    } else {
        res = 0;
        // The outcome is known beforehand: Z set, N, V and C clear. X is left as it was.
        set_ccr_nzvc(s, flag_z);
    }
    o.put(res);
    if constexpr (M == dn) return S == 4 ? 6 : 4;
    else return (S == 4 ? 12 : 8) + ea_time<S, M>;
}

// Sets N and Z from the operand and clears V and C; nothing is written back, so a plain ea_read is
// enough.
template <int S, int M>
M68K_HOT int op_tst(state& s, uint32_t op) {
    flags_logic<S>(s, ea_read<S, M>(s, src_reg(op)));
    return 4 + ea_time<S, M>;
}

// ---------------------------------------------------------------- moves

// A fault on MOVE's write: the chip has used the whole source and the destination's address
// time; it has prefetched once more for the register-indirect destinations (and for -(An) already
// taken the next opcode in, for bytes and words), and only half of an absolute long destination
// when the source is in memory.
template <int S, int MS, int MD>
constexpr unsigned move_write_fault() {
    constexpr bool memory_source = !is_register_or_immediate(MS);
    // Example: for MOVE.W D0 to an absolute long address the source takes 0 and calc is 8, with pc
    // unchanged. From (A0) the source takes 4 and calc only 4, with pc 2 bytes lower, as half of
    // the destination address is still unread.
    constexpr int calc = MD == di || MD == aw || MD == pd ? 4 : MD == ix ? 6 : MD == al ? (memory_source ? 4 : 8) : 0;
    constexpr int pc = (MD == ai || MD == pi || MD == pd) ? 2 : (MD == al && memory_source) ? -2 : 0;
    return fault(ea_time<S, MS> + calc, pc) | (MD == pd && S != 4 ? fault_ir_next : 0);
}

// The source is read completely, its extension words and (An)+ or -(An) step included, before the
// destination address is formed. In MOVE.L A0,-(A0) the value stored is therefore A0 before the
// decrement.
template <int S, int MS, int MD>
M68K_HOT int op_move(state& s, uint32_t op) {
    uint32_t v = ea_read<S, MS>(s, src_reg(op));
    unsigned reg = dst_reg(op);
    if constexpr (MD == dn) {
        set_d<S>(s, reg, v);
        flags_logic<S>(s, v);
    } else {
        uint32_t address;
        // For (An)+ and a long -(An) the address is only computed here and An is written further
        // down, once the address is known to be even. The other modes go through ea_address, which
        // for a word -(An) has moved An by the time of the test.
        if constexpr (MD == pi) address = A(s, reg);
        else if constexpr (MD == pd && S == 4) address = A(s, reg) - 4;
        else address = ea_address<S, MD>(s, reg);
        if constexpr (S != 1) {
            if (address & 1) [[unlikely]] {
                // (An)+ and a long -(An) have not yet moved An; a long -(An) writes its low word
                // first. The flags a long has reached by then depend on the path it took.
                if constexpr (S != 4) {
                    flags_logic<S>(s, v);
                } else if constexpr (is_register_or_immediate(MS)) {
                    // N and Z are new while V and C (the low two bits) keep their old values. For
                    // (An) and (An)+ no flag changes at all.
                    if constexpr (MD == di || MD == ix) set_ccr_nzvc(s, static_cast<uint16_t>((s.nzvc & 3) | nz<4>(v)));
                    else if constexpr (MD != ai && MD != pi) flags_logic<4>(s, v);
                } else {
                    // The flags reflect the low word alone: for v = 0x00018000 that sets N, though
                    // the long is positive.
                    if constexpr (MD == ai || MD == pi || MD == al) flags_logic<2>(s, v);
                    else flags_logic<4>(s, v);
                }
                // A long -(An) reports the address of its low word, the half that is written
                // first.
                address_error(s, MD == pd && S == 4 ? address + 2 : address, move_write_fault<S, MS, MD>());
            }
        }
        // Past the odd-address test An can move; a byte through A7 steps by 2.
        if constexpr (MD == pi) A(s, reg) = address + ((S == 1 && reg == 7) ? 2 : S);
        else if constexpr (MD == pd && S == 4) A(s, reg) = address;
        // Words and longs have had their address tested above, so the write needs no fault
        // information.
        write_even<S>(s, address, v);
        flags_logic<S>(s, v);
    }
    return 4 + ea_time<S, MS> + ea_write_time<S, MD>;
}

// Unlike MOVE to another destination it changes no flag, and a word fills all 32 bits of An by
// sign extension.
template <int S, int MS>
M68K_HOT int op_movea(state& s, uint32_t op) {
    uint32_t v = ea_read<S, MS>(s, src_reg(op));
    A(s, dst_reg(op)) = S == 2 ? static_cast<uint32_t>(sign_extend<2>(v)) : v;
    return 4 + ea_time<S, MS>;
}

// The operand is the low byte of the opcode, sign-extended to 32 bits: 0x70FF puts 0xFFFFFFFF into
// D0.
M68K_HOT int op_moveq(state& s, uint32_t op) {
    uint32_t v = static_cast<uint32_t>(static_cast<int8_t>(op));
    D(s, dst_reg(op)) = v;
    flags_logic<4>(s, v);
    return 4;
}

// MOVEM registers to memory; in -(An) the mask runs from A7 down to D0.
// A MOVEM fault comes after the mask and address time, one prefetch further on.
template <int M>
constexpr unsigned movem_fault = fault(4 + (M == pd || M == pi ? 0 : address_time<2, M>), 2);

template <int S, int M>
M68K_HOT int op_movem_store(state& s, uint32_t op) {
    // The register mask directly follows the opcode, before the extension words of the address, so
    // it must be fetched first.
    uint32_t list = fetch16(s);
    unsigned reg = src_reg(op);
    int n = 0;
    if constexpr (M == pd) {
        uint32_t a = A(s, reg);
        // Longs go low word first: a fault reports the address of the low word.
        if (S == 4 && (a & 1) && list) [[unlikely]]
            address_error(s, a - 2, movem_fault<M>);
        for (int i = 0; i < 16; ++i) {
            if (list & (1u << i)) {
                a -= S;
                // An itself is written only after the loop, so if An is in the mask its value from
                // before the instruction is stored. Bit 0 stands for A7 and bit 15 for D0, which
                // leaves D0 at the lowest address, the order that the load reads back.
                write<S>(s, a, s.r[15 - i], movem_fault<M>);
                ++n;
            }
        }
        A(s, reg) = a;
    } else {
        uint32_t a = ea_address<S, M>(s, reg);
        for (int i = 0; i < 16; ++i) {
            if (list & (1u << i)) {
                // Upwards the mask runs the other way: bit 0 is D0 and bit 15 is A7, stored at
                // rising addresses.
                write<S>(s, a, s.r[i], movem_fault<M>);
                a += S;
                ++n;
            }
        }
    }
    return movem_store_time[M] + n * (S == 4 ? 8 : 4);
}

// MOVEM memory to registers; words are sign-extended; the chip reads one word more.
template <int S, int M>
M68K_HOT int op_movem_load(state& s, uint32_t op) {
    // PC-relative operands are read as program accesses, both in the loop and for the extra word.
    constexpr bool program = M == pcd || M == pcx;
    uint32_t list = fetch16(s);
    unsigned reg = src_reg(op);
    uint32_t a;
    if constexpr (M == pi) a = A(s, reg);
    else a = ea_address<S, M>(s, reg);
    int n = 0;
    for (int i = 0; i < 16; ++i) {
        if (list & (1u << i)) {
            // The address runs in the local a, so loading the base register itself does not
            // disturb the rest of the transfer.
            uint32_t v = read<S, program>(s, a, movem_fault<M>);
            s.r[i] = S == 2 ? static_cast<uint32_t>(sign_extend<2>(v)) : v;
            a += S;
            ++n;
        }
    }
    // The value is dropped, but the access is real: a handler at the address after the last
    // register sees it.
    read<2, program>(s, a);
    // Comes after the loop, so with (An)+ the final address replaces whatever was loaded into An
    // from the list.
    if constexpr (M == pi) A(s, reg) = a;
    return movem_load_time[M] + n * (S == 4 ? 8 : 4);
}

// MOVEP: bytes at every other address, high byte first.
template <int S, bool ToMemory>
M68K_HOT int op_movep(state& s, uint32_t op) {
    // The address may be odd without a fault, since the transfer below goes byte by byte.
    uint32_t a = A(s, src_reg(op)) + static_cast<uint32_t>(static_cast<int16_t>(fetch16(s)));
    unsigned reg = dst_reg(op);
    if constexpr (ToMemory) {
        uint32_t v = D(s, reg);
        // The shift falls 24, 16, 8, 0 for a long and 8, 0 for a word, so the highest byte goes to
        // the lowest address; the addresses in between are left alone.
        for (int shift = S * 8 - 8; shift >= 0; shift -= 8, a += 2) write_byte(s, a, v >> shift);
    } else {
        uint32_t v = 0;
        for (int i = 0; i < S; ++i, a += 2) v = v << 8 | read_byte(s, a);
        // A word load replaces the low half of Dn only. MOVEP changes no flags in either
        // direction.
        set_d<S>(s, reg, v);
    }
    return S == 4 ? 24 : 16;
}

// Uses the address itself as the result: no operand is read and no flag changes.
template <int M>
M68K_HOT int op_lea(state& s, uint32_t op) {
    A(s, dst_reg(op)) = ea_address<4, M>(s, src_reg(op));
    return lea_time[M];
}

template <int M>
M68K_HOT int op_pea(state& s, uint32_t op) {
    // The address is complete before the push moves A7, so PEA (A7) pushes the old stack pointer.
    push32(s, ea_address<4, M>(s, src_reg(op)));
    return pea_time[M];
}

// The flags come from the full 32 bits after the exchange, so N is the old bit 15.
M68K_HOT int op_swap(state& s, uint32_t op) {
    uint32_t& d = D(s, src_reg(op));
    d = d >> 16 | d << 16;
    flags_logic<4>(s, d);
    return 4;
}

// Extends byte to word: 0x80 becomes 0xFF80 in the low half, while the upper half of Dn stays.
M68K_HOT int op_ext_w(state& s, uint32_t op) {
    unsigned reg = src_reg(op);
    uint32_t v = static_cast<uint32_t>(static_cast<int8_t>(D(s, reg)));
    set_d<2>(s, reg, v);
    flags_logic<2>(s, v);
    return 4;
}

M68K_HOT int op_ext_l(state& s, uint32_t op) {
    uint32_t& d = D(s, src_reg(op));
    d = static_cast<uint32_t>(static_cast<int16_t>(d));
    flags_logic<4>(s, d);
    return 4;
}

// EXG's three forms: Dx,Dy; Ax,Ay; Dx,Ay.
enum exg_form { exg_data, exg_address, exg_data_address };

template <exg_form F>
M68K_HOT int op_exg(state& s, uint32_t op) {
    // Both numbers index the joint register array, D0-D7 at 0-7 and A0-A7 at 8-15, so one swap
    // serves the three forms. Flags stay as they are.
    unsigned x = dst_reg(op) + (F == exg_address ? 8 : 0);
    unsigned y = src_reg(op) + (F == exg_data ? 0 : 8);
    uint32_t t = s.r[x];
    s.r[x] = s.r[y];
    s.r[y] = t;
    return 6;
}

// ---------------------------------------------------------------- multiply, divide, BCD

template <bool Signed, int M>
M68K_HOT int op_mul(state& s, uint32_t op) {
    uint32_t src = ea_read<2, M>(s, src_reg(op));
    uint32_t& d = D(s, dst_reg(op));
    uint32_t res;
    // No product can overflow 32 bits: the largest signed one is 0x8000 x 0x8000 = 0x40000000, the
    // largest unsigned 0xFFFE0001. V and C thus end up clear.
    if constexpr (Signed)
        res = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(src)) * static_cast<int16_t>(d));
    else
        res = (src & 0xFFFF) * (d & 0xFFFF);
    d = res;
    flags_logic<4>(s, res);
    // The time depends on the bit pattern of the source operand, not on Dn.
    return (Signed ? muls_time(src) : mulu_time(src)) + ea_time<2, M>;
}

template <bool Signed, int M>
M68K_HOT int op_div(state& s, uint32_t op) {
    uint32_t src = ea_read<2, M>(s, src_reg(op)) & 0xFFFF;
    uint32_t& d = D(s, dst_reg(op));
    // Tested before either division. Dn is left unchanged and the stacked pc is that of the next
    // instruction, so the handler returns past the divide.
    if (src == 0) {
        s.nzvc = 0;
        exception(s, 5, s.pc);
        return 38 + ea_time<2, M>;
    }
    if constexpr (Signed) {
        int32_t dividend = static_cast<int32_t>(d);
        int32_t divisor = static_cast<int16_t>(src);
        // Taken while d still holds the dividend; after the result is stored the time could not be
        // worked out.
        int t = divs_time(dividend, static_cast<int16_t>(divisor)) + ea_time<2, M>;
        // INT32_MIN / -1 is out of range for C++ but a plain overflow for the chip.
        int64_t q = static_cast<int64_t>(dividend) / divisor;
        int64_t r = static_cast<int64_t>(dividend) % divisor;
        // A quotient that does not fit 16 bits leaves Dn untouched and only sets the flags; X is
        // kept.
        if (q < -32768 || q > 32767) {
            s.nzvc = static_cast<uint8_t>((s.nzvc & ~(flag_c | flag_z)) | flag_v | flag_n);
        } else {
            // Remainder in the high half, quotient in the low half. The remainder takes the
            // dividend's sign: -7 / 2 gives q = -3 and r = -1, stored as 0xFFFFFFFD.
            d = (static_cast<uint32_t>(r) & 0xFFFF) << 16 | (static_cast<uint32_t>(q) & 0xFFFF);
            flags_logic<2>(s, static_cast<uint32_t>(q));
        }
        return t;
    } else {
        int t = divu_time(d, static_cast<uint16_t>(src)) + ea_time<2, M>;
        uint32_t q = d / src;
        // Example: 0x20000 / 2 = 0x10000 is one too large for the low half, so Dn keeps 0x20000.
        if (q > 0xFFFF) {
            s.nzvc = static_cast<uint8_t>((s.nzvc & ~(flag_c | flag_z)) | flag_v | flag_n);
        } else {
            d = (d % src) << 16 | q;
            flags_logic<2>(s, q);
        }
        return t;
    }
}

// BCD arithmetic: the binary result corrected by 6 in each digit that carried (or borrowed) or
// exceeds 9. Z is only ever cleared; V and N follow the corrected result as on the chip.
inline uint32_t bcd_add(state& s, uint32_t src, uint32_t dst) {
    uint32_t x = s.x;
    uint32_t ss = src + dst + x;
    // Marks, at bits 3 and 7, the digits whose binary addition carried out.
    uint32_t bc = ((src & dst) | (~ss & (src | dst))) & 0x88;
    // Marks the digits above 9. Adding 6 to each digit makes such a digit carry into bit 4 or 8,
    // and since 0x66 has neither bit, the XOR shows exactly those carries; the shift brings them
    // to bits 3 and 7.
    uint32_t dc = (((ss + 0x66) ^ ss) & 0x110) >> 1;
    // Turns each mark into a 6: 0x08 - 0x02 = 0x06 and 0x80 - 0x20 = 0x60. Example: 0x19 + 0x28 =
    // 0x41 carries in the low digit, and 0x41 + 6 gives 0x47.
    uint32_t corf = (bc | dc) - ((bc | dc) >> 2);
    uint32_t res = ss + corf;
    uint16_t f = static_cast<uint16_t>(s.nzvc & flag_z);
    if (res & 0xFF) f = 0;
    // The decimal carry comes either from the binary sum or from the correction pushing the high
    // digit over, seen as bit 7 going from 1 to 0.
    if ((bc | (ss & ~res)) & 0x80) f |= flag_c | flag_x;
    if (res & 0x80) f |= flag_n;
    if (~ss & res & 0x80) f |= flag_v;
    set_ccr_xnzvc(s, f);
    return res & 0xFF;
}

// Computes dst - src - X in BCD. Example: 0x42 - 0x15 is 0x2D in binary, the low digit borrowed,
// so 6 is taken off and 0x27 remains.
inline uint32_t bcd_sub(state& s, uint32_t src, uint32_t dst) {
    uint32_t x = s.x;
    uint32_t dd = (dst - src - x) & 0x1FF;
    // Only digits that borrowed are corrected; there is no test for digits above 9 as in bcd_add.
    uint32_t bc = ((~dst & src) | (~dst & dd) | (src & dd)) & 0x88;
    uint32_t corf = bc - (bc >> 2);
    uint32_t res = (dd - corf) & 0x1FF;
    uint16_t f = static_cast<uint16_t>(s.nzvc & flag_z);
    if (res & 0xFF) f = 0;
    if ((bc | (~dd & res)) & 0x80) f |= flag_c | flag_x;
    if (res & 0x80) f |= flag_n;
    if (dd & ~res & 0x80) f |= flag_v;
    set_ccr_xnzvc(s, f);
    return res & 0xFF;
}

template <bool Add, bool Memory>
M68K_HOT int op_bcd(state& s, uint32_t op) {
    if constexpr (Memory) {
        // Bytes have no odd-address fault, so no fault information is passed. The source is
        // stepped and read first, as in ADDX.
        uint32_t src = read<1>(s, ea_address<1, pd>(s, src_reg(op)));
        uint32_t address = ea_address<1, pd>(s, dst_reg(op));
        uint32_t dst = read<1>(s, address);
        write<1>(s, address, Add ? bcd_add(s, src, dst) : bcd_sub(s, src, dst));
        return 18;
    } else {
        unsigned reg = dst_reg(op);
        uint32_t src = D(s, src_reg(op)) & 0xFF, dst = D(s, reg) & 0xFF;
        set_d<1>(s, reg, Add ? bcd_add(s, src, dst) : bcd_sub(s, src, dst));
        return 6;
    }
}

template <int M>
M68K_HOT int op_nbcd(state& s, uint32_t op) {
    operand<1, M> o(s, src_reg(op));
    // Negation is 0 - operand - X in decimal: with X clear, 0x01 becomes 0x99 and sets C and X.
    o.put(bcd_sub(s, o.get(), 0));
    return M == dn ? 6 : 8 + ea_time<1, M>;
}

// ---------------------------------------------------------------- shifts and rotates

enum shift_kind { sh_as, sh_ls, sh_rox, sh_ro };

// Shifts or rotates the low S bytes of v and sets all five flags. Count may be 0 to 63, larger
// than the operand, so counts at or above its width have branches of their own: a C++ shift by the
// full width is undefined.
template <int K, bool Left, int S>
M68K_HOT uint32_t shift(state& s, uint32_t v, unsigned count) {
    constexpr unsigned n = bits<S>;
    constexpr uint32_t m = mask<S>;
    v &= m;
    uint32_t res = v;
    uint16_t x = s.x ? flag_x : 0;
    uint16_t c = 0, vflag = 0;
    if constexpr (K == sh_as || K == sh_ls) {
        if (count == 0) {
            // A shift by 0 clears C but keeps X, and N and Z still follow the value.
            c = 0;
        } else if (Left) {
            if (count < n) {
                res = (v << count) & m;
                // The last bit pushed out: for a byte shifted left by 3 that is bit 5 of the
                // original.
                c = (v >> (n - count)) & 1;
            } else {
                res = 0;
                // At exactly the width, bit 0 is the last one out; beyond it, only zeros follow.
                c = count == n ? (v & 1) : 0;
            }
            if constexpr (K == sh_as) {
                // V: the sign bit changed at some point: the top count+1 bits are not all equal.
                if (count >= n) {
                    // Every bit has passed through the sign and zeros came after, so the sign
                    // stayed the same only for a value of 0.
                    vflag = v != 0;
                } else {
                    // Example: for a byte and count 1, top is 0xC0. 0x40 has the two bits unequal
                    // and sets V; 0xC0 has them equal and does not.
                    uint32_t top = (m << (n - count - 1)) & m;
                    vflag = (v & top) != 0 && (v & top) != top;
                }
            }
        } else {
            bool negative = K == sh_as && (v & msb<S>);
            if (count < n) {
                res = v >> count;
                // Copies the sign into the vacated bits: byte 0x90 by 2 is 0x24, and with 0xC0
                // filled in 0xE4.
                if (negative) res |= (m << (n - count)) & m;
                c = (v >> (count - 1)) & 1;
            } else {
                res = negative ? m : 0;
                // For ASR the bits running out are copies of the sign however large the count; for
                // LSR only a count of exactly the width still brings out the old top bit.
                c = K == sh_as ? negative : (count == n ? (v >> (n - 1)) & 1 : 0);
            }
        }
        if (count) x = c ? flag_x : 0;
    } else if constexpr (K == sh_ro) {
        if (count) {
            // A non-zero multiple of the width leaves the value as it is, yet C is still set from
            // it: ROL.B by 8 copies bit 0 to C. X takes no part in ROL and ROR.
            unsigned k = count % n;
            if (k) res = Left ? ((v << k) | (v >> (n - k))) & m : ((v >> k) | (v << (n - k))) & m;
            c = Left ? (res & 1) : (res >> (n - 1)) & 1;
        }
    } else {
        uint32_t xbit = x ? 1 : 0;
        // X is an extra bit in the ring, so the pattern repeats after n + 1 steps: a byte is back
        // where it was after 9.
        unsigned k = count % (n + 1);
        for (unsigned i = 0; i < k; ++i) {
            if (Left) {
                uint32_t out = (res >> (n - 1)) & 1;
                res = ((res << 1) | xbit) & m;
                xbit = out;
            } else {
                uint32_t out = res & 1;
                res = (res >> 1) | (xbit << (n - 1));
                xbit = out;
            }
        }
        x = xbit ? flag_x : 0;
        // C equals X at the end even for a count of 0, unlike the other kinds, which clear C then.
        c = static_cast<uint16_t>(xbit);
    }
    set_ccr_xnzvc(s, static_cast<uint16_t>(x | nz<S>(res) | vflag << 1 | c));
    return res;
}

template <int K, bool Left, int S, bool RegisterCount>
M68K_HOT int op_shift_register(state& s, uint32_t op) {
    unsigned c = dst_reg(op);
    // A count from a register is taken modulo 64 and may be 0; an immediate field of 0 means 8.
    unsigned count = RegisterCount ? (D(s, c) & 63) : (c ? c : 8);
    unsigned reg = src_reg(op);
    set_d<S>(s, reg, shift<K, Left, S>(s, D(s, reg), count));
    // The time follows the full count, not the reduced one: a long by 63 takes 8 + 126 = 134
    // cycles.
    return (S == 4 ? 8 : 6) + 2 * static_cast<int>(count);
}

// Memory shifts work on words and move by exactly one bit.
template <int K, bool Left, int M>
M68K_HOT int op_shift_memory(state& s, uint32_t op) {
    operand<2, M> o(s, src_reg(op));
    o.put(shift<K, Left, 2>(s, o.get(), 1));
    return 8 + ea_time<2, M>;
}

// ---------------------------------------------------------------- bit operations

enum bit_kind { bit_tst, bit_chg, bit_clr, bit_set };

template <int K, int M, bool Immediate>
M68K_HOT int op_bit(state& s, uint32_t op) {
    // For the immediate form the bit number sits ahead of the address extension words and must be
    // fetched before them.
    uint32_t bit = Immediate ? (fetch16(s) & 0xFF) : D(s, dst_reg(op));
    if constexpr (M == dn) {
        // A data register is addressed as 32 bits, memory as a single byte, so bit number 33 means
        // bit 1 in both.
        bit &= 31;
        uint32_t& d = D(s, src_reg(op));
        uint32_t b = 1u << bit;
        // Z is the inverse of the bit before it is changed; the other flags keep their values.
        s.nzvc = static_cast<uint8_t>((s.nzvc & ~flag_z) | ((d & b) ? 0 : flag_z));
        if constexpr (K == bit_chg) d ^= b;
        else if constexpr (K == bit_clr) d &= ~b;
        else if constexpr (K == bit_set) d |= b;
        // Changing a bit in the upper half of Dn takes 2 cycles more; BTST does not pay this.
        int extra = bit >= 16 ? 2 : 0;
        if constexpr (K == bit_tst) return Immediate ? 10 : 6;
        else if constexpr (K == bit_clr) return (Immediate ? 12 : 8) + extra;
        else return (Immediate ? 10 : 6) + extra;
    } else {
        bit &= 7;
        uint32_t b = 1u << bit;
        if constexpr (K == bit_tst) {
            // BTST also accepts sources that cannot be written, so it reads without setting up a
            // write-back. The 4 is the time spent on the immediate word.
            uint32_t v = ea_read<1, M>(s, src_reg(op), read_fault<1, M>(Immediate ? 4 : 0));
            s.nzvc = static_cast<uint8_t>((s.nzvc & ~flag_z) | ((v & b) ? 0 : flag_z));
            return (Immediate ? 8 : 4) + ea_time<1, M> + (M == imm ? 2 : 0);
        } else {
            operand<1, M> o(s, src_reg(op), read_fault<1, M>(Immediate ? 4 : 0));
            uint32_t v = o.get();
            s.nzvc = static_cast<uint8_t>((s.nzvc & ~flag_z) | ((v & b) ? 0 : flag_z));
            if constexpr (K == bit_chg) v ^= b;
            else if constexpr (K == bit_clr) v &= ~b;
            else v |= b;
            o.put(v);
            return (Immediate ? 12 : 8) + ea_time<1, M>;
        }
    }
}

// ---------------------------------------------------------------- program flow

// A branch to an odd address faults after 2 cycles with the address of the displacement stacked.
template <bool Word>
M68K_HOT int op_bra(state& s, uint32_t op) {
    // Displacements count from the word after the opcode, so the pc is saved before fetch16 moves
    // it past the displacement.
    uint32_t base = s.pc;
    uint32_t disp = Word ? static_cast<uint32_t>(static_cast<int16_t>(fetch16(s))) : static_cast<uint32_t>(static_cast<int8_t>(op));
    jump(s, base + disp, fault(2, Word ? -2 : 0));
    // A branch 2 to 64 bytes back may close an idle loop.
    if (s.skip_idle && disp + 64u <= 62u) [[unlikely]]
        watch_backward_branch(s, base - 2);
    return 10;
}

// BSR pushes the return address before it finds an odd target; the frame holds the target.
M68K_HOT int op_bsr(state& s, uint32_t op) {
    uint32_t base = s.pc;
    uint32_t disp = static_cast<uint32_t>(static_cast<int8_t>(op));
    // A zero low byte says that a displacement word follows. Fetching it also moves s.pc to the
    // return address pushed next.
    if ((op & 0xFF) == 0) disp = static_cast<uint32_t>(static_cast<int16_t>(fetch16(s)));
    push32(s, s.pc);
    jump(s, base + disp, fault(10, 0, fault_pc_from_target));
    return 18;
}

template <bool Word>
M68K_HOT int op_bcc(state& s, uint32_t op) {
    if (condition(s, (op >> 8) & 15)) return op_bra<Word>(s, op);
    s.watch.checked = false;   // out of a loop the idle-loop watch may know: its code may change
    if constexpr (Word) {
        // A branch not taken steps over its displacement word without fetching it.
        s.pc += 2;
        return 12;
    } else {
        return 8;
    }
}

M68K_HOT int op_dbcc(state& s, uint32_t op) {
    uint32_t base = s.pc;
    uint32_t disp = static_cast<uint32_t>(static_cast<int16_t>(fetch16(s)));
    // When the condition holds, the loop ends with the counter unchanged, and the pc is already
    // past the displacement.
    if (condition(s, (op >> 8) & 15)) return 12;
    unsigned reg = src_reg(op);
    // Only the low word counts. Starting from 2 the branch is taken at 1 and 0 and falls through
    // at 0xFFFF, so the body runs three times.
    uint32_t count = (D(s, reg) - 1) & 0xFFFF;
    // The jump precedes the write of the counter, so an odd target faults with Dn not yet
    // decremented.
    if (count != 0xFFFF) jump(s, base + disp, fault(2, 0));
    set_d<2>(s, reg, count);
    return count == 0xFFFF ? 14 : 10;
}

template <int M>
M68K_HOT int op_scc(state& s, uint32_t op) {
    uint32_t v = condition(s, (op >> 8) & 15) ? 0xFF : 0;
    if constexpr (M == dn) {
        set_d<1>(s, src_reg(op), v);
        return v ? 6 : 4;
    } else {
        operand<1, M> o(s, src_reg(op));
        // The value is not used; the read is made because it reaches memory handlers as a bus
        // access of its own before the write.
        o.get();
        o.put(v);
        return 8 + ea_time<1, M>;
    }
}

template <int M>
M68K_HOT int op_jmp(state& s, uint32_t op) {
    // The frame holds the address of the first extension word.
    constexpr int extension = M == al ? 4 : M == ai ? 0 : 2;
    jump(s, ea_address<4, M>(s, src_reg(op)), fault(jump_pre_time[M], -extension));
    return jmp_time[M];
}

// JSR finds an odd target before it pushes; the frame holds the return address.
template <int M>
M68K_HOT int op_jsr(state& s, uint32_t op) {
    uint32_t target = ea_address<4, M>(s, src_reg(op));
    // Taken after the extension words are consumed and before the jump replaces the pc, so it is
    // the address of the next instruction.
    uint32_t ret = s.pc;
    jump(s, target, fault(jump_pre_time[M], 0));
    push32(s, ret);
    return jsr_time[M];
}

M68K_HOT int op_rts(state& s, uint32_t) {
    // The return address is popped before the target is checked, so A7 has moved by 4 even if the
    // address is odd.
    jump(s, pop32(s), fault(8, 0));
    return 16;
}

M68K_HOT int op_rtr(state& s, uint32_t) {
    uint32_t ccr = pop16(s);
    uint32_t pc = pop32(s);
    // Only the condition codes come from the stacked word. They are set before the jump, so a
    // fault on an odd pc already stacks the new ones.
    set_ccr(s, ccr);
    jump(s, pc, fault(12, 0));
    return 20;
}

M68K_HOT int op_rte(state& s, uint32_t) {
    if (!supervisor(s)) return privilege_violation(s);
    uint32_t sr = pop16(s);
    uint32_t pc = pop32(s);
    // Both pops must come first: the new SR may clear the supervisor bit, after which A7 is the
    // user stack pointer.
    set_sr(s, static_cast<uint16_t>(sr));
    jump(s, pc, fault(12, 0));
    return 20;
}

M68K_HOT int op_link(state& s, uint32_t op) {
    uint32_t disp = static_cast<uint32_t>(static_cast<int16_t>(fetch16(s)));
    unsigned reg = src_reg(op);
    uint32_t old = A(s, reg);
    A(s, 7) -= 4;
    write<4>(s, A(s, 7), old);
    // An is left pointing at its own saved value, and the displacement, normally negative, then
    // makes room below. With A7 = 0x1000, LINK A6,#-8 stores at 0xFFC, sets A6 to 0xFFC and leaves
    // A7 at 0xFF4.
    A(s, reg) = A(s, 7);
    A(s, 7) += disp;
    return 16;
}

M68K_HOT int op_unlk(state& s, uint32_t op) {
    unsigned reg = src_reg(op);
    // The saved value is read before any register changes, so an odd An faults with both registers
    // intact.
    uint32_t v = read<4>(s, A(s, reg), fault(0, 2));
    A(s, 7) = A(s, reg) + 4;
    // Written last, so for UNLK A7 the loaded value wins over An + 4.
    A(s, reg) = v;
    return 12;
}

// ---------------------------------------------------------------- system control

template <int K>   // alu_or, alu_and, alu_eor
M68K_HOT int op_logic_ccr(state& s, uint32_t) {
    // The CCR has five flags; the upper bits of the immediate are ignored.
    uint32_t v = fetch16(s) & 0x1F;
    uint32_t ccr = get_ccr(s);
    ccr = K == alu_or ? (ccr | v) : K == alu_and ? (ccr & v) : (ccr ^ v);
    set_ccr(s, ccr);
    return 20;
}

template <int K>
M68K_HOT int op_logic_sr(state& s, uint32_t) {
    // The privilege test comes before the immediate is fetched, so a refused instruction has read
    // nothing past its opcode.
    if (!supervisor(s)) return privilege_violation(s);
    uint32_t v = fetch16(s);
    uint32_t sr = get_sr(s);
    sr = K == alu_or ? (sr | v) : K == alu_and ? (sr & v) : (sr ^ v);
    set_sr(s, static_cast<uint16_t>(sr));
    return 20;
}

// There is no privilege test: on the 68000 user programs may read SR.
template <int M>
M68K_HOT int op_move_from_sr(state& s, uint32_t op) {
    if constexpr (M == dn) {
        set_d<2>(s, src_reg(op), get_sr(s));
        return 6;
    } else {
        operand<2, M> o(s, src_reg(op));
        // The old word is read and dropped, for the same reason as in op_scc.
        o.get();
        o.put(get_sr(s));
        return 8 + ea_time<2, M>;
    }
}

template <int M>
M68K_HOT int op_move_to_ccr(state& s, uint32_t op) {
    uint32_t v = ea_read<2, M>(s, src_reg(op));
    set_ccr(s, v);
    return 12 + ea_time<2, M>;
}

template <int M>
M68K_HOT int op_move_to_sr(state& s, uint32_t op) {
    if (!supervisor(s)) return privilege_violation(s);
    // The operand is read under the old SR, so a step of (A7)+ goes to the supervisor stack
    // pointer before the new SR can switch stacks.
    set_sr(s, static_cast<uint16_t>(ea_read<2, M>(s, src_reg(op))));
    return 12 + ea_time<2, M>;
}

template <bool ToUsp>
M68K_HOT int op_move_usp(state& s, uint32_t op) {
    if (!supervisor(s)) return privilege_violation(s);
    // Past the privilege test the core is in supervisor mode, where other_sp is the USP.
    if constexpr (ToUsp) s.other_sp = A(s, src_reg(op));
    else A(s, src_reg(op)) = s.other_sp;
    return 4;
}

template <int M>
M68K_HOT int op_chk(state& s, uint32_t op) {
    int32_t bound = sign_extend<2>(ea_read<2, M>(s, src_reg(op)));
    int32_t v = sign_extend<2>(D(s, dst_reg(op)));
    // N shows a negative Dn; Z, V and C are cleared whether or not the trap is taken.
    s.nzvc = v < 0 ? flag_n : 0;
    // With a bound of 5, Dn from 0 to 5 passes and 6 traps in 38 cycles. Dn = -1 gives bound - Dn
    // = 6 and takes 40; with a bound of 0x7FFF the difference is 0x8000, so it takes 38.
    if (v < 0 || v > bound) {
        exception(s, 6, s.pc);
        // The microcode's paths: 38 cycles above the bound (or when the 16-bit bound - Dn looks
        // negative), 40 below zero.
        return (v > bound || ((bound - v) & 0x8000) ? 38 : 40) + ea_time<2, M>;
    }
    return 10 + ea_time<2, M>;
}

template <int M>
M68K_HOT int op_tas(state& s, uint32_t op) {
    operand<1, M> o(s, src_reg(op));
    uint32_t v = o.get();
    // The flags describe the byte before its top bit is set, which is how a program learns whether
    // it was the one to take the lock.
    flags_logic<1>(s, v);
    o.put(v | 0x80);
    return M == dn ? 4 : 10 + ea_time<1, M>;
}

M68K_HOT int op_trap(state& s, uint32_t op) {
    // Vectors 32 to 47. The stacked pc is already that of the next instruction, so RTE goes on
    // after the TRAP.
    exception(s, 32 + static_cast<int>(op & 15), s.pc);
    return exception_time;
}

M68K_HOT int op_trapv(state& s, uint32_t) {
    if (s.nzvc & flag_v) {
        exception(s, 7, s.pc);
        return exception_time;
    }
    return 4;
}

M68K_HOT int op_nop(state&, uint32_t) { return 4; }

M68K_HOT int op_reset(state& s, uint32_t) {
    if (!supervisor(s)) return privilege_violation(s);
    // RESET acts on the outside only: the registers and the pc of the core stay as they are.
    if (s.reset_handler) s.reset_handler();
    return 132;
}

M68K_HOT int op_stop(state& s, uint32_t) {
    if (!supervisor(s)) return privilege_violation(s);
    // Fetching the new SR moves the pc past it, so the interrupt that ends the stop returns to the
    // instruction after STOP.
    set_sr(s, static_cast<uint16_t>(fetch16(s)));
    // The run loop then takes an interrupt the new mask allows, or ends the run.
    s.stopped = 1;
    s.slow = true;
    return 4;
}

M68K_HOT int op_illegal(state& s, uint32_t op) { return illegal_instruction(s, op); }

}  // namespace m68k
