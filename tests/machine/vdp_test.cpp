// The VDP record: command decoding, the data port, the memories' wrap-around and the three DMA
// modes, the 68000-to-VDP one read through a machine's byte handler.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "machine/machine.h"
#include "tests/machine/fake_cores.h"

namespace {

TEST(vdp_record, construction_gives_one_zeroed_block_split_in_three) {
    auto v = std::make_unique<vdp>();
    ASSERT_EQ(v->ready, 1);
    EXPECT_EQ(v->vram, v->block);
    EXPECT_EQ(v->cram, v->block + 0x10000);
    EXPECT_EQ(v->vsram, v->block + 0x10080);
    for (uint32_t i = 0; i < vdp_block_bytes; ++i) ASSERT_EQ(v->block[i], 0) << i;
    for (uint8_t r : v->regs) EXPECT_EQ(r, 0);
    EXPECT_EQ(v->owner, nullptr);
    EXPECT_EQ(v->target, 0u);
    EXPECT_EQ(v->address, 0u);
    EXPECT_EQ(v->dma_pending, 0u);
}

struct command_case {
    const char* name;
    uint32_t command;
    uint32_t target;
    uint32_t address;
    uint32_t dma;
};

TEST(vdp_record, command_word_sets_the_latch) {
    const command_case cases[] = {
        {"vram at 0", 0x40000000, 4, 0x0000, 0},
        {"cram at 0", 0xC0000000, 12, 0x0000, 0},
        {"vsram at 0", 0x40000010, 20, 0x0000, 0},
        {"both code bits clear selects nothing", 0x00000000, 0, 0x0000, 0},
        {"address bits 15-14 from the second word", 0x60000003, 4, 0xE000, 0},
        {"dma bit, vram at 0xC000", 0x40000083, 4, 0xC000, 1},
        {"bit 7 takes no part in the code", 0xC0000080, 12, 0x0000, 1},
        {"other second-word bits are ignored", 0x7FFF0F0C, 4, 0x3FFF, 0},
        {"cram code with vsram bit is nothing", 0xC0000010, 28, 0x0000, 0},
        {"highest address", 0x7FFF0003, 4, 0xFFFF, 0},
    };
    for (const command_case& c : cases) {
        vdp v;
        v.regs[23] = 0x80;   // fill mode: a dma bit starts nothing yet
        v.write_command(c.command);
        EXPECT_EQ(v.target, c.target) << c.name;
        EXPECT_EQ(v.address, c.address) << c.name;
        EXPECT_EQ(v.dma_pending, c.dma) << c.name;
    }
}

TEST(vdp_record, data_writes_wrap_inside_each_memory) {
    vdp v;
    v.regs[15] = 2;

    v.write_command(0x7FFF0003);   // VRAM 0xFFFF
    v.write_data_word(0xABCD);
    EXPECT_EQ(v.vram[0xFFFF], 0xAB);
    EXPECT_EQ(v.vram[0x0000], 0xCD);
    EXPECT_EQ(v.address, 0x10001u);   // no wrap in the field itself
    v.write_data_word(0x1122);        // 0x10001 is VRAM 0x0001
    EXPECT_EQ(v.vram[0x0001], 0x11);
    EXPECT_EQ(v.vram[0x0002], 0x22);

    v.write_command(0xC07F0000);   // CRAM 0x7F
    v.write_data_word(0x0EEE);
    EXPECT_EQ(v.cram[0x7F], 0x0E);
    EXPECT_EQ(v.cram[0x00], 0xEE);
    v.write_data_word(0x0123);   // 0x81 is CRAM 0x01
    EXPECT_EQ(v.cram[0x01], 0x01);
    EXPECT_EQ(v.cram[0x02], 0x23);

    v.write_command(0x40FF0010);   // VSRAM 0xFF: masked to 0x7F
    v.write_data_word(0x3344);
    EXPECT_EQ(v.vsram[0x7F], 0x33);
    EXPECT_EQ(v.vsram[0x00], 0x44);
    // CRAM and VSRAM writes stayed in their own 128 bytes.
    EXPECT_EQ(v.block[0x10080 + 0x7F], 0x33);
    EXPECT_EQ(v.vram[0xFFFF], 0xAB);
}

TEST(vdp_record, odd_address_word_puts_high_byte_at_the_address) {
    vdp v;
    v.write_command(0x40010000);   // VRAM 0x0001
    v.write_data_word(0x1234);
    EXPECT_EQ(v.vram[1], 0x12);
    EXPECT_EQ(v.vram[2], 0x34);
    EXPECT_EQ(v.vram[0], 0x00);
}

TEST(vdp_record, increment_zero_keeps_every_write_on_one_place) {
    vdp v;
    v.write_command(0x41000000);   // VRAM 0x0100
    for (uint32_t w = 1; w <= 5; ++w) v.write_data_word(w);
    EXPECT_EQ(v.vram[0x100], 0x00);
    EXPECT_EQ(v.vram[0x101], 0x05);
    EXPECT_EQ(v.vram[0x102], 0x00);
    EXPECT_EQ(v.address, 0x100u);
}

TEST(vdp_record, reads_return_the_memories_and_zero_for_no_target) {
    vdp v;
    v.regs[15] = 2;
    v.vram[0x200] = 0xDE;
    v.vram[0x201] = 0xAD;
    v.cram[0x10] = 0x0A;
    v.cram[0x11] = 0xBC;
    v.vsram[0x7F] = 0x01;
    v.vsram[0x00] = 0x55;

    v.write_command(0x02000000 | 0x40000000);
    EXPECT_EQ(v.read_data_word(), 0xDEADu);
    EXPECT_EQ(v.address, 0x202u);
    v.write_command(0xC0100000);
    EXPECT_EQ(v.read_data_byte(), 0x0Au);
    EXPECT_EQ(v.read_data_byte(), 0x00u);   // CRAM 0x12
    v.write_command(0x40000000 | 0x007F0000 | 0x10);
    EXPECT_EQ(v.read_data_word(), 0x0155u);

    v.vram[0] = 0x77;
    v.write_command(0x00000000);
    EXPECT_EQ(v.read_data_word(), 0u);
    EXPECT_EQ(v.read_data_byte(), 0u);
    EXPECT_EQ(v.address, 4u);   // still advances
    v.write_data_word(0xFFFF);
    v.write_data_byte(0xFF);
    EXPECT_EQ(v.address, 8u);
    for (uint32_t i = 0; i < vdp_block_bytes; ++i) {
        if (v.block[i] == 0xFF) ADD_FAILURE() << "a write with no target stored at " << i;
    }
}

TEST(vdp_record, byte_write_stores_one_byte_and_advances) {
    vdp v;
    v.regs[15] = 3;
    v.write_command(0x40100000);   // VRAM 0x0010
    v.write_data_byte(0x1AB);      // only the low 8 bits count
    EXPECT_EQ(v.vram[0x10], 0xAB);
    EXPECT_EQ(v.vram[0x11], 0x00);
    EXPECT_EQ(v.address, 0x13u);
}

TEST(vdp_record, fill_writes_the_whole_word_length_times_at_every_data_write) {
    vdp v;
    v.regs[15] = 2;
    v.regs[19] = 2;
    v.regs[23] = 0x80;
    v.write_command(0x41000080);   // VRAM 0x0100, DMA
    v.write_data_word(0x1234);
    v.write_data_word(0x5678);     // no new command: a whole fill again
    const uint8_t expected[] = {0x12, 0x34, 0x12, 0x34, 0x56, 0x78, 0x56, 0x78, 0x00};
    EXPECT_EQ(std::memcmp(v.vram + 0x100, expected, sizeof expected), 0);
    EXPECT_EQ(v.regs[19], 2);   // the length register keeps its value

    // Byte fill.
    v.write_command(0x42000080);   // VRAM 0x0200
    v.write_data_byte(0x99);
    EXPECT_EQ(v.vram[0x200], 0x99);
    EXPECT_EQ(v.vram[0x201], 0x00);
    EXPECT_EQ(v.vram[0x202], 0x99);

    // Length 0 stores nothing at all and leaves the address.
    v.regs[19] = 0;
    v.write_command(0x43000080);
    v.write_data_word(0xFFFF);
    EXPECT_EQ(v.vram[0x300], 0);
    EXPECT_EQ(v.address, 0x300u);
}

TEST(vdp_record, vram_copy_moves_words_from_the_source_registers) {
    vdp v;
    v.regs[15] = 2;
    for (int i = 0; i < 8; ++i) v.vram[0x1000 + i] = static_cast<uint8_t>(0xA0 + i);
    v.regs[19] = 3;            // three words
    v.regs[21] = 0x00;         // source 0x1000 = (0x0800 << 1)
    v.regs[22] = 0x08;
    v.regs[23] = 0xC0 | 0x3F;  // copy; bits 0-5 take no part in a VRAM source
    v.write_command(0x60000082);   // VRAM 0xA000 (0x2000 | 2 << 14), DMA
    const uint8_t expected[] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0x00};
    EXPECT_EQ(std::memcmp(v.vram + 0xA000, expected, sizeof expected), 0);
    EXPECT_EQ(v.address, 0xA006u);
    EXPECT_EQ(v.regs[21], 0x00);   // no register changes

