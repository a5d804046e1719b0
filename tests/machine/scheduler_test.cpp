// One frame: the slice targets, what the Z80 is given, the interrupt requests and the regions,
// observed through the stand-in for the processors.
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
        m = std::make_unique<machine>(&fake);
        ASSERT_EQ(m->ready, 1);
        fake.clear();
        fake.m68k.sr = 0x2000;   // every level accepted
    }
    std::vector<fake_call> of_kind(char kind) const {
        std::vector<fake_call> out;
        for (const fake_call& c : fake.calls) {
            if (c.kind == kind) out.push_back(c);
        }
        return out;
    }
    int64_t sum_of(char kind) const {
        int64_t n = 0;
        for (const fake_call& c : of_kind(kind)) n += c.value;
        return n;
    }
    // The line of every taken interrupt of a level: the slices run before it, halved.
    std::vector<int> lines_of(int level) const {
        std::vector<int> lines;
        int slices = 0;
        for (const fake_call& c : fake.calls) {
            if (c.kind == 'r') ++slices;
            if (c.kind == 'i' && c.value == level && c.taken) lines.push_back(slices / 2);
        }
        return lines;
    }
    fake_cores fake;   // outlives the machine
    std::unique_ptr<machine> m;
};

// Master clock / 7 for the 68000 and / 15 for the Z80, 3420 clocks a line: over 7 frames the
// 68000 is asked for exactly 7 x 896040 / 7 cycles and the Z80 for 896040 / 15 a frame.
TEST_F(frame, both_processors_get_their_clock_s_cycles_exactly) {
    struct region_case {
        console_region region;
        int32_t lines;
        int64_t z80_per_frame;
    };
    const region_case cases[] = {{console_region::americas, 262, 59736},
                                 {console_region::japan, 262, 59736},
                                 {console_region::europe, 313, 71364}};
    for (const region_case& c : cases) {
        m->region_choice = c.region;
        m->reset_machine();
        m->z80_running = 1;
        fake.clear();
        for (int f = 0; f < 7; ++f) m->run_frame();
        EXPECT_EQ(m->lines_in_frame, c.lines);
        EXPECT_EQ(static_cast<int>(of_kind('r').size()), 7 * 2 * c.lines);
        EXPECT_EQ(sum_of('r'), c.lines * 3420);   // 7 frames x lines x 3420 / 7
        EXPECT_EQ(sum_of('z'), 7 * c.z80_per_frame);
        // Every line gets 488 or 489 68000 cycles and exactly 228 Z80 cycles.
        const std::vector<fake_call> runs = of_kind('r'), z80 = of_kind('z');
        for (size_t line = 0; line < runs.size() / 2; ++line) {
            const int32_t length = runs[2 * line].value + runs[2 * line + 1].value;
            ASSERT_TRUE(length == 488 || length == 489) << line;
            ASSERT_EQ(z80[2 * line].value + z80[2 * line + 1].value, 228) << line;
        }
    }
}

TEST_F(frame, a_68000_overrun_is_carried_into_the_next_slice_and_frame) {
    fake.overrun = 10;
    m->run_frame();
    const std::vector<fake_call> runs = of_kind('r');
    EXPECT_EQ(runs[0].value, 110);   // ceil(770 / 7): up to the frame interrupt's place (H32)
    EXPECT_EQ(runs[1].value, 489 - 120);
    const int64_t ran = fake.m68k.cycle_count;
    fake.overrun = 0;
    fake.clear();
    m->run_frame();
    // Over both frames the 68000 ran what the clock gives, plus at most the last overrun.
    EXPECT_EQ(ran + sum_of('r'), 256012);   // ceil(2 x 896040 / 7): the overrun is not lost
}

TEST_F(frame, z80_runs_only_while_released_and_a_release_counts_in_its_own_slice) {
    m->run_frame();
    EXPECT_EQ(fake.count('z'), 0);

    fake.clear();
    // The 68000 releases the Z80's bus during its first slice.
    fake.on_run = [](fake_cores& f, int32_t) {
        if (f.calls.size() == 1) f.seen_during_run->m68k_write_word(0xA11100, 0x0000);
    };
    m->run_frame();
    ASSERT_GE(fake.calls.size(), 2u);
    EXPECT_EQ(fake.calls[0].kind, 'r');
    EXPECT_EQ(fake.calls[1].kind, 'z');
    EXPECT_EQ(fake.calls[1].value, 770 / 15);
    EXPECT_EQ(fake.count('z'), 2 * 262);
}

// The line counter counts lines 0-224 and is reloaded through the rest of blanking: an interval
// of N gives interrupts on lines N, 2N + 1, ... (every N + 1 lines), none with 0xFF.
TEST_F(frame, line_interrupts_every_n_plus_one_lines) {
    struct line_case {
        uint8_t interval;
        size_t count;
        int first;
        int last;
    };
    const line_case cases[] = {{0, 225, 0, 224}, {1, 112, 1, 223}, {3, 56, 3, 223},
                               {223, 1, 223, 223}, {0xFF, 0, -1, -1}};
    m->vdp.regs[0] = 0x10;
    for (const line_case& c : cases) {
        m->vdp.regs[10] = c.interval;
        m->run_frame();   // the first frame reloads the counter in its blanking
        fake.clear();
        m->run_frame();
        const std::vector<int> lines = lines_of(4);
        ASSERT_EQ(lines.size(), c.count) << int(c.interval);
        if (c.count == 0) continue;
        EXPECT_EQ(lines.front(), c.first) << int(c.interval);
        EXPECT_EQ(lines.back(), c.last) << int(c.interval);
        for (size_t i = 1; i < lines.size(); ++i) ASSERT_EQ(lines[i] - lines[i - 1], c.interval + 1);
    }
}

