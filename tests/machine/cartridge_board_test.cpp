// The cartridge boards: which board a header names, the EEPROM chips' protocol, each board's wiring
// of the two-wire bus through the 68000's handlers, the bank registers and their map records, the
// J-Cart's pads, and the board's part of a save state.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "machine/cartridge_board.h"
#include "machine/machine.h"
#include "tests/machine/fake_cores.h"

namespace {

using bytes = std::vector<uint8_t>;

// An image of size bytes with a header: serial field, first long, checksum, names.
bytes image_with(const char* serial, uint32_t first_long = 0x00FFFE00, uint16_t checksum = 0, size_t size = 0x400) {
    bytes image(size, 0);
    std::memset(image.data() + 0x100, ' ', 0x100);
    std::memcpy(image.data() + 0x180, serial, std::strlen(serial));
    for (int i = 0; i < 4; ++i) image[i] = static_cast<uint8_t>(first_long >> (24 - 8 * i));
    image[0x18E] = static_cast<uint8_t>(checksum >> 8);
    image[0x18F] = static_cast<uint8_t>(checksum);
    return image;
}

TEST(cartridge_board, header_names_the_board) {
    using w = eeprom_wiring;
    using c = eeprom_chip;
    struct row {
        const char* name;
        bytes image;
        bool banked;
        w wiring;
        c chip;
        bool jcart;
    };
    bytes ssf2 = image_with("GM T-12043 -00");
    std::memcpy(ssf2.data() + 0x120, "SUPER STREET FIGHTER2 The New Challengers", 41);
    bytes homebrew = image_with("GM 00000000-00");
    std::memcpy(homebrew.data() + 0x100, "SEGA SSF", 8);
    bytes declared = image_with("GM 00000000-00");
    std::memcpy(declared.data() + 0x1B0, "RA\xE8\x40", 4);
    const bytes ea = image_with("GM T-50396 -00");
    const bytes ea_cut(ea.begin(), ea.begin() + 0x186);
    bytes declared_ram = image_with("GM 00000000-00");
    std::memcpy(declared_ram.data() + 0x1B0, "RA\xF8\x20", 4);
    const row rows[] = {
        {"plain", image_with("GM MK-1079 -00"), false, w::none, c::x24c01, false},
        {"Super Street Fighter II by its name", ssf2, true, w::none, c::x24c01, false},
        {"SEGA SSF homebrew", homebrew, true, w::none, c::x24c01, false},
        {"EA, code within the field", image_with("GM T-50396 -00"), false, w::electronic_arts, c::x24c01, false},
        {"Sega, code with its leading space", image_with("GM T-12046-00"), false, w::sega, c::x24c01, false},
        {"Sega, digits only", image_with("GM 00004076-00"), false, w::sega, c::x24c01, false},
        {"Acclaim 16 Mbit", image_with("GM T-081326-00"), false, w::acclaim_16m, c::x24c02, false},
        {"Acclaim 32 Mbit, 24C04", image_with("GM T-81406 -00"), false, w::acclaim_32m, c::c24c04, false},
        {"Acclaim 32 Mbit, 24C65", image_with("GM T-81576 -00"), false, w::acclaim_32m, c::c24c65, false},
        {"Codemasters with J-Cart", image_with("GM T-120096-00"), false, w::codemasters, c::c24c16, true},
        {"shared code: first long and checksum", image_with("GM 00000000-00", 0x444E4C44, 0x165E), false,
         w::codemasters, c::c24c16, true},
        {"shared code: the other checksum", image_with("GM 00000000-00", 0x444E4C44, 0x168B), false,
         w::codemasters, c::c24c08, true},
        {"shared code: Super Skidmarks", image_with("GM 00000000-00", 0xFFFFFFFC, 0x168B), false, w::none,
         c::x24c01, true},
        {"shared code: neither", image_with("GM 00000000-00", 0x444E4C44, 0x1234), false, w::none, c::x24c01, false},
        {"J-Cart without EEPROM", image_with("GM T-120066-00"), false, w::none, c::x24c01, true},
        {"header declares an EEPROM", declared, false, w::sega, c::x24c01, false},
        {"header declares battery RAM", declared_ram, false, w::none, c::x24c01, false},
        {"code cut off by a short image", ea_cut, false, w::none, c::x24c01, false},
    };
    for (const row& r : rows) {
        const board_choice b = board_from_header(r.image.data(), static_cast<int32_t>(r.image.size()));
        EXPECT_EQ(b.banked, r.banked) << r.name;
        EXPECT_EQ(b.wiring, r.wiring) << r.name;
        if (r.wiring != w::none) {
            EXPECT_EQ(b.chip, r.chip) << r.name;
        }
        EXPECT_EQ(b.jcart, r.jcart) << r.name;
    }
    EXPECT_FALSE(board_from_header(nullptr, 0x400).banked);
}

// A two-wire master over a set_lines callback and an SDA reader.
struct master {
    std::function<void(int, int)> lines;
    std::function<int()> sda;
    int scl = 1, data = 1;
    void set(int c, int d) { lines(scl = c, data = d); }
    void start() { set(1, 1); set(1, 0); set(0, 0); }
    void stop() { set(0, 0); set(1, 0); set(1, 1); }
    // Sends a byte; true when the chip acknowledged.
    bool send(uint8_t v) {
        for (int i = 7; i >= 0; --i) {
            set(0, (v >> i) & 1);
            set(1, (v >> i) & 1);
        }
        set(0, 1);
        set(1, 1);
        const bool ack = sda() == 0;
        set(0, 1);
        return ack;
    }
    uint8_t receive(bool ack) {
        uint8_t v = 0;
        set(0, 1);
        for (int i = 0; i < 8; ++i) {
            set(1, 1);
            v = static_cast<uint8_t>(v << 1 | sda());
            set(0, 1);
        }
        set(0, ack ? 0 : 1);
        set(1, ack ? 0 : 1);
        set(0, 1);
        return v;
    }
    // The device byte (or X24C01 first byte) and address bytes of an address, for a chip.
    std::vector<uint8_t> head(eeprom_chip chip, uint32_t address, bool read) {
        const eeprom_geometry g = geometry_of(chip);
        if (g.address_bytes == 0) return {static_cast<uint8_t>((address & 0x7F) << 1 | (read ? 1 : 0))};
        const uint8_t device = static_cast<uint8_t>(0xA0 | (g.bytes > 256 && g.address_bytes == 1 ? ((address >> 8) & 7) << 1 : 0));
        if (read) return {static_cast<uint8_t>(device | 1)};
        if (g.address_bytes == 2) return {device, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
        return {device, static_cast<uint8_t>(address)};
    }
    bool write(eeprom_chip chip, uint32_t address, const std::vector<uint8_t>& data) {
        start();
        bool ok = true;
        for (uint8_t b : head(chip, address, false)) ok &= send(b);
        for (uint8_t b : data) ok &= send(b);
        stop();
        return ok;
    }
    std::vector<uint8_t> read(eeprom_chip chip, uint32_t address, int count) {
        std::vector<uint8_t> out;
        start();
        if (geometry_of(chip).address_bytes == 0) {
            send(head(chip, address, true)[0]);
        } else {
            for (uint8_t b : head(chip, address, false)) send(b);   // the dummy write sets the address
            start();
            send(head(chip, address, true)[0]);
        }
        for (int i = 0; i < count; ++i) out.push_back(receive(i + 1 < count));
        stop();
        return out;
    }
};

TEST(serial_eeprom, chips_write_pages_and_read_on) {
    using c = eeprom_chip;
    const c chips[] = {c::x24c01, c::x24c02, c::c24c01, c::c24c02, c::c24c04, c::c24c08, c::c24c16, c::c24c65};
    for (c chip : chips) {
        const eeprom_geometry g = geometry_of(chip);
        bytes memory(g.bytes, 0xFF);
        uint32_t writes = 0;
        serial_eeprom e;
        e.attach(chip, memory.data(), &writes);
        master m{[&](int s, int d) { e.set_lines(s, d); }, [&] { return e.sda(); }};
        const std::string name = "chip of " + std::to_string(g.bytes) + " bytes";

        // A write near the end of the chip: every address bit is taken.
        const uint32_t far = g.bytes - g.page;
        EXPECT_TRUE(m.write(chip, far, {0x11, 0x22})) << name;
        EXPECT_EQ(memory[far], 0x11) << name;
        EXPECT_EQ(memory[far + 1], 0x22) << name;
        EXPECT_EQ(writes, 2u) << name;
        // One byte more than a page wraps to the page's start.
        std::vector<uint8_t> page(g.page + 1);
        for (uint32_t i = 0; i <= g.page; ++i) page[i] = static_cast<uint8_t>(0x40 + i);
        EXPECT_TRUE(m.write(chip, g.page, page)) << name;
        EXPECT_EQ(memory[g.page], 0x40 + g.page) << name << ": the wrapped byte";
        EXPECT_EQ(memory[g.page + 1], 0x41) << name;
        EXPECT_EQ(memory[2 * g.page], 0xFF) << name << ": the next page untouched";
        // A read runs on past the page and wraps at the chip's end.
        EXPECT_EQ(m.read(chip, g.bytes - 1, 3), (std::vector<uint8_t>{memory[g.bytes - 1], memory[0], memory[1]})) << name;
        EXPECT_EQ(m.read(chip, g.page + 1, 2), (std::vector<uint8_t>{0x41, 0x42})) << name;
        EXPECT_EQ(m.read(chip, 0, 1), (std::vector<uint8_t>{0xFF})) << name << ": a fresh byte";
        // Rewriting a byte with its value is no write.
        const uint32_t before = writes;
        m.write(chip, far, {0x11});
        EXPECT_EQ(writes, before) << name;
    }
}

TEST(serial_eeprom, another_device_code_is_not_acknowledged_and_a_stop_ends_everything) {
    bytes memory(256, 0xFF);
    serial_eeprom e;
    e.attach(eeprom_chip::c24c02, memory.data(), nullptr);
    master m{[&](int s, int d) { e.set_lines(s, d); }, [&] { return e.sda(); }};
    m.start();
    EXPECT_FALSE(m.send(0x50));
    EXPECT_FALSE(m.send(0x05)) << "silent until the next START";
    m.stop();
    EXPECT_EQ(memory[5], 0xFF);
    // Data clocked after a STOP is ignored; a reset in the middle of a byte drops it.
    m.send(0xA0);
    m.start();
    m.send(0xA0);
    m.send(0x07);
    e.reset_bus();
    EXPECT_EQ(e.sda(), 1);
    m.scl = m.data = 1;
    EXPECT_TRUE(m.write(eeprom_chip::c24c02, 7, {0x77}));
    EXPECT_EQ(memory[7], 0x77);
}

class board_test : public ::testing::Test {
protected:
    void SetUp() override {
        m = std::make_unique<machine>(&fake);
        ASSERT_EQ(m->ready, 1);
    }
    void attach(const bytes& image) {
        uint8_t* copy = new uint8_t[image.size()];
        std::memcpy(copy, image.data(), image.size());
        ASSERT_EQ(m->attach_rom(copy, static_cast<int32_t>(image.size())), 0);
    }
    fake_cores fake;   // outlives the machine
    std::unique_ptr<machine> m;
};

// Each board's wiring, driven as its cartridge drives it through the 68000's handlers.
TEST_F(board_test, each_wiring_reaches_its_chip) {
    struct row {
        const char* serial;
        uint32_t write_at;   // where lines are written
        uint32_t read_at;    // where SDA is read
        std::function<void(machine&, uint32_t, int, int)> lines;
        int sda_bit;
    };
    const auto byte_lines = [](int scl_bit, int sda_bit) {
        return [=](machine& mm, uint32_t at, int c, int d) { mm.m68k_write_byte(at, static_cast<uint32_t>(c << scl_bit | d << sda_bit)); };
    };
    const auto word_lines = [](machine& mm, uint32_t at, int c, int d) { mm.m68k_write_word(at, static_cast<uint32_t>(0xFF00 | c << 1 | d)); };
    // One line a write: the clock falls before the data changes and rises after it.
    const auto acclaim_32m = [](machine& mm, uint32_t at, int c, int d) {
        if (c == 0) mm.m68k_write_byte(at & ~1u, 0);
        mm.m68k_write_byte(at | 1, static_cast<uint32_t>(d));
        if (c != 0) mm.m68k_write_byte(at & ~1u, 1);
    };
    const row rows[] = {
        {"GM T-12046-00", 0x200001, 0x200001, byte_lines(1, 0), 0},
        {"GM T-12046-00", 0x200000, 0x200001, word_lines, 0},   // a word's low byte, not two bytes
        {"GM T-50446 -00", 0x200001, 0x200001, byte_lines(6, 7), 7},
        {"GM T-81033 -00", 0x200000, 0x200001, byte_lines(1, 0), 1},   // an even byte acts as the word
        {"GM T-81476 -00", 0x300000, 0x200001, acclaim_32m, 0},
        {"GM T-120146-00", 0x300001, 0x38FFFF, byte_lines(1, 0), 7},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.serial);
        attach(image_with(r.serial, 0x00FFFE00, 0, 0x400000));
        ASSERT_TRUE(m->sram_serial) << r.serial;
        // Acclaim 32 Mbit: the EEPROM is shown for reads by a word write of D0 = 0.
        if (m->board.kind.wiring == eeprom_wiring::acclaim_32m) {
            EXPECT_EQ(m->m68k_read_byte(0x200001), m->rom[0x200000]) << "ROM at reset";
            m->m68k_write_word(0x200000, 0);
        }
        machine& mm = *m;
        master bus{[&](int c, int d) { r.lines(mm, r.write_at, c, d); },
                   [&] { return static_cast<int>((mm.m68k_read_word(r.read_at & ~1u) >> r.sda_bit) & 1); }};
        const eeprom_chip chip = m->board.kind.chip;
        EXPECT_TRUE(bus.write(chip, 4, {0x5A, 0xC3}));
        EXPECT_EQ(m->sram[4], 0x5A);
        EXPECT_EQ(m->sram[5], 0xC3);
        EXPECT_EQ(m->sram_writes, 2u) << "the battery file sees the change";
        EXPECT_EQ(bus.read(chip, 4, 2), (std::vector<uint8_t>{0x5A, 0xC3}));
        EXPECT_EQ(m->m68k_read_byte(0x180), 'G') << "ROM below the bus as before";
        m->detach_rom();
        EXPECT_EQ(m->sram, nullptr);
    }
}

TEST_F(board_test, banks_choose_pages_and_reset_restores_them) {
    constexpr uint32_t area = bank_area_bytes;
    bytes image = image_with("GM T-12043 -00", 0x00FFFE00, 0, 10 * area);   // 5 MB
    std::memcpy(image.data() + 0x120, "SUPER STREET FIGHTER2", 21);
    for (uint32_t p = 1; p < 10; ++p) image[p * area] = static_cast<uint8_t>(0x10 + p);   // every page's first byte
    attach(image);
    ASSERT_TRUE(m->board.kind.banked);
    EXPECT_EQ(m->m68k_read_byte(area), 0x11u) << "area n shows page n at reset";
    EXPECT_EQ(m->m68k_read_byte(0x400000), 0u) << "nothing past 4 MB, the expansion area";

    m->m68k_write_byte(0xA130F3, 4);   // area 1 shows page 4
    m->m68k_write_word(0xA130FE, 3);   // a word write: its low byte at 0xA130FF, area 7
    EXPECT_EQ(m->m68k_read_byte(area), 0x14u);
    EXPECT_EQ(m->m68k_read_byte(7 * area), 0x13u);
    // The direct records follow: area 1 is read and fetched from page 4.
    const auto record_of = [](const auto* list, uint32_t address) {
        for (; list->first != m68k_list_end; ++list)
            if (address >= list->first && address <= list->last) return list;
        return list;
    };
    const m68k_data_region* r = record_of(m->read_byte_regions, area);
    ASSERT_NE(r->memory, nullptr);
    EXPECT_EQ(r->memory, m->rom + 4 * area);
    const m68k_program_region* f = record_of(m->fetch_regions, area);
    EXPECT_EQ(f->base + area, reinterpret_cast<uintptr_t>(m->rom + 4 * area));
    // A page past the image's end.
    m->m68k_write_byte(0xA130F5, 12);
    EXPECT_EQ(m->m68k_read_byte(2 * area), missing_page_byte);
    EXPECT_EQ(record_of(m->fetch_regions, 2 * area)->first, m68k_list_end) << "no fetch record: reads all ones";
    // Even addresses and battery RAM's register are no bank registers; area 0 stays.
    m->m68k_write_byte(0xA130F2, 1);
    m->m68k_write_byte(0xA130F1, 1);
    EXPECT_EQ(m->board.bank[0], 0);
    EXPECT_EQ(m->m68k_read_byte(area), 0x14u);

    m->reset_machine();
    EXPECT_EQ(m->m68k_read_byte(area), 0x11u);
    EXPECT_EQ(record_of(m->read_byte_regions, area)->memory, m->rom + area);
}

TEST_F(board_test, bank_registers_do_nothing_on_a_plain_cartridge) {
    bytes image = image_with("GM MK-1079 -00", 0x00FFFE00, 0, 2 * bank_area_bytes);
    image[bank_area_bytes] = 0x77;
    attach(image);
    m->m68k_write_byte(0xA130F3, 0);
    EXPECT_EQ(m->m68k_read_byte(bank_area_bytes), 0x77u);
}

TEST_F(board_test, jcart_pads_read_through_th) {
    attach(image_with("GM T-120066-00"));
    m->board.pad3_state = pad_released & ~(1 << 0 | 1 << 4 | 1 << 12);   // Up, B, A
    m->board.pad4_state = pad_released & ~(1 << 3 | 1 << 13);            // Right, Start
    // TH high: C B R L D U; TH low: Start A 0 0 D U. Bit 7 reads 1 without an EEPROM.
    EXPECT_EQ(m->m68k_read_word(0x38FFFE), 0x3700u | 0x80 | 0x40 | 0x2E);
    m->m68k_write_word(0x38FFFE, 0);
    EXPECT_EQ(m->m68k_read_word(0x38FFFE), 0x1300u | 0x80 | 0x22);
    EXPECT_EQ(m->m68k_read_byte(0x38FFFF), 0xA2u);
    m->m68k_write_byte(0x3FFFFF, 1);
    EXPECT_EQ(m->m68k_read_byte(0x380001) & 0x40, 0x40u);
    m->reset_machine();
    EXPECT_EQ(m->board.jcart_th, 1);
}

TEST_F(board_test, state_round_trip_and_refusals) {
    attach(image_with("GM T-81406 -00", 0x00FFFE00, 0, 0x100000));
    ASSERT_EQ(m->board.state_bytes(), 28u + 512u);
    m->sram[0x123] = 0x42;
    m->board.acclaim_rom_shown = 0;
    std::vector<uint8_t> saved(m->board.state_bytes());
    m->board.save_state(saved.data());
    m->sram[0x123] = 0;
    m->board.acclaim_rom_shown = 1;
    const uint32_t writes = m->sram_writes;
    int moved = 0;
    EXPECT_EQ(m->board.load_state(saved.data(), saved.size() - 1, &moved), 1) << "a short block";
    EXPECT_EQ(m->sram[0x123], 0);
    EXPECT_EQ(m->board.load_state(saved.data(), saved.size(), &moved), 0);
    EXPECT_EQ(m->sram[0x123], 0x42);
    EXPECT_EQ(m->board.acclaim_rom_shown, 0);
    EXPECT_EQ(m->sram_writes, writes + 1) << "a restored EEPROM is written to its file again";
    saved[0] = 1;   // a banked board's block
    EXPECT_EQ(m->board.load_state(saved.data(), saved.size(), &moved), 1);
}

}  // namespace