    // The words follow the command's target: a code that selects nothing moves only the address.
    std::vector<uint8_t> before(v.block, v.block + vdp_block_bytes);
    v.regs[15] = 4;
    v.write_command(0x00000080);
    EXPECT_EQ(v.address, 12u);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), v.block));

    // Source wraps inside VRAM.
    v.vram[0xFFFE] = 0x5A;
    v.vram[0xFFFF] = 0xA5;
    v.vram[0x0000] = 0x11;
    v.vram[0x0001] = 0x22;
    v.regs[15] = 2;
    v.regs[19] = 2;
    v.regs[21] = 0xFF;
    v.regs[22] = 0x7F;   // 0x7FFF << 1 = 0xFFFE
    v.write_command(0x40200080);   // VRAM 0x0020
    EXPECT_EQ(v.vram[0x20], 0x5A);
    EXPECT_EQ(v.vram[0x21], 0xA5);
    EXPECT_EQ(v.vram[0x22], 0x11);
    EXPECT_EQ(v.vram[0x23], 0x22);
}

TEST(vdp_record, dma_without_owner_reads_zero) {
    vdp v;
    v.regs[15] = 2;
    v.regs[19] = 1;
    v.vram[0] = 0x55;
    v.write_command(0x40000080);
    EXPECT_EQ(v.vram[0], 0);
    EXPECT_EQ(v.dma_source(), 0u);
}

