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
    EXPECT_EQ(v->dma_read_word, nullptr);
    EXPECT_EQ(v->beam_clock, nullptr);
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
        v.regs[1] = 0x10;    // DMA enabled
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

    v.write_command(0x7FFF0003);   // VRAM 0xFFFF: odd, so the word lands swapped in 0xFFFE-0xFFFF
    v.write_data_word(0xABCD);
    EXPECT_EQ(v.vram[0xFFFF], 0xAB);
    EXPECT_EQ(v.vram[0xFFFE], 0xCD);
    EXPECT_EQ(v.address, 0x10001u);   // no wrap in the field itself
    v.write_data_word(0x1122);        // 0x10001 is VRAM 0x0001
    EXPECT_EQ(v.vram[0x0001], 0x11);
    EXPECT_EQ(v.vram[0x0000], 0x22);

    v.write_command(0xC07F0000);   // CRAM 0x7F: only address bits 6-1 count, so CRAM word 0x3F
    v.write_data_word(0xFEEE);     // only the 9 colour bits are kept
    EXPECT_EQ(v.cram[0x7E], 0x0E);
    EXPECT_EQ(v.cram[0x7F], 0xEE);
    v.write_data_word(0x0123);   // 0x81 is CRAM word 0
    EXPECT_EQ(v.cram[0x00], 0x00);
    EXPECT_EQ(v.cram[0x01], 0x22);

    v.write_command(0x404E0010);   // VSRAM 0x4E: the last of its 40 words; 11 bits kept
    v.write_data_word(0xF344);
    EXPECT_EQ(v.vsram[0x4E], 0x03);
    EXPECT_EQ(v.vsram[0x4F], 0x44);
    v.write_data_word(0x5555);     // VSRAM 0x50: beyond the 40 words, ignored
    EXPECT_EQ(v.vsram[0x50], 0x00);
    EXPECT_EQ(v.vram[0xFFFF], 0xAB);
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

// Reads use their own codes: VRAM 000000, CRAM 001000, VSRAM 000100, 8-bit VRAM 001100. The bits
// a CRAM, VSRAM or 8-bit read leaves undefined come from the FIFO entry written next, that is the
// word written four writes ago.
TEST(vdp_record, reads_answer_with_the_console_s_undefined_bits) {
    vdp v;
    v.regs[15] = 2;
    v.write_command(0x41000000);   // VRAM 0x0100
    v.write_data_word(0x1234);
    v.write_data_word(0x5678);
    v.write_command(0xC0020000);   // CRAM word 1
    v.write_data_word(0x0ACE);
    v.write_command(0x40020010);   // VSRAM word 1
    v.write_data_word(0x02BC);
    v.write_command(0x60000003);   // four words of 0xF1F1 at VRAM 0xE000 fill the FIFO
    for (int i = 0; i < 4; ++i) v.write_data_word(0xF1F1);

    struct read_case {
        const char* name;
        uint32_t command;
        uint32_t word;
    };
    const read_case cases[] = {
        {"vram", 0x01000000, 0x1234},
        {"vram at an odd address ignores bit 0", 0x01030000, 0x5678},
        {"cram: 9 colour bits, the rest from the fifo", 0x00020020, 0x0ACE | 0xF111},
        {"vsram: 11 bits, the rest from the fifo", 0x00020010, 0x02BC | 0xF000},
        {"8-bit vram: the byte at address ^ 1, high byte from the fifo", 0x01000030, 0xF134},
        {"8-bit vram at an odd address", 0x01010030, 0xF112},
        {"a write code reads nothing", 0x41000000, 0},
    };
    for (const read_case& c : cases) {
        v.write_command(c.command);
        const uint32_t start = v.address;
        EXPECT_EQ(v.read_data_word(), c.word) << c.name;
        EXPECT_EQ(v.address, start + 2) << c.name;
    }
    // A read advances by register 15 and takes the next word.
    v.write_command(0x01000000);
    v.read_data_word();
    EXPECT_EQ(v.read_data_word(), 0x5678u);
}

TEST(vdp_record, a_first_command_word_alone_sets_the_low_address_and_code_bits) {
    vdp v;
    v.write_command(0xC0100000);   // CRAM write at 0x10
    v.write_control_first(0x0123);   // code bits 1-0 = 00: VRAM read; address bits 13-0 = 0x123
    EXPECT_EQ(v.target, vdp_target_vram_read);
    EXPECT_EQ(v.address, 0x0123u);
    v.write_command(0x40000002);   // VRAM write at 0x8000
    v.write_control_first(0x4567);   // address bits 15-14 stay
    EXPECT_EQ(v.target, vdp_target_vram);
    EXPECT_EQ(v.address, 0x8567u);
}

