// The 68000 interpreter's interface: reset, the region-list rules and the page caches that follow
// the lists, run accounting, STOP, interrupt requests and the interrupt input, and the cycle count
// seen from a memory handler. Instruction semantics and timing are covered by the
// single-instruction conformance suite (tools/m68k_conformance).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "m68k/m68k.h"
#include "m68k/region_lists.h"

namespace {

struct bus_call {
    char kind;   // 'b' 'w' reads, 'B' 'W' writes
    uint32_t address;
    uint32_t value;
    bool operator==(const bus_call&) const = default;
};

std::vector<bus_call> calls;
uint32_t handler_word = 0xBEEF;        // what a handler word read returns
uint32_t cycles_seen_by_handler = 0;

// Every handler is given the core's owner: the fixture's core itself.
m68k_core& core_of(void* owner) { return *static_cast<m68k_core*>(owner); }
void* owner_seen = nullptr;   // the owner the last handler call was given

uint32_t log_read_byte(void* owner, uint32_t a, const m68k_data_region*) {
    owner_seen = owner;
    calls.push_back({'b', a, 0});
    return 0xA5;
}
uint32_t log_read_word(void* owner, uint32_t a, const m68k_data_region*) {
    owner_seen = owner;
    calls.push_back({'w', a, 0});
    cycles_seen_by_handler = core_of(owner).cycles();
    return handler_word + (a & 0xF);
}
int raise_on_write = 0;   // a level a word write to a handler puts on the interrupt input
void log_write_byte(void* owner, uint32_t a, uint32_t v, const m68k_data_region*) {
    owner_seen = owner;
    calls.push_back({'B', a, v});
}
void (*after_word_write)(m68k_core& cpu) = nullptr;   // run by a word write to a handler
void log_write_word(void* owner, uint32_t a, uint32_t v, const m68k_data_region*) {
    owner_seen = owner;
    calls.push_back({'W', a, v});
    if (raise_on_write) core_of(owner).set_irq_level(raise_on_write);
    if (after_word_write) after_word_write(core_of(owner));
}

// 64 KB of memory at 0 (program, vectors, stack), handlers at 0x100000-0x1FFFFF, a memory record
// behind the handlers that must never be reached, nothing from 0x200000 on.
class core : public ::testing::Test {
protected:
    std::vector<uint8_t> ram = std::vector<uint8_t>(0x10000);
    std::vector<uint8_t> hidden = std::vector<uint8_t>(0x10000, 0x77);
    m68k_region_lists lists;
    m68k_context context{};
    m68k_core cpu{&cpu};

    void SetUp() override {
        ASSERT_EQ(m68k_core_build_table(), 0);
        ASSERT_TRUE(cpu.ready());
        owner_seen = nullptr;
        calls.clear();
        handler_word = 0xBEEF;
        raise_on_write = 0;
        after_word_write = nullptr;
        ASSERT_EQ(lists.add_fetch(0, 0xFFFF, ram.data()), 0);
        ASSERT_EQ(lists.add_handlers(0x100000, 0x1FFFFF, log_read_byte, log_read_word, log_write_byte, log_write_word), 0);
        ASSERT_EQ(lists.add_memory(0x100000, 0x10FFFF, hidden.data()), 0);
        ASSERT_EQ(lists.add_memory(0, 0xFFFF, ram.data()), 0);
        lists.attach(&context);
        poke_long(0, 0x8000);    // initial SSP
        poke_long(4, 0x0400);    // initial PC
        for (uint32_t v = 2; v < 64; ++v) poke_long(v * 4, 0x3000 + v * 4);   // every other vector
    }

