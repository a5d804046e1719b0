// The idle-loop skip, core by core: two cores run the same program in the same slices, one skipping
// and one running every iteration, while memory is poked and interrupts come between slices; after
// every slice their registers, cycle counts and memory must be the same. A handler stands in for a
// status port whose bits follow the cycle count, with the read horizon it reports.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "m68k/m68k.h"
#include "m68k/region_lists.h"

namespace {

constexpr uint32_t status_port = 0x100000;
constexpr uint32_t flag = 0x8000;        // a byte the loops wait on (A0)
constexpr uint32_t copy = 0x8100;        // where a loop that writes stores (A2)
constexpr uint32_t set_byte = 0x8200;    // a byte that is never 0 (A3)

// Status bits that follow the cycle count: bit 3 flips every 900 cycles, bit 2 every 97.
uint32_t status_at(uint32_t cycles) { return ((cycles / 900) & 1) << 3 | ((cycles / 97) & 1) << 2; }

struct rig {
    std::vector<uint8_t> ram = std::vector<uint8_t>(0x10000);   // host word order
    m68k_region_lists lists;
    m68k_core core{this};
    uint32_t port_writes = 0;   // writes to the handlers: a skipped write would show here

    static uint32_t read_status(void* owner, uint32_t, const m68k_data_region*) {
        return status_at(static_cast<rig*>(owner)->core.cycles());
    }
    static void count(void* owner, uint32_t, uint32_t, const m68k_data_region*) { ++static_cast<rig*>(owner)->port_writes; }
    static uint32_t horizon(void* owner, uint32_t address, int, uint32_t* state) {
        if ((address & 0xFFFFFE) != status_port) return 0;
        const uint32_t c = static_cast<rig*>(owner)->core.cycles();
        *state = status_at(c);
        const uint32_t to_900 = 900 - c % 900, to_97 = 97 - c % 97;
        return to_900 < to_97 ? to_900 : to_97;
    }

    void poke_byte(uint32_t a, uint8_t v) { ram[a ^ 1] = v; }
    void poke_word(uint32_t a, uint16_t v) {
        ram[a] = static_cast<uint8_t>(v);
        ram[a + 1] = static_cast<uint8_t>(v >> 8);
    }