// DMA needs register 1 bit 4; a length of 0 is 0x10000 units. A fill writes the data word as an
// ordinary write (the address then steps), then its high byte at the address with bit 0 inverted,
// stepping after each, once per unit (byte).
TEST(vdp_record, fill_writes_the_high_byte_once_per_unit) {
    struct fill_case {
        const char* name;
        uint8_t reg1;
        uint32_t start;   // VRAM address of the command
        uint8_t increment;
        uint8_t length;
        uint32_t from;    // the bytes compared: from onwards
        std::vector<uint8_t> expected;   // after the fill word 0x1234
        uint32_t second = 0;   // a data word written after the fill (increment 2), if not 0
    };
    std::vector<uint8_t> all_32(32, 0x12);
    all_32[1] = 0x34;   // the ordinary write's low byte; every other byte takes the high one
    std::vector<uint8_t> even_bytes(0x12, 0);
    even_bytes[0] = 0x34;   // the ordinary write at 0x301 lands swapped in 0x300-0x301
    even_bytes[1] = 0x12;
    for (uint32_t a = 0x302; a <= 0x310; a += 2) even_bytes[a - 0x300] = 0x12;
    const fill_case cases[] = {
        {"increment 1, 4 units", 0x10, 0x100, 1, 4, 0x100, {0x12, 0x34, 0x12, 0x12, 0, 0x12, 0, 0}},
        {"increment 2, 3 units", 0x10, 0x100, 2, 3, 0x100, {0x12, 0x34, 0, 0x12, 0, 0x12, 0, 0x12}},
        {"odd start", 0x10, 0x101, 1, 2, 0x100, {0x34, 0x12, 0x12, 0x12, 0, 0, 0, 0}},
        {"length 31 at 0x1E0, increment 1: all 32 bytes", 0x10, 0x1E0, 1, 31, 0x1E0, all_32},
        {"length 8 at 0x301, increment 2: the even bytes 0x302-0x310", 0x10, 0x301, 2, 8, 0x300, even_bytes},
        {"a second data word is a plain write", 0x10, 0x100, 1, 2, 0x100, {0x12, 0x34, 0x78, 0x56, 0, 0, 0, 0},
         0x5678},
        {"without the enable bit it is a plain write", 0x00, 0x100, 1, 4, 0x100, {0x12, 0x34, 0, 0, 0, 0, 0, 0}},
    };
    for (const fill_case& c : cases) {
        vdp v;
        v.regs[1] = c.reg1;
        v.regs[15] = c.increment;
        v.regs[19] = c.length;
        v.regs[23] = 0x80;
        v.write_command(0x40000080 | (c.start & 0x3FFF) << 16 | c.start >> 14);
        v.write_data_word(0x1234);
        if (c.second != 0) {
            v.regs[15] = 2;
            v.write_data_word(c.second);
        }
        const std::vector<uint8_t> got(v.vram + c.from, v.vram + c.from + c.expected.size());
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_EQ(v.vram[c.from + c.expected.size()], 0) << c.name << ": nothing beyond";
        if (c.reg1 != 0) {
            EXPECT_EQ(v.regs[19], 0) << c.name << ": the length counted down";
        }
    }

    vdp v;
    v.regs[1] = 0x10;
    v.regs[15] = 1;
    v.regs[23] = 0x80;   // length 0
    std::memset(v.vram, 0x5A, vdp_vram_bytes);
    v.write_command(0x40000080);
    v.write_data_word(0x0000);
    for (uint32_t i = 0; i < vdp_vram_bytes; ++i) ASSERT_EQ(v.vram[i], 0) << i;
    EXPECT_EQ(v.address, 0x10001u);   // the data word's own step, then 0x10000
}

// A register write clears the command's code, so the data words after it land nowhere (and a
// pending fill is gone); a new command works as ever.
TEST(vdp_record, a_register_write_ends_the_command) {
    struct case_row {
        const char* name;
        uint32_t command;
        uint8_t reg23;
    };
    const case_row cases[] = {
        {"vram write", 0x41000000, 0x00},
        {"cram write", 0xC0000000, 0x00},
        {"vsram write", 0x40000010, 0x00},
        {"pending fill", 0x41000080, 0x80},
    };
    for (const case_row& c : cases) {
        vdp v;
        v.regs[1] = 0x10;
        v.regs[19] = 4;
        v.regs[23] = c.reg23;
        v.write_command(c.command);
        v.write_register(15, 2);
        v.write_data_word(0x0EEE);
        v.write_data_word(0x0EEE);
        for (uint32_t i = 0; i < vdp_block_bytes; ++i) ASSERT_EQ(v.block[i], 0) << c.name << " at " << i;
        EXPECT_EQ(v.address & 0x3FFF, (c.command >> 16 & 0x3FFF) + 4) << c.name << ": the address still steps";
        v.write_command(0x41000000);
        v.write_data_word(0x0EEE);
        EXPECT_EQ(v.vram[0x100], 0x0E) << c.name;
    }
}