    // Words are held in host order: a little-endian load yields the 68000 word.
    void poke_word(uint32_t a, uint16_t w) {
        ram[a] = static_cast<uint8_t>(w);
        ram[a + 1] = static_cast<uint8_t>(w >> 8);
    }
    void poke_long(uint32_t a, uint32_t v) {
        poke_word(a, static_cast<uint16_t>(v >> 16));
        poke_word(a + 2, static_cast<uint16_t>(v));
    }
    uint16_t peek_word(uint32_t a) const { return static_cast<uint16_t>(ram[a] | ram[a + 1] << 8); }
    void program(const std::vector<uint16_t>& words, uint32_t at = 0x400) {
        for (uint16_t w : words) {
            poke_word(at, w);
            at += 2;
        }
    }
    // Resets into the program at 0x400 and returns the context.
    void start() {
        cpu.set_context(context);
        ASSERT_EQ(cpu.reset(), 0);
        calls.clear();
    }
    m68k_context now() const { return cpu.context(); }
};

constexpr uint16_t nop = 0x4E71;

TEST_F(core, reset_takes_the_vectors_through_the_word_list_and_clears_the_registers) {
    // A handler record ahead of the memory gives the vectors: first record wins, and reset reads
    // four words.
    m68k_data_region vectors[3] = {{0, 7, {}, nullptr}, {0, 0xFFFF, {}, ram.data()}, {m68k_list_end, m68k_list_end, {}, nullptr}};
    vectors[0].handler.read = log_read_word;
    context.read_word_list = vectors;
    for (uint32_t& d : context.dreg) d = 0x11111111;
    for (uint32_t& a : context.areg) a = 0x22222222;
    context.other_sp = 0x33333333;
    context.sr = 0x0015;
    context.stopped = 1;
    context.cycle_count = 1234;
    cpu.set_context(context);
    calls.clear();
    handler_word = 0x0100;
    ASSERT_EQ(cpu.reset(), 0);
    EXPECT_EQ(calls, (std::vector<bus_call>{{'w', 0, 0}, {'w', 2, 0}, {'w', 4, 0}, {'w', 6, 0}}));
    m68k_context c = now();
    EXPECT_EQ(c.areg[7], 0x01000102u);
    EXPECT_EQ(c.pc, 0x01040106u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(c.dreg[i], 0u);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(c.areg[i], 0u);
    EXPECT_EQ(c.other_sp, 0u);
    EXPECT_EQ(c.sr, 0x2700);
    EXPECT_EQ(c.stopped, 0);
    EXPECT_EQ(c.cycle_count, 1234u);
}

struct access_case {
    const char* name;
    uint16_t opcode;   // one instruction between A0 and D0
    uint32_t a0, d0;
    uint32_t d0_after;
    std::vector<bus_call> calls;
};

class region_rules : public core, public ::testing::WithParamInterface<access_case> {};

TEST_P(region_rules, access_goes_where_the_list_says) {
    const access_case& t = GetParam();
    program({t.opcode, nop});
    start();
    context = cpu.context();
    context.areg[0] = t.a0;
    context.dreg[0] = t.d0;
    cpu.set_context(context);
    cpu.run(1);
    EXPECT_EQ(calls, t.calls);
    EXPECT_EQ(now().dreg[0], t.d0_after);
}

INSTANTIATE_TEST_SUITE_P(
    core, region_rules,
    ::testing::Values(
        // The handler record comes before the hidden memory record over the same addresses.
        access_case{"FirstRecordWinsWord", 0x3010, 0x100010, 0, 0xBEEF, {{'w', 0x100010, 0}}},
        access_case{"FirstRecordWinsByte", 0x1010, 0x100011, 0, 0xA5, {{'b', 0x100011, 0}}},
        access_case{"LongReadIsTwoWordCallsHighFirst", 0x2010, 0x100010, 0, 0xBEEFBEF1,
                    {{'w', 0x100010, 0}, {'w', 0x100012, 0}}},
        access_case{"LongWriteIsTwoWordCallsHighFirst", 0x2080, 0x100020, 0x12345678, 0x12345678,
                    {{'W', 0x100020, 0x1234}, {'W', 0x100022, 0x5678}}},
        access_case{"ByteWriteToHandler", 0x1080, 0x100021, 0x99, 0x99, {{'B', 0x100021, 0x99}}},
        access_case{"UncoveredWordReadsAllOnes", 0x3010, 0x200000, 0x12340000, 0x1234FFFF, {}},
        access_case{"UncoveredByteReadsAllOnes", 0x1010, 0x300001, 0, 0xFF, {}},
        access_case{"UncoveredWriteIsDropped", 0x2080, 0x400000, 0x5555AAAA, 0x5555AAAA, {}},
        access_case{"AddressCutTo24Bits", 0x3010, 0xFF100010, 0, 0xBEEF, {{'w', 0x100010, 0}}},
        access_case{"LongSplitsAcrossRecords", 0x2010, 0x1FFFFE, 0, 0xBEFD0000u | 0xFFFF, {{'w', 0x1FFFFE, 0}}}),
    [](const ::testing::TestParamInfo<access_case>& info) { return info.param.name; });

TEST_F(core, memory_records_hold_host_words_and_bytes_flip_bit_zero) {
    poke_word(0x8000, 0x1234);   // host bytes 34 12
    // MOVE.B (A0)+,D0; MOVE.B (A0)+,D3; MOVE.B D1,(A0) at 0x8002; ADDQ.L #2,A0; MOVE.L D2,(A0)
    program({0x1018, 0x1618, 0x1081, 0x5488, 0x2082});
    start();
    context = cpu.context();
    context.areg[0] = 0x8000;
    context.dreg[1] = 0xCD;
    context.dreg[2] = 0xCAFEF00D;
    cpu.set_context(context);
    cpu.run(1);
    cpu.run(1);
    m68k_context c = now();
    EXPECT_EQ(c.dreg[0] & 0xFF, 0x12u) << "even byte: host byte at address ^ 1";
    EXPECT_EQ(c.dreg[3] & 0xFF, 0x34u) << "odd byte";
    cpu.run(1);
    EXPECT_EQ(ram[0x8003], 0xCD) << "a byte write to 0x8002 lands on host byte 0x8003";
    cpu.run(1);   // ADDQ.L #2,A0
    cpu.run(1);
    EXPECT_EQ(peek_word(0x8004), 0xCAFE);
    EXPECT_EQ(peek_word(0x8006), 0xF00D);
    EXPECT_TRUE(calls.empty());
    // The memory address is also cut to 24 bits: 0xFF008000 is 0x008000.
    program({0x3010}, 0x40A);
    context = cpu.context();
    context.areg[0] = 0xFF008000;
    cpu.set_context(context);
    cpu.run(1);
    EXPECT_EQ(now().dreg[0] & 0xFFFF, 0x1234u);
}

TEST_F(core, fetches_outside_the_fetch_list_read_all_ones) {
    // JMP (A0) to 0x20000 (no fetch record): the opcode there is 0xFFFF, a line F instruction,
    // which stacks its own address.
    program({0x4ED0});
    start();
    context = cpu.context();
    context.areg[0] = 0x20000;
    cpu.set_context(context);
    cpu.run(1);
    cpu.run(1);
    m68k_context c = now();
    EXPECT_EQ(c.pc, 0x3000u + 11 * 4);
    EXPECT_EQ(peek_word(0x8000 - 4), 0x0002u) << "stacked pc high word";
    EXPECT_EQ(peek_word(0x8000 - 2), 0x0000u) << "stacked pc low word";
}

TEST_F(core, each_address_goes_to_the_first_record_that_covers_it) {
    // Page 0x02 starts with a small record ahead of a large one; the fetch list has a record over
    // page 0x01 ahead of one over pages 0x00-0x01.
    std::vector<uint8_t> small(0x800, 0x11), large(0x10000, 0x22), page_1(0x10000), low(0x20000);
    m68k_data_region words[4] = {{0x20000, 0x207FF, {}, small.data()},
                                 {0x20000, 0x2FFFF, {}, large.data()},
                                 {0, 0xFFFF, {}, ram.data()},
                                 {m68k_list_end, m68k_list_end, {}, nullptr}};
    m68k_program_region code[3] = {{0x10000, 0x1FFFF, reinterpret_cast<uintptr_t>(page_1.data()) - 0x10000},
                                   {0, 0x1FFFF, reinterpret_cast<uintptr_t>(low.data())},
                                   {m68k_list_end, m68k_list_end, 0}};
    context.read_word_list = words;
    context.fetch_list = code;
    // MOVE.W (A0),D0; MOVE.W (A1),D1; JMP (A2) to 0x10000, where page_1 has MOVEQ #1,D2 and low
    // has MOVEQ #2,D2.
    program({0x3010, 0x3211, 0x4ED2});
    std::copy(ram.begin(), ram.end(), low.begin());
    page_1[0] = 0x01, page_1[1] = 0x74;
    low[0x10000] = 0x02, low[0x10001] = 0x74;
    start();
    context = cpu.context();
    context.areg[0] = 0x207FE;
    context.areg[1] = 0x20800;
    context.areg[2] = 0x10000;
    cpu.set_context(context);
    for (int i = 0; i < 4; ++i) cpu.run(1);
    m68k_context c = now();
    EXPECT_EQ(c.dreg[0] & 0xFFFF, 0x1111u);
    EXPECT_EQ(c.dreg[1] & 0xFFFF, 0x2222u) << "past the small record, in the same page";
    EXPECT_EQ(c.dreg[2], 1u) << "the fetch at 0x10000 comes from the record ahead";
}

// A record rewritten in place: the core sees the new memory once it is told, between runs or from
// a handler in the middle of a run, or when the lists are handed over again.
enum class told { between_runs, from_a_handler, by_set_context };

struct rewrite_case {
    const char* name;
    told how;
};

class list_rewrites : public core, public ::testing::WithParamInterface<rewrite_case> {};

std::vector<uint8_t>* rewrite_to = nullptr;
m68k_data_region* rewritten = nullptr;

void rewrite_record(m68k_core& cpu) {
    rewritten->memory = rewrite_to->data();
    cpu.lists_changed();
}

TEST_P(list_rewrites, new_memory_is_seen_once_the_core_is_told) {
    std::vector<uint8_t> other(0x10000, 0x5A);
    rewrite_to = &other;
    rewritten = &lists.read_word[2];
    // MOVE.W (A0),D0; MOVE.W D0,(A1) to a handler; MOVE.W (A0),D1, with A0 = 0x8000.
    poke_word(0x8000, 0x1234);
    program({0x3010, 0x3280, 0x3210});
    start();
    context = cpu.context();
    context.areg[0] = 0x8000;
    context.areg[1] = 0x100000;
    cpu.set_context(context);
    cpu.run(1);
    switch (GetParam().how) {
    case told::between_runs:
        rewrite_record(cpu);
        break;
    case told::from_a_handler:
        after_word_write = rewrite_record;
        break;
    case told::by_set_context:
        lists.read_word[2].memory = other.data();
        context = cpu.context();
        cpu.set_context(context);
        break;
    }
    cpu.run(20);   // the write and the second read in one run
    m68k_context c = now();
    EXPECT_EQ(c.dreg[0] & 0xFFFF, 0x1234u);
    EXPECT_EQ(c.dreg[1] & 0xFFFF, 0x5A5Au);
}

INSTANTIATE_TEST_SUITE_P(core, list_rewrites,
                         ::testing::Values(rewrite_case{"BetweenRuns", told::between_runs},
                                           rewrite_case{"FromAHandlerMidRun", told::from_a_handler},
                                           rewrite_case{"BySetContext", told::by_set_context}),
                         [](const ::testing::TestParamInfo<rewrite_case>& info) { return info.param.name; });

struct run_case {
    const char* name;
    int32_t count;
    int32_t used;   // NOPs take 4 cycles each
};

class run_accounting : public core, public ::testing::WithParamInterface<run_case> {};

TEST_P(run_accounting, runs_whole_instructions_at_least_one) {
    program({nop, nop, nop, nop, nop, nop, nop, nop});
    context.cycle_count = 500;
    start();
    EXPECT_EQ(cpu.run(GetParam().count), GetParam().used);
    m68k_context c = now();
    EXPECT_EQ(c.cycle_count, 500u + GetParam().used);
    EXPECT_EQ(c.pc, 0x400u + 2 * GetParam().used / 4);
}

INSTANTIATE_TEST_SUITE_P(core, run_accounting,
                         ::testing::Values(run_case{"Zero", 0, 4}, run_case{"Negative", -100, 4},
                                           run_case{"MostNegative", INT32_MIN, 4}, run_case{"One", 1, 4},
                                           run_case{"Exact", 12, 12}, run_case{"Overrun", 13, 16}),
                         [](const ::testing::TestParamInfo<run_case>& info) { return info.param.name; });

TEST_F(core, cycles_seen_from_a_handler_include_the_finished_instructions) {
    // NOP, NOP, MOVE.W (A0),D0 with A0 in the handler range.
    program({nop, nop, 0x3010, nop});
    context.cycle_count = 1000;
    start();
    context = cpu.context();
    context.areg[0] = 0x100000;
    cpu.set_context(context);
    EXPECT_EQ(cpu.run(100), 100);
    EXPECT_EQ(cycles_seen_by_handler, 1008u);
    EXPECT_EQ(cpu.cycles(), 1100u);
}

TEST_F(core, every_handler_is_given_the_owner) {
    // MOVE.B (A0),D0; MOVE.B D0,(A0); MOVE.W (A0),D0; MOVE.W D0,(A0) with A0 in the handler range.
    program({0x1010, 0x1080, 0x3010, 0x3080});
    start();
    context = cpu.context();
    context.areg[0] = 0x100000;
    cpu.set_context(context);
    for (int i = 0; i < 4; ++i) {
        owner_seen = nullptr;
        cpu.run(1);
        EXPECT_EQ(owner_seen, &cpu) << "instruction " << i;
    }
    EXPECT_EQ(calls.size(), 4u);
}

// Two cores in one process, each with its own memory and lists, run alternately: registers,
// memory, page caches and cycle counts of one never reach the other.
TEST_F(core, two_cores_run_side_by_side_without_touching_each_other) {
    // ADDQ.L #1,D0; MOVE.L D0,(A1); BRA.S back to the ADDQ.
    const std::vector<uint16_t> count_loop = {0x5280, 0x2280, 0x60FA};
    program(count_loop);
    start();
    context = cpu.context();
    context.areg[1] = 0x6000;
    cpu.set_context(context);

    std::vector<uint8_t> other_ram(0x10000);
    m68k_region_lists other_lists;
    ASSERT_EQ(other_lists.add_fetch(0, 0xFFFF, other_ram.data()), 0);
    ASSERT_EQ(other_lists.add_memory(0, 0xFFFF, other_ram.data()), 0);
    m68k_context other_context{};
    other_lists.attach(&other_context);
    auto poke = [&](uint32_t a, uint16_t w) {
        other_ram[a] = static_cast<uint8_t>(w);
        other_ram[a + 1] = static_cast<uint8_t>(w >> 8);
    };
    poke(2, 0x8000);   // SSP 0x8000, PC 0x400
    poke(6, 0x0400);
    for (size_t i = 0; i < count_loop.size(); ++i) poke(static_cast<uint32_t>(0x400 + 2 * i), count_loop[i]);
    m68k_core other{&other};
    other.set_context(other_context);
    ASSERT_EQ(other.reset(), 0);
    other_context = other.context();
    other_context.dreg[0] = 1000000;
    other_context.areg[1] = 0x6000;
    other.set_context(other_context);

    // Each pass of the loop takes 30 cycles (8 + 12 + 10).
    for (int round = 0; round < 10; ++round) {
        cpu.run(300);
        other.run(90);
    }
    auto long_at = [](const std::vector<uint8_t>& m, uint32_t a) {
        auto word = [&](uint32_t o) { return static_cast<uint32_t>(m[o] | m[o + 1] << 8); };
        return word(a) << 16 | word(a + 2);
    };
    EXPECT_EQ(cpu.context().dreg[0], 100u);
    EXPECT_EQ(long_at(ram, 0x6000), 100u);
    EXPECT_EQ(other.context().dreg[0], 1000030u);
    EXPECT_EQ(long_at(other_ram, 0x6000), 1000030u);
    EXPECT_EQ(cpu.cycles(), 3000u);
    EXPECT_EQ(other.cycles(), 900u);
}

TEST_F(core, restart_cycles_returns_the_count_and_clears_it) {
    program({nop, nop, nop, nop});
    context.cycle_count = 100;
    start();
    cpu.run(8);
    EXPECT_EQ(cpu.restart_cycles(), 108u);
    EXPECT_EQ(cpu.cycles(), 0u);
    cpu.run(4);
    EXPECT_EQ(now().cycle_count, 4u);
}

TEST_F(core, stop_ends_the_run_and_halts_until_an_interrupt) {
    program({0x4E72, 0x2000, nop});   // STOP #$2000
    start();
    EXPECT_EQ(cpu.run(1000), 4) << "STOP ends the run early";
    m68k_context c = now();
    EXPECT_EQ(c.stopped, 1);
    EXPECT_EQ(c.sr, 0x2000);
    EXPECT_EQ(cpu.run(250), 250) << "while stopped the whole count passes";
    EXPECT_EQ(now().pc, 0x404u);
    EXPECT_EQ(now().cycle_count, 254u);

    EXPECT_EQ(cpu.interrupt(4), 0);
    c = now();
    EXPECT_EQ(c.stopped, 0);
    EXPECT_EQ(c.cycle_count, 254u + 44);
    EXPECT_EQ(c.pc, 0x3000u + 0x70);
    EXPECT_EQ(c.sr, 0x2400);
    EXPECT_EQ(c.areg[7], 0x8000u - 6);
    EXPECT_EQ(peek_word(0x8000 - 6), 0x2000) << "stacked sr";
    EXPECT_EQ(peek_word(0x8000 - 2), 0x0404) << "stacked pc: the instruction after STOP";
}

struct interrupt_case {
    const char* name;
    uint16_t sr;
    int level;
    bool taken;
};

class interrupts : public core, public ::testing::WithParamInterface<interrupt_case> {};

TEST_P(interrupts, taken_unless_masked_and_never_kept_pending) {
    const interrupt_case& t = GetParam();
    program({nop, nop, nop});
    start();
    context = cpu.context();
    context.sr = t.sr;
    context.other_sp = 0x6000;   // A7 is 0x8000: the SSP in supervisor mode, the USP in user mode
    cpu.set_context(context);
    EXPECT_EQ(cpu.interrupt(t.level), t.taken ? 0 : 1);
    m68k_context c = now();
    if (t.taken) {
        bool user = !(t.sr & 0x2000);
        EXPECT_EQ(c.pc, 0x3000u + 0x60 + 4 * t.level);
        EXPECT_EQ(c.sr, 0x2000 | t.level << 8);
        EXPECT_EQ(c.cycle_count, 44u);
        EXPECT_EQ(c.areg[7], (user ? 0x6000u : 0x8000u) - 6) << "the frame goes on the supervisor stack";
        EXPECT_EQ(c.other_sp, user ? 0x8000u : 0x6000u);
        EXPECT_EQ(peek_word(c.areg[7]), t.sr) << "stacked sr";
    } else {
        EXPECT_EQ(c.pc, 0x400u);
        EXPECT_EQ(c.sr, t.sr);
        EXPECT_EQ(c.cycle_count, 0u);
        // Dropped: opening the mask afterwards does not bring it back.
        context.sr = 0x2000;
        cpu.set_context(context);
        cpu.run(4);
        EXPECT_EQ(now().pc, 0x402u);
    }
}

INSTANTIATE_TEST_SUITE_P(core, interrupts,
                         ::testing::Values(interrupt_case{"Level4Open", 0x2000, 4, true},
                                           interrupt_case{"Level6AboveMask", 0x2500, 6, true},
                                           interrupt_case{"Level4AtMask", 0x2400, 4, false},
                                           interrupt_case{"Level6Masked", 0x2700, 6, false},
                                           interrupt_case{"UserModeSwitchesStacks", 0x0000, 6, true},
                                           interrupt_case{"Level7IsNeverMasked", 0x2700, 7, true},
                                           interrupt_case{"LevelOutOfRangeRefused", 0x2000, 12, false}),
                         [](const ::testing::TestParamInfo<interrupt_case>& info) { return info.param.name; });

// ---- the interrupt input ----

struct acknowledged {
    int level;
    uint32_t stacked_pc;   // where the interrupted program resumes
    bool operator==(const acknowledged&) const = default;
};

std::vector<acknowledged> acks;
bool ack_lowers = true;   // the acknowledge lowers the line, as the console's VDP does
const std::vector<uint8_t>* ack_ram = nullptr;

void* ack_owner = nullptr;

void acknowledge(void* owner, int level) {
    ack_owner = owner;
    const m68k_context c = core_of(owner).context();
    const std::vector<uint8_t>& ram = *ack_ram;
    auto word = [&](uint32_t a) { return static_cast<uint32_t>(ram[a] | ram[a + 1] << 8); };
    acks.push_back({level, word(c.areg[7] + 2) << 16 | word(c.areg[7] + 4)});
    if (ack_lowers) core_of(owner).set_irq_level(0);
}

class irq_input : public core {
protected:
    void SetUp() override {
        core::SetUp();
        acks.clear();
        ack_lowers = true;
        ack_ram = &ram;
        ack_owner = nullptr;
        cpu.set_irq_acknowledge(acknowledge);
        // Every autovector handler is a bare RTE.
        for (int level = 1; level <= 7; ++level) poke_word(0x3060 + 4 * level, 0x4E73);
        for (uint32_t a = 0x400; a < 0x480; a += 2) poke_word(a, nop);
    }
    // Resets, then starts the program with the status register given, A0 and an exception frame on
    // the stack (sr 0x2000, pc 0x410) for an RTE to take.
    void start_with(uint16_t sr, uint32_t a0) {
        start();
        poke_word(0x7FFA, 0x2000);
        poke_long(0x7FFC, 0x410);
        context = cpu.context();
        context.sr = sr;
        context.areg[0] = a0;
        context.areg[7] = 0x7FFA;
        cpu.set_context(context);
    }
};

struct irq_case {
    const char* name;
    uint16_t sr;
    std::vector<uint16_t> code;   // at 0x400, NOPs after it
    int level;                    // put on the input before the run
    int raise;                    // put on the input by a word write to the handlers (A0 = 0x100000)
    bool lowers;                  // the acknowledge lowers the line
    int32_t cycles;
    std::vector<acknowledged> taken;
    uint8_t stopped = 0;          // after the run
};

void PrintTo(const irq_case& c, std::ostream* out) { *out << c.name; }

class irq_requests : public irq_input, public ::testing::WithParamInterface<irq_case> {};

TEST_P(irq_requests, taken_when_the_mask_allows) {
    const irq_case& t = GetParam();
    program(t.code);
    raise_on_write = t.raise;
    ack_lowers = t.lowers;
    start_with(t.sr, 0x100000);
    cpu.set_irq_level(t.level);
    cpu.run(t.cycles);
    EXPECT_EQ(acks, t.taken);
    EXPECT_EQ(now().stopped, t.stopped);
}

constexpr uint16_t masked = 0x2700;
const std::vector<acknowledged> level4_once_at(uint32_t pc) { return {{4, pc}}; }

INSTANTIATE_TEST_SUITE_P(
    core, irq_requests,
    ::testing::Values(
        // A request the mask holds back waits, and is taken at the first instruction boundary
        // after the mask drops.
        irq_case{"AfterRte", masked, {nop, 0x4E73}, 4, 0, true, 200, level4_once_at(0x410)},
        irq_case{"AfterMoveToSr", masked, {0x46FC, 0x2000}, 4, 0, true, 200, level4_once_at(0x404)},
        irq_case{"AfterAndiToSr", masked, {nop, 0x027C, 0xF8FF}, 4, 0, true, 200, level4_once_at(0x406)},
        irq_case{"AfterEoriToSr", masked, {0x0A7C, 0x0700}, 4, 0, true, 200, level4_once_at(0x404)},
        irq_case{"OnLeavingStop", masked, {0x4E72, 0x2000}, 4, 0, true, 200, level4_once_at(0x404)},
        // STOP's new mask still holds it back: STOP ends the run and nothing is taken.
        irq_case{"StopKeepsAMaskedOneWaiting", masked, {0x4E72, 0x2700}, 4, 0, true, 200, {}, 1},
        irq_case{"MaskLoweredOnlyToItsLevel", masked, {0x46FC, 0x2400, nop}, 4, 0, true, 200, {}},
        irq_case{"HeldBelowTheMaskNeverTaken", masked, {nop, nop}, 6, 0, true, 200, {}},
        irq_case{"UnmaskedBeforeTheNextInstruction", 0x2000, {nop}, 6, 0, true, 200, {{6, 0x400}}},
        // Raised by a write in the middle of a run: taken before the next instruction.
        irq_case{"RaisedFromAWriteHandler", 0x2000, {nop, 0x3080}, 0, 6, true, 200, {{6, 0x404}}},
        // A line that the acknowledge leaves high interrupts again after every RTE: 64 cycles each
        // (the interrupt's 44 and the RTE's 20).
        irq_case{"HeldHighKeepsInterrupting", 0x2000, {nop}, 4, 0, false, 640,
                 std::vector<acknowledged>(10, {4, 0x400})},
        irq_case{"Level7AboveTheMask", masked, {nop}, 7, 0, true, 200, {{7, 0x400}}},
        // Held at 7 after its acknowledge: the handler's RTE restores mask 7 and no new rise comes.
        irq_case{"Level7HeldIsTakenOncePerRise", masked, {nop}, 7, 0, false, 200, {{7, 0x400}}},
        irq_case{"LevelOutOfRangeRefused", 0x2000, {nop}, 9, 0, true, 200, {}}),
    [](const ::testing::TestParamInfo<irq_case>& info) { return info.param.name; });

TEST_F(irq_input, level7_again_after_falling_and_rising) {
    ack_lowers = false;
    start_with(masked, 0);
    cpu.set_irq_level(7);
    cpu.run(100);
    cpu.set_irq_level(0);
    cpu.set_irq_level(7);   // no sample between these two: not a new rise
    cpu.set_irq_level(0);
    cpu.run(100);
    EXPECT_EQ(acks.size(), 1u);
    cpu.set_irq_level(7);
    cpu.run(100);
    EXPECT_EQ(acks.size(), 2u);
}

TEST_F(irq_input, a_request_wakes_a_stopped_core_between_runs) {
    program({0x4E72, 0x2000});   // STOP #$2000
    start_with(0x2000, 0);
    EXPECT_EQ(cpu.run(100), 4);
    EXPECT_EQ(cpu.run(100), 100) << "stopped: the whole count passes";
    cpu.set_irq_level(6);
    EXPECT_EQ(cpu.run(100), 100) << "the interrupt, its RTE and NOPs";
    EXPECT_EQ(acks, (std::vector<acknowledged>{{6, 0x404}}));
    EXPECT_EQ(ack_owner, &cpu) << "the acknowledge is given the owner";
    m68k_context c = now();
    EXPECT_EQ(c.stopped, 0);
    EXPECT_EQ(c.pc, 0x404u + 2 * (100 - 44 - 20) / 4);
}

}  // namespace