    rig(const std::vector<uint16_t>& program, const std::vector<uint16_t>& handler, bool skip) {
        poke_word(0, 0);
        poke_word(2, 0x7000);   // stack at 0x7000
        poke_word(4, 0);
        poke_word(6, 0x0400);   // program at 0x400
        poke_word(0x70, 0);
        poke_word(0x72, 0x0600);   // level 4 at 0x600
        for (size_t i = 0; i < program.size(); ++i) poke_word(0x400 + 2 * static_cast<uint32_t>(i), program[i]);
        for (size_t i = 0; i < handler.size(); ++i) poke_word(0x600 + 2 * static_cast<uint32_t>(i), handler[i]);
        poke_byte(set_byte, 1);
        lists.add_fetch(0, 0xFFFF, ram.data());
        lists.add_memory(0, 0xFFFF, ram.data());
        lists.add_handlers(status_port, status_port + 0xFF, read_status, read_status, count, count);
        m68k_context c{};
        lists.attach(&c);
        m68k_core_build_table();
        core.set_context(c);
        core.reset();
        c = core.context();
        c.sr = 0x2000;   // level 4 let through
        c.areg[0] = flag;
        c.areg[1] = status_port;
        c.areg[2] = copy;
        c.areg[3] = set_byte;
        c.areg[5] = status_port + 0x10;
        core.set_context(c);
        core.set_idle_skip(skip);
        core.set_read_horizon(horizon);
    }
};

struct loop_case {
    const char* name;
    std::vector<uint16_t> program;   // at 0x400
    std::vector<uint16_t> handler;   // the level-4 handler, at 0x600
    bool skips;                      // the skip must have charged something
};

const uint16_t rte = 0x4E73;

const loop_case cases[] = {
    // tst.b (a0) / beq: waits for a poke of the flag; then counts in d7 and clears it.
    {"flag in memory", {0x4A10, 0x67FC, 0x5287, 0x4210, 0x60F6}, {rte}, true},
    // move.w (a1),d0 / btst #3,d0 / beq, then the same with bne: waits for bit 3 to set, then to
    // clear, while bit 2 keeps changing d0.
    {"status into d0", {0x3011, 0x0800, 0x0003, 0x67F8, 0x5287, 0x3011, 0x0800, 0x0003, 0x66F8, 0x60EC}, {rte}, true},
    // cmpi.b #1,(a0) / blt: the interrupt counts the byte up.
    {"counter and interrupt", {0x0C10, 0x0001, 0x6DFA, 0x5287, 0x4210, 0x60F4}, {0x5210, rte}, true},
    // bra.s * while the interrupt counts in d6.
    {"branch to itself", {0x60FE}, {0x5286, rte}, true},
    // move.b (a0),d2 / move.b d2,(a2) / beq: a write in the loop: never skipped.
    {"loop that writes", {0x1410, 0x1482, 0x67FA, 0x5287, 0x60F6}, {rte}, false},
    // tst.b (a0) / beq in memory that the interrupt rewrites into tst.b (a3), which ends the wait;
    // the program puts it back.
    {"code rewritten by the interrupt", {0x4A10, 0x67FC, 0x5287, 0x4210, 0x31FC, 0x4A10, 0x0400, 0x60F0},
     {0x31FC, 0x4A13, 0x0400, rte}, true},
    // btst #3,(a1) / beq, left when the bit sets within a run; the program then rewrites the loop
    // into move.b d3,(a5) / nop / beq, which writes to a handler for ever and must not be skipped,
    // and jumps back into it (no branch between).
    {"code rewritten after the loop is left",
     {0x0811, 0x0003, 0x67FA, 0x5287, 0x31FC, 0x1A83, 0x0400, 0x31FC, 0x4E71, 0x0402, 0x4EF8, 0x0400}, {rte}, true},
};

TEST(idle_loop, skipping_changes_nothing_but_the_time_taken) {
    for (const loop_case& lc : cases) {
        const auto on = std::make_unique<rig>(lc.program, lc.handler, true);
        const auto off = std::make_unique<rig>(lc.program, lc.handler, false);
        uint32_t seed = 12345;
        for (int slice = 0; slice < 4000; ++slice) {
            seed = seed * 1103515245u + 12345u;
            const int32_t cycles = static_cast<int32_t>((seed >> 16) % 700) + 1;
            if (slice % 37 == 36) {
                on->poke_byte(flag, 1);
                off->poke_byte(flag, 1);
            }
            if (slice % 53 == 52) {
                on->core.interrupt(4);
                off->core.interrupt(4);
            }
            on->core.run(cycles);
            off->core.run(cycles);
            const m68k_context a = on->core.context(), b = off->core.context();
            ASSERT_EQ(a.cycle_count, b.cycle_count) << lc.name << ", slice " << slice;
            ASSERT_EQ(a.pc, b.pc) << lc.name << ", slice " << slice;
            ASSERT_EQ(a.sr, b.sr) << lc.name << ", slice " << slice;
            ASSERT_EQ(std::memcmp(a.dreg, b.dreg, sizeof a.dreg), 0) << lc.name << ", slice " << slice;
            ASSERT_EQ(std::memcmp(a.areg, b.areg, sizeof a.areg), 0) << lc.name << ", slice " << slice;
            ASSERT_EQ(on->ram, off->ram) << lc.name << ", slice " << slice;
            ASSERT_EQ(on->port_writes, off->port_writes) << lc.name << ", slice " << slice;
        }
        EXPECT_GT(off->core.context().dreg[7] + off->core.context().dreg[6], 0u) << lc.name << ": the program ran";
        EXPECT_EQ(off->core.skipped_cycles(), 0u) << lc.name;
        if (lc.skips) EXPECT_GT(on->core.skipped_cycles(), 0u) << lc.name;
        else EXPECT_EQ(on->core.skipped_cycles(), 0u) << lc.name;
    }
}

}  // namespace