TEST(vdp_record, vram_copy_moves_bytes_from_the_source_registers) {
    vdp v;
    v.regs[1] = 0x10;
    v.regs[15] = 2;
    for (int i = 0; i < 8; ++i) v.vram[0x1001 + i] = static_cast<uint8_t>(0xA0 + i);
    v.regs[19] = 3;            // three bytes
    v.regs[21] = 0x01;         // VRAM byte address 0x1001
    v.regs[22] = 0x10;
    v.regs[23] = 0xC0 | 0x3F;  // copy; bits 0-5 take no part
    v.write_command(0x600000C2);   // VRAM 0xA000, copy code
    const uint8_t expected[] = {0xA0, 0x00, 0xA1, 0x00, 0xA2, 0x00};
    EXPECT_EQ(std::memcmp(v.vram + 0xA000, expected, sizeof expected), 0);
    EXPECT_EQ(v.address, 0xA006u);
    EXPECT_EQ(v.regs[21], 0x04);   // the source counted on past the three bytes

    // Length 0: all 64 KB, the source wrapping inside VRAM.
    v.regs[15] = 1;
    v.regs[19] = 0;
    v.regs[21] = 0;
    v.regs[22] = 0;
    for (uint32_t i = 0; i < vdp_vram_bytes; ++i) v.vram[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> before(v.vram, v.vram + vdp_vram_bytes);
    v.write_command(0x400000C0);   // onto itself: nothing changes, every byte is visited
    EXPECT_TRUE(std::equal(before.begin(), before.end(), v.vram));
    EXPECT_EQ(v.address, 0x10000u);
}

TEST(vdp_record, dma_without_owner_reads_zero) {
    vdp v;
    v.regs[1] = 0x10;
    v.regs[15] = 2;
    v.regs[19] = 1;
    v.vram[0] = 0x55;
    v.write_command(0x40000080);
    EXPECT_EQ(v.vram[0], 0);
    EXPECT_EQ(v.dma_source(), 2u);   // the source still counts
}

TEST(vdp_record, source_and_length_registers) {
    vdp v;
    v.regs[19] = 0x34;
    v.regs[20] = 0x12;
    v.regs[21] = 0xFF;
    v.regs[22] = 0xFF;
    v.regs[23] = 0xFF;
    EXPECT_EQ(vdp_dma_length(v.regs), 0x1234u);
    EXPECT_EQ(v.dma_source(), 0xFFFFFEu);   // bit 7 drops out
    v.regs[23] = 0x40;                      // bit 6 is a mode bit and source bit 23 at once
    EXPECT_EQ(v.dma_source(), 0x81FFFEu);
}

// A machine whose VDP reads the 68000 bus for DMA.
class vdp_dma : public ::testing::Test {
protected:
    void SetUp() override {
        m = std::make_unique<machine>(&fake);
        ASSERT_EQ(m->ready, 1);
        m->vdp.regs[1] = 0x10;   // DMA enabled
        m->vdp.regs[15] = 2;
    }
    void set_dma(uint32_t source, uint32_t length, uint32_t mode) {
        m->vdp.regs[19] = static_cast<uint8_t>(length);
        m->vdp.regs[20] = static_cast<uint8_t>(length >> 8);
        m->vdp.regs[21] = static_cast<uint8_t>(source >> 1);
        m->vdp.regs[22] = static_cast<uint8_t>(source >> 9);
        m->vdp.regs[23] = static_cast<uint8_t>(((source >> 17) & 0x7F) | mode << 6);
    }
    fake_cores fake;   // outlives the machine
    std::unique_ptr<machine> m;
};

TEST_F(vdp_dma, work_ram_words_reach_vram_through_the_byte_handler) {
    for (uint32_t i = 0; i < 4; ++i) m->m68k_write_word(0xFF0000 + 2 * i, 0x1100 + 0x1111 * i);
    set_dma(0xFF0000, 3, 0);
    m->vdp.write_command(0x40000080);   // VRAM 0, DMA: runs before the write returns
    const uint8_t expected[] = {0x11, 0x00, 0x22, 0x11, 0x33, 0x22, 0x00, 0x00};
    EXPECT_EQ(std::memcmp(m->vdp.vram, expected, sizeof expected), 0);
    EXPECT_EQ(m->vdp.address, 6u);
    EXPECT_EQ(m->vdp.regs[19] | m->vdp.regs[20], 0);   // the length counted down to 0
    EXPECT_EQ(m->vdp.dma_source(), 0xFF0006u);          // and the source up

    // The transfer ended the DMA: a data write goes on from where it stopped.
    EXPECT_EQ(m->vdp.dma_pending, 0u);
    m->vdp.write_data_word(0xFFFF);
    EXPECT_EQ(m->vdp.vram[6], 0xFF);
    EXPECT_EQ(m->vdp.address, 8u);
}

TEST_F(vdp_dma, the_68000_resumes_after_the_transfer_s_time) {
    set_dma(0xFF0000, 167, 0);   // 334 bytes into VRAM in blanking (display off): two lines
    const int64_t before = m->m68k_master_clock();
    m->m68k_write_word(0xC00004, 0x4000);
    m->m68k_write_word(0xC00004, 0x0080);
    EXPECT_EQ(m->m68k_master_clock() - before, 2 * 3420);
    EXPECT_EQ(m->vdp.stall, 0);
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

// Source bits 23-17 stay put: a source runs on inside its 128 KB window.
TEST_F(vdp_dma, source_wraps_inside_its_128_kb_window) {
    uint8_t* image = new uint8_t[0x20000]();
    image[0] = 0xAB;
    image[1] = 0xCD;
    image[0x1FFFE] = 0x12;
    image[0x1FFFF] = 0x34;
    ASSERT_EQ(m->attach_rom(image, 0x20000), 0);
    m->vdp.regs[1] = 0x10;
    m->m68k_write_word(0xFFFFFE, 0x7788);
    m->m68k_write_word(0xFE0000, 0x99AA);   // work RAM 0x0000
    set_dma(0xFFFFFE, 2, 0);
    m->vdp.write_command(0x40000080);
    set_dma(0x01FFFE, 2, 0);
    m->vdp.write_command(0x40040080);
    const uint8_t expected[] = {0x77, 0x88, 0x99, 0xAA, 0x12, 0x34, 0xAB, 0xCD};
    EXPECT_EQ(std::memcmp(m->vdp.vram, expected, sizeof expected), 0);
}

TEST_F(vdp_dma, a_transfer_into_cram_or_vsram_ends_with_that_memory) {
    for (uint32_t i = 0; i < 0x100; i += 2) m->m68k_write_word(0xFF0000 + i, 0x0100 + i);
    set_dma(0xFF0000, 0x100, 0);
    m->vdp.write_command(0xC07C0080);   // CRAM 0x7C: two words, then the end of CRAM
    EXPECT_EQ(m->vdp.address, 0x80u);
    EXPECT_EQ(m->vdp.cram[0x00], 0x00);   // no wrap to the start
    EXPECT_EQ(m->vdp.cram[0x7F], 0x02);
    set_dma(0xFF0000, 0x100, 0);
    m->vdp.write_command(0x404C0090);   // VSRAM 0x4C: two words, then the end of its 40
    EXPECT_EQ(m->vdp.address, 0x50u);
    EXPECT_EQ(m->vdp.vsram[0x4F], 0x02);
}

TEST_F(vdp_dma, source_in_the_z80_window_reads_z80_ram) {
    m->z80_ram[0x10] = 0x12;
    m->z80_ram[0x11] = 0x34;
    set_dma(0xA00010, 1, 0);
    m->vdp.write_command(0x40000080);
    EXPECT_EQ(m->vdp.vram[0], 0x12);
    EXPECT_EQ(m->vdp.vram[1], 0x34);
}

// A length of 0 counts as 0x10000 units in every mode.
TEST_F(vdp_dma, length_zero_moves_0x10000_units_in_every_mode) {
    struct length_case {
        const char* name;
        uint32_t mode;
        uint32_t address_after;   // from VRAM 0 with an increment of 2
    };
    const length_case cases[] = {
        {"68000 to VRAM", 0, 0x20000},
        {"fill (after the data word's own step)", 2, 0x20002},
        {"copy", 3, 0x20000},
    };
    for (const length_case& c : cases) {
        set_dma(c.mode == 0 ? 0xFF0000 : 0, 0, c.mode);   // (source bit 23 is a mode bit)
        m->vdp.write_command(0x400000C0);
        if (c.mode == 2) m->vdp.write_data_word(0x5555);
        EXPECT_EQ(m->vdp.address, c.address_after) << c.name;
    }
}

// The length and source registers count as a DMA runs: a second DMA that rewrites only the length
// goes on from where the first stopped, and one that rewrites nothing moves 0x10000 units.
TEST_F(vdp_dma, a_second_dma_goes_on_from_the_counted_registers) {
    for (uint32_t i = 0; i < 8; ++i) m->m68k_write_word(0xFF0000 + 2 * i, 0xA000 + i);
    struct dma_case {
        const char* name;
        uint32_t mode;
        uint32_t source;          // as set_dma takes it (a copy's VRAM byte address is half of it)
        uint32_t first, second;   // commands
        int rewrite_length;       // 0: the second DMA rewrites nothing
        uint32_t check;           // VRAM address and the word expected there after both
        uint32_t word;
        uint32_t address_after;
    };
    const dma_case cases[] = {
        {"68000, length rewritten: the next words", 0, 0xFF0000, 0x40000080, 0x40100080, 2, 0x0012, 0xA003, 0x14},
        {"68000, nothing rewritten: 0x10000 words", 0, 0xFF0000, 0x40000080, 0x40100080, 0, 0x0010, 0xA002,
         0x10 + 0x20000},
        {"copy, length rewritten: the next bytes", 3, 0x2000, 0x600000C0, 0x601000C0, 2, 0x2010, 0xC2C3, 0x2012},
    };
    for (const dma_case& c : cases) {
        for (uint32_t i = 0; i < 8; ++i) m->vdp.vram[0x1000 + i] = static_cast<uint8_t>(0xC0 + i);
        set_dma(c.source, 2, c.mode);
        m->vdp.regs[15] = c.mode == 3 ? 1 : 2;
        m->vdp.write_command(c.first);
        if (c.rewrite_length != 0) m->vdp.regs[19] = static_cast<uint8_t>(c.rewrite_length);
        m->vdp.write_command(c.second);
        EXPECT_EQ(m->vdp.vram[c.check] << 8 | m->vdp.vram[c.check + 1], static_cast<int>(c.word)) << c.name;
        EXPECT_EQ(m->vdp.address, c.address_after) << c.name;
    }

    // A fill leaves the length at 0 too: the next fill command with no new length is 0x10000 bytes.
    set_dma(0, 4, 2);
    m->vdp.regs[15] = 1;
    m->vdp.write_command(0x40000080);
    m->vdp.write_data_word(0x1111);
    m->vdp.write_command(0x40000080);
    m->vdp.write_data_word(0x2222);
    EXPECT_EQ(m->vdp.address, 0x10001u);
}

// Each acknowledge clears its own request only: with the frame (6) and line (4) interrupts both
// pending, taking 6 leaves 4 pending, and the 68000's input then shows 4.
TEST_F(vdp_dma, acknowledging_one_level_leaves_the_other_pending) {
    m->vdp.regs[0] = 0x10;   // line interrupt enabled
    m->vdp.regs[1] = 0x30;   // frame interrupt enabled
    m->vdp.vint_pending = 1;
    m->vdp.hint_pending = 1;
    m->update_irq_level();
    EXPECT_EQ(fake.irq_level, 6);
    const m68k_irq_acknowledge acknowledge = fake.acknowledge;
    ASSERT_NE(acknowledge, nullptr);
    acknowledge(&*m, 6);
    EXPECT_EQ(m->vdp.vint_pending, 0);
    EXPECT_EQ(m->vdp.hint_pending, 1);
    EXPECT_EQ(fake.irq_level, 4);
    acknowledge(&*m, 4);
    EXPECT_EQ(m->vdp.hint_pending, 0);
    EXPECT_EQ(fake.irq_level, 0);
}

// The reset button does not reach the VDP: memories, registers, the command latch (a half-written
// command too) and the requests stay, and a fill under way goes on as the clock restarts. The
// power coming on clears all of it.
TEST_F(vdp_dma, the_reset_button_leaves_the_vdp_and_power_on_clears_it) {
    m->vdp.regs[12] = 0x81;
    m->vdp.vram[0x1234] = 0x56;
    m->vdp.cram[2] = 0x0E;
    m->vdp.vint_pending = 1;
    m->vdp.hint_pending = 1;
    m->vdp.line_counter = 7;
    m->vdp.write_command(0x41000000);
    m->m68k_write_word(0xC00004, 0x4200);   // the first word of a new command
    ASSERT_EQ(m->cmd_pending, 1);
    m->frame_clocks = 896040;               // as if a frame had run
    m->vdp.dma_busy_until = 896040 + 500;   // a fill ending 500 clocks into the next frame
    ASSERT_EQ(m->reset_machine(), 0);
    EXPECT_EQ(m->vdp.regs[12], 0x81);
    EXPECT_EQ(m->vdp.regs[1], 0x10);
    EXPECT_EQ(m->vdp.vram[0x1234], 0x56);
    EXPECT_EQ(m->vdp.cram[2], 0x0E);
    EXPECT_EQ(m->vdp.vint_pending, 1);
    EXPECT_EQ(m->vdp.hint_pending, 1);
    EXPECT_EQ(m->vdp.line_counter, 7);
    EXPECT_EQ(m->vdp.address, 0x0200u);
    EXPECT_EQ(m->cmd_pending, 1);
    EXPECT_EQ(m->vdp.dma_busy_until, 500);

    m->vdp.power_on();
    EXPECT_EQ(m->vdp.regs[12], 0);
    EXPECT_EQ(m->vdp.vram[0x1234], 0);
    EXPECT_EQ(m->vdp.cram[2], 0);
    EXPECT_EQ(m->vdp.vint_pending, 0);
    EXPECT_EQ(m->vdp.hint_pending, 0);
    EXPECT_EQ(m->vdp.line_counter, 0);
    EXPECT_EQ(m->vdp.address, 0u);
    EXPECT_EQ(m->vdp.target, 0u);
    EXPECT_EQ(m->vdp.dma_busy_until, 0);
    EXPECT_EQ(m->vdp.owner, m.get());   // still wired to its machine
    EXPECT_NE(m->vdp.dma_read_word, nullptr);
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
            // Sources among the VDP ports move the address as well; CRAM and VSRAM end early.
            const bool vram = (command & 0xC0000030) != 0xC0000000 && (command & 0x30) != 0x10;
            if (vram && (source & 0xFF0000) != 0xC00000) {
                EXPECT_EQ(m->vdp.address, start + 0xFFFFu * 0xFF) << std::hex << source;
            }
        }
    }
    set_dma(0, 0xFFFF, 3);
    m->vdp.write_command(0x40000083);
    EXPECT_EQ(m->vdp.address, 0xC000u + 0xFFFFu * 0xFF);
    set_dma(0, 0xFFFF, 2);
    m->vdp.write_command(0x40000083);
    m->vdp.write_data_word(0x1234);
    m->m68k_write_byte(0xC00001, 0x56);   // the fill is over: a plain word
    EXPECT_EQ(m->vdp.address, 0xC000u + 0x10001u * 0xFF);
}

}  // namespace

