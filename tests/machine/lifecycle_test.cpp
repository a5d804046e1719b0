// The machine object: construction, the cartridge image, the reset and the context discipline.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "machine/machine.h"
#include "tests/machine/fake_cores.h"
#include "tests/machine/vector_image.h"

namespace {

namespace fs = std::filesystem;

class lifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vorn_machine_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
    fake_cores fake;   // the processors of the machine a test builds
};

TEST_F(lifecycle, construction_leaves_a_reset_machine_swapped_out) {
    auto m = std::make_unique<machine>(&fake);
    ASSERT_EQ(m->ready, 1);
    EXPECT_EQ(m->vdp.owner, m.get());
    EXPECT_EQ(m->m68k_ram, m->ram_block);
    EXPECT_EQ(m->z80_ram, m->ram_block + 0x10000);
    for (uint32_t i = 0; i < ram_block_bytes; ++i) ASSERT_EQ(m->ram_block[i], 0) << i;
    EXPECT_EQ(m->rom, nullptr);
    EXPECT_EQ(m->rom_size, 0);
    EXPECT_EQ(m->pad1_latch, 0x7F);   // the data registers' power-on value
    EXPECT_EQ(m->pad2_latch, 0x7F);
    EXPECT_EQ(m->z80_running, 0);
    EXPECT_EQ(m->rom_path[0], '\0');
    EXPECT_EQ(fake.m68k.fetch_list, m->fetch_regions);
    EXPECT_EQ(fake.m68k.read_byte_list, m->read_byte_regions);
    EXPECT_EQ(fake.m68k.read_word_list, m->read_word_regions);
    EXPECT_EQ(fake.m68k.write_byte_list, m->write_byte_regions);
    EXPECT_EQ(fake.m68k.write_word_list, m->write_word_regions);
    EXPECT_EQ(fake.m68k.reset_handler, nullptr);
    EXPECT_EQ(fake.m68k.sr, 0x2700);   // reset ran
    EXPECT_GE(fake.m68k_resets, 1);
}

TEST_F(lifecycle, failed_core_init_leaves_a_machine_that_never_drives_the_cores) {
    fake.m68k_init_result = 1;
    testing::internal::CaptureStdout();
    auto m = std::make_unique<machine>(&fake);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "s68000init failed!\n");
    EXPECT_EQ(m->ready, 0);
    fake.clear();
    EXPECT_EQ(m->reset_machine(), 0);
    EXPECT_EQ(m->run_frame(), 0);
    EXPECT_EQ(m->attach_rom(vector_image(16), 16), 0);   // the image is still owned and mapped
    EXPECT_EQ(fake.m68k_resets, 0);
    EXPECT_EQ(fake.z80_resets, 0);
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_EQ(m->m68k_read_byte(1), 0xFFu);
}

TEST_F(lifecycle, attach_takes_the_image_exchanges_its_words_and_starts_from_its_vectors) {
    auto m = std::make_unique<machine>(&fake);
    m->m68k_write_word(0xFF0100, 0x1234);
    m->z80_ram[0x100] = 0x56;
    m->vdp.vram[0x100] = 0x78;
    m->vdp.regs[1] = 0x64;
    m->z80_running = 1;
    m->z80_bank = 5;
    uint8_t* image = vector_image(0x400);
    ASSERT_EQ(m->attach_rom(image, 0x400), 0);
    EXPECT_EQ(m->rom, image);
    EXPECT_EQ(m->rom_size, 0x400);
    EXPECT_EQ(image[0], 0xFF);   // host word order now
    EXPECT_EQ(image[1], 0x00);
    EXPECT_EQ(m->read_byte_regions[0].memory, image);
    EXPECT_EQ(fake.m68k.areg[7], 0x00FF8000u);
    EXPECT_EQ(fake.m68k.pc, 0x00000200u);
    EXPECT_EQ(m->z80_running, 0);
    EXPECT_EQ(m->z80_bank, 0);
    // The reset leaves the memories and the VDP alone.
    EXPECT_EQ(m->m68k_read_word(0xFF0100), 0x1234u);
    EXPECT_EQ(m->z80_ram[0x100], 0x56);
    EXPECT_EQ(m->vdp.vram[0x100], 0x78);
    EXPECT_EQ(m->vdp.regs[1], 0x64);
}

