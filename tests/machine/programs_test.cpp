// Test cartridges run on the real 68000 and Z80 engines through whole frames. Each one checks from
// the inside what a cartridge sees and leaves its verdict, or its counts, in work RAM.
#include <gtest/gtest.h>

#include <memory>
#include <string>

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
            << ram_word(*m, 0xFF0008) << " checks; pc 0x" << std::hex << m->m68k_ctx.pc;
    }
    std::unique_ptr<machine> m;
};

TEST_F(cartridge, starts_from_the_image_vectors) {
    load("vectors_test");
    EXPECT_EQ(m->m68k_ctx.areg[7], 0x00FF8000u);
    EXPECT_EQ(m->m68k_ctx.pc, 0x300u);
    run_frames(1);
    EXPECT_EQ(ram_word(*m, 0xFF0000), 1u);
    EXPECT_EQ(ram_long(*m, 0xFF0020), 0x00FF8000u);
    EXPECT_EQ(ram_long(*m, 0xFF0024), 0x300u);
    EXPECT_EQ(current_machine, nullptr);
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

// The one machine is built while the process starts, before main: its engines must already have
// been usable then (its Z80 keeps the lists installed at that time).
TEST(main_machine_cartridge, runs_a_cartridge_from_start_up) {
    ASSERT_EQ(main_machine.ready, 1);
    EXPECT_EQ(main_machine.z80.ctx.ram_base, main_machine.z80_ram);
    ASSERT_EQ(load_rom(main_machine, program_path("z80_bus_test").c_str()), 0);
    for (int i = 0; i < 20 && main_machine.m68k_read_word(0xFF0000) == 0; ++i) main_machine.run_frame();
    EXPECT_EQ(main_machine.m68k_read_word(0xFF0000), 1u) << "check " << main_machine.m68k_read_word(0xFF0002);
}

}  // namespace