namespace {

// A beam for a VDP on its own: the clock the test sets.
struct beam {
    int64_t clock = 0;
    static int64_t read(void* context) { return static_cast<beam*>(context)->clock; }
};

struct timed_vdp {
    vdp v;
    beam b;
    timed_vdp(int32_t pal, int32_t lines, int32_t active) {
        v.owner = &b;
        v.beam_clock = beam::read;
        v.begin_frame(pal, lines, active, 0);
    }
    uint32_t hv_at(int64_t line, int64_t offset) {
        b.clock = line * 3420 + offset;
        return v.read_hv_counter();
    }
    uint32_t status_at(int64_t line, int64_t offset) {
        b.clock = line * 3420 + offset;
        return v.read_status();
    }
};

}  // namespace

// The HV counter's sequences: a line starts at H 0x10A (H32) / 0x14A (H40), where V steps; H jumps
// 0x127 -> 0x1D2 (H32) and 0x16C -> 0x1C9 (H40); V jumps 0xEA -> 0x1E5 (NTSC), 0x102 -> 0x1CA
// (PAL) and 0x10A -> 0x1D2 (PAL V30). The port shows H >> 1; interlace puts V8 in bit 0 and
// double resolution doubles V first.
TEST(vdp_timing, hv_counter_sequences) {
    struct hv_case {
        const char* name;
        int32_t pal, lines, active;
        uint8_t reg12;
        int64_t line, offset;
        uint32_t word;
    };
    const hv_case cases[] = {
        {"h32 line start", 0, 262, 224, 0x00, 0, 0, 0x0085},
        {"h32 last before the jump", 0, 262, 224, 0x00, 0, 299, 0x0093},
        {"h32 after the jump", 0, 262, 224, 0x00, 0, 300, 0x00E9},
        {"h32 0x1ff", 0, 262, 224, 0x00, 0, 759, 0x00FF},
        {"h32 0x000", 0, 262, 224, 0x00, 0, 760, 0x0000},
        {"h32 line end", 0, 262, 224, 0x00, 0, 3419, 0x0084},
        {"h40 line start", 0, 262, 224, 0x81, 0, 0, 0x00A5},
        {"h40 last before the jump", 0, 262, 224, 0x81, 0, 279, 0x00B6},
        {"h40 after the jump", 0, 262, 224, 0x81, 0, 280, 0x00E4},
        {"h40 slow pixels end", 0, 262, 224, 0x81, 0, 580, 0x00F3},
        {"h40 0x000", 0, 262, 224, 0x81, 0, 780, 0x0000},
        {"h40 line end", 0, 262, 224, 0x81, 0, 3419, 0x00A4},
        {"ntsc v 0xea", 0, 262, 224, 0x00, 234, 0, 0xEA85},
        {"ntsc v jumps to 0x1e5", 0, 262, 224, 0x00, 235, 0, 0xE585},
        {"ntsc last line 0x1ff", 0, 262, 224, 0x00, 261, 0, 0xFF85},
        {"pal v28 0x102", 1, 313, 224, 0x00, 258, 0, 0x0285},
        {"pal v28 jumps to 0x1ca", 1, 313, 224, 0x00, 259, 0, 0xCA85},
        {"pal v28 last line", 1, 313, 224, 0x00, 312, 0, 0xFF85},
        {"pal v30 0x10a", 1, 313, 240, 0x00, 266, 0, 0x0A85},
        {"pal v30 jumps to 0x1d2", 1, 313, 240, 0x00, 267, 0, 0xD285},
        {"interlace: bit 0 is v8", 0, 262, 224, 0x02, 17, 0, 0x1085},
        {"interlace past the jump", 0, 262, 224, 0x02, 235, 0, 0xE585},
        {"double resolution: v doubled", 0, 262, 224, 0x06, 17, 0, 0x2285},
        {"double resolution, v7 in bit 0", 0, 262, 224, 0x06, 144, 0, 0x2185},
        {"past the frame's end: the next frame's line 0", 0, 262, 224, 0x00, 262, 5, 0x0085},
    };
    for (const hv_case& c : cases) {
        timed_vdp t(c.pal, c.lines, c.active);
        t.v.regs[12] = c.reg12;
        EXPECT_EQ(t.hv_at(c.line, c.offset), c.word) << c.name;
    }
}

