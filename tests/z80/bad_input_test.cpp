// No byte sequence may crash the engine or reach outside its block and its lists: every code of
// every table at the top of memory, index displacements at the ends, PC and SP wrapping, and random
// programs with interrupts. Run it in the sanitizer build: the block is exactly 65,536 bytes.
#include <cstring>
#include <random>

#include "tests/z80/z80_fixture.h"

namespace {

using bad_input = z80_fixture;

TEST_F(bad_input, every_code_of_every_table_at_the_top_of_memory) {
    set_lists({{0x0000, 0xFFFF}}, {{0x0000, 0xFFFF}});
    set_ports(true, true);
    const std::vector<std::vector<uint8_t>> prefixes = {{}, {0xCB}, {0xED}, {0xDD}, {0xFD}, {0xDD, 0xCB, 0x80}, {0xFD, 0xCB, 0x7F}};
    for (const auto& prefix : prefixes) {
        for (int op = 0; op < 256; ++op) {
            for (uint16_t at : {uint16_t{0xFFFF}, uint16_t{0xFFFD}, uint16_t{0x0000}}) {
                std::fill(block.begin(), block.end(), 0xFF);   // operands 0xFF, displacement -1
                uint16_t p = at;
                for (uint8_t b : prefix) block[p++] = b;
                block[p] = static_cast<uint8_t>(op);
                SetUp();
                set_lists({{0x0000, 0xFFFF}}, {{0x0000, 0xFFFF}});
                set_ports(true, true);
                context.pc = at;
                context.sp = static_cast<uint16_t>(op & 1 ? 0xFFFF : 0x0000);
                context.bc = 0x0003;   // short block loops
                context.hl = 0xFFFF;
                context.de = 0xFFFE;
                context.ix = 0x0002;
                context.iy = 0xFFFE;
                const uint32_t result = run(200);
                // A stop anywhere but the end of the budget is an undefined code, and PC is on it.
                if (result != z80_run_complete) {
                    EXPECT_EQ(result, context.pc);
                }
                for (const handler_call& c : calls)
                    EXPECT_LE(c.address, c.kind == 'i' || c.kind == 'o' ? 0xFFu : 0xFFFFu);
            }
        }
    }
}

TEST_F(bad_input, displacements_wrap_at_both_ends) {
    set_lists({{0x0000, 0xFFFF}}, {{0x0000, 0xFFFF}});
    context.ix = 0xFFF0;
    context.iy = 0x0010;
    // LD A,(IX+127); LD (IY-128),A; RLC (IX+127)
    poke(0, {0xDD, 0x7E, 0x7F, 0xFD, 0x77, 0x80, 0xDD, 0xCB, 0x7F, 0x06});
    run(19 + 19 + 23);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].address, 0x006Fu);
    EXPECT_EQ(calls[1].address, 0xFF90u);
    EXPECT_EQ(calls[2].address, 0x006Fu);
    EXPECT_EQ(calls[3].address, 0x006Fu);
}

TEST_F(bad_input, pc_and_sp_wrap_at_0xffff) {
    set_lists({}, {{0x0000, 0xFFFF}});
    block[0xFFFF] = 0x01;   // LD BC,nn with its operand at 0x0000-0x0001
    poke(0x0000, {0x34, 0x12, 0xC5, 0xCD, 0x00, 0x10});   // then PUSH BC; CALL 0x1000
    context.pc = 0xFFFF;
    context.sp = 0x0001;
    run(10 + 11 + 17);
    EXPECT_EQ(context.bc, 0x1234);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].address, 0xFFFFu);   // PUSH: low byte at SP = 0xFFFF
    EXPECT_EQ(calls[1].address, 0x0000u);   // high byte wraps to 0x0000
    EXPECT_EQ(context.sp, 0xFFFD);
    EXPECT_EQ(block[0xFFFD] | block[0xFFFE] << 8, 0x0006);
    EXPECT_EQ(context.pc, 0x1000);
}

TEST_F(bad_input, random_programs_with_interrupts) {
    std::mt19937 random(12345);
    set_lists({{0x4000, 0x7FFF}}, {{0x2000, 0xFFFF}});
    set_ports(true, true);
    for (int round = 0; round < 200; ++round) {
        for (auto& b : block) b = static_cast<uint8_t>(random());
        context.pc = static_cast<uint16_t>(random());
        context.sp = static_cast<uint16_t>(random());
        for (int slice = 0; slice < 50; ++slice) {
            calls.clear();
            const uint32_t result = run(static_cast<int32_t>(random() % 300));
            if (result != z80_run_complete) {
                ASSERT_EQ(result, context.pc);
                context.pc = static_cast<uint16_t>(context.pc + 1);   // step over the undefined code
            }
            for (const handler_call& c : calls) ASSERT_LE(c.address, c.kind == 'i' || c.kind == 'o' ? 0xFFu : 0xFFFFu);
            if (slice % 7 == 0) z80_raise_irq(&cpu, static_cast<uint32_t>(random()));
            if (slice % 23 == 0) z80_raise_nmi(&cpu);
        }
    }
}

}  // namespace
