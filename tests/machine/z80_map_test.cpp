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
        m = std::make_unique<machine>(&fake);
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
    fake_cores fake;   // outlives the machine
    std::unique_ptr<machine> m;
};

TEST_F(z80_bus, lists_installed_in_the_context) {
    const z80_context& c = fake.z80.ctx;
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
    EXPECT_EQ(fake.z80.ctx.ram_base, m->z80_ram);
    EXPECT_EQ(fake.z80.ctx.mem_read_ranges, c.mem_read_ranges);
}

struct z80_read_case {
    const char* name;
    uint32_t address;
    uint32_t value;
};

TEST_F(z80_bus, z80_map_ram_twice_sound_chip_bank_register_and_vdp) {
    m->z80_ram[0x0123] = 0x55;
    m->z80_ram[0x2123] = 0x66;   // the block's own byte behind the mirror: never read
    m->z80_ram[0x1FFF] = 0x3C;
    m->z80_ram[0x6000] = 0x11;
    m->vdp.regs[1] = 0x40;   // display on, line 0: status 0x0200 below the undriven bits
    m->z80_in_slice = 1;     // the accesses are the Z80's
    const z80_read_case cases[] = {
        {"ram", 0x0123, 0x55},
        {"ram again at 0x2000", 0x2123, 0x55},
        {"ram again, last byte", 0x3FFF, 0x3C},
        {"ym2612 status", 0x4000, 0},
        {"ym2612 mirror", 0x5FFF, 0},
        {"bank register reads nothing", 0x6000, 0xFF},
        {"unused", 0x6100, 0xFF},
        {"unused, last", 0x7EFF, 0xFF},
        {"vdp status, high byte: bits 15-10 float high", 0x7F04, 0xFE},
        {"vdp status, low byte", 0x7F05, 0x00},
        {"vdp hv counter: v", 0x7F08, m->vdp.read_hv_counter() >> 8},
        {"vdp 0x18: nothing answers", 0x7F18, 0xFF},
    };
    for (const z80_read_case& c : cases) EXPECT_EQ(m->z80_bus_read(c.address), c.value) << c.name;
    m->z80_in_slice = 0;
    EXPECT_EQ(m->z80_hung, 0);

    // Writes: RAM through either address, nothing into the block at 0x4000-0x7FFF.
    m->z80_bus_write(0x2001, 0x1F7);   // only the low 8 bits count
    EXPECT_EQ(m->z80_ram[0x0001], 0xF7);
    EXPECT_EQ(m->m68k_read_byte(0xA02001), 0xF7u);   // the 68000 sees the same 8 KB twice
    m->z80_bus_write(0x4000, 0x2B);   // a register number, then its data: busy after the data
    m->z80_bus_write(0x4001, 0x00);
    m->z80_bus_write(0x6100, 0x99);
    m->z80_bus_write(0x7EFF, 0x99);
    for (uint32_t a : {0x4000u, 0x4001u, 0x6100u, 0x7EFFu}) EXPECT_EQ(m->z80_ram[a], 0) << a;
    EXPECT_EQ(m->z80_bank, 0);
    EXPECT_EQ(m->m68k_read_byte(0xA05000), 0x80u);   // the YM2612 took the write: busy
}

