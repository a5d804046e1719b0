// The run loop, cycle budget, halted and idle states, undefined codes, handler lists and their call
// rules, and interrupt acceptance.
#include <cstring>
#include <random>
#include <string>

#include "tests/z80/z80_fixture.h"

namespace {

using engine = z80_fixture;

TEST_F(engine, reset_values_and_context_size) {
    context.af = context.bc = context.sp = context.pc = 0x1234;
    context.irq_enabled = context.halted = 1;
    context.cycle_balance = -5000;
    EXPECT_EQ(z80_reset(&cpu), 0);
    EXPECT_EQ(context.af, 0);
    EXPECT_EQ(context.bc, 0);
    EXPECT_EQ(context.sp, 0);
    EXPECT_EQ(context.pc, 0);
    EXPECT_EQ(context.ix, 0xFFFF);
    EXPECT_EQ(context.iy, 0xFFFF);
    EXPECT_EQ(context.irq_enabled, 0u);
    EXPECT_EQ(context.halted, 0u);
    EXPECT_EQ(context.irq_address, 0x0038);
    EXPECT_EQ(context.nmi_address, 0x0066);
    EXPECT_EQ(context.cycle_balance, 0);   // an overrun owed does not outlive a reset
    EXPECT_EQ(context.ram_base, block.data());   // the base and the lists survive a reset
    EXPECT_EQ(context.mem_read_ranges, read_list);
    EXPECT_EQ(z80_context_bytes(), static_cast<int>(sizeof(z80_context)));
}

struct budget_case {
    const char* name;
    std::vector<uint8_t> program;
    uint16_t f;
    uint16_t bc;
    int32_t budget;
    uint32_t elapsed;
    uint16_t pc;
};

class budget : public z80_fixture, public ::testing::WithParamInterface<budget_case> {};

TEST_P(budget, runs_what_fits_and_stops_on_the_first_byte_of_what_does_not) {
    const budget_case& c = GetParam();
    for (size_t i = 0; i < c.program.size(); ++i) block[i] = c.program[i];
    context.af = c.f;
    context.bc = c.bc;
    EXPECT_EQ(run(c.budget), z80_run_complete);
    EXPECT_EQ(elapsed(), c.elapsed);
    EXPECT_EQ(context.pc, c.pc);
}

INSTANTIATE_TEST_SUITE_P(
    table, budget,
    ::testing::Values(
        budget_case{"too_small_for_the_first_nop", {0x00}, 0, 0, 3, 0, 0x0000},
        budget_case{"one_nop_fits_exactly", {0x00, 0x00}, 0, 0, 4, 4, 0x0001},
        budget_case{"two_nops_fit_exactly", {0x00, 0x00, 0x00}, 0, 0, 8, 8, 0x0002},
        // A taken JR NZ needs only its not-taken 7 to start; the extra 5 overshoot the budget.
        budget_case{"taken_branch_overshoots", {0x20, 0x10}, 0, 0, 7, 12, 0x0012},
        // NOP, then RLC (IX+5) (23) does not fit: PC stays on the DD, not on the CB or the op.
        budget_case{"ends_inside_dd_cb", {0x00, 0xDD, 0xCB, 0x05, 0x06}, 0, 0, 26, 4, 0x0001},
        budget_case{"ends_inside_ed", {0x00, 0xED, 0x44}, 0, 0, 11, 4, 0x0001},
        budget_case{"ends_inside_cb", {0x00, 0xCB, 0x00}, 0, 0, 11, 4, 0x0001},
        // LDIR with BC = 3 needs 21 to start and charges 84 in all.
        budget_case{"block_loop_overshoots", {0xED, 0xB0, 0x00}, 0, 3, 21, 84, 0x0002},
        budget_case{"negative_budget", {0x00}, 0, 0, -50, 0, 0x0000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(engine, halt_spends_the_whole_budget_and_stays_halted) {
    poke(0x0100, {0x00, 0x76, 0x00});
    context.pc = 0x0100;
    EXPECT_EQ(run(100), z80_run_complete);
    EXPECT_EQ(elapsed(), 100u);
    EXPECT_EQ(context.pc, 0x0102);
    EXPECT_EQ(context.halted, 1u);
    const z80_context before = context;
    EXPECT_EQ(run(50), z80_run_complete);
    EXPECT_EQ(elapsed(), 50u);
    EXPECT_EQ(std::memcmp(&before, &context, sizeof context), 0);
}

TEST_F(engine, idle_jump_spends_the_budget_every_time) {
    poke(0x0200, {0x18, 0xFE});
    context.pc = 0x0200;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(run(1000), z80_run_complete);
        EXPECT_EQ(elapsed(), 1000u);
        EXPECT_EQ(context.pc, 0x0200);
        EXPECT_EQ(context.cycle_balance, 0);
    }
    // A conditional jump to itself is an ordinary instruction.
    poke(0x0300, {0x20, 0xFE});
    context.pc = 0x0300;
    context.af = 0;
    EXPECT_EQ(run(24), z80_run_complete);
    EXPECT_EQ(elapsed(), 24u);
    EXPECT_EQ(context.pc, 0x0300);
}

struct undefined_case {
    const char* name;
    std::vector<uint8_t> code;
};

class undefined : public z80_fixture, public ::testing::WithParamInterface<undefined_case> {};

TEST_P(undefined, stops_on_the_prefix_charging_nothing_every_time) {
    poke(0x4000, {0x00});   // one NOP runs before it
    for (size_t i = 0; i < GetParam().code.size(); ++i) block[0x4001 + i] = GetParam().code[i];
    context.pc = 0x4000;
    context.bc = 0x1111;
    const z80_context before = context;
    EXPECT_EQ(run(1000), 0x4001u);
    EXPECT_EQ(elapsed(), 4u);
    EXPECT_EQ(context.pc, 0x4001);
    EXPECT_EQ(context.bc, before.bc);
    EXPECT_EQ(run(1000), 0x4001u);
    EXPECT_EQ(elapsed(), 0u);
    // A call that only pays a debt still reports the code it stands on.
    context.cycle_balance = -100;
    EXPECT_EQ(run(10), 0x4001u);
    EXPECT_EQ(context.cycle_balance, -90);
    EXPECT_EQ(run(92), 0x4001u);
    EXPECT_EQ(context.cycle_balance, 0);
}

INSTANTIATE_TEST_SUITE_P(table, undefined,
                         ::testing::Values(undefined_case{"dd_nop", {0xDD, 0x00}}, undefined_case{"ed_77", {0xED, 0x77}},
                                           undefined_case{"ed_00", {0xED, 0x00}},
                                           undefined_case{"ed_neg_duplicate", {0xED, 0x4C}},
                                           undefined_case{"fd_halt", {0xFD, 0x76}},
                                           undefined_case{"dd_before_fd", {0xDD, 0xFD, 0x21, 0x00, 0x00}},
                                           undefined_case{"dd_cb_register_form", {0xDD, 0xCB, 0x05, 0x00}},
                                           undefined_case{"fd_cb_sll", {0xFD, 0xCB, 0x05, 0x36}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(engine, cycles_elapsed_returns_the_count_before_clearing) {
    poke(0, {0x00, 0x00, 0x00});
    run(12);
    EXPECT_EQ(z80_cycles_elapsed(&cpu, 0), 12u);
    EXPECT_EQ(z80_cycles_elapsed(&cpu, 1), 12u);
    EXPECT_EQ(z80_cycles_elapsed(&cpu, 0), 0u);
    run(8);   // neither a run nor a reset clears it
    z80_reset(&cpu);
    EXPECT_EQ(z80_cycles_elapsed(&cpu, 0), 8u);
}

TEST_F(engine, first_matching_record_wins_and_the_terminator_ends_the_list) {
    static int first_calls, second_calls;
    first_calls = second_calls = 0;
    read_list[0] = {0x1000, 0x1FFF, {.read = [](void*, uint32_t, const z80_memory_range*) -> uint32_t { ++first_calls; return 0x11; }}, nullptr};
    read_list[1] = {0x1800, 0x27FF, {.read = [](void*, uint32_t, const z80_memory_range*) -> uint32_t { ++second_calls; return 0x22; }}, nullptr};
    read_list[2] = {0x0000FFFF, 0, {.read = nullptr}, nullptr};   // a terminator by its low 16 bits
    read_list[3] = {0x0000, 0xFFFF, {.read = on_read}, nullptr};  // never reached
    block[0x1900] = 0x33;
    block[0x3000] = 0x44;
    // LD A,(0x1900); LD B,A; LD A,(0x2000); LD C,A; LD A,(0x3000)
    poke(0, {0x3A, 0x00, 0x19, 0x47, 0x3A, 0x00, 0x20, 0x4F, 0x3A, 0x00, 0x30});
    run(13 + 4 + 13 + 4 + 13);
    EXPECT_EQ(context.bc, 0x1122);   // 0x1900 lies in both: the first record answers
    EXPECT_EQ(a(), 0x44);            // no record: the block
    EXPECT_EQ(first_calls, 1);
    EXPECT_EQ(second_calls, 1);
    EXPECT_TRUE(calls.empty());
}

TEST_F(engine, range_bounds_compare_only_their_low_16_bits) {
    set_lists({{0x12000, 0x1FFFF}}, {});
    poke(0, {0x3A, 0x00, 0x20});   // LD A,(0x2000)
    run(13);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].address, 0x2000u);
}

TEST_F(engine, push_pop_go_through_the_lists_call_ret_use_the_block) {
    set_lists({{0x2000, 0xFFFF}}, {{0x2000, 0xFFFF}});
    context.sp = 0x8000;
    context.bc = 0xBBCC;
    poke(0, {0xC5, 0xC1, 0xCD, 0x00, 0x01});   // PUSH BC; POP BC; CALL 0x0100
    poke(0x0100, {0xC9});                      // RET
    run(11 + 10 + 17 + 10);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].kind, 'w');
    EXPECT_EQ(calls[0].address, 0x7FFEu);
    EXPECT_EQ(calls[0].value, 0xCCu);
    EXPECT_EQ(calls[0].seen.sp, 0x7FFE);   // SP is lowered before the writes
    EXPECT_EQ(calls[1].address, 0x7FFFu);
    EXPECT_EQ(calls[1].value, 0xBBu);
    EXPECT_EQ(calls[2].kind, 'r');
    EXPECT_EQ(calls[2].address, 0x7FFEu);
    EXPECT_EQ(calls[3].address, 0x7FFFu);
    // CALL wrote its return address straight into the block; RET took it from there.
    EXPECT_EQ(block[0x7FFE], 0x05);
    EXPECT_EQ(block[0x7FFF], 0x00);
    EXPECT_EQ(context.pc, 0x0005);
    EXPECT_EQ(context.sp, 0x8000);
}

TEST_F(engine, handlers_see_the_registers_and_the_following_pc) {
    set_lists({}, {{0x0000, 0xFFFF}});
    context.bc = 0x1234;
    context.hl = 0x9000;
    context.af = 0x7700;
    poke(0x0500, {0x00, 0x77, 0x00});   // NOP; LD (HL),A
    context.pc = 0x0500;
    run(11);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].seen.bc, 0x1234);
    EXPECT_EQ(calls[0].seen.hl, 0x9000);
    EXPECT_EQ(calls[0].seen.pc, 0x0502);
    EXPECT_EQ(z80_cycles_elapsed(&cpu, 0), 11u);
}

