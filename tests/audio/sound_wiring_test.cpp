// The sound chips on the console's buses: every address (and mirror) of the YM2612 and the PSG
// from both processors, and the addresses next to them that must not reach them.
#include <memory>

#include <gtest/gtest.h>

#include "machine/machine.h"

namespace {

// One bus write and whether tone 0's volume should change from it; the negative rows sit next to
// valid addresses, so decoding that is too wide fails as surely as decoding that is too narrow.
struct psg_row {
    const char* name;
    bool z80;          // through the Z80's bus, else the 68000's
    // Has no effect when z80 is set, because the write picks the Z80 path first.
    bool word;         // a 68000 word write (the byte in the low half)
    uint32_t address;
    bool reaches;
};

TEST(sound_wiring, psg_writes_from_both_processors) {
    const psg_row rows[] = {
        {"0xC00011", false, false, 0xC00011, true},
        {"0xC00013", false, false, 0xC00013, true},
        {"0xC00015", false, false, 0xC00015, true},
        {"0xC00017", false, false, 0xC00017, true},
        {"VDP mirror 0xC80011", false, false, 0xC80011, true},
        {"VDP mirror 0xD8FF17 (address bits 19-20 and 8-15 free)", false, false, 0xD8FF17, true},
        {"word at 0xC00010", false, true, 0xC00010, true},
        {"word at 0xC00016", false, true, 0xC00016, true},
        {"Z80 0x7F11", true, false, 0x7F11, true},
        {"Z80 0x7F17", true, false, 0x7F17, true},
        {"even byte 0xC00010 does nothing", false, false, 0xC00010, false},
        {"0xC10011 is no mirror (bit 16)", false, false, 0xC10011, false},
        {"0xC00031 is no mirror (bit 5)", false, false, 0xC00031, false},
        {"0xC00019 is past the PSG", false, false, 0xC00019, false},
        {"Z80 0x7F19", true, false, 0x7F19, false},
    };
    const auto owned = std::make_unique<machine>();
    machine& m = *owned;
    int volume = 0;
    for (const psg_row& r : rows) {
        SCOPED_TRACE(r.name);
        // Puts the volume back to 15, so a value left by the previous row can't pass for this
        // row's write.
        m.reset_machine();
        // Runs 1 to 14 and then 0 over the fifteen rows. It never gives 15, the level expected
        // when a write does not reach the chip, so the two outcomes stay distinct.
        volume = (volume + 1) % 15;
        const uint32_t byte = 0x90 | static_cast<uint32_t>(volume);   // tone 0's volume
        if (r.z80) m.z80_bus_write(r.address, byte);
        else if (r.word) m.m68k_write_word(r.address, byte);
        else m.m68k_write_byte(r.address, byte);
        EXPECT_EQ(m.sound.psg.volume(0), r.reaches ? volume : 15);
    }
}

TEST(sound_wiring, ym2612_ports_and_mirrors_from_both_processors) {
    struct ym_row {
        const char* name;
        bool z80;
        uint32_t base;   // the address of port 0
        int part;
    } rows[] = {
        {"68000 0xA04000", false, 0xA04000, 0}, {"68000 part II at 0xA04002", false, 0xA04002, 1},
        {"68000 mirror 0xA05FFC", false, 0xA05FFC, 0}, {"Z80 0x4000", true, 0x4000, 0},
        {"Z80 part II at 0x4002", true, 0x4002, 1},    {"Z80 mirror 0x5FFE", true, 0x5FFE, 1},
    };
    const auto owned = std::make_unique<machine>();
    machine& m = *owned;
    for (const ym_row& r : rows) {
        SCOPED_TRACE(r.name);
        m.reset_machine();
        // Part II rows have their base two addresses above port 0, so 0x5FFE steps back to 0x5FFC;
        // status is read there for both parts.
        const uint32_t port0 = r.part ? r.base - 2 : r.base;
        auto write = [&](uint32_t offset, uint32_t v) {
            if (r.z80) m.z80_bus_write(r.base + offset, v);
            else m.m68k_write_byte(r.base + offset, v);
        };
        auto status = [&] { return r.z80 ? m.z80_bus_read(port0) : m.m68k_read_byte(port0); };
        EXPECT_EQ(status(), 0u);
        // The address has to be latched before the data: offset 0 selects register 0x31, offset 1
        // stores 0x5A in it.
        write(0, 0x31);
        write(1, 0x5A);
        // Each part has 256 bytes of the image, so part II's register 0x31 is at index 0x131.
        EXPECT_EQ(m.sound.ym.register_image()[r.part * 256 + 0x31], 0x5A);
        EXPECT_EQ(status() & 0x80, 0x80u) << "busy just after the write";
        // The low 13 bits of the base select the byte: 0xA05FFC gives 0x1FFC, hence index 0x5FFC.
        // A write that also fell through to memory would leave 0x31 there.
        EXPECT_EQ(m.z80_ram[0x4000 | (r.base & 0x1FFF)], 0) << "the block byte at that Z80 address stays";
    }
}

}  // namespace