TEST(vdp_record, source_and_length_registers) {
    vdp v;
    v.regs[19] = 0x34;
    v.regs[20] = 0x12;
    v.regs[21] = 0xFF;
    v.regs[22] = 0xFF;
    v.regs[23] = 0xFF;
    EXPECT_EQ(v.dma_length(), 0x1234u);
    EXPECT_EQ(v.dma_source(), 0xFFFFFEu);   // bit 7 drops out
    v.regs[23] = 0x40;                      // bit 6 is a mode bit and source bit 23 at once
    EXPECT_EQ(v.dma_source(), 0x81FFFEu);
}

// A machine whose VDP reads the 68000 bus for DMA.
class vdp_dma : public ::testing::Test {
protected:
    void SetUp() override {
        fake_clear();
        m = std::make_unique<machine>();
        ASSERT_EQ(m->ready, 1);
        m->vdp.regs[15] = 2;
    }
    void set_dma(uint32_t source, uint32_t length, uint32_t mode) {
        m->vdp.regs[19] = static_cast<uint8_t>(length);
        m->vdp.regs[20] = static_cast<uint8_t>(length >> 8);
        m->vdp.regs[21] = static_cast<uint8_t>(source >> 1);
        m->vdp.regs[22] = static_cast<uint8_t>(source >> 9);
        m->vdp.regs[23] = static_cast<uint8_t>(((source >> 17) & 0x7F) | mode << 6);
    }
    std::unique_ptr<machine> m;
};

TEST_F(vdp_dma, work_ram_words_reach_vram_through_the_byte_handler) {
    for (uint32_t i = 0; i < 4; ++i) m->m68k_write_word(0xFF0000 + 2 * i, 0x1100 + 0x1111 * i);
    set_dma(0xFF0000, 3, 0);
    m->vdp.write_command(0x40000080);   // VRAM 0, DMA: runs before the write returns
    const uint8_t expected[] = {0x11, 0x00, 0x22, 0x11, 0x33, 0x22, 0x00, 0x00};
    EXPECT_EQ(std::memcmp(m->vdp.vram, expected, sizeof expected), 0);
    EXPECT_EQ(m->vdp.address, 6u);
    EXPECT_EQ(m->vdp.dma_length(), 3u);   // registers unchanged
    EXPECT_EQ(m->vdp.dma_source(), 0xFF0000u);

    // While the flag stays set, data writes are dropped.
    m->vdp.write_data_word(0xFFFF);
    EXPECT_EQ(m->vdp.vram[6], 0);
    EXPECT_EQ(m->vdp.address, 6u);
}