uint8_t other_block[65536];

TEST_F(engine, registers_and_base_changed_by_a_handler_take_effect_at_once) {
    write_list[0] = {0x8000, 0x8000,
                     {.write = [](void* owner, uint32_t, uint32_t, const z80_memory_range*) {
                         z80_context& c = of(owner).context;
                         c.bc = 0x0BCD;
                         c.hl = 0x0123;
                         c.pc = 0x4000;
                         c.ram_base = other_block;
                     }},
                     nullptr};
    std::memset(other_block, 0, sizeof other_block);
    other_block[0x4000] = 0x03;   // INC BC
    other_block[0x4001] = 0x76;   // HALT
    context.hl = 0x8000;
    context.af = 0x5500;
    poke(0, {0x77});   // LD (HL),A
    run(100);
    EXPECT_EQ(context.bc, 0x0BCE);
    EXPECT_EQ(context.hl, 0x0123);
    EXPECT_EQ(context.pc, 0x4002);
    EXPECT_EQ(context.ram_base, other_block);
    EXPECT_EQ(context.af, 0x5500);   // A and F stay with the engine
    EXPECT_EQ(context.halted, 1u);
}

TEST_F(engine, end_slice_from_a_handler_stops_after_the_instruction_and_keeps_the_rest) {
    write_list[0] = {0x9000, 0x9000, {.write = [](void* owner, uint32_t, uint32_t, const z80_memory_range*) { z80_end_slice(&of(owner).cpu); }}, nullptr};
    write_list[1] = {0xFFFFFFFF, 0xFFFFFFFF, {.write = nullptr}, nullptr};
    context.hl = 0x9000;
    poke(0, {0x00, 0x00, 0x34, 0x00, 0x00});   // NOP; NOP; INC (HL); NOP; NOP
    EXPECT_EQ(run(100000), z80_run_complete);
    EXPECT_EQ(context.pc, 0x0003);
    EXPECT_EQ(elapsed(), 4u + 4u + 11u);
    EXPECT_EQ(block[0x9000], 0x00);   // the handler took the write
    EXPECT_EQ(context.cycle_balance, 100000 - 19);
    context.cycle_balance = 8;   // the next run goes on from what is left
    run(0);
    EXPECT_EQ(context.pc, 0x0005);
    EXPECT_EQ(elapsed(), 8u);
}

