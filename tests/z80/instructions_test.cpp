// Instruction results where this system settles them itself or where a fault would be easy to make:
// flag groups, SLL, BIT, DAA, LD A,R / LD A,I, the block instructions, the half-register forms,
// I/O with no port ranges, listed 16-bit loads and the cost of branches.
#include <functional>
#include <string>

#include "tests/z80/z80_fixture.h"

namespace {

// These six masks cover 0xD7 of F. Bits 5 and 3 (0x28) have no name here, so cases that watch them
// use literal values such as 0x28 or 0x29.
constexpr uint8_t S = 0x80, Z = 0x40, H = 0x10, P = 0x04, N = 0x02, C = 0x01;

// A case names just the registers it cares about, and designated initializers must follow this
// declaration order. The default SP of 0xF000 keeps pushed return addresses well away from the
// code and fill below 0x2000.
struct regs {
    uint16_t af = 0, bc = 0, de = 0, hl = 0, ix = 0xFFFF, iy = 0xFFFF, sp = 0xF000;
    uint8_t i = 0, r = 0;
};

// One row of the table: the input state, the exact cycle charge and the check of the result. Rows
// are filled by position, so a row that needs no preparation must still pass {} before its cycle
// count.
struct instruction_case {
    const char* name;
    std::vector<uint8_t> code;   // at 0x0100
    regs in;
    std::function<void(z80_fixture&)> prepare;   // memory and lists; may be empty
    uint32_t cycles;                             // the whole run, one instruction
    std::function<void(const z80_fixture&)> check;
};

// Each table row gets its own fixture object, so lists, memory and recorded calls set up by one
// prepare do not mix with those of another row.
class instruction : public z80_fixture, public ::testing::WithParamInterface<instruction_case> {};

// Runs one row. The order matters: fill, code, registers, prepare, run, check. The undefined code
// that ends the run charges nothing, so the elapsed count belongs to the tested instruction alone.
TEST_P(instruction, gives_its_result_and_cost) {
    const instruction_case& c = GetParam();
    // Code and branch targets lie in 0x0000-0x1FFF, filled with ED ED: the engine stops on that
    // undefined code right after the one instruction, wherever it went.
    for (int k = 0; k < 0x2000; ++k) block[k] = 0xED;
    // The code must be written after the fill, or the fill would overwrite it.
    for (size_t k = 0; k < c.code.size(); ++k) block[0x0100 + k] = c.code[k];
    context.pc = 0x0100;
    context.af = c.in.af;
    context.bc = c.in.bc;
    context.de = c.in.de;
    context.hl = c.in.hl;
    context.ix = c.in.ix;
    context.iy = c.in.iy;
    context.sp = c.in.sp;
    context.i = c.in.i;
    context.r = c.in.r;
    // This comes after the registers are loaded so that prepare can set context fields that regs
    // lacks, such as irq_in_service or the alternate pairs. The test for empty is needed because
    // calling an empty std::function throws.
    if (c.prepare) c.prepare(*this);
    // The budget is far above the cost of any row, so the run should end on the ED ED fill, not
    // for lack of cycles.
    const uint32_t stop = run(1000000);
    // When stopped by an undefined code, run returns that code's address, which is also where PC
    // stays. A run that ended on its budget would return z80_run_complete instead.
    EXPECT_EQ(stop, context.pc);
    EXPECT_EQ(elapsed(), c.cycles);
    c.check(*this);
}

// Builds the rows when the suite is instantiated. The lambdas capture nothing and reach the
// machine through the fixture they are given. Most data sits at 0x2000 or above, just past the ED
// fill that ends at 0x1FFF.
std::vector<instruction_case> cases() {
    return {
        {"add_hl_hl_carries_from_bit_11", {0x29}, {.af = 0x0000, .hl = 0x0800}, {}, 11,
         [](const z80_fixture& t) {
             // 0x0800 + 0x0800 carries out of bit 11 into bit 12, which is what H reports for a
             // 16-bit add.
             EXPECT_EQ(t.context.hl, 0x1000);
             EXPECT_EQ(t.f() & H, H);
         }},
        {"add_hl_hl_no_half_carry", {0x29}, {.af = 0x0000, .hl = 0x1000}, {}, 11,
         [](const z80_fixture& t) {
             // 0x1000 + 0x1000 carries out of bit 12, not bit 11, so H must stay clear.
             EXPECT_EQ(t.context.hl, 0x2000);
             EXPECT_EQ(t.f() & H, 0);
         }},
        {"add_ix_ix", {0xDD, 0x29}, {.ix = 0x0800}, {}, 15,
         [](const z80_fixture& t) {
             // Under DD both operands become IX, so the sum is IX + IX and not IX + HL. The prefix
             // raises the cost from 11 to 15.
             EXPECT_EQ(t.context.ix, 0x1000);
             EXPECT_EQ(t.f() & H, H);
         }},
        {"add_iy_iy", {0xFD, 0x29}, {.iy = 0x0800}, {}, 15,
         [](const z80_fixture& t) {
             EXPECT_EQ(t.context.iy, 0x1000);
             EXPECT_EQ(t.f() & H, H);
         }},
        // Group A clears bits 5 and 3; group B keeps them.
        {"add_clears_bits_5_3", {0x80}, {.af = 0x0128, .bc = 0x0100}, {}, 4,
         [](const z80_fixture& t) { EXPECT_EQ(t.context.af, 0x0200); }},
        {"scf_keeps_bits_5_3", {0x37}, {.af = 0x0028}, {}, 4, [](const z80_fixture& t) { EXPECT_EQ(t.f(), 0x29); }},
        {"ccf_moves_c_to_h", {0x3F}, {.af = 0x00A9}, {}, 4, [](const z80_fixture& t) { EXPECT_EQ(t.f(), 0xB8); }},
        {"sll_b_0x80", {0xCB, 0x30}, {.bc = 0x8000}, {}, 8,
         [](const z80_fixture& t) {
             // SLL shifts left and puts 1 into bit 0, so 0x80 becomes 0x01 with the old bit 7 in
             // C. Z is expected set all the same: the flags follow the shifted value 0x00 before
             // bit 0 is filled in.
             EXPECT_EQ(t.context.bc >> 8, 0x01);
             EXPECT_EQ(t.f() & (S | Z | C), Z | C);
         }},
        {"sll_b_0x00", {0xCB, 0x30}, {.bc = 0x0000}, {}, 8,
         [](const z80_fixture& t) {
             EXPECT_EQ(t.context.bc >> 8, 0x01);
             // P confirms the same rule: 0x00 has even parity and sets it, while the stored 0x01
             // has odd parity and would clear it.
             EXPECT_EQ(t.f() & (S | Z | P | C), Z | P);
         }},
        {"bit_7_set", {0xCB, 0x7F}, {.af = 0x8000}, {}, 8,
         [](const z80_fixture& t) { EXPECT_EQ(t.f() & (S | Z | H | P | N), S | H); }},
        {"bit_0_clear", {0xCB, 0x47}, {.af = 0x8001}, {}, 8,
         [](const z80_fixture& t) { EXPECT_EQ(t.f() & (S | Z | H | P | N | C), Z | H | C); }},
        {"bit_keeps_bits_5_3", {0xCB, 0x47}, {.af = 0x0128}, {}, 8,
         [](const z80_fixture& t) { EXPECT_EQ(t.f(), 0x28 | H); }},
        {"bit_7_index", {0xDD, 0xCB, 0x02, 0x7E}, {.ix = 0x2000},
         [](z80_fixture& t) { t.block[0x2002] = 0x80; }, 20,
         [](const z80_fixture& t) { EXPECT_EQ(t.f() & (S | Z | H | P), S | H); }},
        {"rlc_index_of_zero", {0xDD, 0xCB, 0x05, 0x06}, {.ix = 0x2000}, {}, 23,
         [](const z80_fixture& t) {
             EXPECT_EQ(t.block[0x2005], 0x00);
             // A zero byte rotates to zero, which sets Z, and having no one bits counts as even
             // parity, which sets P.
             EXPECT_EQ(t.f() & (Z | P), Z | P);
         }},
        {"rlc_hl_of_zero", {0xCB, 0x06}, {.hl = 0x2000}, {}, 15,
         [](const z80_fixture& t) { EXPECT_EQ(t.f() & (Z | P), Z | P); }},
        {"set_index_writes_back", {0xFD, 0xCB, 0xFF, 0xDE}, {.iy = 0x2001}, {}, 23,
         [](const z80_fixture& t) { EXPECT_EQ(t.block[0x2000], 0x08); }},
        // DAA after ADD A,B with 0x15 + 0x27: A = 0x3C, N = 0, H = 0.
        {"daa_after_add", {0x27}, {.af = 0x3C00}, {}, 4,
         [](const z80_fixture& t) {
             // The low digit 0xC is above 9, so 6 is added: 0x3C + 0x06 = 0x42. The carry out of
             // the low digit sets H, and no decimal carry arises.
             EXPECT_EQ(t.a(), 0x42);
             EXPECT_EQ(t.f() & (C | H), H);
         }},
        {"daa_incoming_h_adds_6", {0x27}, {.af = 0x2310}, {}, 4,
         [](const z80_fixture& t) {
             // The low digit 3 needs no correction by itself; the incoming H (F = 0x10) forces it,
             // giving 0x23 + 0x06 = 0x29. H is expected set afterwards although this sum has no
             // carry out of the low digit.
             EXPECT_EQ(t.a(), 0x29);
             EXPECT_EQ(t.f() & H, H);
         }},
        {"daa_above_99", {0x27}, {.af = 0x9A00}, {}, 4,
         [](const z80_fixture& t) {
             // Both digits are corrected: 0x9A + 0x66 = 0x100, so A wraps to 0x00 and C holds the
             // decimal carry.
             EXPECT_EQ(t.a(), 0x00);
             EXPECT_EQ(t.f() & (C | Z | P), C | Z | P);
         }},
        {"daa_after_sub", {0x27}, {.af = 0x0F02 | H}, {}, 4,
         [](const z80_fixture& t) {
             // With N set the correction is subtracted: 0x0F - 0x06 = 0x09. N and H both stay set.
             EXPECT_EQ(t.a(), 0x09);
             EXPECT_EQ(t.f() & (N | H | C), N | H);
         }},
        {"ld_a_i_zero", {0xED, 0x57}, {.af = 0xFF01, .i = 0}, {}, 9,
         [](const z80_fixture& t) {
             EXPECT_EQ(t.a(), 0);
             // F starts as 0x01, so the C in the result shows that the carry is kept. Z comes from
             // the loaded 0x00.
             EXPECT_EQ(t.f(), Z | P | C);
         }},
        {"ld_a_i_in_service", {0xED, 0x57}, {.i = 0x80},
         [](z80_fixture& t) { t.context.irq_in_service = 1; }, 9,
         [](const z80_fixture& t) {
             EXPECT_EQ(t.a(), 0x80);
             // With irq_in_service set, P is clear, unlike in the row above. S comes from bit 7 of
             // the loaded 0x80.
             EXPECT_EQ(t.f(), S);
             EXPECT_EQ(t.context.i, 0x80);
         }},
        // R = ((R + L + B + 1) mod 256) XOR R after A = R.
        {"ld_a_r_scrambles_r", {0xED, 0x5F}, {.bc = 0x1000, .hl = 0x0020, .r = 0x05}, {}, 9,
         [](const z80_fixture& t) {
             EXPECT_EQ(t.a(), 0x05);
             // A takes the old R first. Then 0x05 + 0x20 + 0x10 + 1 = 0x36, and 0x36 XOR 0x05
             // leaves 0x33 in R.
             EXPECT_EQ(t.context.r, ((0x05 + 0x20 + 0x10 + 1) & 0xFF) ^ 0x05);
         }},
        {"ld_r_a", {0xED, 0x4F}, {.af = 0x9900}, {}, 9, [](const z80_fixture& t) { EXPECT_EQ(t.context.r, 0x99); }},
        {"cpir_finds_the_third_byte", {0xED, 0xB1}, {.af = 0x3300, .bc = 0x0010, .hl = 0x2000},
         [](z80_fixture& t) { t.poke(0x2000, {0x11, 0x22, 0x33}); }, 63,
         [](const z80_fixture& t) {
             // HL ends one past the match at 0x2002, and BC has dropped by the three bytes
             // compared. P is set because BC is not yet zero. The cost is 21 for each compare,
             // without the extra 21 that LDIR charges.
             EXPECT_EQ(t.context.hl, 0x2003);
             EXPECT_EQ(t.context.bc, 0x000D);
             EXPECT_EQ(t.f() & (Z | N | P), Z | N | P);
         }},
        {"cpdr_runs_out", {0xED, 0xB9}, {.af = 0x3300, .bc = 0x0002, .hl = 0x2001}, {}, 42,
         [](const z80_fixture& t) {
             // Neither byte matches 0x33, so BC reaching 0 ends the search with Z and P both
             // clear. HL has stepped to one below the last byte compared.
             EXPECT_EQ(t.context.hl, 0x1FFF);
             EXPECT_EQ(t.context.bc, 0);
             EXPECT_EQ(t.f() & (Z | P), 0);
         }},
        {"ldir_three_bytes", {0xED, 0xB0}, {.af = 0x00FF, .bc = 3, .de = 0x3000, .hl = 0x2000},
         [](z80_fixture& t) { t.poke(0x2000, {1, 2, 3, 4}); }, 84,
         [](const z80_fixture& t) {
             EXPECT_EQ(t.context.bc, 0);
             EXPECT_EQ(t.context.hl, 0x2003);
             EXPECT_EQ(t.context.de, 0x3003);
             EXPECT_EQ(t.block[0x3002], 3);
             // The fourth source byte must not be copied, which would show a loop running one step
             // too far.
             EXPECT_EQ(t.block[0x3003], 0);
             // F starts with every bit set, so this shows that exactly H, P and N are cleared and
             // that S, Z, C and bits 5 and 3 survive.
             EXPECT_EQ(t.f(), 0xFF & ~(H | P | N));
         }},
        {"ldir_one_byte_charges_42", {0xED, 0xB0}, {.bc = 1, .de = 0x3000, .hl = 0x2000}, {}, 42,
         [](const z80_fixture& t) { EXPECT_EQ(t.context.bc, 0); }},
        {"lddr_through_the_lists", {0xED, 0xB8}, {.bc = 2, .de = 0x3001, .hl = 0x2001},
         [](z80_fixture& t) {
             t.set_lists({{0x2000, 0x2FFF}}, {{0x3000, 0x3FFF}});
             t.poke(0x2000, {0xAA, 0xBB});
         },
         63,
         [](const z80_fixture& t) {
             // Each step reads and then writes before the next step starts, so the calls come as
             // read, write, read, write from the top address down. The assertion guards the
             // indexing below.
             ASSERT_EQ(t.calls.size(), 4u);
             EXPECT_EQ(t.calls[0].kind, 'r');
             EXPECT_EQ(t.calls[0].address, 0x2001u);
             EXPECT_EQ(t.calls[1].kind, 'w');
             EXPECT_EQ(t.calls[1].address, 0x3001u);
             EXPECT_EQ(t.calls[1].value, 0xBBu);
             EXPECT_EQ(t.calls[3].address, 0x3000u);
             EXPECT_EQ(t.calls[3].value, 0xAAu);
         }},
        {"ldi_sets_pv_while_bc_left", {0xED, 0xA0}, {.bc = 2, .de = 0x3000, .hl = 0x2000}, {}, 16,
         [](const z80_fixture& t) {
             EXPECT_EQ(t.context.bc, 1);
             // P reports that BC is still nonzero after the count-down, here 2 - 1 = 1.
             EXPECT_EQ(t.f() & P, P);
         }},
        {"inir_from_b_0_makes_256_steps", {0xED, 0xB2}, {.bc = 0x0042, .hl = 0x2000},
         [](z80_fixture& t) { t.set_ports(true, false); }, 21,
         [](const z80_fixture& t) {
             EXPECT_EQ(t.calls.size(), 256u);
             EXPECT_EQ(t.calls[255].address, 0x42u);   // the port is C; B counts
             // B = 0 counts as 256, so HL advances by 0x100 and B comes back to 0. The charge is a
             // flat 21 for the whole loop, not 21 a step.
             EXPECT_EQ(t.context.hl, 0x2100);
             EXPECT_EQ(t.block[0x20FF], 0x5A);
             EXPECT_EQ(t.context.bc, 0x0042);
             EXPECT_EQ(t.f() & (Z | N), Z | N);
         }},
        {"otir_two_steps_charges_16", {0xED, 0xB3}, {.bc = 0x0207, .hl = 0x2000},
         [](z80_fixture& t) {
             t.set_ports(false, true);
             t.poke(0x2000, {0x61, 0x62});
         },
         16,
         [](const z80_fixture& t) {
             ASSERT_EQ(t.calls.size(), 2u);
             EXPECT_EQ(t.calls[1].address, 0x07u);
             EXPECT_EQ(t.calls[1].value, 0x62u);
             // B counts 2 down to 0 while C, the port number, is untouched. Both steps together
             // cost the same 16 as a single OUTI.
             EXPECT_EQ(t.context.bc, 0x0007);
         }},
        {"outi_one_step", {0xED, 0xA3}, {.af = 0x0001, .bc = 0x0207, .hl = 0x2000}, {}, 16,
         [](const z80_fixture& t) {
             EXPECT_EQ(t.context.bc, 0x0107);
             // Z stays clear because B is still 1, and the incoming carry is kept.
             EXPECT_EQ(t.f(), N | C);
         }},
        {"in_a_n_without_ports", {0xDB, 0x10}, {.af = 0x00D7}, {}, 11,
         [](const z80_fixture& t) { EXPECT_EQ(t.context.af, 0xFFD7); }},
        {"in_b_c_without_ports", {0xED, 0x40}, {.af = 0x0013, .bc = 0x0010}, {}, 12,
         [](const z80_fixture& t) {
             EXPECT_EQ(t.context.bc, 0xFF10);
             // An input with no port range gives 0xFF: S from bit 7, P from eight one bits. Of the
             // incoming 0x13, the carry is kept while H and N are cleared.
             EXPECT_EQ(t.f(), S | P | C);
         }},
        {"ld_ixh_ixl", {0xDD, 0x65}, {.ix = 0x1234}, {}, 9, [](const z80_fixture& t) { EXPECT_EQ(t.context.ix, 0x3434); }},
        {"ld_iyl_iyh", {0xFD, 0x6C}, {.iy = 0x1234}, {}, 9, [](const z80_fixture& t) { EXPECT_EQ(t.context.iy, 0x1212); }},
        {"ld_ixh_ixh", {0xDD, 0x64}, {.ix = 0x1234}, {}, 9, [](const z80_fixture& t) { EXPECT_EQ(t.context.ix, 0x1234); }},
        {"ld_h_index_keeps_h", {0xDD, 0x66, 0x01}, {.ix = 0x2000},
         [](z80_fixture& t) { t.block[0x2001] = 0x77; }, 19,
         [](const z80_fixture& t) {
             // DD turns the memory operand into IX + 1, but the destination remains the real H. IX
             // must therefore come through unchanged.
             EXPECT_EQ(t.context.hl, 0x7700);
             EXPECT_EQ(t.context.ix, 0x2000);
         }},
        {"ld_index_n_displacement_first", {0xFD, 0x36, 0xFE, 0x99}, {.iy = 0x2002}, {}, 19,
         [](const z80_fixture& t) { EXPECT_EQ(t.block[0x2000], 0x99); }},
        {"ed_ld_hl_nn_through_the_list", {0xED, 0x6B, 0xFF, 0x2F}, {},
         [](z80_fixture& t) {
             t.set_lists({{0x2000, 0x3FFF}}, {});
             t.poke(0x2FFF, {0x34, 0x12});
         },
         20,
         [](const z80_fixture& t) {
             EXPECT_EQ(t.context.hl, 0x1234);
             ASSERT_EQ(t.calls.size(), 2u);
             // The 16-bit load is made of two byte reads, low byte first, each passing through the
             // list with its own address even across the 0x3000 boundary.
             EXPECT_EQ(t.calls[0].address, 0x2FFFu);
             EXPECT_EQ(t.calls[1].address, 0x3000u);
         }},
        {"rld", {0xED, 0x6F}, {.af = 0x1201, .hl = 0x2000}, [](z80_fixture& t) { t.block[0x2000] = 0x34; }, 18,
         [](const z80_fixture& t) {
             // The digits rotate through A's low half: 3 moves from memory into A, 4 moves up in
             // memory and A's old 2 fills the bottom. A's high digit 1 stays.
             EXPECT_EQ(t.a(), 0x13);
             EXPECT_EQ(t.block[0x2000], 0x42);
             EXPECT_EQ(t.f(), C);
         }},
        {"neg_of_0x80", {0xED, 0x44}, {.af = 0x8000}, {}, 8,
         [](const z80_fixture& t) {
             EXPECT_EQ(t.a(), 0x80);
             // 0 - 0x80 is 0x80 again, so P reports overflow and C the borrow. H is clear because
             // the low digits are 0 - 0.
             EXPECT_EQ(t.f(), S | P | N | C);
         }},
        {"sbc_hl_overflow", {0xED, 0x42}, {.af = 0x0001, .bc = 0x0001, .hl = 0x8000}, {}, 15,
         [](const z80_fixture& t) {
             EXPECT_EQ(t.context.hl, 0x7FFE);
             // 0x8000 - 1 - carry = 0x7FFE crosses from negative to positive, hence P. The borrow
             // into bit 11 sets H, but nothing is borrowed beyond bit 15, so C ends clear.
             EXPECT_EQ(t.f(), H | P | N);
         }},
        {"im_1_resets_irq_address", {0xED, 0x56}, {}, [](z80_fixture& t) { t.context.irq_address = 0x1234; }, 8,
         [](const z80_fixture& t) {
             EXPECT_EQ(t.context.irq_mode, 1u);
             // Prepare stores another address first, so this shows that IM 1 itself puts 0x0038
             // back.
             EXPECT_EQ(t.context.irq_address, 0x0038);
         }},
        {"jp_nz_taken", {0xC2, 0x00, 0x18}, {}, {}, 10, [](const z80_fixture& t) { EXPECT_EQ(t.context.pc, 0x1800); }},
        {"jp_nz_not_taken", {0xC2, 0x00, 0x18}, {.af = Z}, {}, 10,
         [](const z80_fixture& t) { EXPECT_EQ(t.context.pc, 0x0103); }},
        {"call", {0xCD, 0x00, 0x18}, {}, {}, 17, [](const z80_fixture& t) { EXPECT_EQ(t.context.pc, 0x1800); }},
        {"call_c_not_taken", {0xDC, 0x00, 0x18}, {}, {}, 10, [](const z80_fixture& t) { EXPECT_EQ(t.context.pc, 0x0103); }},
        {"ret_m_taken", {0xF8}, {.af = S, .sp = 0x3000}, [](z80_fixture& t) { t.poke(0x3000, {0x34, 0x12}); }, 11,
         [](const z80_fixture& t) { EXPECT_EQ(t.context.pc, 0x1234); }},
        {"jr_back", {0x18, 0x80}, {}, {}, 12, [](const z80_fixture& t) { EXPECT_EQ(t.context.pc, 0x0082); }},
        {"djnz_taken", {0x10, 0x05}, {.bc = 0x0200}, {}, 13, [](const z80_fixture& t) { EXPECT_EQ(t.context.pc, 0x0107); }},
        {"djnz_ends", {0x10, 0x05}, {.bc = 0x0100}, {}, 8, [](const z80_fixture& t) { EXPECT_EQ(t.context.pc, 0x0102); }},
        {"rst_28", {0xEF}, {.sp = 0x3000}, {}, 11,
         [](const z80_fixture& t) {
             EXPECT_EQ(t.context.pc, 0x0028);
             // RST is one byte long at 0x0100, so the return address is 0x0101 and both of its
             // bytes are 0x01.
             EXPECT_EQ(t.block[0x2FFE], 0x01);
             EXPECT_EQ(t.block[0x2FFF], 0x01);
         }},
        {"ex_sp_ix_uses_the_block", {0xDD, 0xE3}, {.ix = 0xABCD, .sp = 0x3000},
         [](z80_fixture& t) {
             t.set_lists({{0x0000, 0xFFFF}}, {{0x0000, 0xFFFF}});
             t.poke(0x3000, {0x34, 0x12});
         },
         23,
         [](const z80_fixture& t) {
             EXPECT_EQ(t.context.ix, 0x1234);
             EXPECT_EQ(t.block[0x3000], 0xCD);
             // Both lists cover the whole address space, so an empty call record shows that
             // neither the exchange nor the opcode fetch goes through them.
             EXPECT_TRUE(t.calls.empty());
         }},
        {"push_af_moves_f_whole", {0xF5}, {.af = 0x12FF, .sp = 0x3000}, {}, 11,
         [](const z80_fixture& t) { EXPECT_EQ(t.block[0x2FFE], 0xFF); }},
        {"exx_swaps_three_pairs", {0xD9}, {.bc = 1, .de = 2, .hl = 3},
         [](z80_fixture& t) { t.context.bc_alt = 4, t.context.de_alt = 5, t.context.hl_alt = 6; }, 4,
         [](const z80_fixture& t) {
             EXPECT_EQ(t.context.bc, 4);
             EXPECT_EQ(t.context.de, 5);
             EXPECT_EQ(t.context.hl, 6);
             // The old HL must land in the alternate pair: this is an exchange, not a copy.
             EXPECT_EQ(t.context.hl_alt, 3);
         }},
        {"inc_to_0x80_overflows", {0x3C}, {.af = 0x7F01}, {}, 4,
         [](const z80_fixture& t) { EXPECT_EQ(t.context.af, 0x8000 | S | H | P | C); }},
        {"dec_index_to_0x7f", {0xDD, 0x35, 0x00}, {.ix = 0x2000}, [](z80_fixture& t) { t.block[0x2000] = 0x80; }, 23,
         [](const z80_fixture& t) {
             EXPECT_EQ(t.block[0x2000], 0x7F);
             // 0x80 - 1 = 0x7F changes sign, which sets P, and borrows from the high digit, which
             // sets H.
             EXPECT_EQ(t.f(), H | P | N);
         }},
    };
}

// Row names become test names, so they must be unique and use just letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(table, instruction, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

using sequence = z80_fixture;

// A budget of 9 fits exactly one LD A,R, and the second run continues from the context the first
// one left. R goes from 0 to (0 + 1) XOR 0 = 1, which the second load then returns.
TEST_F(sequence, ld_a_r_twice_after_reset) {
    poke(0, {0xED, 0x5F, 0xED, 0x5F});
    run(9);
    EXPECT_EQ(a(), 0);
    EXPECT_EQ(f() & Z, Z);
    EXPECT_EQ(context.r, 1);
    run(9);
    EXPECT_EQ(a(), 1);
}

// BC is counted down before it is tested, so 0 wraps and stands for 65536 bytes rather than none.
TEST_F(sequence, ldir_from_bc_0_moves_65536_bytes) {
    set_lists({}, {{0x0000, 0xFFFF}});
    poke(0, {0xED, 0xB0});
    context.hl = 0x8000;
    context.de = 0x8000;   // onto itself, so the program survives
    context.bc = 0;
    // The smallest budget that starts LDIR is enough, because the loop then runs to its end and
    // overshoots.
    run(21);
    EXPECT_EQ(calls.size(), 65536u);
    EXPECT_EQ(elapsed(), 21u + 21u * 65536u);
    EXPECT_EQ(context.bc, 0);
    // After 65536 steps the 16-bit pointer has wrapped right round to where it began.
    EXPECT_EQ(context.hl, 0x8000);
}

}  // namespace