TEST_F(vdp_dma, through_the_control_port_into_cram) {
    m->m68k_write_word(0xFF1000, 0x0EEE);
    m->m68k_write_word(0xFF1002, 0x0222);
    set_dma(0xFF1000, 2, 1);   // mode 1 is also 68000 to VDP
    m->m68k_write_word(0xC00004, 0xC000);
    m->m68k_write_word(0xC00004, 0x0080);
    EXPECT_EQ(m->vdp.cram[0], 0x0E);
    EXPECT_EQ(m->vdp.cram[1], 0xEE);
    EXPECT_EQ(m->vdp.cram[2], 0x02);
    EXPECT_EQ(m->vdp.cram[3], 0x22);
}

TEST_F(vdp_dma, source_runs_past_the_top_of_the_bus_and_wraps_to_zero) {
    uint8_t* image = new uint8_t[4]{0xAB, 0xCD, 0xEF, 0x01};
    ASSERT_EQ(m->attach_rom(image, 4), 0);
    m->m68k_write_word(0xFFFFFE, 0x7788);
    set_dma(0xFFFFFE, 2, 0);
    m->vdp.write_command(0x40000080);
    const uint8_t expected[] = {0x77, 0x88, 0xAB, 0xCD};
    EXPECT_EQ(std::memcmp(m->vdp.vram, expected, sizeof expected), 0);
}

TEST_F(vdp_dma, source_in_the_z80_window_reads_z80_ram) {
    m->z80_ram[0x10] = 0x12;
    m->z80_ram[0x11] = 0x34;
    set_dma(0xA00010, 1, 0);
    m->vdp.write_command(0x40000080);
    EXPECT_EQ(m->vdp.vram[0], 0x12);
    EXPECT_EQ(m->vdp.vram[1], 0x34);
}

TEST_F(vdp_dma, length_zero_transfers_nothing_in_any_mode) {
    m->m68k_write_word(0xFF0000, 0x1234);
    for (uint32_t mode = 0; mode < 4; ++mode) {
        set_dma(0xFF0000, 0, mode);
        m->vdp.write_command(0x40000080);
        m->vdp.write_data_word(0x5555);
        EXPECT_EQ(m->vdp.vram[0], 0) << "mode " << mode;
        EXPECT_EQ(m->vdp.address, 0u) << "mode " << mode;
    }
}

// Sources with side effects and the longest transfers stay inside the VDP's memories. A source at
// the data port re-enters the record: the first word's two reads advance the address too (the
// source then runs on upward, past the port).
TEST_F(vdp_dma, longest_transfers_from_every_kind_of_source_finish) {
    const uint32_t sources[] = {0xC00000, 0xC00004, 0xC00008, 0xA00000, 0xA06000, 0xA11100, 0x000000,
                                0xFFFFFE, 0x7FFFFE};
    const uint32_t commands[] = {0x7FFF0083, 0xC07F0080, 0x407F0090, 0x00000080};
    for (uint32_t source : sources) {
        for (uint32_t command : commands) {
            set_dma(source, 0xFFFF, 0);
            m->vdp.regs[15] = 0xFF;
            m->vdp.write_command(command);
            const uint32_t start = (command >> 16 & 0x3FFF) | (command & 3) << 14;
            const uint32_t port_reads = source == 0xC00000 ? 2 : 0;
            EXPECT_EQ(m->vdp.address, start + (0xFFFFu + port_reads) * 0xFF) << std::hex << source;
        }
    }
    set_dma(0, 0xFFFF, 3);
    m->vdp.write_command(0x40000083);
    EXPECT_EQ(m->vdp.address, 0xC000u + 0xFFFFu * 0xFF);
    set_dma(0, 0xFFFF, 2);
    m->vdp.write_command(0x40000083);
    m->vdp.write_data_word(0x1234);
    m->vdp.write_data_byte(0x56);
    EXPECT_EQ(m->vdp.address, 0xC000u + 2 * 0xFFFFu * 0xFF);
}

}  // namespace