TEST(vdp_timing, the_latch_holds_the_counter_while_register_0_bit_1_is_set) {
    timed_vdp t(0, 262, 224);
    t.b.clock = 10 * 3420 + 760;   // V 10, H 0
    t.v.write_register(0, 0x02);
    EXPECT_EQ(t.hv_at(100, 0), 0x0A00u);
    t.v.write_register(0, 0x12);   // still set: no new latch
    EXPECT_EQ(t.hv_at(101, 0), 0x0A00u);
    t.v.write_register(0, 0x00);
    EXPECT_EQ(t.hv_at(101, 0), 0x6585u);
}

// Blanking: horizontal from H 0x126 to 0x00A (H32, clocks 280-859 of the line), vertical from H
// 0x10E of the first line after the active display (clock 40) to the same place on the last line,
// and always while the display is off.
TEST(vdp_timing, status_bits_follow_the_beam) {
    struct status_case {
        const char* name;
        uint8_t reg1;
        int64_t line, offset;
        uint32_t status;
    };
    const status_case cases[] = {
        {"active line, outside blanking", 0x40, 0, 0, 0x0200},
        {"horizontal blanking starts", 0x40, 0, 280, 0x0204},
        {"horizontal blanking's last clock", 0x40, 0, 859, 0x0204},
        {"horizontal blanking ends", 0x40, 0, 860, 0x0200},
        {"line 224 before vertical blanking", 0x40, 224, 39, 0x0200},
        {"vertical blanking starts", 0x40, 224, 40, 0x0208},
        {"last line, still blanking", 0x40, 261, 39, 0x0208},
        {"last line, blanking over", 0x40, 261, 40, 0x0200},
        {"display off: always blanking", 0x00, 100, 0, 0x0208},
    };
    for (const status_case& c : cases) {
        timed_vdp t(0, 262, 224);
        t.v.regs[1] = c.reg1;
        EXPECT_EQ(t.status_at(c.line, c.offset), c.status) << c.name;
    }

    timed_vdp t(1, 313, 224);
    t.v.regs[1] = 0x40;
    t.v.vint_pending = 1;
    t.v.sprite_overflow = 1;
    t.v.sprite_collision = 1;
    EXPECT_EQ(t.status_at(0, 0), 0x02E1u);   // pending, both sprite flags, PAL
    EXPECT_EQ(t.status_at(0, 0), 0x0281u);   // the read cleared the sprite flags
    t.v.regs[12] = 0x02;                     // interlace: the odd-frame bit flips every frame
    t.v.begin_frame(1, 313, 224, 313 * 3420);
    EXPECT_EQ(t.status_at(0, 0) & 0x10, 0x10u);
    t.v.begin_frame(1, 313, 224, 313 * 3420);
    EXPECT_EQ(t.status_at(0, 0) & 0x10, 0u);
}