TEST_F(engine, end_slice_inside_a_block_loop_lets_the_loop_finish) {
    write_list[0] = {0x9000, 0x9000, {.write = [](void* owner, uint32_t, uint32_t, const z80_memory_range*) { z80_end_slice(&of(owner).cpu); }}, nullptr};
    context.hl = 0x1000;
    context.de = 0x8FFE;
    context.bc = 4;
    poke(0, {0xED, 0xB0, 0x00});   // LDIR; NOP
    run(100000);
    EXPECT_EQ(context.bc, 0);
    EXPECT_EQ(context.pc, 0x0002);
    EXPECT_EQ(elapsed(), 21u + 4 * 21u);
    EXPECT_EQ(context.cycle_balance, 100000 - 21 - 4 * 21);
}

// --- the running balance -------------------------------------------------------------------------

struct balance_step {
    int32_t budget;
    uint32_t elapsed;   // charged by this call
    int32_t balance;    // left in the context after it
};

struct balance_case {
    const char* name;
    std::vector<uint8_t> program;   // at 0x0000; NOPs follow
    uint16_t bc;
    int32_t start_balance;   // in the context before the first call
    std::vector<balance_step> steps;
    uint16_t pc;             // after the last call
};

class balance : public z80_fixture, public ::testing::WithParamInterface<balance_case> {};

