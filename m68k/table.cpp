// Table construction: the 65,536 opcodes filled from the opcode map, one family per line, each
// with its bit pattern ('-' bits are the fields the family's loops fill: registers, sizes,
// addressing modes, conditions, data).
#include "m68k/table.h"

#include <utility>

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
    auto one = [&]<int M>(constant<M> m) {
        if constexpr (Set >> M & 1) f(m);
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

// One opcode.
void single(table_builder& b, opcode_pattern p, handler h) {
    b.family(p);
    b.put(p.value, h);
}

// ---- group 0: immediates, bit operations, MOVEP ----

// Sizes in bits 7-6 over a mode set in bits 5-0: make(constant<S>, constant<M>) gives each entry.
template <unsigned Modes, typename Make>
void over_sizes_and_modes(table_builder& b, opcode_pattern p, Make make) {
    b.family(p);
    for_sizes([&]<int S>(constant<S> s, uint32_t size) {
        for_modes<Modes>([&]<int M>(constant<M> m) { b.put_mode(p.value | size << 6, M, make(s, m)); });
    });
}

// ORI ANDI SUBI ADDI EORI CMPI: 0000 ooo0 ss mmmrrr.
template <int K>
void immediate(table_builder& b, opcode_pattern p) {
    over_sizes_and_modes<data_alterable>(
        b, p, []<int S, int M>(constant<S>, constant<M>) { return entry<&op_alu_immediate<K, S, M>>; });
}

// BTST BCHG BCLR BSET with the bit number in an extension word: 0000 1000 kk mmmrrr.
template <int K, unsigned Modes>
void bit_static(table_builder& b, opcode_pattern p) {
    b.family(p);
    for_modes<Modes>([&]<int M>(constant<M>) { b.put_mode(p.value, M, entry<&op_bit<K, M, true>>); });
}

// The same with the bit number in a data register: 0000 rrr1 kk mmmrrr.
template <int K, unsigned Modes>
void bit_dynamic(table_builder& b, opcode_pattern p) {
    b.family(p);
    for (uint32_t reg = 0; reg < 8; ++reg)
        for_modes<Modes>([&]<int M>(constant<M>) { b.put_mode(p.value | reg << 9, M, entry<&op_bit<K, M, false>>); });
}

// MOVEP: 0000 ddd1 oo 001aaa.
template <int S, bool ToMemory>
void movep(table_builder& b, opcode_pattern p) {
    b.family(p);
    for (uint32_t reg = 0; reg < 8; ++reg) b.put_mode(p.value | reg << 9, an, entry<&op_movep<S, ToMemory>>);
}

void fill_group_0(table_builder& b) {
    immediate<alu_or>(b, pattern("0000 0000 ---- ----"));
    immediate<alu_and>(b, pattern("0000 0010 ---- ----"));
    immediate<alu_sub>(b, pattern("0000 0100 ---- ----"));
    immediate<alu_add>(b, pattern("0000 0110 ---- ----"));
    immediate<alu_eor>(b, pattern("0000 1010 ---- ----"));
    immediate<alu_cmp>(b, pattern("0000 1100 ---- ----"));
    single(b, pattern("0000 0000 0011 1100"), entry<&op_logic_ccr<alu_or>>);    // ORI to CCR
    single(b, pattern("0000 0000 0111 1100"), entry<&op_logic_sr<alu_or>>);     // ORI to SR
    single(b, pattern("0000 0010 0011 1100"), entry<&op_logic_ccr<alu_and>>);   // ANDI to CCR
    single(b, pattern("0000 0010 0111 1100"), entry<&op_logic_sr<alu_and>>);    // ANDI to SR
    single(b, pattern("0000 1010 0011 1100"), entry<&op_logic_ccr<alu_eor>>);   // EORI to CCR
    single(b, pattern("0000 1010 0111 1100"), entry<&op_logic_sr<alu_eor>>);    // EORI to SR
    bit_static<bit_tst, data_modes & ~(1u << imm)>(b, pattern("0000 1000 00-- ----"));
    bit_static<bit_chg, data_alterable>(b, pattern("0000 1000 01-- ----"));
    bit_static<bit_clr, data_alterable>(b, pattern("0000 1000 10-- ----"));
    bit_static<bit_set, data_alterable>(b, pattern("0000 1000 11-- ----"));
    bit_dynamic<bit_tst, data_modes>(b, pattern("0000 ---1 00-- ----"));
    bit_dynamic<bit_chg, data_alterable>(b, pattern("0000 ---1 01-- ----"));
    bit_dynamic<bit_clr, data_alterable>(b, pattern("0000 ---1 10-- ----"));
    bit_dynamic<bit_set, data_alterable>(b, pattern("0000 ---1 11-- ----"));
    movep<2, false>(b, pattern("0000 ---1 0000 1---"));
    movep<4, false>(b, pattern("0000 ---1 0100 1---"));
    movep<2, true>(b, pattern("0000 ---1 1000 1---"));
    movep<4, true>(b, pattern("0000 ---1 1100 1---"));
}

// ---- groups 1-3: MOVE, MOVEA ----

// A destination mode in MOVE's reversed field (bits 11-6).
uint32_t move_destination(int m, unsigned reg) {
    return m < 7 ? (reg << 9 | static_cast<uint32_t>(m) << 6) : (static_cast<uint32_t>(m - 7) << 9 | 7u << 6);
}

// MOVE: 00ss RRRMMM mmmrrr (destination register and mode, then source mode and register).
template <int S>
void move(table_builder& b, opcode_pattern p) {
    b.family(p);
    for_modes<sized<S>(all_modes)>([&]<int MS>(constant<MS>) {
        for_modes<data_alterable>([&]<int MD>(constant<MD>) {
            for (uint32_t reg = 0; reg < (MD < 7 ? 8u : 1u); ++reg)
                b.put_mode(p.value | move_destination(MD, reg), MS, entry<&op_move<S, MS, MD>>);
        });
    });
}

// MOVEA: 00ss aaa0 01 mmmrrr.
template <int S>
void movea(table_builder& b, opcode_pattern p) {
    b.family(p);
    for (uint32_t reg = 0; reg < 8; ++reg)
        for_modes<all_modes>([&]<int M>(constant<M>) { b.put_mode(p.value | reg << 9, M, entry<&op_movea<S, M>>); });
}

// ---- group 4: miscellaneous ----

// One routine over a mode set at one base: make(constant<M>) gives the mode's entry.
template <unsigned Modes, typename Make>
void over_modes(table_builder& b, opcode_pattern p, Make make) {
    b.family(p);
    for_modes<Modes>([&]<int M>(constant<M> m) { b.put_mode(p.value, M, make(m)); });
}

// The same with a data or address register in bits 11-9 (CHK, LEA, MULU, MULS, DIVU, DIVS).
template <unsigned Modes, typename Make>
void over_register_and_modes(table_builder& b, opcode_pattern p, Make make) {
    b.family(p);
    for (uint32_t reg = 0; reg < 8; ++reg)
        for_modes<Modes>([&]<int M>(constant<M> m) { b.put_mode(p.value | reg << 9, M, make(m)); });
}

// One routine for the eight registers in bits 2-0 (or, with count 16, the 16 values of bits 3-0).
void over_low_bits(table_builder& b, opcode_pattern p, handler h, uint32_t count = 8) {
    b.family(p);
    for (uint32_t n = 0; n < count; ++n) b.put(p.value | n, h);
}

// NEGX CLR NEG NOT: 0100 ooo0 ss mmmrrr.
template <int K>
void unary(table_builder& b, opcode_pattern p) {
    over_sizes_and_modes<data_alterable>(
        b, p, []<int S, int M>(constant<S>, constant<M>) { return entry<&op_unary<K, S, M>>; });
}

constexpr unsigned movem_store_modes = control_alterable | 1u << pd;
constexpr unsigned movem_load_modes = control_modes | 1u << pi;

void fill_group_4(table_builder& b) {
    unary<un_negx>(b, pattern("0100 0000 ---- ----"));
    unary<un_clr>(b, pattern("0100 0010 ---- ----"));
    unary<un_neg>(b, pattern("0100 0100 ---- ----"));
    unary<un_not>(b, pattern("0100 0110 ---- ----"));
    over_modes<data_alterable>(b, pattern("0100 0000 11-- ----"),
                               []<int M>(constant<M>) { return entry<&op_move_from_sr<M>>; });
    over_modes<data_modes>(b, pattern("0100 0100 11-- ----"),
                           []<int M>(constant<M>) { return entry<&op_move_to_ccr<M>>; });
    over_modes<data_modes>(b, pattern("0100 0110 11-- ----"),
                           []<int M>(constant<M>) { return entry<&op_move_to_sr<M>>; });
    over_modes<data_alterable>(b, pattern("0100 1000 00-- ----"),
                               []<int M>(constant<M>) { return entry<&op_nbcd<M>>; });
    over_modes<control_modes>(b, pattern("0100 1000 01-- ----"), []<int M>(constant<M>) { return entry<&op_pea<M>>; });
    over_low_bits(b, pattern("0100 1000 0100 0---"), entry<&op_swap>);
    over_modes<movem_store_modes>(b, pattern("0100 1000 10-- ----"),
                                  []<int M>(constant<M>) { return entry<&op_movem_store<2, M>>; });
    over_modes<movem_store_modes>(b, pattern("0100 1000 11-- ----"),
                                  []<int M>(constant<M>) { return entry<&op_movem_store<4, M>>; });
    over_low_bits(b, pattern("0100 1000 1000 0---"), entry<&op_ext_w>);
    over_low_bits(b, pattern("0100 1000 1100 0---"), entry<&op_ext_l>);
    over_sizes_and_modes<data_alterable>(b, pattern("0100 1010 ---- ----"),   // TST
                                         []<int S, int M>(constant<S>, constant<M>) { return entry<&op_tst<S, M>>; });
    over_modes<data_alterable>(b, pattern("0100 1010 11-- ----"), []<int M>(constant<M>) { return entry<&op_tas<M>>; });
    single(b, pattern("0100 1010 1111 1100"), entry<&op_illegal>);   // ILLEGAL
    over_modes<movem_load_modes>(b, pattern("0100 1100 10-- ----"),
                                 []<int M>(constant<M>) { return entry<&op_movem_load<2, M>>; });
    over_modes<movem_load_modes>(b, pattern("0100 1100 11-- ----"),
                                 []<int M>(constant<M>) { return entry<&op_movem_load<4, M>>; });
    over_register_and_modes<data_modes>(b, pattern("0100 ---1 10-- ----"),
                                        []<int M>(constant<M>) { return entry<&op_chk<M>>; });
    over_register_and_modes<control_modes>(b, pattern("0100 ---1 11-- ----"),
                                           []<int M>(constant<M>) { return entry<&op_lea<M>>; });
    over_low_bits(b, pattern("0100 1110 0100 ----"), entry<&op_trap>, 16);
    over_low_bits(b, pattern("0100 1110 0101 0---"), entry<&op_link>);
    over_low_bits(b, pattern("0100 1110 0101 1---"), entry<&op_unlk>);
    over_low_bits(b, pattern("0100 1110 0110 0---"), entry<&op_move_usp<true>>);    // MOVE An,USP
    over_low_bits(b, pattern("0100 1110 0110 1---"), entry<&op_move_usp<false>>);   // MOVE USP,An
    single(b, pattern("0100 1110 0111 0000"), entry<&op_reset>);
    single(b, pattern("0100 1110 0111 0001"), entry<&op_nop>);
    single(b, pattern("0100 1110 0111 0010"), entry<&op_stop>);
    single(b, pattern("0100 1110 0111 0011"), entry<&op_rte>);
    single(b, pattern("0100 1110 0111 0101"), entry<&op_rts>);
    single(b, pattern("0100 1110 0111 0110"), entry<&op_trapv>);
    single(b, pattern("0100 1110 0111 0111"), entry<&op_rtr>);
    over_modes<control_modes>(b, pattern("0100 1110 10-- ----"), []<int M>(constant<M>) { return entry<&op_jsr<M>>; });
    over_modes<control_modes>(b, pattern("0100 1110 11-- ----"), []<int M>(constant<M>) { return entry<&op_jmp<M>>; });
}

// ---- group 5: ADDQ, SUBQ, Scc, DBcc ----

// ADDQ SUBQ: 0101 qqqo ss mmmrrr.
template <int K>
void quick(table_builder& b, opcode_pattern p) {
    b.family(p);
    for (uint32_t q = 0; q < 8; ++q)
        for_sizes([&]<int S>(constant<S>, uint32_t size) {
            for_modes<sized<S>(alterable_modes)>(
                [&]<int M>(constant<M>) { b.put_mode(p.value | q << 9 | size << 6, M, entry<&op_quick<K, S, M>>); });
        });
}

// Scc: 0101 cccc 11 mmmrrr.
void scc(table_builder& b, opcode_pattern p) {
    b.family(p);
    for (uint32_t cc = 0; cc < 16; ++cc)
        for_modes<data_alterable>([&]<int M>(constant<M>) { b.put_mode(p.value | cc << 8, M, entry<&op_scc<M>>); });
}

// DBcc: 0101 cccc 1100 1rrr.
void dbcc(table_builder& b, opcode_pattern p) {
    b.family(p);
    for (uint32_t cc = 0; cc < 16; ++cc)
        for (uint32_t reg = 0; reg < 8; ++reg) b.put(p.value | cc << 8 | reg, entry<&op_dbcc>);
}

// ---- groups 6 and 7: branches, MOVEQ ----

// BRA BSR Bcc: 0110 cccc dddddddd; a displacement of 0 takes a word that follows.
template <semantics Short, semantics Word>
void branch(table_builder& b, opcode_pattern p, uint32_t first_cc, uint32_t last_cc) {
    b.family(p);
    for (uint32_t cc = first_cc; cc <= last_cc; ++cc)
        for (uint32_t d = 0; d < 256; ++d) b.put(p.value | cc << 8 | d, d == 0 ? entry<Word> : entry<Short>);
}

// MOVEQ: 0111 ddd0 dddddddd.
void moveq(table_builder& b, opcode_pattern p) {
    b.family(p);
    for (uint32_t reg = 0; reg < 8; ++reg)
        for (uint32_t d = 0; d < 256; ++d) b.put(p.value | reg << 9 | d, entry<&op_moveq>);
}

// ---- groups 8, 9, B, C, D: register arithmetic ----

// OR SUB CMP AND ADD <ea>,Dn: 1ttt ddd0 ss mmmrrr.
template <int K, unsigned Modes>
void alu_to_d(table_builder& b, opcode_pattern p) {
    b.family(p);
    for (uint32_t reg = 0; reg < 8; ++reg)
        for_sizes([&]<int S>(constant<S>, uint32_t size) {
            for_modes<sized<S>(Modes)>(
                [&]<int M>(constant<M>) {
                    b.put_mode(p.value | reg << 9 | size << 6, M, entry<&op_alu_to_d<K, S, M>>);
                });
        });
}

// OR SUB EOR AND ADD Dn,<ea>: 1ttt ddd1 ss mmmrrr.
template <int K, unsigned Modes>
void alu_to_ea(table_builder& b, opcode_pattern p) {
    b.family(p);
    for (uint32_t reg = 0; reg < 8; ++reg)
        for_sizes([&]<int S>(constant<S>, uint32_t size) {
            for_modes<Modes>(
                [&]<int M>(constant<M>) {
                    b.put_mode(p.value | reg << 9 | size << 6, M, entry<&op_alu_to_ea<K, S, M>>);
                });
        });
}

// SUBA CMPA ADDA: 1ttt aaas 11 mmmrrr.
template <int K, int S>
void alu_address(table_builder& b, opcode_pattern p) {
    b.family(p);
    for (uint32_t reg = 0; reg < 8; ++reg)
        for_modes<all_modes>(
            [&]<int M>(constant<M>) { b.put_mode(p.value | reg << 9, M, entry<&op_alu_address<K, S, M>>); });
}

// Two registers, in bits 11-9 and 2-0 (SUBX ADDX CMPM SBCD ABCD EXG).
void register_pair(table_builder& b, opcode_pattern p, handler h) {
    b.family(p);
    for (uint32_t x = 0; x < 8; ++x)
        for (uint32_t y = 0; y < 8; ++y) b.put(p.value | x << 9 | y, h);
}

// The same over the sizes in bits 7-6: make(constant<S>) gives the size's entry.
template <typename Make>
void register_pair_sizes(table_builder& b, opcode_pattern p, Make make) {
    for_sizes([&]<int S>(constant<S> s, uint32_t size) {
        register_pair(b, {p.value | size << 6, p.fixed | 3u << 6}, make(s));
    });
}

void fill_group_8(table_builder& b) {
    alu_to_d<alu_or, data_modes>(b, pattern("1000 ---0 ---- ----"));            // OR <ea>,Dn
    alu_to_ea<alu_or, memory_alterable>(b, pattern("1000 ---1 ---- ----"));     // OR Dn,<ea>
    over_register_and_modes<data_modes>(b, pattern("1000 ---0 11-- ----"),   // DIVU
                                        []<int M>(constant<M>) { return entry<&op_div<false, M>>; });
    over_register_and_modes<data_modes>(b, pattern("1000 ---1 11-- ----"),   // DIVS
                                        []<int M>(constant<M>) { return entry<&op_div<true, M>>; });
    register_pair(b, pattern("1000 ---1 0000 0---"), entry<&op_bcd<false, false>>);   // SBCD Dy,Dx
    register_pair(b, pattern("1000 ---1 0000 1---"), entry<&op_bcd<false, true>>);    // SBCD -(Ay),-(Ax)
}

void fill_group_9(table_builder& b) {
    alu_to_d<alu_sub, all_modes>(b, pattern("1001 ---0 ---- ----"));            // SUB <ea>,Dn
    alu_to_ea<alu_sub, memory_alterable>(b, pattern("1001 ---1 ---- ----"));    // SUB Dn,<ea>
    alu_address<alu_sub, 2>(b, pattern("1001 ---0 11-- ----"));                 // SUBA.W
    alu_address<alu_sub, 4>(b, pattern("1001 ---1 11-- ----"));                 // SUBA.L
    register_pair_sizes(b, pattern("1001 ---1 --00 0---"),   // SUBX Dy,Dx
                        []<int S>(constant<S>) { return entry<&op_extended<alu_sub, S, false>>; });
    register_pair_sizes(b, pattern("1001 ---1 --00 1---"),   // SUBX -(Ay),-(Ax)
                        []<int S>(constant<S>) { return entry<&op_extended<alu_sub, S, true>>; });
}

void fill_group_b(table_builder& b) {
    alu_to_d<alu_cmp, all_modes>(b, pattern("1011 ---0 ---- ----"));            // CMP <ea>,Dn
    alu_to_ea<alu_eor, data_alterable>(b, pattern("1011 ---1 ---- ----"));      // EOR Dn,<ea>
    alu_address<alu_cmp, 2>(b, pattern("1011 ---0 11-- ----"));                 // CMPA.W
    alu_address<alu_cmp, 4>(b, pattern("1011 ---1 11-- ----"));                 // CMPA.L
    register_pair_sizes(b, pattern("1011 ---1 --00 1---"),   // CMPM (Ay)+,(Ax)+
                        []<int S>(constant<S>) { return entry<&op_cmpm<S>>; });
}

void fill_group_c(table_builder& b) {
    alu_to_d<alu_and, data_modes>(b, pattern("1100 ---0 ---- ----"));           // AND <ea>,Dn
    alu_to_ea<alu_and, memory_alterable>(b, pattern("1100 ---1 ---- ----"));    // AND Dn,<ea>
    over_register_and_modes<data_modes>(b, pattern("1100 ---0 11-- ----"),   // MULU
                                        []<int M>(constant<M>) { return entry<&op_mul<false, M>>; });
    over_register_and_modes<data_modes>(b, pattern("1100 ---1 11-- ----"),   // MULS
                                        []<int M>(constant<M>) { return entry<&op_mul<true, M>>; });
    register_pair(b, pattern("1100 ---1 0000 0---"), entry<&op_bcd<true, false>>);    // ABCD Dy,Dx
    register_pair(b, pattern("1100 ---1 0000 1---"), entry<&op_bcd<true, true>>);     // ABCD -(Ay),-(Ax)
    register_pair(b, pattern("1100 ---1 0100 0---"), entry<&op_exg<exg_data>>);       // EXG Dx,Dy
    register_pair(b, pattern("1100 ---1 0100 1---"), entry<&op_exg<exg_address>>);    // EXG Ax,Ay
    register_pair(b, pattern("1100 ---1 1000 1---"), entry<&op_exg<exg_data_address>>);   // EXG Dx,Ay
}

void fill_group_d(table_builder& b) {
    alu_to_d<alu_add, all_modes>(b, pattern("1101 ---0 ---- ----"));            // ADD <ea>,Dn
    alu_to_ea<alu_add, memory_alterable>(b, pattern("1101 ---1 ---- ----"));    // ADD Dn,<ea>
    alu_address<alu_add, 2>(b, pattern("1101 ---0 11-- ----"));                 // ADDA.W
    alu_address<alu_add, 4>(b, pattern("1101 ---1 11-- ----"));                 // ADDA.L
    register_pair_sizes(b, pattern("1101 ---1 --00 0---"),   // ADDX Dy,Dx
                        []<int S>(constant<S>) { return entry<&op_extended<alu_add, S, false>>; });
    register_pair_sizes(b, pattern("1101 ---1 --00 1---"),   // ADDX -(Ay),-(Ax)
                        []<int S>(constant<S>) { return entry<&op_extended<alu_add, S, true>>; });
}

// ---- group E: shifts and rotates ----

// By a count or a register: 1110 cccd ss i tt rrr (i: the count is in register ccc).
template <int K, bool Left>
void shift_register(table_builder& b, opcode_pattern p) {
    b.family(p);
    for (uint32_t c = 0; c < 8; ++c)
        for (uint32_t reg = 0; reg < 8; ++reg)
            for_sizes([&]<int S>(constant<S>, uint32_t size) {
                uint32_t op = p.value | c << 9 | size << 6 | reg;
                b.put(op, entry<&op_shift_register<K, Left, S, false>>);
                b.put(op | 0x20, entry<&op_shift_register<K, Left, S, true>>);
            });
}

// A word in memory by one bit: 1110 0ttd 11 mmmrrr.
template <int K, bool Left>
void shift_memory(table_builder& b, opcode_pattern p) {
    b.family(p);
    for_modes<memory_alterable>(
        [&]<int M>(constant<M>) { b.put_mode(p.value, M, entry<&op_shift_memory<K, Left, M>>); });
}

void fill_group_e(table_builder& b) {
    shift_register<sh_as, false>(b, pattern("1110 ---0 ---0 0---"));    // ASR
    shift_register<sh_as, true>(b, pattern("1110 ---1 ---0 0---"));     // ASL
    shift_register<sh_ls, false>(b, pattern("1110 ---0 ---0 1---"));    // LSR
    shift_register<sh_ls, true>(b, pattern("1110 ---1 ---0 1---"));     // LSL
    shift_register<sh_rox, false>(b, pattern("1110 ---0 ---1 0---"));   // ROXR
    shift_register<sh_rox, true>(b, pattern("1110 ---1 ---1 0---"));    // ROXL
    shift_register<sh_ro, false>(b, pattern("1110 ---0 ---1 1---"));    // ROR
    shift_register<sh_ro, true>(b, pattern("1110 ---1 ---1 1---"));     // ROL
    shift_memory<sh_as, false>(b, pattern("1110 0000 11-- ----"));
    shift_memory<sh_as, true>(b, pattern("1110 0001 11-- ----"));
    shift_memory<sh_ls, false>(b, pattern("1110 0010 11-- ----"));
    shift_memory<sh_ls, true>(b, pattern("1110 0011 11-- ----"));
    shift_memory<sh_rox, false>(b, pattern("1110 0100 11-- ----"));
    shift_memory<sh_rox, true>(b, pattern("1110 0101 11-- ----"));
    shift_memory<sh_ro, false>(b, pattern("1110 0110 11-- ----"));
    shift_memory<sh_ro, true>(b, pattern("1110 0111 11-- ----"));
}

// ---- lines A and F: unimplemented, each with its own exception ----

void line(table_builder& b, opcode_pattern p, handler h) {
    b.family(p);
    for (uint32_t low = 0; low < 0x1000; ++low) b.put(p.value | low, h);
}

}  // namespace

