// Test cartridges run on the real 68000 and Z80 engines through whole frames. Each one checks from
// the inside what a cartridge sees and leaves its verdict, or its counts, in work RAM.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frontend/rom_image.h"
#include "machine/machine.h"

namespace {

std::string program_path(const char* name) {
    return std::string(VORN_TEST_PROGRAMS) + "/" + name + ".bin";
}

uint32_t ram_word(machine& m, uint32_t address) { return m.m68k_read_word(address); }
uint32_t ram_long(machine& m, uint32_t address) {
    return ram_word(m, address) << 16 | ram_word(m, address + 2);
}

class cartridge : public ::testing::Test {
protected:
    void load(const char* name) {
        m = std::make_unique<machine>();
        ASSERT_EQ(m->ready, 1);
        ASSERT_EQ(load_rom(*m, program_path(name).c_str()), 0) << name;
        m->pad_state = pad_released;
    }
    void run_frames(int n) {
        for (int i = 0; i < n; ++i) m->run_frame();
    }
    // Runs frames until the program has reached its verdict (at most 20).
    void expect_pass() {
        for (int i = 0; i < 20 && ram_word(*m, 0xFF0000) == 0; ++i) m->run_frame();
        EXPECT_EQ(ram_word(*m, 0xFF0000), 1u)
            << "verdict " << ram_word(*m, 0xFF0000) << ": check " << ram_word(*m, 0xFF0002)
            << " saw 0x" << std::hex << ram_long(*m, 0xFF0004) << std::dec << " after "
            << ram_word(*m, 0xFF0008) << " checks; pc 0x" << std::hex << m->m68k.context().pc;
    }
    std::unique_ptr<machine> m;
};

TEST_F(cartridge, starts_from_the_image_vectors) {
    load("vectors_test");
    EXPECT_EQ(m->m68k.context().areg[7], 0x00FF8000u);
    EXPECT_EQ(m->m68k.context().pc, 0x300u);
    run_frames(1);
    EXPECT_EQ(ram_word(*m, 0xFF0000), 1u);
    EXPECT_EQ(ram_long(*m, 0xFF0020), 0x00FF8000u);
    EXPECT_EQ(ram_long(*m, 0xFF0024), 0x300u);
}

TEST_F(cartridge, dma_from_work_ram_and_rom_fill_and_copy) {
    load("dma_test");
    expect_pass();
    // Seen from outside as well: VRAM cleared by the last fill, CRAM kept.
    for (uint32_t i = 0; i < vdp_vram_bytes; ++i) ASSERT_EQ(m->vdp.vram[i], 0) << i;
    EXPECT_EQ(m->vdp.cram[0], 0x0E);
    EXPECT_EQ(m->vdp.cram[1], 0xEE);
}

TEST_F(cartridge, ports_registers_and_command_latch) {
    load("vdp_ports_test");
    m->pad_state = pad_released & ~(1 << 0 | 1 << 12);   // Up and A held
    expect_pass();
    EXPECT_EQ(m->vdp.regs[15], 2);
}

TEST_F(cartridge, data_port_reads_with_the_console_s_undefined_bits) {
    load("vdp_reads_test");
    expect_pass();
}

TEST_F(cartridge, a_frame_interrupt_waits_until_the_mask_or_the_enable_lets_it_through) {
    load("vint_pending_test");
    expect_pass();
}

struct interrupt_case {
    const char* name;
    uint8_t reg0, reg1, reg10;
    uint32_t level4, level6;
};

TEST_F(cartridge, interrupts_taken_per_frame) {
    load("hint_test");
    const interrupt_case cases[] = {
        // Every N + 1 lines from line N through line 224; none with 0xFF.
        {"line interrupt, interval 0", 0x10, 0x04, 0x00, 225, 0},
        {"line interrupt, interval 1", 0x10, 0x04, 0x01, 112, 0},
        {"line interrupt, interval 3", 0x10, 0x04, 0x03, 56, 0},
        {"line interrupt, interval 223", 0x10, 0x04, 223, 1, 0},
        {"line interrupt, interval 0xFF", 0x10, 0x04, 0xFF, 0, 0},
        // Neither masks the other: each waits until taken.
        {"line and frame interrupts", 0x10, 0x24, 0x00, 225, 1},
        {"frame interrupt only", 0x00, 0x24, 0x00, 0, 1},
    };
    for (const interrupt_case& c : cases) {
        m->m68k_write_word(0xFF0010, c.reg0);
        m->m68k_write_word(0xFF0012, c.reg1);
        m->m68k_write_word(0xFF0014, c.reg10);
        run_frames(2);   // the program copies the values in during the next frame
        for (int frame = 0; frame < 3; ++frame) {
            const uint32_t l4 = ram_long(*m, 0xFF0100), l6 = ram_long(*m, 0xFF0104);
            m->run_frame();
            EXPECT_EQ(ram_long(*m, 0xFF0100) - l4, c.level4) << c.name << ", frame " << frame;
            EXPECT_EQ(ram_long(*m, 0xFF0104) - l6, c.level6) << c.name << ", frame " << frame;
        }
    }
    EXPECT_EQ(ram_word(*m, 0xFF0000), 0u) << "unexpected exception";
}

TEST_F(cartridge, frame_interrupts_of_both_processors_at_line_224) {
    load("vint_test");
    run_frames(2);
    ASSERT_EQ(m->z80_running, 1);
    for (int frame = 0; frame < 4; ++frame) {
        const uint32_t l4 = ram_long(*m, 0xFF0100), l6 = ram_long(*m, 0xFF0104);
        const uint8_t z80_count = m->z80_ram[0x1F00];
        m->run_frame();
        EXPECT_EQ(ram_long(*m, 0xFF0104) - l6, 1u) << frame;
        EXPECT_EQ(ram_long(*m, 0xFF0100) - l4, 225u) << frame;
        EXPECT_EQ(static_cast<uint8_t>(m->z80_ram[0x1F00] - z80_count), 1) << frame;
        // Both handlers run in line 224: V 0xE0.
        EXPECT_EQ(m->m68k_read_byte(0xFF0110), 0xE0u);
        EXPECT_EQ(m->z80_ram[0x1F01], 0xE0u);
    }
    EXPECT_EQ(ram_word(*m, 0xFF0000), 0u) << "unexpected exception";
}

// The Z80's interrupt line stays asserted for about one line (228 Z80 cycles) after the frame
// interrupt rises, 52 cycles into line 224: a Z80 that enables interrupts within that time still
// takes it; one that enables them after it does not. The delay counts from the Z80's first sight of
// line 224 in the V counter, a few cycles into the line.
TEST_F(cartridge, z80_interrupt_held_for_about_a_line) {
    struct hold_case {
        const char* name;
        uint8_t delay_steps;   // 13 cycles each: interrupts come on about 13 * steps + 20 cycles into the line
        uint8_t taken;
    };
    const hold_case cases[] = {
        {"enabled some 30 to 60 cycles after it rose", 5, 1},
        {"enabled some 60 to 90 cycles after the line is over", 25, 0},
    };
    for (const hold_case& c : cases) {
        load("z80_irq_hold_test");
        m->z80_ram[0x1F10] = c.delay_steps;
        for (int i = 0; i < 5 && m->z80_ram[0x1F01] == 0; ++i) m->run_frame();
        ASSERT_EQ(m->z80_ram[0x1F01], 1) << c.name << ": the Z80 never closed its window";
        EXPECT_EQ(m->z80_ram[0x1F00], c.taken) << c.name;
        EXPECT_EQ(ram_word(*m, 0xFF0000), 0u) << c.name << ": unexpected exception";
    }
}

TEST_F(cartridge, z80_held_released_and_reaching_work_ram) {
    load("z80_bus_test");
    expect_pass();
    EXPECT_EQ(m->z80_bank, 0x1FE);
}

TEST_F(cartridge, z80_side_of_the_bus_reset_line_and_open_bus) {
    load("z80_side_test");
    expect_pass();
    EXPECT_EQ(m->vdp.regs[19], 0x93);   // the Z80's control-port byte, as the register write 0x9393
}

struct streaming_case {
    const char* name;
    uint16_t address;
    uint16_t writes;
    int32_t z80_cycles_per_loop;   // 23 without a wait
    bool through_window;           // each loop's access stalls the 68000
};

// A Z80 streaming from the cartridge waits for the 68000's bus on every access through the bank
// window: 3 Z80 cycles, and the 68000 loses the same 45 master clocks.
TEST_F(cartridge, z80_streaming_through_the_bank_window_waits_and_stalls_the_68000) {
    const streaming_case cases[] = {
        {"reads of its own ram", 0x1000, 0, 23, false},
        {"reads of the ym2612", 0x4000, 0, 23, false},
        {"reads of rom through the bank window", 0x8000, 0, 26, true},
        {"writes through the bank window", 0x8123, 1, 26, true},
    };
    constexpr int frames = 4;
    constexpr int64_t clocks = frames * master_clocks_per_frame(ntsc_lines_per_frame);
    for (const streaming_case& c : cases) {
        load("bank_wait_test");
        m->m68k_write_word(0xFF0010, c.address);
        m->m68k_write_word(0xFF0012, c.writes);
        run_frames(2);
        const uint16_t z80_loops_before = m->z80.ctx.de;
        const uint32_t m68k_loops_before = m->m68k.context().dreg[0];
        run_frames(frames);
        const int64_t z80_loops = static_cast<uint16_t>(m->z80.ctx.de - z80_loops_before);
        const int64_t m68k_loops = m->m68k.context().dreg[0] - m68k_loops_before;
        ASSERT_GT(z80_loops, 0) << c.name;

        const int64_t z80_cycles = clocks / z80_clock_divider;
        EXPECT_NEAR(z80_loops, z80_cycles / c.z80_cycles_per_loop, 1) << c.name;
        const int64_t stall = c.through_window ? z80_loops * 45 : 0;
        EXPECT_NEAR(m68k_loops, (clocks - stall) / m68k_clock_divider / 18, 1) << c.name;
    }
}

// Two machines in one process, run frame by frame in turn, each end where the same cartridge run
// alone ends: the 68000's registers, cycle count and work RAM of one never reach the other.
struct run_result {
    m68k_context registers;
    std::vector<uint8_t> work_ram;
};

std::unique_ptr<machine> machine_with(const char* name) {
    auto m = std::make_unique<machine>();
    if (m->ready != 1 || load_rom(*m, program_path(name).c_str()) != 0) return nullptr;
    m->pad_state = pad_released;
    return m;
}

run_result result_of(const machine& m) {
    return {m.m68k.context(), std::vector<uint8_t>(m.m68k_ram, m.m68k_ram + 0x10000)};
}

void expect_same_run(const run_result& alone, const run_result& side_by_side, const char* name) {
    const m68k_context& a = alone.registers;
    const m68k_context& b = side_by_side.registers;
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(a.dreg[i], b.dreg[i]) << name << " D" << i;
        EXPECT_EQ(a.areg[i], b.areg[i]) << name << " A" << i;
    }
    EXPECT_EQ(a.other_sp, b.other_sp) << name;
    EXPECT_EQ(a.pc, b.pc) << name;
    EXPECT_EQ(a.sr, b.sr) << name;
    EXPECT_EQ(a.cycle_count, b.cycle_count) << name;
    EXPECT_EQ(a.stopped, b.stopped) << name;
    EXPECT_TRUE(alone.work_ram == side_by_side.work_ram) << name << ": work RAM differs";
}

