// Table construction: the 65,536 opcodes filled from the opcode map, one family at a time.
#include <utility>

#include "m68k/core.h"
#include "m68k/ops.h"

namespace m68k {

namespace {

template <int V>
using constant = std::integral_constant<int, V>;

// The table entry of an instruction routine.
template <semantics F>
constexpr handler entry = &step<F>;

template <unsigned Set, typename F, int... Ms>
void modes_of(F& f, std::integer_sequence<int, Ms...>) {
    auto one = [&](auto m) {
        if constexpr (Set >> decltype(m)::value & 1) f(m);
    };
    (one(constant<Ms>{}), ...);
}

// Calls f(constant<M>) for every mode M in the set.
template <unsigned Set, typename F>
void for_modes(F f) {
    modes_of<Set>(f, std::make_integer_sequence<int, 12>{});
}

// Calls f(constant<S>, size field) for bytes, words and longs.
template <typename F>
void for_sizes(F f) {
    f(constant<1>{}, 0u);
    f(constant<2>{}, 1u);
    f(constant<4>{}, 2u);
}

// Without An for bytes.
template <int S>
constexpr unsigned sized(unsigned set) {
    return S == 1 ? set & ~(1u << an) : set;
}

// Sets the opcodes of one mode: every register for modes 0-6, the one opcode for modes 7-11.
void put(uint32_t base, int m, handler h) {
    if (m < 7) {
        for (unsigned reg = 0; reg < 8; ++reg) table[base | ea_field(m, reg)] = h;
    } else {
        table[base | ea_field(m, 0)] = h;
    }
}

// A destination mode in MOVE's reversed field (bits 11-6).
uint32_t move_destination(int m, unsigned reg) {
    return m < 7 ? (reg << 9 | static_cast<uint32_t>(m) << 6) : (static_cast<uint32_t>(m - 7) << 9 | 7u << 6);
}

template <int K, unsigned Set>
void immediate_family(uint32_t base) {
    for_sizes([&](auto s, uint32_t size) {
        constexpr int S = decltype(s)::value;
        for_modes<Set>([&](auto m) { put(base | size << 6, m, entry<&op_alu_immediate<K, S, decltype(m)::value>>); });
    });
}

// OR, AND, SUB, ADD, CMP, EOR with a data register: 1ttt rrr ooo mmmrrr.
template <int K, unsigned ToD, unsigned ToEa>
void register_family(uint32_t top) {
    for (uint32_t reg = 0; reg < 8; ++reg) {
        uint32_t base = top | reg << 9;
        for_sizes([&](auto s, uint32_t size) {
            constexpr int S = decltype(s)::value;
            for_modes<sized<S>(ToD)>(
                          [&](auto m) { put(base | size << 6, m, entry<&op_alu_to_d<K, S, decltype(m)::value>>); });
            constexpr int KE = K == alu_cmp ? alu_eor : K;
            for_modes<ToEa>([&](auto m) { put(base | (size + 4) << 6, m, entry<&op_alu_to_ea<KE, S, decltype(m)::value>>); });
        });
    }
}

template <int K>
void address_family(uint32_t top) {
    for (uint32_t reg = 0; reg < 8; ++reg) {
        for_modes<all_modes>([&](auto m) {
            constexpr int M = decltype(m)::value;
            put(top | reg << 9 | 3u << 6, M, entry<&op_alu_address<K, 2, M>>);
            put(top | reg << 9 | 7u << 6, M, entry<&op_alu_address<K, 4, M>>);
        });
    }
}

template <int K>
void extended_family(uint32_t top) {
    for (uint32_t rx = 0; rx < 8; ++rx)
        for (uint32_t ry = 0; ry < 8; ++ry)
            for_sizes([&](auto s, uint32_t size) {
                constexpr int S = decltype(s)::value;
                uint32_t op = top | rx << 9 | (size + 4) << 6 | ry;
                table[op] = entry<&op_extended<K, S, false>>;
                table[op | 8] = entry<&op_extended<K, S, true>>;
            });
}

template <int K, int Opmode, unsigned Dynamic, unsigned Static>
void bit_family() {
    for_modes<Static>([&](auto m) { put(0x0800 | Opmode << 6, m, entry<&op_bit<K, decltype(m)::value, true>>); });
    for (uint32_t reg = 0; reg < 8; ++reg)
        for_modes<Dynamic>(
                  [&](auto m) { put(0x0100 | reg << 9 | Opmode << 6, m, entry<&op_bit<K, decltype(m)::value, false>>); });
}

template <int K>
void unary_family(uint32_t base) {
    for_sizes([&](auto s, uint32_t size) {
        constexpr int S = decltype(s)::value;
        for_modes<data_alterable>([&](auto m) { put(base | size << 6, m, entry<&op_unary<K, S, decltype(m)::value>>); });
    });
}

template <int K, bool Left>
void shift_family() {
    constexpr uint32_t type = K;
    for (uint32_t c = 0; c < 8; ++c)
        for (uint32_t reg = 0; reg < 8; ++reg)
            for_sizes([&](auto s, uint32_t size) {
                constexpr int S = decltype(s)::value;
                uint32_t op = 0xE000 | c << 9 | (Left ? 0x100u : 0u) | size << 6 | type << 3 | reg;
                table[op] = entry<&op_shift_register<K, Left, S, false>>;
                table[op | 0x20] = entry<&op_shift_register<K, Left, S, true>>;
            });
    for_modes<memory_alterable>([&](auto m) {
        put(0xE0C0 | type << 9 | (Left ? 0x100u : 0u), m, entry<&op_shift_memory<K, Left, decltype(m)::value>>);
    });
}

void fill_group_0() {
    immediate_family<alu_or, data_alterable>(0x0000);
    immediate_family<alu_and, data_alterable>(0x0200);
    immediate_family<alu_sub, data_alterable>(0x0400);
    immediate_family<alu_add, data_alterable>(0x0600);
    immediate_family<alu_eor, data_alterable>(0x0A00);
    immediate_family<alu_cmp, data_alterable>(0x0C00);
    table[0x003C] = entry<&op_logic_ccr<alu_or>>;
    table[0x007C] = entry<&op_logic_sr<alu_or>>;
    table[0x023C] = entry<&op_logic_ccr<alu_and>>;
    table[0x027C] = entry<&op_logic_sr<alu_and>>;
    table[0x0A3C] = entry<&op_logic_ccr<alu_eor>>;
    table[0x0A7C] = entry<&op_logic_sr<alu_eor>>;
    bit_family<bit_tst, 0, data_modes, data_modes & ~(1u << imm)>();
    bit_family<bit_chg, 1, data_alterable, data_alterable>();
    bit_family<bit_clr, 2, data_alterable, data_alterable>();
    bit_family<bit_set, 3, data_alterable, data_alterable>();
    for (uint32_t reg = 0; reg < 8; ++reg) {
        uint32_t base = 0x0100 | reg << 9;
        put(base | 4u << 6, an, entry<&op_movep<2, false>>);
        put(base | 5u << 6, an, entry<&op_movep<4, false>>);
        put(base | 6u << 6, an, entry<&op_movep<2, true>>);
        put(base | 7u << 6, an, entry<&op_movep<4, true>>);
    }
}

template <int S>
void move_family(uint32_t top) {
    for (uint32_t reg = 0; reg < 8; ++reg)
        for_modes<sized<S>(all_modes)>([&](auto ms) {
            constexpr int MS = decltype(ms)::value;
            for_modes<data_alterable>([&](auto md) {
                constexpr int MD = decltype(md)::value;
                if (MD >= 7 && reg != 0) return;
                put(top | move_destination(MD, MD >= 7 ? 0 : reg), MS, entry<&op_move<S, MS, MD>>);
            });
            if constexpr (S != 1) put(top | move_destination(an, reg), MS, entry<&op_movea<S, MS>>);
        });
}

void fill_group_4() {
    unary_family<un_negx>(0x4000);
    unary_family<un_clr>(0x4200);
    unary_family<un_neg>(0x4400);
    unary_family<un_not>(0x4600);
    for_modes<data_alterable>([&](auto m) {
        constexpr int M = decltype(m)::value;
        put(0x40C0, M, entry<&op_move_from_sr<M>>);
        put(0x4800, M, entry<&op_nbcd<M>>);
        put(0x4AC0, M, entry<&op_tas<M>>);
    });
    for_modes<data_modes>([&](auto m) {
        constexpr int M = decltype(m)::value;
        put(0x44C0, M, entry<&op_move_to_ccr<M>>);
        put(0x46C0, M, entry<&op_move_to_sr<M>>);
        for (uint32_t reg = 0; reg < 8; ++reg) put(0x4180 | reg << 9, M, entry<&op_chk<M>>);
    });
    for_modes<control_modes>([&](auto m) {
        constexpr int M = decltype(m)::value;
        for (uint32_t reg = 0; reg < 8; ++reg) put(0x41C0 | reg << 9, M, entry<&op_lea<M>>);
        put(0x4840, M, entry<&op_pea<M>>);
        put(0x4E80, M, entry<&op_jsr<M>>);
        put(0x4EC0, M, entry<&op_jmp<M>>);
    });
    for_modes<(control_alterable | 1u << pd)>([&](auto m) {
        constexpr int M = decltype(m)::value;
        put(0x4880, M, entry<&op_movem_store<2, M>>);
        put(0x48C0, M, entry<&op_movem_store<4, M>>);
    });
    for_modes<(control_modes | 1u << pi)>([&](auto m) {
        constexpr int M = decltype(m)::value;
        put(0x4C80, M, entry<&op_movem_load<2, M>>);
        put(0x4CC0, M, entry<&op_movem_load<4, M>>);
    });
    for_sizes([&](auto s, uint32_t size) {
        constexpr int S = decltype(s)::value;
        for_modes<data_alterable>([&](auto m) { put(0x4A00 | size << 6, m, entry<&op_tst<S, decltype(m)::value>>); });
    });
    for (uint32_t reg = 0; reg < 8; ++reg) {
        table[0x4840 | reg] = entry<&op_swap>;
        table[0x4880 | reg] = entry<&op_ext_w>;
        table[0x48C0 | reg] = entry<&op_ext_l>;
        table[0x4E50 | reg] = entry<&op_link>;
        table[0x4E58 | reg] = entry<&op_unlk>;
        table[0x4E60 | reg] = entry<&op_move_usp<true>>;
        table[0x4E68 | reg] = entry<&op_move_usp<false>>;
    }
    for (uint32_t v = 0; v < 16; ++v) table[0x4E40 | v] = entry<&op_trap>;
    table[0x4AFC] = entry<&op_illegal>;
    table[0x4E70] = entry<&op_reset>;
    table[0x4E71] = entry<&op_nop>;
    table[0x4E72] = entry<&op_stop>;
    table[0x4E73] = entry<&op_rte>;
    table[0x4E75] = entry<&op_rts>;
    table[0x4E76] = entry<&op_trapv>;
    table[0x4E77] = entry<&op_rtr>;
}

void fill_group_5() {
    for (uint32_t q = 0; q < 8; ++q)
        for_sizes([&](auto s, uint32_t size) {
            constexpr int S = decltype(s)::value;
            for_modes<sized<S>(alterable_modes)>([&](auto m) {
                constexpr int M = decltype(m)::value;
                put(0x5000 | q << 9 | size << 6, M, entry<&op_quick<alu_add, S, M>>);
                put(0x5100 | q << 9 | size << 6, M, entry<&op_quick<alu_sub, S, M>>);
            });
        });
    for (uint32_t cc = 0; cc < 16; ++cc) {
        for_modes<data_alterable>([&](auto m) { put(0x50C0 | cc << 8, m, entry<&op_scc<decltype(m)::value>>); });
        for (uint32_t reg = 0; reg < 8; ++reg) table[0x50C8 | cc << 8 | reg] = entry<&op_dbcc>;
    }
}

void fill_group_6_7() {
    for (uint32_t cc = 0; cc < 16; ++cc)
        for (uint32_t d = 0; d < 256; ++d) {
            uint32_t op = 0x6000 | cc << 8 | d;
            if (cc == 0) table[op] = d == 0 ? entry<&op_bra<true>> : entry<&op_bra<false>>;
            else if (cc == 1) table[op] = entry<&op_bsr>;
            else table[op] = d == 0 ? entry<&op_bcc<true>> : entry<&op_bcc<false>>;
        }
    for (uint32_t reg = 0; reg < 8; ++reg)
        for (uint32_t d = 0; d < 256; ++d) table[0x7000 | reg << 9 | d] = entry<&op_moveq>;
}

void fill_groups_8_to_d() {
    register_family<alu_or, data_modes, memory_alterable>(0x8000);
    register_family<alu_sub, all_modes, memory_alterable>(0x9000);
    register_family<alu_cmp, all_modes, data_alterable>(0xB000);   // Dn,<ea> here is EOR
    register_family<alu_and, data_modes, memory_alterable>(0xC000);
    register_family<alu_add, all_modes, memory_alterable>(0xD000);
    address_family<alu_sub>(0x9000);
    address_family<alu_cmp>(0xB000);
    address_family<alu_add>(0xD000);
    extended_family<alu_sub>(0x9000);
    extended_family<alu_add>(0xD000);
    for (uint32_t reg = 0; reg < 8; ++reg) {
        for_modes<data_modes>([&](auto m) {
            constexpr int M = decltype(m)::value;
            put(0x80C0 | reg << 9, M, entry<&op_div<false, M>>);
            put(0x81C0 | reg << 9, M, entry<&op_div<true, M>>);
            put(0xC0C0 | reg << 9, M, entry<&op_mul<false, M>>);
            put(0xC1C0 | reg << 9, M, entry<&op_mul<true, M>>);
        });
        for (uint32_t y = 0; y < 8; ++y) {
            uint32_t xy = reg << 9 | y;
            table[0x8100 | xy] = entry<&op_bcd<false, false>>;
            table[0x8108 | xy] = entry<&op_bcd<false, true>>;
            table[0xC100 | xy] = entry<&op_bcd<true, false>>;
            table[0xC108 | xy] = entry<&op_bcd<true, true>>;
            table[0xC140 | xy] = entry<&op_exg<8>>;
            table[0xC148 | xy] = entry<&op_exg<9>>;
            table[0xC188 | xy] = entry<&op_exg<17>>;
            table[0xB108 | xy] = entry<&op_cmpm<1>>;
            table[0xB148 | xy] = entry<&op_cmpm<2>>;
            table[0xB188 | xy] = entry<&op_cmpm<4>>;
        }
    }
}

void fill_group_e() {
    shift_family<sh_as, false>();
    shift_family<sh_as, true>();
    shift_family<sh_ls, false>();
    shift_family<sh_ls, true>();
    shift_family<sh_rox, false>();
    shift_family<sh_rox, true>();
    shift_family<sh_ro, false>();
    shift_family<sh_ro, true>();
}

}  // namespace

int build_table() {
    for (uint32_t op = 0; op < 0x10000; ++op) table[op] = entry<&op_illegal>;
    for (uint32_t op = 0xA000; op < 0xB000; ++op) table[op] = entry<&line_a>;
    for (uint32_t op = 0xF000; op < 0x10000; ++op) table[op] = entry<&line_f>;
    fill_group_0();
    move_family<1>(0x1000);
    move_family<4>(0x2000);
    move_family<2>(0x3000);
    fill_group_4();
    fill_group_5();
    fill_group_6_7();
    fill_groups_8_to_d();
    fill_group_e();
    return 0;
}

}  // namespace m68k