// A fill or copy keeps the DMA-busy bit set for its length at the console's rate: in blanking
// (here, the display off) 166 bytes a line for a fill and 83 for a copy in H32; the time runs on
// into the next frame.
TEST(vdp_timing, dma_busy_lasts_as_long_as_the_fill_or_copy) {
    struct busy_case {
        const char* name;
        uint8_t reg23;
        uint8_t length;
        int64_t clocks;   // bytes x 3420 / rate, rounded up
    };
    const busy_case cases[] = {{"fill", 0x80, 100, 2061}, {"copy", 0xC0, 83, 3420}};
    for (const busy_case& c : cases) {
        timed_vdp t(0, 262, 224);
        t.v.regs[1] = 0x10;
        t.v.regs[15] = 1;
        t.v.regs[19] = c.length;
        t.v.regs[23] = c.reg23;
        t.b.clock = 1000;
        t.v.write_command(c.reg23 == 0x80 ? 0x40000080 : 0x400000C0);
        if (c.reg23 == 0x80) t.v.write_data_word(0);
        EXPECT_EQ(t.v.status_at(1000 + c.clocks - 1) & 2, 2u) << c.name;
        EXPECT_EQ(t.v.status_at(1000 + c.clocks) & 2, 0u) << c.name;
    }
    timed_vdp t(0, 262, 224);
    t.v.regs[1] = 0x10;
    t.v.regs[23] = 0x80;   // 64 KB
    t.b.clock = 261 * 3420;
    t.v.write_command(0x40000080);
    t.v.write_data_word(0);
    t.v.begin_frame(0, 262, 224, 262 * 3420);
    EXPECT_EQ(t.v.status_at(0) & 2, 2u);
}