TEST(two_machines, run_in_turn_as_each_runs_alone) {
    constexpr int frames = 20;
    const char* const names[2] = {"vint_test", "z80_bus_test"};
    run_result alone[2];
    for (int i = 0; i < 2; ++i) {
        auto m = machine_with(names[i]);
        ASSERT_NE(m, nullptr) << names[i];
        for (int f = 0; f < frames; ++f) m->run_frame();
        alone[i] = result_of(*m);
    }
    std::unique_ptr<machine> both[2] = {machine_with(names[0]), machine_with(names[1])};
    ASSERT_NE(both[0], nullptr);
    ASSERT_NE(both[1], nullptr);
    for (int f = 0; f < frames; ++f)
        for (auto& m : both) m->run_frame();
    for (int i = 0; i < 2; ++i) expect_same_run(alone[i], result_of(*both[i]), names[i]);
    // Both ran their cartridges: the frame interrupts counted, the checks passed.
    EXPECT_EQ(ram_long(*both[0], 0xFF0104), static_cast<uint32_t>(frames)) << "frame interrupts taken";
    EXPECT_EQ(ram_word(*both[1], 0xFF0000), 1u) << "verdict";
}

// A machine built while the process starts, before main: its engines must already have been usable
// then (its Z80 context keeps the lists installed at that time).
machine built_at_start_up;

TEST(start_up_machine_cartridge, runs_a_cartridge_from_start_up) {
    machine& m = built_at_start_up;
    ASSERT_EQ(m.ready, 1);
    EXPECT_EQ(m.z80.ctx.ram_base, m.z80_ram);
    ASSERT_EQ(load_rom(m, program_path("z80_bus_test").c_str()), 0);
    for (int i = 0; i < 20 && m.m68k_read_word(0xFF0000) == 0; ++i) m.run_frame();
    EXPECT_EQ(m.m68k_read_word(0xFF0000), 1u) << "check " << m.m68k_read_word(0xFF0002);
}

}  // namespace
