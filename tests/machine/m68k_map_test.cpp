// The 68000's view of the console: the region lists, and the handlers behind them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "machine/machine.h"
#include "tests/machine/fake_cores.h"

namespace {

// The ROM image every test here starts from: 68000 byte A holds A & 0xFF, except the vectors.
uint8_t* make_image(int32_t length) {
    uint8_t* image = new uint8_t[length];
    for (int32_t i = 0; i < length; ++i) image[i] = static_cast<uint8_t>(i);
    return image;
}

// Records of a list, its terminator included.
int count_records(const m68k_data_region* list) {
    int n = 0;
    while (list[n].first != m68k_list_end) ++n;
    return n + 1;
}

// What the core makes of a list, walked as it walks them: a byte from memory uses the host address
// with bit 0 inverted, a word is a little-endian host load, uncovered addresses read all ones.
uint32_t list_read(machine& m, const m68k_data_region* list, uint32_t address, bool word) {
    address &= 0xFFFFFF;
    for (; list->first != m68k_list_end; ++list) {
        if (address < list->first || address > list->last) continue;
        if (list->handler.read != nullptr) return list->handler.read(&m, address, list);
        const uintptr_t host = reinterpret_cast<uintptr_t>(list->memory) + (address - list->first);
        if (word) {
            const uint8_t* p = reinterpret_cast<const uint8_t*>(host);
            return static_cast<uint32_t>(p[1]) << 8 | p[0];
        }
        return *reinterpret_cast<const uint8_t*>(host ^ 1);
    }
    return word ? 0xFFFF : 0xFF;
}

const m68k_program_region* fetch_record(const m68k_program_region* list, uint32_t address) {
    for (; list->first != m68k_list_end; ++list) {
        if (address >= list->first && address <= list->last) return list;
    }
    return nullptr;
}

class m68k_map : public ::testing::Test {
protected:
    void SetUp() override {
        m = std::make_unique<machine>(&fake);
        ASSERT_EQ(m->ready, 1);
        m->pad_state = pad_released;
    }
    void attach(int32_t length) { ASSERT_EQ(m->attach_rom(make_image(length), length), 0); }
    fake_cores fake;   // outlives the machine
    std::unique_ptr<machine> m;
};

TEST_F(m68k_map, lists_without_a_rom) {
    EXPECT_EQ(count_records(m->read_byte_regions), 3);
    EXPECT_EQ(m->read_byte_regions[0].first, 0u);
    EXPECT_EQ(m->read_byte_regions[0].last, 0xFEFFFFu);
    EXPECT_EQ(m->read_byte_regions[0].handler.read, &m68k_read_byte_hook);
    EXPECT_EQ(m->read_word_regions[0].handler.read, &m68k_read_word_hook);
    EXPECT_EQ(m->write_byte_regions[0].first, 0u);
    EXPECT_EQ(count_records(m->write_word_regions), 3);
    EXPECT_EQ(fetch_record(m->fetch_regions, 0), nullptr);
    // Every read below the Z80 window is 0.
    for (uint32_t a : {0x000000u, 0x000004u, 0x123457u, 0x9FFFFFu}) {
        EXPECT_EQ(m->m68k_read_byte(a), 0u) << std::hex << a;
        EXPECT_EQ(m->m68k_read_word(a & ~1u), 0u) << std::hex << a;
    }
}

TEST_F(m68k_map, lists_reach_rom_and_ram_in_68000_order) {
    attach(0x400);
    ASSERT_EQ(count_records(m->read_byte_regions), 4);
    EXPECT_EQ(m->read_byte_regions[0].last, 0x3FFu);
    EXPECT_EQ(m->read_byte_regions[1].first, 0x400u);
    EXPECT_EQ(m->write_byte_regions[0].first, 0x400u);   // ROM writes are left uncovered
    m->m68k_write_word(0xFF1234, 0xBEEF);

    struct row { uint32_t address; bool word; uint32_t value; };
    const row rows[] = {
        {0x000010, true, 0x1011}, {0x000011, false, 0x11}, {0x0003FE, true, 0xFEFF},
        {0xFF1234, true, 0xBEEF}, {0xFF1235, false, 0xEF}, {0x000400, false, 0x00},
        {0xA10001, false, 0xA0},
    };
    for (const row& r : rows) {
        const m68k_data_region* list = r.word ? m->read_word_regions : m->read_byte_regions;
        EXPECT_EQ(list_read(*m, list, r.address, r.word), r.value) << std::hex << r.address;
        // The handlers agree with the direct path.
        EXPECT_EQ(r.word ? m->m68k_read_word(r.address) : m->m68k_read_byte(r.address), r.value)
            << std::hex << r.address;
    }

    const m68k_program_region* rom = fetch_record(m->fetch_regions, 0x10);
    ASSERT_NE(rom, nullptr);
    EXPECT_EQ(rom->last, 0x3FFu);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(rom->base + 0x10);
    EXPECT_EQ(p[1] << 8 | p[0], 0x1011);
    EXPECT_EQ(fetch_record(m->fetch_regions, 0x400), nullptr);
    EXPECT_EQ(fetch_record(m->fetch_regions, 0xFEFFFF), nullptr);   // no fetch from the RAM mirror
    const m68k_program_region* ram = fetch_record(m->fetch_regions, 0xFF1234);
    ASSERT_NE(ram, nullptr);
    EXPECT_EQ(ram->base + 0xFF1234u, reinterpret_cast<uintptr_t>(m->m68k_ram) + 0x1234);
    const m68k_program_region* high = fetch_record(m->fetch_regions, 0xFFFF1234u);
    ASSERT_NE(high, nullptr);
    EXPECT_EQ(high->base + 0xFFFF0000u, reinterpret_cast<uintptr_t>(m->m68k_ram));
}

TEST_F(m68k_map, large_rom_maps_directly_only_below_the_z80_window) {
    attach(0xA00100);
    EXPECT_EQ(m->read_byte_regions[0].last, 0x9FFFFFu);
    EXPECT_EQ(m->read_byte_regions[1].first, 0xA00000u);
    EXPECT_EQ(fetch_record(m->fetch_regions, 0x9FFFFE)->last, 0x9FFFFFu);
    // Past 0x9FFFFF the image is not seen: the Z80 window answers.
    m->z80_ram[0x10] = 0x77;
    EXPECT_EQ(m->m68k_read_byte(0xA00010), 0x77u);
    EXPECT_EQ(m->m68k_read_word(0xA000FE), 0u);
}

TEST_F(m68k_map, odd_length_rom_keeps_the_direct_region_inside_the_image) {
    uint8_t* image = make_image(0x401);
    image[0x400] = 0x5C;
    ASSERT_EQ(m->attach_rom(image, 0x401), 0);
    EXPECT_EQ(m->read_byte_regions[0].last, 0x3FFu);
    EXPECT_EQ(fetch_record(m->fetch_regions, 0x400), nullptr);
    // The last byte is a word's high byte held at host offset 0x400: the 68000 sees it at 0x401.
    EXPECT_EQ(m->m68k_read_byte(0x401), 0x5Cu);
    EXPECT_EQ(list_read(*m, m->read_byte_regions, 0x401, false), 0x5Cu);
    EXPECT_EQ(list_read(*m, m->read_byte_regions, 0x400, false), 0u);
}

struct read_case {
    const char* name;
    uint32_t address;
    bool word;
    uint32_t value;
};

TEST_F(m68k_map, handler_reads) {
    attach(0x400);
    m->m68k_write_byte(0xFF1234, 0xC3);
    m->z80_ram[0x1234] = 0x42;
    // Where nothing answers, the bus still holds the word the 68000 fetched ahead.
    fake.prefetch = 0x4E71;
    const read_case cases[] = {
        {"work ram mirror at 0xE00000", 0xE01234, false, 0xC3},
        {"work ram mirror at 0xFE0000", 0xFE1234, false, 0xC3},
        {"z80 window", 0xA01234, false, 0x42},
        {"sound chip", 0xA04000, false, 0},
        {"sound chip high", 0xA04003, false, 0},
        {"the z80 window repeats from 0xa08000", 0xA09234, false, 0x42},
        {"past the rom: 0", 0x000800, true, 0},
        {"expansion area: the high byte fetched ahead, low byte 0", 0x400000, true, 0x4E00},
        {"expansion area, odd byte", 0x7FFFFF, false, 0},
        {"reserved area: the word fetched ahead", 0x800000, true, 0x4E71},
        {"past the i/o ports: open bus", 0xA10020, false, 0x4E},
        {"serial registers read 0", 0xA10010, true, 0},
        {"version word", 0xA10000, true, 0x00A0},
        {"pad, th high, both halves", 0xA10002, true, 0x7F7F},
        {"second pad", 0xA10004, true, 0x7F7F},
        {"memory mode register: write only", 0xA11000, true, 0x4E71},
        {"bus request: bit 8 the z80's, bits 15-9 open, low byte 0", 0xA11100, true, 0x4E00},
        {"z80 reset register: write only", 0xA11200, true, 0x4E00},
        {"tmss register: nothing", 0xA14000, true, 0x4E71},
        {"port 1 control, even address", 0xA10008, false, 0},
        {"serial registers not decoded", 0xA1000F, false, 0},
        {"vdp status at 0xc00006, display off: bits 15-10 open", 0xC00006, true, 0x4E08},
        {"vdp status mirror at 0xd8e004", 0xD8E004, true, 0x4E08},
        {"not a vdp mirror: bit 16 set", 0xC10004, true, 0x4E71},
        {"not a vdp mirror: bit 5 set", 0xC00024, true, 0x4E71},
        {"vdp 0xc00018", 0xC00018, true, 0x4E71},
        {"psg", 0xC00011, false, 0x71},
        {"unmapped", 0xB00000, true, 0x4E71},
        {"address bits above 23 ignored", 0x01FF1234, false, 0xC3},
    };
    for (const read_case& c : cases) {
        const uint32_t v = c.word ? m->m68k_read_word(c.address) : m->m68k_read_byte(c.address);
        EXPECT_EQ(v, c.value) << c.name;
    }
}

TEST_F(m68k_map, work_ram_writes_through_the_mirror_land_in_work_ram) {
    m->m68k_write_word(0xE05678, 0x1357);
    EXPECT_EQ(m->m68k_read_word(0xFF5678), 0x1357u);
    m->m68k_write_byte(0xE0567B, 0x24);
    EXPECT_EQ(m->m68k_read_byte(0xFF567B), 0x24u);
    EXPECT_EQ(m->m68k_ram[0x567A], 0x24);   // held with the bytes of each word exchanged
}

TEST_F(m68k_map, writes_to_rom_and_undecoded_addresses_are_dropped) {
    attach(0x400);
    std::unique_ptr<uint8_t[]> rom_before(new uint8_t[0x400]);
    std::memcpy(rom_before.get(), m->rom, 0x400);
    for (uint32_t a : {0x000000u, 0x000101u, 0x3FFu}) m->m68k_write_byte(a, 0xEE);
    m->m68k_write_word(0x000200, 0xEEEE);
    EXPECT_EQ(std::memcmp(rom_before.get(), m->rom, 0x400), 0);

    // The HV counter, the PSG and the unused VDP ports take no writes.
    for (uint32_t a = 0xC00008; a <= 0xC0001F; ++a) m->m68k_write_byte(a, 0x81);
    for (uint32_t a = 0xC00008; a <= 0xC0001F; a += 2) m->m68k_write_word(a, 0x8181);
    EXPECT_EQ(m->cmd_pending, 0);
    for (uint8_t r : m->vdp.regs) EXPECT_EQ(r, 0);
    // A byte at the control port arrives as the byte twice: 0x81 is the register write 0x8181.
    m->m68k_write_byte(0xC00007, 0x81);
    EXPECT_EQ(m->vdp.regs[1], 0x81);
    // Sound chip writes change nothing in the Z80 block.
    m->m68k_write_byte(0xA04001, 0x99);
    EXPECT_EQ(m->z80_ram[0x4001], 0);
}

TEST_F(m68k_map, bus_request_port) {
    struct step { const char* name; bool word; uint32_t value; int32_t running; uint32_t byte_read; uint32_t word_read; };
    const step steps[] = {
        {"word 0x0100 requests the bus", true, 0x0100, 0, 0, 0x0000},
        {"word 0x0000 releases it", true, 0x0000, 1, 1, 0x0100},
        {"byte 0x01 requests it", false, 0x01, 0, 0, 0x0000},
        {"byte 0x02 releases it", false, 0x02, 1, 1, 0x0100},
        {"byte 0x101 keeps only the low 8 bits", false, 0x101, 0, 0, 0x0000},
    };
    for (const step& s : steps) {
        if (s.word) {
            m->m68k_write_word(0xA11100, s.value);
        } else {
            m->m68k_write_byte(0xA11100, s.value);
        }
        EXPECT_EQ(m->z80_running, s.running) << s.name;
        EXPECT_EQ(m->m68k_read_byte(0xA11100), s.byte_read) << s.name;
        EXPECT_EQ(m->m68k_read_byte(0xA11101), 0u) << s.name;
        EXPECT_EQ(m->m68k_read_word(0xA11100), s.word_read) << s.name;
    }
}

TEST_F(m68k_map, z80_reset_line_holds_the_z80_and_the_ym2612_until_released) {
    struct step { const char* name; uint32_t busreq, reset; int32_t held; uint32_t busreq_read; bool z80_runs; };
    const step steps[] = {
        {"bus taken, reset released: granted", 0x0100, 0x0100, 0, 0x0000, false},
        {"bus taken, held in reset: not granted", 0x0100, 0x0000, 1, 0x0100, false},
        {"bus given back, still held", 0x0000, 0x0000, 1, 0x0100, false},
        {"released: the z80 runs", 0x0000, 0x0100, 0, 0x0100, true},
        {"bus taken again", 0x0100, 0x0100, 0, 0x0000, false},
    };
    for (const step& s : steps) {
        m->m68k_write_word(0xA11100, s.busreq);
        m->m68k_write_word(0xA11200, s.reset);
        EXPECT_EQ(m->z80_reset_held, s.held) << s.name;
        EXPECT_EQ(m->m68k_read_word(0xA11100), s.busreq_read) << s.name;
        EXPECT_EQ(m->z80_runs(), s.z80_runs) << s.name;
    }
    // Held, the YM2612 takes no writes (it would be busy after a data write); released, it does.
    m->m68k_write_word(0xA11200, 0x0000);
    m->m68k_write_byte(0xA04000, 0x2B);
    m->m68k_write_byte(0xA04001, 0x00);
    EXPECT_EQ(m->m68k_read_byte(0xA04000), 0u);
    m->m68k_write_word(0xA11200, 0x0100);
    m->m68k_write_byte(0xA04000, 0x2B);
    m->m68k_write_byte(0xA04001, 0x00);
    EXPECT_EQ(m->m68k_read_byte(0xA04000), 0x80u);
    // Held, the Z80 gets no slices, but a machine reset lets it go.
    m->m68k_write_word(0xA11100, 0x0000);
    m->m68k_write_word(0xA11200, 0x0000);
    fake.clear();
    m->run_frame();
    EXPECT_EQ(fake.count('z'), 0);
    m->reset_machine();
    EXPECT_EQ(m->z80_reset_held, 0);
}

TEST_F(m68k_map, z80_reset_port_resets_on_every_zero_write) {
    fake.z80_resets = 0;
    m->m68k_write_word(0xA11200, 0x0100);
    EXPECT_EQ(fake.z80_resets, 0);
    m->m68k_write_word(0xA11200, 0x0000);
    EXPECT_EQ(fake.z80_resets, 1);
    m->m68k_write_byte(0xA11200, 0);
    EXPECT_EQ(fake.z80_resets, 2);
    m->m68k_write_byte(0xA11201, 0);
    EXPECT_EQ(fake.z80_resets, 2);
}

TEST_F(m68k_map, status_reads_clear_the_sprite_flags_and_a_half_written_command) {
    m->vdp.regs[1] = 0x40;   // display on, line 0: no blanking
    m->vdp.sprite_overflow = 1;
    m->vdp.sprite_collision = 1;
    m->m68k_write_word(0xC00004, 0x4000);   // a first command word
    EXPECT_EQ(m->m68k_read_byte(0xC00005), 0x60u);   // a byte read is a whole status read
    EXPECT_EQ(m->m68k_read_word(0xC00004), 0x0200u);
    EXPECT_EQ(m->cmd_pending, 0);
    m->m68k_write_word(0xC00004, 0x8F02);   // so this is a register write again
    EXPECT_EQ(m->vdp.regs[15], 2);
}

TEST_F(m68k_map, control_port_register_writes_and_two_word_commands) {
    m->m68k_write_word(0xC00004, 0x8F02);
    EXPECT_EQ(m->vdp.regs[15], 2);
    m->m68k_write_word(0xC00006, 0xA105);   // bit 13 is not part of the register number
    EXPECT_EQ(m->vdp.regs[1], 5);
    m->m68k_write_word(0xC00004, 0x9F77);
    EXPECT_EQ(m->vdp.regs[31], 0);   // registers 24-31 do not exist
    m->m68k_write_byte(0xC00005, 0x8F);   // a byte write is the word 0x8F8F: register 15
    EXPECT_EQ(m->vdp.regs[15], 0x8F);
    m->m68k_write_word(0xC00004, 0x8F02);
    EXPECT_EQ(m->cmd_pending, 0);

    m->vdp.write_command(0xC0100000);
    m->m68k_write_word(0xC00004, 0x4000);   // first word: address bits 13-0 and code bits 1-0
    EXPECT_EQ(m->cmd_pending, 1);
    EXPECT_EQ(m->cmd_latch, 0x40000000u);
    EXPECT_EQ(m->vdp.target, vdp_target_vram);
    EXPECT_EQ(m->vdp.address, 0x00u);
    m->m68k_write_word(0xC00004, 0x8F03);   // the second word, not a register write
    EXPECT_EQ(m->cmd_pending, 0);
    EXPECT_EQ(m->cmd_latch, 0x40008F03u);
    EXPECT_EQ(m->vdp.regs[15], 2);
    EXPECT_EQ(m->vdp.target, vdp_target_vram);
    EXPECT_EQ(m->vdp.address, 0xC000u);

    // A long write (two words) completes a command in one instruction; data words follow.
    m->m68k_write_word(0xC00004, 0x4002);
    m->m68k_write_word(0xC00006, 0x0000);
    m->m68k_write_word(0xC00000, 0x1234);
    m->m68k_write_word(0xC00002, 0x5678);
    EXPECT_EQ(m->vdp.vram[2], 0x12);
    EXPECT_EQ(m->vdp.vram[5], 0x78);
    m->m68k_write_word(0xC00004, 0x0002);   // VRAM read at 2
    m->m68k_write_word(0xC00004, 0x0000);
    EXPECT_EQ(m->m68k_read_word(0xC00002), 0x1234u);
    EXPECT_EQ(m->m68k_read_byte(0xC00001), 0x78u);   // a byte read takes half of the next word
    // A byte write to the data port is the byte in both halves.
    m->vdp.write_command(0x40400000);
    m->m68k_write_byte(0xC00001, 0xAB);
    EXPECT_EQ(m->vdp.vram[0x40], 0xAB);
    EXPECT_EQ(m->vdp.vram[0x41], 0xAB);
    // A data access ends a half-written command.
    m->m68k_write_word(0xC00004, 0x4000);
    m->m68k_write_word(0xC00000, 0x0000);
    m->m68k_write_word(0xC00004, 0x8F04);
    EXPECT_EQ(m->vdp.regs[15], 4);
}

// The HV counter from the 68000's place in the frame (master clocks = cycles x 7), at its port
// and its mirrors; the sequences themselves are in vdp_test.cpp.
TEST_F(m68k_map, hv_counter_follows_the_cycle_count) {
    struct hv_case { uint32_t cycles; uint32_t word; };
    const hv_case cases[] = {
        {0, 0x0085},      // line 0 starts at H 0x10A (H32)
        {42, 0x0093},     // clock 294: H 0x127, the last before the jump
        {43, 0x00E9},     // clock 301: H 0x1D2
        {109, 0x0000},    // clock 763: H 0x000
        {489, 0x0185},    // clock 3423: line 1
    };
    for (const hv_case& c : cases) {
        fake.m68k.cycle_count = c.cycles;
        EXPECT_EQ(m->m68k_read_word(0xC00008), c.word) << c.cycles;
        EXPECT_EQ(m->m68k_read_word(0xC0000E), c.word) << c.cycles;
        EXPECT_EQ(m->m68k_read_byte(0xC00008), c.word >> 8) << c.cycles;
        EXPECT_EQ(m->m68k_read_byte(0xC00009), c.word & 0xFF) << c.cycles;
    }
}

TEST_F(m68k_map, hooks_reach_only_the_machine_they_are_given) {
    m->m68k_write_word(0xFF0010, 0x4321);
    EXPECT_EQ(m68k_read_byte_hook(nullptr, 0xA10001, nullptr), 0u);
    EXPECT_EQ(m68k_read_word_hook(nullptr, 0xE00010, nullptr), 0u);
    m68k_write_byte_hook(nullptr, 0xE00011, 0x99, nullptr);
    m68k_write_word_hook(nullptr, 0xC00004, 0x8F04, nullptr);
    EXPECT_EQ(m->m68k_read_word(0xFF0010), 0x4321u);
    EXPECT_EQ(m->vdp.regs[15], 0);

    EXPECT_EQ(m68k_read_byte_hook(m.get(), 0xA10001, nullptr), 0xA0u);
    EXPECT_EQ(m68k_read_word_hook(m.get(), 0xE00010, nullptr), 0x4321u);
    m68k_write_byte_hook(m.get(), 0xE00011, 0x99, nullptr);
    m68k_write_word_hook(m.get(), 0xC00004, 0x8F04, nullptr);
    EXPECT_EQ(m->m68k_read_word(0xFF0010), 0x4399u);
    EXPECT_EQ(m->vdp.regs[15], 4);
}

// Whatever a cartridge writes, in any order, every access stays inside its buffer (the sanitizer
// build checks each one) and the machine's invariants hold.
TEST_F(m68k_map, random_traffic_over_the_decoded_space_stays_in_bounds) {
    attach(0x401);
    const uint32_t bases[] = {0x000000, 0x0003F0, 0xA00000, 0xA03FF0, 0xA05FF0, 0xA06000, 0xA07FF0,
                              0xA0FFF0, 0xA10000, 0xA11100, 0xA11200, 0xC00000, 0xC00010, 0xDFFFF0,
                              0xE00000, 0xFEFFF0, 0xFFFFF0};
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int i = 0; i < 40000; ++i) {
        const uint32_t r = next();
        uint32_t address = bases[r % (sizeof bases / sizeof bases[0])] + (next() & 0x1F);
        uint32_t value = next() & 0xFFFF;
        // DMA lengths stay short here so that the run stays quick; long ones are covered above.
        if ((value & 0xFF00) == 0x9400) value &= 0xFF01;
        switch (r >> 20 & 7) {
        case 0: m->m68k_write_byte(address, value); break;
        case 1: m->m68k_write_word(address & ~1u, value); break;
        case 2: m->m68k_read_byte(address); break;
        case 3: m->m68k_read_word(address & ~1u); break;
        case 4: m->z80_bus_write(next() & 0xFFFF, value); break;
        case 5: m->z80_bus_read(next() & 0xFFFF); break;
        case 6: m->m68k_write_word(0xC00004, value | 0x8000); break;   // register writes
        default: m->vdp.write_data_word(value); break;
        }
    }
    EXPECT_EQ(m->vdp.vram, m->vdp.block);
    EXPECT_LT(m->z80_bank, 0x200);
    EXPECT_TRUE(m->cmd_pending == 0 || m->cmd_pending == 1);
    EXPECT_EQ(m->rom_size, 0x401);
}

}  // namespace