TEST_P(balance, carries_what_a_call_leaves_or_overruns_into_the_next) {
    const balance_case& c = GetParam();
    for (size_t i = 0; i < c.program.size(); ++i) block[i] = c.program[i];
    context.bc = c.bc;
    context.hl = 0x2000;
    context.de = 0x3000;
    context.cycle_balance = c.start_balance;
    for (size_t i = 0; i < c.steps.size(); ++i) {
        run(c.steps[i].budget);
        EXPECT_EQ(elapsed(), c.steps[i].elapsed) << "call " << i;
        EXPECT_EQ(context.cycle_balance, c.steps[i].balance) << "call " << i;
    }
    EXPECT_EQ(context.pc, c.pc);
}

INSTANTIATE_TEST_SUITE_P(
    table, balance,
    ::testing::Values(
        // LDIR of 256 bytes charges 21 + 256 * 21 = 5397 on a budget of 21; the later budgets pay
        // the 5376 off before anything else runs.
        balance_case{"long_block_loop_is_paid_off_first", {0xED, 0xB0}, 0x0100, 0,
                     {{21, 5397, -5376}, {5000, 0, -376}, {300, 0, -76}, {100, 24, 0}}, 0x0008},
        balance_case{"unused_remainder_is_kept", {}, 0, 0, {{3, 0, 3}, {3, 4, 2}, {2, 4, 0}}, 0x0002},
        // JR NZ taken: 12 charged on a budget of 7.
        balance_case{"taken_branch_overrun_is_owed", {0x20, 0x10}, 0, 0, {{7, 12, -5}, {4, 0, -1}, {5, 4, 0}}, 0x0013},
        balance_case{"negative_budget_is_owed", {}, 0, 0, {{-50, 0, -50}, {54, 4, 0}}, 0x0001},
        balance_case{"balance_written_with_the_context_is_used", {}, 0, 8, {{0, 8, 0}}, 0x0002},
        balance_case{"debt_written_with_the_context_is_owed", {}, 0, -8, {{8, 0, 0}, {4, 4, 0}}, 0x0001},
        balance_case{"halt_spends_the_balance", {0x76}, 0, 0, {{100, 100, 0}, {50, 50, 0}, {2, 2, 0}}, 0x0001},
        balance_case{"halt_runs_once_a_debt_is_paid", {0x76}, 0, -30, {{20, 0, -10}, {50, 40, 0}}, 0x0001},
        balance_case{"idle_jump_spends_the_balance_once_it_fits", {0x18, 0xFE}, 0, 0,
                     {{1000, 1000, 0}, {5, 0, 5}, {10, 15, 0}}, 0x0000},
        balance_case{"undefined_code_keeps_no_time", {0x00, 0xED, 0x77}, 0, 0, {{100, 4, 0}, {100, 0, 0}}, 0x0001},
        // LDIR overruns, then the undefined code is met: the debt stays owed.
        balance_case{"undefined_code_keeps_a_debt", {0xED, 0xB0, 0xED, 0x77}, 0x0002, 0, {{30, 63, -33}}, 0x0002}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(engine, cycles_over_many_calls_are_the_sum_of_the_budgets) {
    // A loop of block copies, self-jumping DJNZ, calls and returns, under uneven budgets (some
    // negative): after every call the charged cycles plus the balance are exactly the budgets given,
    // and the balance stays within one instruction of zero.
    poke(0x0000, {0x21, 0x00, 0x20,    // LD HL,0x2000
                  0x11, 0x00, 0x30,    // LD DE,0x3000
                  0x01, 0x28, 0x00,    // LD BC,40
                  0xED, 0xB0,          // LDIR (21 + 40 * 21)
                  0x06, 0x05,          // LD B,5
                  0x10, 0xFE,          // DJNZ $
                  0xCD, 0x20, 0x00,    // CALL 0x0020
                  0xC3, 0x00, 0x00});  // JP 0x0000
    poke(0x0020, {0x3C, 0xC8, 0xC9});   // INC A; RET Z; RET
    context.sp = 0x8000;
    std::mt19937 random(7);
    int64_t given = 0, charged = 0;
    for (int call = 0; call < 20000; ++call) {
        const int32_t budget = static_cast<int32_t>(random() % 421) - 20;
        run(budget);
        given += budget;
        charged += elapsed();
        ASSERT_EQ(charged + context.cycle_balance, given) << "call " << call;
        ASSERT_GT(context.cycle_balance, -(40 * 21 + 20)) << "call " << call;
        ASSERT_LT(context.cycle_balance, 21) << "call " << call;
    }
    EXPECT_GT(charged, 20000 * 150);   // it did run
}

TEST_F(engine, ports_use_c_with_a_zero_upper_byte) {
    set_ports(true, true);
    context.bc = 0x1234;
    context.af = 0x9900;
    poke(0, {0xED, 0x40, 0xED, 0x79, 0xDB, 0x56, 0xD3, 0x78});   // IN B,(C); OUT (C),A; IN A,(0x56); OUT (0x78),A
    run(12 + 12 + 11 + 11);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].kind, 'i');
    EXPECT_EQ(calls[0].address, 0x34u);
    EXPECT_EQ(calls[1].kind, 'o');
    EXPECT_EQ(calls[1].address, 0x34u);
    EXPECT_EQ(calls[1].value, 0x99u);
    EXPECT_EQ(calls[2].address, 0x56u);
    EXPECT_EQ(calls[3].address, 0x78u);
    EXPECT_EQ(calls[3].value, 0x5Au);
    EXPECT_EQ(context.bc >> 8, 0x5A);
}

