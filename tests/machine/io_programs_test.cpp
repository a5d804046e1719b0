// Test cartridges for the pads and the battery RAM, run on the real engines. Each checks what it
// can from the inside and leaves its verdict in work RAM; the pad cartridge also leaves the bytes
// it read, compared here with what each kind of pad shows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frontend/rom_image.h"
#include "machine/machine.h"

namespace {

class io_cartridge : public ::testing::Test {
protected:
    void load(const char* name) {
        m = std::make_unique<machine>();
        ASSERT_EQ(m->ready, 1);
        ASSERT_EQ(load_rom(*m, (std::string(VORN_TEST_PROGRAMS) + "/" + name + ".bin").c_str()), 0) << name;
    }
    void expect_pass() {
        for (int i = 0; i < 20 && m->m68k_read_word(0xFF0000) == 0; ++i) m->run_frame();
        EXPECT_EQ(m->m68k_read_word(0xFF0000), 1u)
            << "check " << m->m68k_read_word(0xFF0002) << " saw 0x" << std::hex
            << (m->m68k_read_word(0xFF0004) << 16 | m->m68k_read_word(0xFF0006));
    }
    std::vector<uint32_t> ram_bytes(uint32_t address, int count) {
        std::vector<uint32_t> bytes;
        for (int i = 0; i < count; ++i) bytes.push_back(m->m68k_read_byte(address + i));
        return bytes;
    }
    std::unique_ptr<machine> m;
};

TEST_F(io_cartridge, pads_read_through_th) {
    const int32_t pad1 = 0x262E;   // Up, B, A, Z and Mode held
    const int32_t pad2 = 0x1D15;   // Down, Right, C, Y and Start held
    struct row {
        const char* name;
        int32_t buttons, connected;
        std::vector<uint32_t> toggled, written_back, port2;
    };
    const row rows[] = {
        {"three buttons, port 2 empty", 3, 0,
         {0x6E, 0x22, 0x6E, 0x22, 0x6E, 0x22, 0x6E, 0x22, 0x6E, 0x22},
         {0x6E, 0x22, 0x6E, 0x22, 0x6E, 0x22, 0x6E, 0x22, 0x6E},
         {0x7F, 0x3F, 0x7F, 0x3F, 0x7F, 0x3F, 0x7F, 0x3F}},
        {"three buttons, pad 2", 3, 1,
         {0x6E, 0x22, 0x6E, 0x22, 0x6E, 0x22, 0x6E, 0x22, 0x6E, 0x22},
         {0x6E, 0x22, 0x6E, 0x22, 0x6E, 0x22, 0x6E, 0x22, 0x6E},
         {0x55, 0x11, 0x55, 0x11, 0x55, 0x11, 0x55, 0x11}},
        // The third low reads D3-D0 low, the fourth high Mode X Y Z, the fourth low D3-D0 high.
        {"six buttons, pad 2", 6, 1,
         {0x6E, 0x22, 0x6E, 0x22, 0x6E, 0x20, 0x66, 0x2F, 0x6E, 0x22},
         {0x6E, 0x22, 0x6E, 0x22, 0x6E, 0x20, 0x66, 0x2F, 0x6E},
         {0x55, 0x11, 0x55, 0x11, 0x55, 0x10, 0x5D, 0x1F}},
    };
    for (const row& r : rows) {
        load("pad_test");
        m->pad_buttons = r.buttons;
        m->pad2_connected = r.connected;
        m->pad_state = pad1;
        m->pad2_state = pad2;
        expect_pass();
        EXPECT_EQ(ram_bytes(0xFF0100, 10), r.toggled) << r.name;
        EXPECT_EQ(ram_bytes(0xFF0110, 9), r.written_back) << r.name;
        EXPECT_EQ(ram_bytes(0xFF0120, 8), r.port2) << r.name;
        EXPECT_EQ(ram_bytes(0xFF0130, 2), (std::vector<uint32_t>{0x6E, 0x6E})) << r.name;
    }
}

TEST_F(io_cartridge, battery_ram_on_odd_bytes) {
    load("sram_test");
    ASSERT_EQ(m->sram_bytes, 0x2000u);
    expect_pass();
    // The buffer holds the bytes in address order: 0x200001, 0x200003, ...
    EXPECT_EQ(m->sram[0], 0x12);
    EXPECT_EQ(m->sram[1], 0x34);
    EXPECT_EQ(m->sram[2], 0xAB);
    EXPECT_EQ(m->sram[3], 0xCD);
    EXPECT_EQ(m->sram[4], 0x9A);
    EXPECT_EQ((std::vector<uint32_t>{m->sram[0x1FFC], m->sram[0x1FFD], m->sram[0x1FFE], m->sram[0x1FFF]}),
              (std::vector<uint32_t>{0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(m->sram_writes, 9u);
}

TEST_F(io_cartridge, battery_ram_over_rom_shows_at_the_register) {
    load("sram_overlap_test");
    ASSERT_GT(m->rom_size, 0x204000);
    expect_pass();
    EXPECT_EQ(m->sram[0], 0x55);
    EXPECT_EQ(m->sram_writes, 1u);
    EXPECT_EQ(m->sram_control, 0u);
}

}  // namespace