int build_table(handler* slots) {
    table_builder b(slots);
    fill_group_0(b);
    move<1>(b, pattern("0001 ---- ---- ----"));
    move<4>(b, pattern("0010 ---- ---- ----"));
    movea<4>(b, pattern("0010 ---0 01-- ----"));
    move<2>(b, pattern("0011 ---- ---- ----"));
    movea<2>(b, pattern("0011 ---0 01-- ----"));
    fill_group_4(b);
    quick<alu_add>(b, pattern("0101 ---0 ---- ----"));
    quick<alu_sub>(b, pattern("0101 ---1 ---- ----"));
    scc(b, pattern("0101 ---- 11-- ----"));
    dbcc(b, pattern("0101 ---- 1100 1---"));
    branch<&op_bra<false>, &op_bra<true>>(b, pattern("0110 0000 ---- ----"), 0, 0);
    branch<&op_bsr, &op_bsr>(b, pattern("0110 0001 ---- ----"), 0, 0);
    branch<&op_bcc<false>, &op_bcc<true>>(b, pattern("0110 ---- ---- ----"), 2, 15);
    moveq(b, pattern("0111 ---0 ---- ----"));
    fill_group_8(b);
    fill_group_9(b);
    line(b, pattern("1010 ---- ---- ----"), entry<&line_a>);
    fill_group_b(b);
    fill_group_c(b);
    fill_group_d(b);
    fill_group_e(b);
    line(b, pattern("1111 ---- ---- ----"), entry<&line_f>);
    // Whatever the map leaves open is an illegal instruction.
    b.fill_rest(entry<&op_illegal>);
    return b.failed() ? 1 : 0;
}

}  // namespace m68k
