// One frame: the slice targets, what the Z80 is given, the interrupt requests and the status bytes,
// observed through the stand-in engines.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "tests/machine/fake_cores.h"

namespace {

class frame : public ::testing::Test {
protected:
    void SetUp() override {
        fake_clear();
        m = std::make_unique<machine>();
        ASSERT_EQ(m->ready, 1);
        fake_clear();
    }
    std::vector<fake_call> of_kind(char kind) const {
        std::vector<fake_call> out;
        for (const fake_call& c : fake.calls) {
            if (c.kind == kind) out.push_back(c);
        }
        return out;
    }
    std::unique_ptr<machine> m;
};

TEST_F(frame, slices_reach_the_running_line_targets) {
    EXPECT_EQ(m->run_frame(), 0);
    const std::vector<fake_call> runs = of_kind('r');
    ASSERT_EQ(runs.size(), 2u * lines_per_frame);
    struct row { int line; uint32_t half; uint32_t end; };
    const row rows[] = {{0, 243, 487}, {1, 731, 975}, {223, 109048, 109292}, {224, 109536, 109780},
                        {261, 127589, 127833}};
    for (const row& r : rows) {
        const fake_call& first = runs[2 * r.line];
        const fake_call& second = runs[2 * r.line + 1];
        EXPECT_EQ(first.cycles + first.value, r.half) << r.line;
        EXPECT_EQ(second.cycles + second.value, r.end) << r.line;
    }
    int long_lines = 0;
    for (int line = 0; line < lines_per_frame; ++line) {
        const int32_t length = runs[2 * line].value + runs[2 * line + 1].value;
        ASSERT_TRUE(length == 487 || length == 488) << line;
        long_lines += length == 488;
    }
    EXPECT_EQ(long_lines, 239);
    EXPECT_EQ(m->frame_cycles, m68k_cycles_per_frame);
    EXPECT_EQ(m->m68k_ctx.cycle_count, 127833u);   // the frame's cycles, until the next frame
    EXPECT_EQ(fake.seen_during_run, m.get());
    EXPECT_EQ(current_machine, nullptr);
}

TEST_F(frame, overrun_is_taken_from_the_next_slice_and_not_carried_into_the_next_frame) {
    m->z80_running = 1;
    fake.overrun = 10;
    m->run_frame();
    const std::vector<fake_call> runs = of_kind('r');
    const std::vector<fake_call> z80 = of_kind('z');
    ASSERT_EQ(z80.size(), runs.size());
    EXPECT_EQ(runs[0].value, 243);
    EXPECT_EQ(runs[1].value, 244 - 10);
    EXPECT_EQ(z80[1].value, (244 - 10) / 2);   // half of what the 68000 was asked
    EXPECT_EQ(m->m68k_ctx.cycle_count, 127833u + 10);

    fake_clear();
    m->run_frame();
    EXPECT_EQ(of_kind('r')[0].cycles, 0u);   // restarted from 0
    EXPECT_EQ(of_kind('r')[0].value, 243);
}

TEST_F(frame, a_68000_past_its_target_is_asked_for_a_negative_count) {
    m->z80_running = 1;
    fake.overrun = 300;
    m->run_frame();
    const std::vector<fake_call> runs = of_kind('r');
    EXPECT_EQ(runs[1].value, 244 - 300);
    EXPECT_EQ(of_kind('z')[1].value, (244 - 300) / 2);   // truncated toward zero: -28
}

TEST_F(frame, z80_runs_only_while_released_and_a_release_counts_in_its_own_slice) {
    m->run_frame();
    EXPECT_EQ(fake_count('z'), 0);

    fake_clear();
    // The 68000 releases the Z80's bus during its first slice.
    fake.on_run = [](int32_t) {
        if (fake.calls.size() == 1) current_machine->m68k_write_word(0xA11100, 0x0000);
    };
    m->run_frame();
    ASSERT_GE(fake.calls.size(), 2u);
    EXPECT_EQ(fake.calls[0].kind, 'r');
    EXPECT_EQ(fake.calls[1].kind, 'z');
    EXPECT_EQ(fake.calls[1].value, 243 / 2);
    EXPECT_EQ(fake_count('z'), 2 * lines_per_frame);
}

struct interrupt_case {
    const char* name;
    uint8_t reg0;
    uint8_t reg1;
    uint8_t reg10;
    int level4;
    int level6;
    int z80_irqs;
};

TEST_F(frame, interrupt_requests_per_frame) {
    const interrupt_case cases[] = {
        {"nothing enabled", 0x00, 0x00, 0x00, 0, 0, 0},
        {"line interrupt every 2 lines", 0x10, 0x00, 0x00, 131, 0, 0},
        {"line interrupt every 4 lines", 0x10, 0x00, 0x01, 66, 0, 0},
        {"interval 0xFF: only line 0", 0x10, 0x00, 0xFF, 1, 0, 0},
        {"frame interrupt only", 0x00, 0x20, 0x00, 0, 1, 1},
        {"both", 0x14, 0x64, 0x00, 131, 1, 1},
        {"other bits enable nothing", 0xEF, 0xDF, 0x00, 0, 0, 0},
    };
    for (const interrupt_case& c : cases) {
        m->vdp.regs[0] = c.reg0;
        m->vdp.regs[1] = c.reg1;
        m->vdp.regs[10] = c.reg10;
        fake_clear();
        m->run_frame();   // the Z80 is held: its interrupt is requested all the same
        int level4 = 0, level6 = 0;
        for (const fake_call& call : of_kind('i')) {
            level4 += call.value == 4;
            level6 += call.value == 6;
        }
        EXPECT_EQ(level4, c.level4) << c.name;
        EXPECT_EQ(level6, c.level6) << c.name;
        EXPECT_EQ(fake_count('q'), c.z80_irqs) << c.name;
    }
}

TEST_F(frame, line_interrupts_fall_on_the_reloaded_counter_through_blanking) {
    m->vdp.regs[0] = 0x10;
    m->vdp.regs[1] = 0x20;
    m->vdp.regs[10] = 2;   // every 6 lines
    m->run_frame();
    // The line of each request is the slice count before it, halved.
    std::vector<int> lines;
    int slices = 0;
    std::vector<char> at_224;
    for (const fake_call& c : fake.calls) {
        if (c.kind == 'r') ++slices;
        if (c.kind == 'i' && c.value == 4) lines.push_back(slices / 2);
        if (slices == 2 * visible_lines && c.kind != 'r') at_224.push_back(c.kind == 'i' ? static_cast<char>('0' + c.value) : c.kind);
    }
    ASSERT_EQ(lines.size(), 44u);
    EXPECT_EQ(lines[0], 0);
    EXPECT_EQ(lines[1], 6);
    EXPECT_EQ(lines[37], 222);
    EXPECT_EQ(lines[38], 228);
    EXPECT_EQ(lines.back(), 258);
    // Line 224 is no multiple of 6: only the frame interrupts there, level 6 before the Z80's.
    EXPECT_EQ(std::string(at_224.begin(), at_224.end()), "6q");

    // With an interval of 0, line 224 takes both, the frame interrupt first.
    m->vdp.regs[10] = 0;
    fake_clear();
    m->run_frame();
    slices = 0;
    at_224.clear();
    for (const fake_call& c : fake.calls) {
        if (c.kind == 'r') ++slices;
        if (slices == 2 * visible_lines && c.kind != 'r') at_224.push_back(c.kind == 'i' ? static_cast<char>('0' + c.value) : c.kind);
    }
    EXPECT_EQ(std::string(at_224.begin(), at_224.end()), "6q4");
}

TEST_F(frame, masked_requests_are_not_repeated) {
    m->vdp.regs[0] = 0x10;
    m->vdp.regs[10] = 0xFF;
    m->m68k_ctx.sr = 0x2700;
    m->run_frame();
    const std::vector<fake_call> ints = of_kind('i');
    ASSERT_EQ(ints.size(), 1u);
    EXPECT_EQ(ints[0].taken, 0);
}

TEST_F(frame, status_bytes_follow_the_beam) {
    struct seen { uint8_t hi; uint8_t lo; };
    static std::vector<seen> log;
    log.clear();
    fake.on_run = [](int32_t) { log.push_back({current_machine->vdp_status_hi, current_machine->vdp_status_lo}); };
    m->vdp_status_hi = 0x55;
    m->run_frame();
    ASSERT_EQ(log.size(), 2u * lines_per_frame);
    for (int line = 0; line < lines_per_frame; ++line) {
        const bool blank = line >= visible_lines;
        EXPECT_EQ(log[2 * line].hi, 0x02) << line;
        EXPECT_EQ(log[2 * line].lo, blank ? 0xAC : 0x24) << line;
        EXPECT_EQ(log[2 * line + 1].lo, blank ? 0xA8 : 0x20) << line;
    }

    // A status read during a slice toggles bits that last until the scheduler next writes them.
    log.clear();
    fake.on_run = [](int32_t) {
        log.push_back({current_machine->vdp_status_hi, current_machine->vdp_status_lo});
        current_machine->m68k_read_word(0xC00004);
    };
    m->run_frame();
    EXPECT_EQ(log[1].hi, 0x01);   // toggled in slice 0, not rewritten at the half line
    EXPECT_EQ(log[1].lo, 0x20);   // bit 2 rewritten at the half line
    EXPECT_EQ(log[2].hi, 0x02);
    EXPECT_EQ(log[2].lo, 0x24);
}

TEST_F(frame, a_frame_swaps_the_machine_in_and_out) {
    m->m68k_ctx.dreg[0] = 7;
    fake.on_run = [](int32_t) { fake.m68k.dreg[0] += 1; };
    m->run_frame();
    EXPECT_EQ(m->m68k_ctx.dreg[0], 7u + 2 * lines_per_frame);
    EXPECT_EQ(current_machine, nullptr);
}

}  // namespace