// --- interrupts ----------------------------------------------------------------------------------

struct irq_case {
    const char* name;
    uint32_t mode, enabled, in_service;
    uint32_t vector;
    int result;
    uint16_t pc;   // PC afterwards
};

class irq : public z80_fixture, public ::testing::WithParamInterface<irq_case> {};

TEST_P(irq, accepts_or_refuses) {
    const irq_case& c = GetParam();
    context.irq_mode = c.mode;
    context.irq_enabled = c.enabled;
    context.irq_in_service = c.in_service;
    context.halted = 1;
    context.pc = 0x1234;
    context.sp = 0x0001;   // the push wraps below 0x0000
    context.i = 0x12;
    context.irq_address = 0x0040;
    poke(0x1235, {0x78, 0x56});
    poke(0x12FF, {0xBC, 0x9A});
    EXPECT_EQ(z80_raise_irq(&cpu, c.vector), c.result);
    EXPECT_EQ(context.halted, 0u);   // cleared even when refused
    EXPECT_EQ(context.pc, c.pc);
    EXPECT_EQ(context.irq_enabled, c.enabled);
    if (c.result == 0) {
        EXPECT_EQ(context.irq_in_service, 1u);
        EXPECT_EQ(context.sp, 0xFFFF);
        EXPECT_EQ(block[0xFFFF], 0x34);
        EXPECT_EQ(block[0x0000], 0x12);
    } else {
        EXPECT_EQ(context.irq_in_service, c.in_service);
        EXPECT_EQ(context.sp, 0x0001);
    }
    EXPECT_EQ(z80_cycles_elapsed(&cpu, 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(table, irq,
                         ::testing::Values(irq_case{"mode0_uses_irq_address", 0, 1, 0, 0xFF, 0, 0x0040},
                                           irq_case{"mode1_uses_irq_address", 1, 1, 0, 0xFF, 0, 0x0040},
                                           irq_case{"mode2_reads_the_table", 2, 1, 0, 0x35, 0, 0x5678},
                                           irq_case{"mode2_keeps_bit0", 2, 1, 0, 0xFF, 0, 0x9ABC},
                                           irq_case{"mode2_uses_only_the_low_byte", 2, 1, 0, 0x1035, 0, 0x5678},
                                           irq_case{"disabled", 1, 0, 0, 0, -1, 0x1234},
                                           irq_case{"already_in_service", 1, 1, 1, 0, -1, 0x1234},
                                           irq_case{"mode2_disabled", 2, 0, 0, 0x35, -1, 0x1234}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(engine, di_halt_refused_request_resumes_after_the_halt) {
    poke(0, {0xF3, 0x76, 0x3C});   // DI; HALT; INC A
    run(100);
    ASSERT_EQ(context.halted, 1u);
    EXPECT_EQ(z80_raise_irq(&cpu, 0), -1);
    run(4);
    EXPECT_EQ(a(), 1);
    EXPECT_EQ(context.pc, 0x0003);
}

TEST_F(engine, ei_halt_accepted_until_reti_ei_or_di) {
    context.sp = 0x3000;
    poke(0, {0xFB, 0x76});   // EI; HALT
    poke(0x0038, {0xED, 0x4D, 0x00, 0xED, 0x45, 0xFB, 0xF3});   // RETI; NOP; RETN; EI; DI
    run(100);
    EXPECT_EQ(z80_raise_irq(&cpu, 0), 0);
    EXPECT_EQ(context.sp, 0x2FFE);
    EXPECT_EQ(block[0x2FFE] | block[0x2FFF] << 8, 0x0002);   // the address after the HALT
    EXPECT_EQ(context.pc, 0x0038);
    EXPECT_EQ(z80_raise_irq(&cpu, 0), -1);
    // RETI ends the service.
    run(14);
    EXPECT_EQ(context.pc, 0x0002);
    EXPECT_EQ(context.irq_in_service, 0u);
    // RETN does not; EI and DI do.
    const struct {
        uint16_t pc;
        int32_t budget;
        uint32_t in_service_after;
        uint32_t enabled_after;
    } steps[] = {{0x003B, 14, 1, 1}, {0x003D, 4, 0, 1}, {0x003E, 4, 0, 0}};
    for (const auto& s : steps) {
        context.pc = s.pc;
        context.irq_in_service = 1;
        context.irq_enabled = 1;
        context.sp = 0x2FFE;
        run(s.budget);
        EXPECT_EQ(context.irq_in_service, s.in_service_after) << s.pc;
        EXPECT_EQ(context.irq_enabled, s.enabled_after) << s.pc;
    }
}

TEST_F(engine, nmi_cannot_be_refused_and_ends_the_service) {
    context.pc = 0x0777;
    context.sp = 0x4000;
    context.halted = 1;
    context.irq_in_service = 1;
    context.irq_enabled = 0;
    EXPECT_EQ(z80_raise_nmi(&cpu), 0);
    EXPECT_EQ(context.pc, 0x0066);
    EXPECT_EQ(context.sp, 0x3FFE);
    EXPECT_EQ(block[0x3FFE] | block[0x3FFF] << 8, 0x0777);
    EXPECT_EQ(context.halted, 0u);
    EXPECT_EQ(context.irq_in_service, 0u);
    EXPECT_EQ(context.irq_enabled, 0u);
}

// --- engines side by side -------------------------------------------------------------------------

// A Z80 with its own block; its handlers reach it through the owner pointer and the write to 0x9000
// ends the slice.
struct lone_z80 {
    std::vector<uint8_t> block = std::vector<uint8_t>(65536, 0);
    z80_engine cpu;
    uint64_t charged = 0;
    static lone_z80& of(void* owner) { return *static_cast<lone_z80*>(owner); }
    static uint32_t read(void* owner, uint32_t address, const z80_memory_range*) { return of(owner).block[address & 0xFFFF]; }
    static void write(void* owner, uint32_t address, uint32_t value, const z80_memory_range*) {
        of(owner).block[address & 0xFFFF] = static_cast<uint8_t>(value);
        if ((address & 0xFFFF) == 0x9000) z80_end_slice(&of(owner).cpu);
    }
    static constexpr z80_memory_range reads[] = {{0x2000, 0xFFFF, {.read = read}, nullptr},
                                                 {0xFFFFFFFF, 0xFFFFFFFF, {.read = nullptr}, nullptr}};
    static constexpr z80_memory_range writes[] = {{0x2000, 0xFFFF, {.write = write}, nullptr},
                                                  {0xFFFFFFFF, 0xFFFFFFFF, {.write = nullptr}, nullptr}};
    static constexpr z80_port_range no_ports[] = {{0xFFFF, 0xFFFF, {.in = nullptr}, nullptr}};

    // A loop of a block copy of count bytes into 0x9000 onwards, a DJNZ delay, PUSH/POP through
    // the lists and a call; one interrupt request every few slices.
    explicit lone_z80(uint16_t count) {
        const uint8_t program[] = {0x21, 0x00, 0x20,                                   // LD HL,0x2000
                                   0x11, 0x00, 0x90,                                   // LD DE,0x9000
                                   0x01, static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),   // LD BC,count
                                   0xED, 0xB0,                                         // LDIR
                                   0x06, 0x09, 0x10, 0xFE,                             // LD B,9; DJNZ $
                                   0xC5, 0xE1, 0x23, 0xE5, 0xC1,                       // PUSH BC; POP HL; INC HL; PUSH HL; POP BC
                                   0xCD, 0x40, 0x00, 0xFB,                             // CALL 0x0040; EI
                                   0xC3, 0x00, 0x00};                                  // JP 0
        std::memcpy(block.data(), program, sizeof program);
        block[0x38] = 0xC9;   // RET (the interrupt)
        block[0x40] = 0x3C;   // INC A
        block[0x41] = 0xC9;   // RET
        for (int i = 0; i < 0x400; ++i) block[0x2000 + i] = static_cast<uint8_t>(i * 13 + count);
        z80_set_up(&cpu, block.data(), reads, writes, no_ports, no_ports, this);
        cpu.ctx.sp = 0xF000;
        cpu.ctx.irq_mode = 1;
    }
    void slice(int i) {
        if (i % 5 == 0) z80_raise_irq(&cpu, 0);
        z80_exec(&cpu, static_cast<int32_t>((i * 37) % 260) - 30);
        charged += z80_cycles_elapsed(&cpu, 1);
    }
};

// Two engines run slice by slice in turn end exactly where each ends when run alone: nothing of a
// running CPU is shared between them.
TEST(engines, run_side_by_side_as_each_runs_alone) {
    lone_z80 first(0x0040), second(0x0300), first_alone(0x0040), second_alone(0x0300);
    constexpr int slices = 3000;
    for (int i = 0; i < slices; ++i) {
        first.slice(i);
        second.slice(i + 1);
    }
    for (int i = 0; i < slices; ++i) first_alone.slice(i);
    for (int i = 0; i < slices; ++i) second_alone.slice(i + 1);
    for (const auto& [side_by_side, alone] : {std::pair{&first, &first_alone}, std::pair{&second, &second_alone}}) {
        const z80_context& a = side_by_side->cpu.ctx;
        const z80_context& b = alone->cpu.ctx;
        EXPECT_EQ(a.af, b.af);
        EXPECT_EQ(a.bc, b.bc);
        EXPECT_EQ(a.de, b.de);
        EXPECT_EQ(a.hl, b.hl);
        EXPECT_EQ(a.sp, b.sp);
        EXPECT_EQ(a.pc, b.pc);
        EXPECT_EQ(a.irq_in_service, b.irq_in_service);
        EXPECT_EQ(a.cycle_balance, b.cycle_balance);
        EXPECT_EQ(side_by_side->charged, alone->charged);
        EXPECT_TRUE(side_by_side->block == alone->block);
    }
    EXPECT_NE(first.charged, second.charged);   // the two did different work
    EXPECT_FALSE(first.block == second.block);
}

}  // namespace