// A 68000-to-VDP transfer freezes the 68000 for its length at the console's rate: H32, 16 bytes a
// line in active display and 167 in blanking; VRAM counts bytes, CRAM and VSRAM words.
TEST(vdp_timing, a_transfer_from_the_68000_reports_how_long_it_froze_it) {
    struct stall_case {
        const char* name;
        uint8_t reg1;
        uint32_t command;
        uint8_t words;
        int64_t clocks;
    };
    const stall_case cases[] = {
        {"vram in blanking: 334 bytes, two lines", 0x10, 0x40000080, 167, 2 * 3420},
        {"cram in active display: 32 words, two lines", 0x50, 0xC0000080, 32, 2 * 3420},
        {"vsram in active display: one word", 0x50, 0x40000090, 1, (3420 + 15) / 16},
    };
    for (const stall_case& c : cases) {
        timed_vdp t(0, 262, 224);
        t.v.regs[1] = c.reg1;
        t.v.regs[15] = 2;
        t.v.regs[19] = c.words;
        t.v.write_command(c.command);
        EXPECT_EQ(t.v.stall, c.clocks) << c.name;
    }
}

// The write FIFO drains at the line's access-slot rate (H40: 18 a line in active display, a VRAM
// word taking two); a fifth write while four wait holds the 68000 until the oldest is written.
TEST(vdp_timing, the_write_fifo_fills_in_active_display_and_holds_the_68000) {
    timed_vdp t(0, 262, 224);
    t.v.regs[1] = 0x40;
    t.v.regs[12] = 0x81;
    t.v.regs[15] = 2;
    t.v.write_command(0x40000000);
    const int64_t start = 10 * 3420;
    t.b.clock = start;
    for (int i = 0; i < 4; ++i) t.v.write_data_word(0x1111);
    EXPECT_EQ(t.v.status_at(start) & 0x300, 0x100u);   // full, not empty
    EXPECT_EQ(t.v.stall, 0);
    t.v.write_data_word(0x2222);
    EXPECT_EQ(t.v.stall, 2 * 190);   // until the first word's two slots have passed
    EXPECT_EQ(t.v.status_at(start + 5 * 380 - 1) & 0x300, 0x000u);   // partly filled
    EXPECT_EQ(t.v.status_at(start + 5 * 380) & 0x300, 0x200u);       // empty

    // In blanking (here, the display off) writes 8 cycles apart never wait.
    timed_vdp b(0, 262, 224);
    b.v.regs[15] = 2;
    b.v.write_command(0x40000000);
    for (int i = 0; i < 64; ++i) {
        b.b.clock = start + 56 * i;
        b.v.write_data_word(0x3333);
    }
    EXPECT_EQ(b.v.stall, 0);
}