TEST_F(z80_bus, z80_bytes_at_the_vdp_ports_arrive_twice) {
    m->z80_bus_write(0x7F04, 0x8F);   // control port: the register write 0x8F8F
    EXPECT_EQ(m->vdp.regs[15], 0x8F);
    m->z80_bus_write(0x7F05, 0x82);   // the odd address as well
    EXPECT_EQ(m->vdp.regs[2], 0x82);
    m->vdp.regs[15] = 2;
    m->vdp.write_command(0x40400000);   // VRAM write at 0x0040
    m->z80_bus_write(0x7F01, 0x12);   // data port
    m->vdp.write_command(0x00400000);   // VRAM read at 0x0040
    EXPECT_EQ(m->vdp.read_data_word(), 0x1212u);
    // The HV counter takes no writes; the PSG takes its bytes at 0x7F11-0x7F17.
    const uint8_t regs_before = m->vdp.regs[0];
    m->z80_bus_write(0x7F08, 0x80);
    EXPECT_EQ(m->vdp.regs[0], regs_before);
    EXPECT_EQ(m->cmd_pending, 0);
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

    // The register answers at 0x6000-0x60FF; a 68000 word write is one write of its high byte.
    m->z80_bus_write(0x60FF, 0x01);
    EXPECT_EQ(m->z80_bank, 0x1FF);
    m->m68k_write_word(0xA06000, 0x0001);
    EXPECT_EQ(m->z80_bank, 0x0FF);
    EXPECT_EQ(m->z80_ram[0x6000], 0);
    EXPECT_EQ(m->z80_ram[0x6001], 0);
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

TEST_F(z80_bus, the_68000_s_words_and_open_bus_in_the_z80_area) {
    // Holding the Z80's bus (as after reset), the 68000 reaches the area a byte at a time.
    ASSERT_EQ(m->z80_running, 0);
    m->z80_ram[0x0101] = 0x77;
    m->m68k_write_word(0xA00100, 0x1234);   // the high byte only, at the even address
    EXPECT_EQ(m->z80_ram[0x0100], 0x12);
    EXPECT_EQ(m->z80_ram[0x0101], 0x77);
    EXPECT_EQ(m->m68k_read_word(0xA00100), 0x1212u);   // the even byte on both halves
    EXPECT_EQ(m->m68k_read_word(0xA08100), 0x1212u);   // 0xA08000 repeats the area
    // The VDP is not reached back through the Z80's bus.
    m->m68k_write_byte(0xA07F04, 0x8F);
    EXPECT_EQ(m->vdp.regs[15], 0);
    EXPECT_EQ(m->m68k_read_byte(0xA07F08), 0xFFu);
    EXPECT_EQ(m->z80_hung, 0);

    // While the Z80 has its bus, nothing answers: reads show the word fetched ahead, writes vanish.
    fake.prefetch = 0x4E71;
    m->m68k_write_word(0xA11100, 0x0000);
    const z80_read_case closed[] = {
        {"ram, even byte", 0xA00100, 0x4E},
        {"ram, odd byte", 0xA00101, 0x71},
        {"ym2612 status", 0xA04000, 0x4E},
        {"ym2612 mirror", 0xA0C001, 0x71},
        {"bank register", 0xA06000, 0x4E},
    };
    for (const z80_read_case& c : closed) EXPECT_EQ(m->m68k_read_byte(c.address), c.value) << c.name;
    EXPECT_EQ(m->m68k_read_word(0xA00100), 0x4E71u);
    m->m68k_write_byte(0xA00100, 0x99);
    m->m68k_write_word(0xA00102, 0x9999);
    m->m68k_write_byte(0xA06000, 0x01);
    m->m68k_write_byte(0xA04000, 0x2B);
    EXPECT_EQ(m->z80_ram[0x0100], 0x12);
    EXPECT_EQ(m->z80_ram[0x0102], 0);
    EXPECT_EQ(m->z80_bank, 0);
    m->m68k_write_word(0xA11100, 0x0100);
    EXPECT_EQ(m->m68k_read_byte(0xA04000), 0u);   // the YM2612 took no write: not busy
    // The Z80's own accesses through its bank window are not the 68000's: they reach the area.
    m->m68k_write_word(0xA11100, 0x0000);
    select_bank(0xA00000 >> 15);
    m->z80_in_slice = 1;
    EXPECT_EQ(m->z80_bus_read(0x8100), 0x12u);
    m->z80_in_slice = 0;
}

TEST_F(z80_bus, a_z80_access_above_the_vdp_ports_hangs_it_until_reset) {
    m->z80_running = 1;
    EXPECT_EQ(m->z80_bus_read(0x7F20), 0xFFu);
    EXPECT_EQ(m->z80_hung, 1);
    fake.clear();
    m->run_frame();
    EXPECT_EQ(fake.count('z'), 0);
    m->m68k_write_word(0xA11200, 0x0000);   // the reset line frees it
    m->m68k_write_word(0xA11200, 0x0100);
    EXPECT_EQ(m->z80_hung, 0);
    m->run_frame();
    EXPECT_GT(fake.count('z'), 0);
    m->z80_bus_write(0x7FFF, 0);   // a write hangs it too
    EXPECT_EQ(m->z80_hung, 1);
    m->reset_machine();
    EXPECT_EQ(m->z80_hung, 0);
}

TEST_F(z80_bus, bank_window_accesses_of_the_z80_wait_and_stall_the_68000) {
    m->z80_in_slice = 1;
    const int64_t origin = m->m68k_clock_origin;
    const int64_t z80_clock = m->z80_master_clock();
    m->z80_bus_read(0x8000);
    m->z80_bus_write(0x8001, 0);
    m->z80_bus_read(0x1000);   // its own RAM, the YM2612, the VDP: no wait
    m->z80_bus_read(0x4000);
    m->z80_bus_read(0x7F08);
    EXPECT_EQ(m->z80_wait_cycles, 6);
    EXPECT_EQ(m->z80_master_clock() - z80_clock, 6 * 15);
    EXPECT_EQ(m->m68k_clock_origin - origin, 2 * 45);
    m->z80_in_slice = 0;
    m->z80_bus_read(0x8000);   // from outside a run (a tool, a test): nothing is charged
    EXPECT_EQ(m->z80_wait_cycles, 6);
}

// The hooks find their machine through the owner the engine hands them; with no owner they read
// 0 and drop writes. (0x3000 is the RAM's second showing: the block's byte 0x1000.)
TEST_F(z80_bus, hooks_reach_the_machine_that_owns_the_z80) {
    fake_cores other_cores;
    auto other = std::make_unique<machine>(&other_cores);
    m->z80_ram[0x1000] = 0x5A;
    other->z80_ram[0x1000] = 0xA5;
    EXPECT_EQ(z80_read_hook(nullptr, 0x3000, nullptr), 0u);
    z80_write_hook(nullptr, 0x3000, 0x11, nullptr);
    EXPECT_EQ(m->z80_ram[0x1000], 0x5A);

    EXPECT_EQ(z80_read_hook(fake.z80.owner, 0x3000, nullptr), 0x5Au);
    z80_write_hook(fake.z80.owner, 0x3001, 0xFFFFFF22u, nullptr);   // the upper bits of the value are undefined
    EXPECT_EQ(z80_read_hook(other_cores.z80.owner, 0x3000, nullptr), 0xA5u);
    EXPECT_EQ(m->z80_ram[0x1001], 0x22);
    EXPECT_EQ(other->z80_ram[0x1001], 0);
}

}  // namespace
