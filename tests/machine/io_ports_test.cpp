// The I/O ports (pads, control registers, the empty ports, the six-button count and its timeout),
// the cartridge's battery RAM and the decode of cartridge space, through the 68000's handlers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "machine/cartridge_header.h"
#include "machine/io_ports.h"
#include "machine/machine.h"
#include "tests/machine/fake_cores.h"

namespace {

constexpr int32_t up = 1 << 0, down = 1 << 1, right = 1 << 3, b = 1 << 4, c = 1 << 5, z = 1 << 8, y = 1 << 9,
                  mode = 1 << 11, a = 1 << 12, start = 1 << 13;

class io_ports : public ::testing::Test {
protected:
    void SetUp() override {
        m = std::make_unique<machine>(&fake);
        ASSERT_EQ(m->ready, 1);
    }
    // A step of time on the 68000's clock.
    void wait(uint32_t cycles) { fake.m68k.cycle_count += cycles; }
    fake_cores fake;   // outlives the machine
    std::unique_ptr<machine> m;
};

TEST_F(io_ports, data_ports_read_the_latch_on_outputs_and_the_pins_on_inputs) {
    struct row {
        const char* name;
        int32_t port;        // 0 pad 1, 1 pad 2, 2 extension
        int32_t connected;   // pad2_connected
        uint32_t control, latch;
        uint32_t value;
    };
    const int32_t held = pad_released & ~(up | b | a);   // pad 2 holds the same
    const row rows[] = {
        {"th output high: c b right left down up", 0, 0, 0x40, 0x40, 0x6E},
        {"th output low: start a 0 0 down up", 0, 0, 0x40, 0x00, 0x22},
        {"a read value written back with bit 6 cleared lowers th", 0, 0, 0x40, 0x2E, 0x22},
        {"a nonzero latch without bit 6 is th low", 0, 0, 0x40, 0x01, 0x22},
        {"th input reads the pull-up: the high half", 0, 0, 0x00, 0x00, 0x6E},
        {"bit 7 reads the latch", 0, 0, 0x40, 0xC0, 0xEE},
        {"outputs read the latch, not the buttons", 0, 0, 0x7F, 0x15, 0x15},
        {"up and down as outputs, th low", 0, 0, 0x43, 0x03, 0x23},
        {"pad 2 connected, th high", 1, 1, 0x40, 0x40, 0x6E},
        {"pad 2 connected, th low", 1, 1, 0x40, 0x00, 0x22},
        {"port 2 empty, th high", 1, 0, 0x40, 0x40, 0x7F},
        {"port 2 empty, th low: every input pulled up", 1, 0, 0x40, 0x00, 0x3F},
        {"port 2 empty, all inputs", 1, 0, 0x00, 0x00, 0x7F},
        {"extension port empty", 2, 0, 0x00, 0x80, 0xFF},
        {"extension port, outputs read back", 2, 0, 0x7F, 0x2A, 0x2A},
    };
    for (const row& r : rows) {
        m->pad_state = held;
        m->pad2_state = held;
        m->pad2_connected = r.connected;
        const uint32_t data = port1_data + port_register_stride * r.port;
        const uint32_t control = port1_control + port_register_stride * r.port;
        m->m68k_write_byte(control, r.control);
        m->m68k_write_byte(data, r.latch);
        EXPECT_EQ(m->m68k_read_byte(data), r.value) << r.name;
        EXPECT_EQ(m->m68k_read_byte(data - 1), r.value) << r.name << ", even address";
        EXPECT_EQ(m->m68k_read_word(data - 1), r.value << 8 | r.value) << r.name << ", word";
        EXPECT_EQ(m->m68k_read_byte(control), r.control) << r.name << ", control read back";
        wait(20000);   // each row starts a fresh count
    }
}

TEST_F(io_ports, control_and_data_registers_take_odd_byte_and_word_writes_only) {
    m->m68k_write_word(port2_control - 1, 0xFF40);   // the low byte lands at the odd address
    EXPECT_EQ(m->port_control[1], 0x40);
    EXPECT_EQ(m->m68k_read_word(port2_control - 1), 0x4040u);
    m->m68k_write_byte(port1_control - 1, 0x7F);      // even address: ignored
    EXPECT_EQ(m->port_control[0], 0);
    m->m68k_write_byte(ext_port_control, 0x81);
    EXPECT_EQ(m->m68k_read_byte(ext_port_control), 0x81u);
    m->m68k_write_byte(port1_data - 1, 0x00);
    EXPECT_EQ(m->pad1_latch, port_power_on_data);
    // Past the three ports nothing is decoded.
    m->m68k_write_byte(0xA1000F, 0x12);
    EXPECT_EQ(m->m68k_read_byte(0xA1000F), 0u);
    EXPECT_EQ(m->m68k_read_byte(0xA1000E), 0u);
}

TEST_F(io_ports, a_loaded_state_keeps_th_an_output_on_the_pad_ports) {
    m->pad_state = pad_released & ~start;
    m->m68k_write_byte(port1_data, 0x00);   // as a resumed cartridge writes it, control never set
    EXPECT_EQ(m->m68k_read_byte(port1_data), 0x7Fu);
    m->io_state_loaded();
    EXPECT_EQ(m->m68k_read_byte(port1_data), 0x13u);   // Start seen
    m->m68k_write_byte(port2_control, 0x41);
    m->io_state_loaded();
    EXPECT_EQ(m->port_control[1], 0x41);   // a control register set is kept
    EXPECT_EQ(m->port_control[2], 0);      // the extension port is no pad port
}

// TH written high, low, high, ... with a read after each write; the reads of both kinds of pad.
struct th_sequence {
    const char* name;
    int32_t buttons;
    std::vector<uint32_t> reads;
};

TEST_F(io_ports, six_button_pad_shows_its_extra_buttons_on_the_fourth_round) {
    // Up, B, A, Z and Mode held.
    const int32_t held = pad_released & ~(up | b | a | z | mode);
    const th_sequence rows[] = {
        //                       H1    L1    H2    L2    H3    L3    H4    L4    H5    L5
        {"three buttons", 3, {0x6E, 0x22, 0x6E, 0x22, 0x6E, 0x22, 0x6E, 0x22, 0x6E, 0x22}},
        {"six buttons", 6, {0x6E, 0x22, 0x6E, 0x22, 0x6E, 0x20, 0x66, 0x2F, 0x6E, 0x22}},
    };
    for (const th_sequence& r : rows) {
        m->pad_buttons = r.buttons;
        m->pad_state = held;
        m->m68k_write_byte(port1_control, 0x40);
        wait(20000);
        std::vector<uint32_t> reads;
        for (size_t i = 0; i < r.reads.size(); ++i) {
            m->m68k_write_byte(port1_data, i % 2 == 0 ? 0x40 : 0x00);
            wait(40);
            reads.push_back(m->m68k_read_byte(port1_data));
        }
        EXPECT_EQ(reads, r.reads) << r.name;
    }
}

TEST_F(io_ports, six_button_pad_2_counts_on_its_own) {
    m->pad_buttons = 6;
    m->pad2_connected = 1;
    m->pad2_state = pad_released & ~(down | right | c | y | start);
    m->m68k_write_byte(port1_control, 0x40);
    m->m68k_write_byte(port2_control, 0x40);
    wait(20000);
    std::vector<uint32_t> reads;
    for (int i = 0; i < 8; ++i) {
        m->m68k_write_byte(port2_data, i % 2 == 0 ? 0x40 : 0x00);
        m->m68k_write_byte(port1_data, i % 2 == 0 ? 0x00 : 0x40);   // pad 1's count runs apart
        reads.push_back(m->m68k_read_byte(port2_data));
    }
    EXPECT_EQ(reads, (std::vector<uint32_t>{0x55, 0x11, 0x55, 0x11, 0x55, 0x10, 0x5D, 0x1F}));
}

TEST_F(io_ports, six_button_count_starts_again_after_th_holds_still) {
    m->pad_buttons = 6;
    m->pad_state = pad_released & ~mode;
    m->m68k_write_byte(port1_control, 0x40);
    m->m68k_write_byte(port1_data, 0x40);
    // Two TH rounds and the third low, then the fourth high after a pause: the extra buttons only
    // within the timeout.
    auto fourth_high_after = [&](uint32_t pause) {
        wait(20000);
        for (int i = 0; i < 2; ++i) {
            m->m68k_write_byte(port1_data, 0x00);
            wait(100);
            m->m68k_write_byte(port1_data, 0x40);
            wait(100);
        }
        m->m68k_write_byte(port1_data, 0x00);
        wait(pause);
        m->m68k_write_byte(port1_data, 0x40);
        return m->m68k_read_byte(port1_data);
    };
    EXPECT_EQ(fourth_high_after(100), 0x77u);        // Mode held: D3 low
    EXPECT_EQ(fourth_high_after(11000), 0x77u);      // just inside 1.5 ms
    EXPECT_EQ(fourth_high_after(12000), 0x7Fu);      // past it: a first high again
    // A read after a pause sees the count gone as well.
    wait(20000);
    for (int i = 0; i < 2; ++i) {
        m->m68k_write_byte(port1_data, 0x00);
        m->m68k_write_byte(port1_data, 0x40);
    }
    m->m68k_write_byte(port1_data, 0x00);
    EXPECT_EQ(m->m68k_read_byte(port1_data), 0x30u);   // third low: D3-D0 low
    wait(12000);
    EXPECT_EQ(m->m68k_read_byte(port1_data), 0x33u);   // a plain low half
}

TEST_F(io_ports, six_button_timeout_runs_across_frame_boundaries) {
    const uint32_t m68k_cycles_per_frame = 128006;   // an NTSC frame of 68000 cycles
    m->pad_buttons = 6;
    m->pad_state = pad_released & ~mode;
    m->m68k_write_byte(port1_control, 0x40);
    m->m68k_write_byte(port1_data, 0x40);
    // One TH round per frame, each at the same point of its frame: a whole frame apart, so every
    // round is a first one.
    for (int frame = 0; frame < 5; ++frame) {
        fake.m68k.cycle_count = 110000;
        m->m68k_write_byte(port1_data, 0x00);
        EXPECT_EQ(m->m68k_read_byte(port1_data), 0x33u) << frame;
        m->m68k_write_byte(port1_data, 0x40);
        EXPECT_EQ(m->m68k_read_byte(port1_data), 0x7Fu) << frame;
        fake.m68k.cycle_count = m68k_cycles_per_frame;
        m->io_frame_ended();
        fake.m68k.cycle_count = 0;
    }
    // Rounds close to the end of one frame and the start of the next stay one sequence.
    fake.m68k.cycle_count = m68k_cycles_per_frame - 300;
    for (int i = 0; i < 2; ++i) {
        m->m68k_write_byte(port1_data, 0x00);
        m->m68k_write_byte(port1_data, 0x40);
    }
    m->m68k_write_byte(port1_data, 0x00);
    fake.m68k.cycle_count = m68k_cycles_per_frame;
    m->io_frame_ended();
    fake.m68k.cycle_count = 200;
    m->m68k_write_byte(port1_data, 0x40);
    EXPECT_EQ(m->m68k_read_byte(port1_data), 0x77u);
}

// ---- Battery RAM ----

// An image in 68000 byte order with a battery RAM declared in its header; byte A of the rest holds
// A & 0xFF.
std::vector<uint8_t> sram_image(int32_t length, uint8_t type, uint32_t first, uint32_t last) {
    std::vector<uint8_t> image(static_cast<size_t>(length));
    for (int32_t i = 0; i < length; ++i) image[i] = static_cast<uint8_t>(i);
    const uint8_t field[12] = {'R', 'A', type, 0x20,
                               static_cast<uint8_t>(first >> 24), static_cast<uint8_t>(first >> 16),
                               static_cast<uint8_t>(first >> 8), static_cast<uint8_t>(first),
                               static_cast<uint8_t>(last >> 24), static_cast<uint8_t>(last >> 16),
                               static_cast<uint8_t>(last >> 8), static_cast<uint8_t>(last)};
    std::memcpy(image.data() + 0x1B0, field, sizeof field);
    return image;
}

class battery_ram : public io_ports {
protected:
    void attach(const std::vector<uint8_t>& image) {
        uint8_t* copy = new uint8_t[image.size()];
        std::memcpy(copy, image.data(), image.size());
        ASSERT_EQ(m->attach_rom(copy, static_cast<int32_t>(image.size())), 0);
    }
};

TEST_F(battery_ram, odd_bytes_from_0x200001_in_address_order) {
    attach(sram_image(0x1000, 0xF8, 0x200001, 0x203FFF));
    ASSERT_EQ(m->sram_bytes, 0x2000u);
    EXPECT_EQ(m->sram_first, 0x200001u);
    EXPECT_EQ(m->sram_last, 0x203FFFu);
    EXPECT_EQ(m->sram_odd_only, 1);
    m->m68k_write_byte(0x200001, 0x12);
    m->m68k_write_byte(0x200003, 0x34);
    m->m68k_write_word(0x203FFE, 0xAB56);   // the high byte has no RAM under it
    m->m68k_write_byte(0x200002, 0x99);      // nor has an even address
    EXPECT_EQ(m->sram[0], 0x12);
    EXPECT_EQ(m->sram[1], 0x34);
    EXPECT_EQ(m->sram[0x1FFF], 0x56);
    EXPECT_EQ(m->sram[2], 0xFF);             // never written: erased
    EXPECT_EQ(m->m68k_read_byte(0x200003), 0x34u);
    EXPECT_EQ(m->m68k_read_word(0x200002), 0x0034u);
    EXPECT_EQ(m->m68k_read_byte(0x204001), 0u);   // past its end
    EXPECT_EQ(m->sram_writes, 3u);
    m->m68k_write_byte(0x200001, 0x12);      // the same value: no change to count
    EXPECT_EQ(m->sram_writes, 3u);

    // The protect bit holds writes off; a reset clears the register and keeps the contents.
    m->m68k_write_byte(sram_register, sram_register_protect);
    m->m68k_write_byte(0x200001, 0x77);
    EXPECT_EQ(m->sram[0], 0x12);
    m->reset_machine();
    EXPECT_EQ(m->sram_control, 0u);
    m->m68k_write_byte(0x200001, 0x77);
    EXPECT_EQ(m->m68k_read_byte(0x200001), 0x77u);
    EXPECT_EQ(m->m68k_read_byte(0x200003), 0x34u);

    ASSERT_EQ(m->detach_rom(), 0);
    EXPECT_EQ(m->sram, nullptr);
    EXPECT_EQ(m->sram_bytes, 0u);
    EXPECT_EQ(m->m68k_read_byte(0x200003), 0u);
}

TEST_F(battery_ram, over_rom_the_register_selects_ram_or_rom) {
    attach(sram_image(0x280000, 0xF8, 0x200001, 0x203FFF));
    ASSERT_EQ(m->sram_bytes, 0x2000u);
    // Below the RAM the ROM stays directly mapped; from its first address on, the handlers decide.
    EXPECT_EQ(m->read_byte_regions[0].last, 0x1FFFFFu);
    EXPECT_EQ(m->fetch_regions[0].last, 0x27FFFFu);
    EXPECT_EQ(m->m68k_read_byte(0x200001), 0x01u);   // ROM
    m->m68k_write_byte(0x200001, 0x5A);               // ROM ignores it
    EXPECT_EQ(m->sram[0], 0xFF);
    m->m68k_write_byte(sram_register, sram_register_mapped);
    m->m68k_write_byte(0x200001, 0x5A);
    EXPECT_EQ(m->m68k_read_byte(0x200001), 0x5Au);
    EXPECT_EQ(m->m68k_read_byte(0x200000), 0x00u);   // the even byte is still ROM
    EXPECT_EQ(m->m68k_read_word(0x204000), 0x0001u); // past the RAM: ROM
    m->m68k_write_word(sram_register - 1, 0x0000);    // word write: the low byte is the register
    EXPECT_EQ(m->m68k_read_byte(0x200001), 0x01u);
    EXPECT_EQ(m->sram[0], 0x5A);
}

TEST_F(battery_ram, word_wide_ram_answers_on_every_byte) {
    attach(sram_image(0x1000, 0xE0, 0x200000, 0x20FFFF));
    ASSERT_EQ(m->sram_bytes, 0x10000u);
    EXPECT_EQ(m->sram_odd_only, 0);
    m->m68k_write_word(0x200010, 0xBEEF);
    EXPECT_EQ(m->sram[0x10], 0xBE);
    EXPECT_EQ(m->sram[0x11], 0xEF);
    EXPECT_EQ(m->m68k_read_word(0x200010), 0xBEEFu);
}

TEST_F(battery_ram, reattaching_sets_it_up_from_the_new_header) {
    attach(sram_image(0x1000, 0xF8, 0x200001, 0x203FFF));
    m->m68k_write_byte(0x200001, 0x12);
    attach(sram_image(0x1000, 0xF8, 0x200001, 0x2000FF));
    EXPECT_EQ(m->sram_bytes, 0x80u);
    EXPECT_EQ(m->sram[0], 0xFF);
    EXPECT_EQ(m->sram_writes, 0u);
    std::vector<uint8_t> none = sram_image(0x1000, 0xF8, 0x200001, 0x203FFF);
    none[0x1B0] = ' ';
    attach(none);
    EXPECT_EQ(m->sram, nullptr);
    EXPECT_EQ(m->sram_bytes, 0u);
}

// ---- Cartridge space ends at 0xA00000 ----

// Every address from 0xA00000 up decodes as it does for a small cartridge, whatever the size of the
// image: here one of 17 MB, all zero bytes (every button held, were it read as the pad), which
// reaches past work RAM.
TEST_F(io_ports, an_image_larger_than_cartridge_space_hides_nothing_above_it) {
    const int32_t length = 17 * 1024 * 1024;
    ASSERT_EQ(m->attach_rom(new uint8_t[length](), length), 0);
    m->pad_state = pad_released;
    m->m68k_write_byte(port1_control, 0x40);
    m->m68k_write_byte(port1_data, 0x40);
    m->z80_ram[0x10] = 0x77;
    m->m68k_write_word(0xFF1234, 0x5AA5);
    struct row { const char* name; uint32_t address; bool word; uint32_t value; };
    const row rows[] = {
        {"z80 window", 0xA00010, false, 0x77},
        {"version register", version_port, false, 0xA0},   // overseas NTSC, no expansion unit
        {"pad 1", port1_data, false, 0x7F},
        {"port 2", port2_data - 1, true, 0x7F7F},
        {"z80 bus request", z80_bus_request, false, 0},
        {"work ram", 0xFF1234, true, 0x5AA5},
        {"work ram mirror", 0xE01235, false, 0xA5},
        {"rom below 0xa00000", 0x9FFFFF, false, 0},
    };
    for (const row& r : rows) {
        EXPECT_EQ(r.word ? m->m68k_read_word(r.address) : m->m68k_read_byte(r.address), r.value) << r.name;
    }
    // The Z80's bank window reaches them too: the bank at 0xFF8000 shows work RAM.
    m->m68k_write_word(0xFF8000, 0x1357);
    for (int i = 0; i < 9; ++i) m->z80_bus_write(z80_bank_register, 1);
    EXPECT_EQ(m->z80_bus_read(0x8000), 0x13u);
    m->z80_bus_write(0x8001, 0x99);
    EXPECT_EQ(m->m68k_read_byte(0xFF8001), 0x99u);
}

}  // namespace
