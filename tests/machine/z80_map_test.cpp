// The Z80's bus: its block, the lists installed in its context, the bank register and the window
// into 68000 space, and the 68000's window onto the same handlers.
#include <gtest/gtest.h>

#include <memory>

#include "machine/machine.h"
#include "tests/machine/fake_cores.h"

namespace {

class z80_bus : public ::testing::Test {
protected:
    void SetUp() override {
        fake_clear();
        m = std::make_unique<machine>();
        ASSERT_EQ(m->ready, 1);
        uint8_t* image = new uint8_t[0x10000];
        for (int i = 0; i < 0x10000; ++i) image[i] = static_cast<uint8_t>(i * 7 + 1);
        ASSERT_EQ(m->attach_rom(image, 0x10000), 0);
    }
    // Shifts nine bits into the bank register, bit 0 first, so that it holds the given value.
    void select_bank(uint32_t bank) {
        for (int i = 0; i < 9; ++i) m->z80_bus_write(0x6000, bank >> i & 1);
    }
    static uint8_t rom_byte(uint32_t address) { return static_cast<uint8_t>(address * 7 + 1); }
    std::unique_ptr<machine> m;
};

TEST_F(z80_bus, lists_installed_in_the_context) {
    const z80_context& c = m->z80.ctx;
    EXPECT_EQ(c.ram_base, m->z80_ram);
    ASSERT_NE(c.mem_read_ranges, nullptr);
    EXPECT_EQ(c.mem_read_ranges[0].first, 0x2000u);
    EXPECT_EQ(c.mem_read_ranges[0].last, 0xFFFFu);
    EXPECT_EQ(c.mem_read_ranges[0].handler.read, &z80_read_hook);
    EXPECT_EQ(c.mem_read_ranges[1].first & 0xFFFF, 0xFFFFu);
    EXPECT_EQ(c.mem_write_ranges[0].first, 0x2000u);
    EXPECT_EQ(c.mem_write_ranges[0].handler.write, &z80_write_hook);
    EXPECT_EQ(c.mem_write_ranges[1].first & 0xFFFF, 0xFFFFu);
    EXPECT_EQ(c.port_read_ranges[0].first, 0xFFFF);   // no port decoded
    EXPECT_EQ(c.port_write_ranges[0].first, 0xFFFF);
    // A machine reset leaves them in force.
    m->reset_machine();
    EXPECT_EQ(m->z80.ctx.ram_base, m->z80_ram);
    EXPECT_EQ(m->z80.ctx.mem_read_ranges, c.mem_read_ranges);
}

TEST_F(z80_bus, block_areas_and_the_sound_hole) {
    m->z80_bus_write(0x2000, 0x55);
    EXPECT_EQ(m->z80_ram[0x0000], 0);   // not a mirror of 0x0000
    EXPECT_EQ(m->z80_ram[0x2000], 0x55);
    EXPECT_EQ(m->m68k_read_byte(0xA02000), 0x55u);

    // 0x4000-0x5FFF is the YM2612 (four ports, mirrored), not the block: reads give its status,
    // 0 at power-on, and a write leaves the block alone and makes the chip busy for a moment.
    m->z80_ram[0x4000] = 0x11;
    m->z80_ram[0x5FFF] = 0x22;
    EXPECT_EQ(m->z80_bus_read(0x4000), 0u);
    EXPECT_EQ(m->z80_bus_read(0x5FFF), 0u);
    m->z80_bus_write(0x4000, 0x99);
    m->z80_bus_write(0x5FFF, 0x99);
    EXPECT_EQ(m->z80_ram[0x4000], 0x11);
    EXPECT_EQ(m->z80_ram[0x5FFF], 0x22);
    EXPECT_EQ(m->m68k_read_byte(0xA05000), 0x80u);

    m->z80_ram[0x6000] = 0x66;
    EXPECT_EQ(m->z80_bus_read(0x6000), 0x66u);   // 0x6000 reads the block
    m->z80_bus_write(0x6001, 0x1F7);              // only the low 8 bits count
    EXPECT_EQ(m->z80_ram[0x6001], 0xF7);
    EXPECT_EQ(m->z80_bank, 0);
    EXPECT_EQ(m->m68k_read_byte(0xA07FFF), 0u);
    m->m68k_write_byte(0xA07FFF, 0x3C);
    EXPECT_EQ(m->z80_ram[0x7FFF], 0x3C);
}

TEST_F(z80_bus, bank_register_takes_one_bit_per_write_first_bit_lowest) {
    for (int i = 0; i < 9; ++i) m->z80_bus_write(0x6000, 0xFF);
    EXPECT_EQ(m->z80_bank, 0x1FF);
    m->z80_bus_write(0x6000, 0xFE);   // bit 0 clear enters as bit 8
    EXPECT_EQ(m->z80_bank, 0x0FF);

    select_bank(0x1FE);   // 0xFF0000
    EXPECT_EQ(m->z80_bank, 0x1FE);
    m->m68k_write_byte(0xFF0005, 0xA5);
    EXPECT_EQ(m->z80_bus_read(0x8005), 0xA5u);

    // A 68000 word write at 0xA06000 shifts its high byte's bit 0 in, then stores the low byte.
    m->m68k_write_word(0xA06000, 0x0155);
    EXPECT_EQ(m->z80_bank, 0x1FF);
    EXPECT_EQ(m->z80_ram[0x6001], 0x55);
}

TEST_F(z80_bus, window_reaches_work_ram_and_rom) {
    select_bank(0x1FF);   // 0xFF8000
    m->m68k_write_byte(0xFF8000, 0x42);
    EXPECT_EQ(m->z80_bus_read(0x8000), 0x42u);
    m->z80_bus_write(0x8000, 0x24);
    EXPECT_EQ(m->m68k_read_byte(0xFF8000), 0x24u);
    EXPECT_EQ(m->z80_ram[0x8000], 0x24);   // the block takes the byte as well

    select_bank(0);
    EXPECT_EQ(m->z80_bus_read(0x8001), rom_byte(1));
    EXPECT_EQ(m->z80_bus_read(0xFFFF), rom_byte(0x7FFF));
    select_bank(1);
    EXPECT_EQ(m->z80_bus_read(0x8000), rom_byte(0x8000));

    // Writing through a window onto ROM changes no ROM byte, but the block keeps it, unseen.
    m->z80_bus_write(0x8010, 0xEE);
    EXPECT_EQ(m->m68k_read_byte(0x8010), rom_byte(0x8010));
    EXPECT_EQ(m->z80_ram[0x8010], 0xEE);
    EXPECT_EQ(m->z80_bus_read(0x8010), rom_byte(0x8010));

    // A machine reset returns the bank to 0.
    m->reset_machine();
    EXPECT_EQ(m->z80_bank, 0);
}

TEST_F(z80_bus, window_onto_the_z80_window_ends_below_0x8000) {
    select_bank(0xA00000 >> 15);
    m->z80_ram[0x0010] = 0x77;
    EXPECT_EQ(m->z80_bus_read(0x8010), 0x77u);
    m->z80_bus_write(0x8020, 0x31);
    EXPECT_EQ(m->z80_ram[0x0020], 0x31);   // through the 68000 window back into the block
    EXPECT_EQ(m->z80_ram[0x8020], 0x31);

    // The banked address of the bank register itself: the write shifts the bank, then the block
    // byte is stored as well.
    m->z80_bus_write(0xE000, 0x01);
    EXPECT_EQ(m->z80_bank, (0xA00000 >> 15 >> 1) | 0x100);
    EXPECT_EQ(m->z80_ram[0xE000], 0x01);

    select_bank(0xA08000 >> 15);   // 0xA08000-0xA0FFFF repeats the 68000's window
    m->z80_ram[0x0010] = 0x78;
    EXPECT_EQ(m->z80_bus_read(0x8010), 0x78u);
}

TEST_F(z80_bus, window_onto_io_ports) {
    select_bank(0xA10000 >> 15);
    EXPECT_EQ(m->z80_bus_read(0x8001), 0xA0u);   // version register
    m->z80_bus_write(0x9100, 0x00);              // 0xA11100
    EXPECT_EQ(m->z80_running, 1);
    select_bank(0xC00000 >> 15);
    m->vdp.write_command(0x40000000);
    m->z80_bus_write(0x8000, 0x12);   // a byte at the VDP data port: the VDP sees it twice
    m->vdp.write_command(0x00000000);   // VRAM read at 0
    EXPECT_EQ(m->vdp.read_data_word(), 0x1212u);
}

// The hooks find their machine through the owner the engine hands them, not through whichever
// machine is swapped in; with no owner they read 0 and drop writes.
TEST_F(z80_bus, hooks_reach_the_machine_that_owns_the_z80) {
    auto other = std::make_unique<machine>();
    m->z80_ram[0x3000] = 0x5A;
    other->z80_ram[0x3000] = 0xA5;
    ASSERT_EQ(current_machine, nullptr);
    EXPECT_EQ(z80_read_hook(nullptr, 0x3000, nullptr), 0u);
    z80_write_hook(nullptr, 0x3000, 0x11, nullptr);
    EXPECT_EQ(m->z80_ram[0x3000], 0x5A);

    other->swap_in();
    EXPECT_EQ(z80_read_hook(m->z80.owner, 0x3000, nullptr), 0x5Au);
    z80_write_hook(m->z80.owner, 0x3001, 0xFFFFFF22u, nullptr);   // the upper bits of the value are undefined
    other->swap_out();
    EXPECT_EQ(z80_read_hook(other->z80.owner, 0x3000, nullptr), 0xA5u);
    EXPECT_EQ(m->z80_ram[0x3001], 0x22);
    EXPECT_EQ(other->z80_ram[0x3001], 0);
}

}  // namespace