TEST_F(frame, frame_interrupt_after_the_line_interrupt_of_line_224_and_the_z80_s_with_it) {
    m->vdp.regs[0] = 0x10;
    m->vdp.regs[1] = 0x20;
    m->z80_running = 1;
    m->run_frame();
    fake.clear();
    m->run_frame();
    std::string at_224;
    int slices = 0;
    for (const fake_call& c : fake.calls) {
        if (c.kind == 'r') ++slices;
        if (slices >= 2 * 224 && slices <= 2 * 225 && c.kind != 'r' && c.kind != 'z')
            at_224 += c.kind == 'i' ? static_cast<char>('0' + c.value) : c.kind;
    }
    EXPECT_EQ(at_224, "46q");
    EXPECT_EQ(lines_of(6), std::vector<int>{224});

    // The Z80's comes whether or not the 68000's is enabled, but not to a held Z80.
    m->vdp.regs[1] = 0;
    fake.clear();
    m->run_frame();
    EXPECT_EQ(fake.count('q'), 1);
    m->z80_running = 0;
    fake.clear();
    m->run_frame();
    EXPECT_EQ(fake.count('q'), 0);
}

// A request waits until the 68000 takes it: masked, it is offered again, and taken once when the
// mask drops; enabling it while it is pending raises it then.
TEST_F(frame, requests_wait_until_taken) {
    m->vdp.regs[1] = 0x20;
    fake.m68k.sr = 0x2700;
    static int unmask_at;
    unmask_at = 2 * 240;   // slices
    fake.on_run = [](fake_cores& f, int32_t) {
        if (f.count('r') == unmask_at) f.m68k.sr = 0x2000;
    };
    m->run_frame();
    EXPECT_EQ(lines_of(6), std::vector<int>{240});
    EXPECT_EQ(m->vdp.vint_pending, 0);

    // Pending while disabled; enabled by a register write, it is taken at once.
    m->vdp.regs[1] = 0x00;
    fake.on_run = nullptr;
    fake.clear();
    m->run_frame();
    EXPECT_EQ(lines_of(6).size(), 0u);
    EXPECT_EQ(m->vdp.vint_pending, 1);
    EXPECT_EQ(m->m68k_read_word(0xC00004) & 0x80, 0x80u);   // status bit 7 follows it
    fake.clear();
    fake.on_run = [](fake_cores& f, int32_t) {
        if (f.count('r') == 3) f.seen_during_run->m68k_write_word(0xC00004, 0x8120);
    };
    m->run_frame();
    const std::vector<int> taken = lines_of(6);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0], 1);   // at once, in the slice of the write
    EXPECT_EQ(taken[1], 224);
    EXPECT_EQ(m->m68k_read_word(0xC00004) & 0x80, 0u);
}

TEST_F(frame, regions_choose_the_console_and_its_version_register) {
    struct region_case {
        console_region choice;
        uint32_t version;
        uint32_t status_pal;
    };
    const region_case cases[] = {{console_region::automatic, 0xA0, 0},
                                 {console_region::japan, 0x20, 0},
                                 {console_region::americas, 0xA0, 0},
                                 {console_region::europe, 0xE0, 1}};
    for (const region_case& c : cases) {
        m->region_choice = c.choice;
        m->reset_machine();
        m->run_frame();
        EXPECT_EQ(m->m68k_read_byte(0xA10001), c.version) << int(c.choice);
        EXPECT_EQ(m->m68k_read_word(0xC00004) & 1, c.status_pal) << int(c.choice);
        EXPECT_EQ(m->pal(), c.status_pal == 1);
    }
    // Left to itself the machine takes the cartridge's region: a cartridge for Europe only.
    uint8_t* image = new uint8_t[0x200]();
    image[0x1F0] = 'E';
    m->region_choice = console_region::automatic;
    ASSERT_EQ(m->attach_rom(image, 0x200), 0);
    EXPECT_EQ(m->region, console_region::europe);
    m->run_frame();
    EXPECT_EQ(m->lines_in_frame, 313);

    // PAL with register 1 bit 3: 240 active lines, the frame interrupt at line 240.
    fake.m68k.sr = 0x2000;
    m->vdp.regs[1] = 0x28;
    m->run_frame();
    fake.clear();
    m->run_frame();
    EXPECT_EQ(m->visible_lines, 240);
    EXPECT_EQ(lines_of(6), std::vector<int>{240});
    // An NTSC console ignores it.
    m->region_choice = console_region::americas;
    m->reset_machine();
    m->run_frame();
    EXPECT_EQ(m->visible_lines, 224);
}

TEST_F(frame, a_frame_swaps_the_machine_in_and_out_and_starts_every_line) {
    fake.m68k.dreg[0] = 7;
    fake.on_run = [](fake_cores& f, int32_t) { f.m68k.dreg[0] += 1; };
    m->run_frame();
    EXPECT_EQ(fake.m68k.dreg[0], 7u + 2 * 262);
    EXPECT_EQ(fake.seen_during_run, m.get());
}

}  // namespace