TEST_F(lifecycle, attach_refuses_no_image_and_non_positive_lengths) {
    auto m = std::make_unique<machine>(&fake);
    uint8_t* image = vector_image(16);
    ASSERT_EQ(m->attach_rom(image, 16), 0);
    const m68k_data_region before = m->read_byte_regions[1];
    uint8_t spare[4] = {1, 2, 3, 4};
    EXPECT_EQ(m->attach_rom(nullptr, 16), 1);
    EXPECT_EQ(m->attach_rom(spare, 0), 1);
    EXPECT_EQ(m->attach_rom(spare, -4), 1);
    EXPECT_EQ(m->rom, image);
    EXPECT_EQ(m->rom_size, 16);
    EXPECT_EQ(m->read_byte_regions[1].first, before.first);
    EXPECT_EQ(spare[0], 1);   // not exchanged
}

TEST_F(lifecycle, detach_releases_once_and_unmaps_without_a_reset) {
    auto m = std::make_unique<machine>(&fake);
    ASSERT_EQ(m->attach_rom(vector_image(16), 16), 0);
    fake.clear();
    EXPECT_EQ(m->detach_rom(), 0);
    EXPECT_EQ(m->rom, nullptr);
    EXPECT_EQ(m->rom_size, 0);
    EXPECT_EQ(m->read_byte_regions[0].first, 0u);
    EXPECT_NE(m->read_byte_regions[0].handler.read, nullptr);
    EXPECT_EQ(fake.m68k_resets, 0);
    EXPECT_EQ(m->detach_rom(), 1);
}

TEST_F(lifecycle, a_second_image_replaces_the_first) {
    auto m = std::make_unique<machine>(&fake);
    ASSERT_EQ(m->attach_rom(vector_image(16), 16), 0);
    uint8_t* second = vector_image(32);
    second[9] = 0xAA;
    ASSERT_EQ(m->attach_rom(second, 32), 0);
    EXPECT_EQ(m->rom, second);
    EXPECT_EQ(m->m68k_read_byte(9), 0xAAu);
    // The sanitizer build reports the first image if it were lost.
}

TEST_F(lifecycle, setup_leaves_a_reset_z80_wired_to_its_block_and_owned_by_the_machine) {
    auto m = std::make_unique<machine>(&fake);
    EXPECT_EQ(fake.z80.ctx.ram_base, m->z80_ram);
    EXPECT_EQ(fake.z80.ctx.pc, 0);
    EXPECT_EQ(fake.z80.owner, m.get());
    fake.z80_resets = 0;
    fake.z80.ctx.pc = 0x1234;
    m->setup_z80();
    EXPECT_EQ(fake.z80_resets, 1);
    EXPECT_EQ(fake.z80.ctx.pc, 0);
    EXPECT_EQ(fake.z80.ctx.ram_base, m->z80_ram);
}

TEST_F(lifecycle, machines_built_side_by_side_are_each_ready_and_their_own) {
    fake_cores second_cores;
    const auto first = std::make_unique<machine>(&fake);
    const auto second = std::make_unique<machine>(&second_cores);
    for (const machine* m : {first.get(), second.get()}) {
        EXPECT_EQ(m->ready, 1);
        EXPECT_EQ(m->vdp.owner, m);
    }
    EXPECT_NE(first->ram_block, second->ram_block);
    EXPECT_EQ(fake.owner, first.get());
    EXPECT_EQ(second_cores.owner, second.get());
}

// Built on a stand-in, the machine asks everything of it: its own cores are never set up.
TEST_F(lifecycle, a_machine_on_a_stand_in_leaves_its_own_cores_idle) {
    auto m = std::make_unique<machine>(&fake);
    m->z80_running = 1;
    m->run_frame();
    EXPECT_EQ(fake.m68k_inits, 1);
    EXPECT_GT(fake.count('r'), 0);
    EXPECT_GT(fake.count('z'), 0);
    const m68k_context own = m->m68k.context();
    EXPECT_EQ(own.read_word_list, nullptr);
    EXPECT_EQ(own.cycle_count, 0u);
    EXPECT_EQ(m->z80.owner, nullptr);
    EXPECT_EQ(m->z80.ctx.ram_base, nullptr);
}

}  // namespace
