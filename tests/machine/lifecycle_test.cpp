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

namespace {

namespace fs = std::filesystem;

// Image whose vectors give SP 0x00FF8000 and PC 0x00000200 (file bytes in 68000 order).
uint8_t* vector_image(int32_t length) {
    uint8_t* image = new uint8_t[length]();
    const uint8_t vectors[] = {0x00, 0xFF, 0x80, 0x00, 0x00, 0x00, 0x02, 0x00};
    std::memcpy(image, vectors, sizeof vectors);
    for (int32_t i = 8; i < length; ++i) image[i] = static_cast<uint8_t>(i);
    return image;
}

void write_file(const fs::path& path, const uint8_t* data, size_t length) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    if (length > 0) {
        ASSERT_EQ(std::fwrite(data, 1, length, f), length);
    }
    std::fclose(f);
}

class lifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        fake_clear();
        fake.m68k_init_result = 0;
        char pattern[] = "/tmp/vorn_machine_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        fake.m68k_init_result = 0;
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

TEST_F(lifecycle, construction_leaves_a_reset_machine_swapped_out) {
    auto m = std::make_unique<machine>();
    ASSERT_EQ(m->ready, 1);
    EXPECT_EQ(current_machine, nullptr);
    EXPECT_EQ(m->vdp.owner, m.get());
    EXPECT_EQ(m->m68k_ram, m->ram_block);
    EXPECT_EQ(m->z80_ram, m->ram_block + 0x10000);
    for (uint32_t i = 0; i < ram_block_bytes; ++i) ASSERT_EQ(m->ram_block[i], 0) << i;
    EXPECT_EQ(m->rom, nullptr);
    EXPECT_EQ(m->rom_size, 0);
    EXPECT_EQ(m->pad1_latch, 0x7F);   // the data registers' power-on value
    EXPECT_EQ(m->pad2_latch, 0x7F);
    EXPECT_EQ(m->z80_running, 0);
    EXPECT_EQ(m->frame_cycles, 0);
    EXPECT_EQ(m->rom_path[0], '\0');
    EXPECT_EQ(m->m68k_ctx.fetch_list, m->fetch_regions);
    EXPECT_EQ(m->m68k_ctx.read_byte_list, m->read_byte_regions);
    EXPECT_EQ(m->m68k_ctx.read_word_list, m->read_word_regions);
    EXPECT_EQ(m->m68k_ctx.write_byte_list, m->write_byte_regions);
    EXPECT_EQ(m->m68k_ctx.write_word_list, m->write_word_regions);
    EXPECT_EQ(m->m68k_ctx.reset_handler, nullptr);
    EXPECT_EQ(m->m68k_ctx.sr, 0x2700);   // reset ran
    EXPECT_GE(fake.m68k_resets, 1);
}

TEST_F(lifecycle, failed_core_init_leaves_a_machine_that_never_drives_the_cores) {
    fake.m68k_init_result = 1;
    testing::internal::CaptureStdout();
    auto m = std::make_unique<machine>();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "s68000init failed!\n");
    EXPECT_EQ(m->ready, 0);
    EXPECT_EQ(current_machine, nullptr);
    fake_clear();
    EXPECT_EQ(m->reset_machine(), 0);
    EXPECT_EQ(m->run_frame(), 0);
    EXPECT_EQ(m->attach_rom(vector_image(16), 16), 0);   // the image is still owned and mapped
    EXPECT_EQ(fake.m68k_resets, 0);
    EXPECT_EQ(fake.z80_resets, 0);
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_EQ(m->m68k_read_byte(1), 0xFFu);
}

TEST_F(lifecycle, attach_takes_the_image_exchanges_its_words_and_starts_from_its_vectors) {
    auto m = std::make_unique<machine>();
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
    EXPECT_EQ(m->m68k_ctx.areg[7], 0x00FF8000u);
    EXPECT_EQ(m->m68k_ctx.pc, 0x00000200u);
    EXPECT_EQ(m->z80_running, 0);
    EXPECT_EQ(m->z80_bank, 0);
    // The reset leaves the memories and the VDP alone.
    EXPECT_EQ(m->m68k_read_word(0xFF0100), 0x1234u);
    EXPECT_EQ(m->z80_ram[0x100], 0x56);
    EXPECT_EQ(m->vdp.vram[0x100], 0x78);
    EXPECT_EQ(m->vdp.regs[1], 0x64);
    EXPECT_EQ(current_machine, nullptr);
}

TEST_F(lifecycle, attach_refuses_no_image_and_non_positive_lengths) {
    auto m = std::make_unique<machine>();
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
    auto m = std::make_unique<machine>();
    ASSERT_EQ(m->attach_rom(vector_image(16), 16), 0);
    fake_clear();
    EXPECT_EQ(m->detach_rom(), 0);
    EXPECT_EQ(m->rom, nullptr);
    EXPECT_EQ(m->rom_size, 0);
    EXPECT_EQ(m->read_byte_regions[0].first, 0u);
    EXPECT_NE(m->read_byte_regions[0].handler.read, nullptr);
    EXPECT_EQ(fake.m68k_resets, 0);
    EXPECT_EQ(m->detach_rom(), 1);
}

TEST_F(lifecycle, a_second_image_replaces_the_first) {
    auto m = std::make_unique<machine>();
    ASSERT_EQ(m->attach_rom(vector_image(16), 16), 0);
    uint8_t* second = vector_image(32);
    second[9] = 0xAA;
    ASSERT_EQ(m->attach_rom(second, 32), 0);
    EXPECT_EQ(m->rom, second);
    EXPECT_EQ(m->m68k_read_byte(9), 0xAAu);
    // The sanitizer build reports the first image if it were lost.
}

TEST_F(lifecycle, load_rom_reads_both_layouts_and_keeps_the_path) {
    auto m = std::make_unique<machine>();
    std::unique_ptr<uint8_t[]> plain(vector_image(0x200));
    write_file(dir / "game.bin", plain.get(), 0x200);
    const std::string path = (dir / "game.bin").string();
    ASSERT_EQ(m->load_rom(path.c_str()), 0);
    EXPECT_STREQ(m->rom_path, path.c_str());
    EXPECT_EQ(m->rom_size, 0x200);
    EXPECT_EQ(m->m68k_ctx.pc, 0x200u);
    EXPECT_EQ(m->m68k_read_word(0x10), 0x1011u);

    // Interleaved: odd bytes first, then even bytes, in each 16 KB block.
    std::unique_ptr<uint8_t[]> smd(new uint8_t[512 + 16384]());
    smd[512 + 0] = 0xFF;          // image byte 1
    smd[512 + 8192 + 0] = 0x00;   // image byte 0
    smd[512 + 1] = 0x00;          // image byte 3: SP 0x00FF0000
    smd[512 + 3] = 0x04;          // image byte 7: PC 0x00000004
    write_file(dir / "game.SMD", smd.get(), 512 + 16384);
    const std::string smd_path = (dir / "game.SMD").string();
    ASSERT_EQ(m->load_rom(smd_path.c_str()), 0);
    EXPECT_EQ(m->rom_size, 16384);
    EXPECT_EQ(m->m68k_ctx.areg[7], 0x00FF0000u);
    EXPECT_EQ(m->m68k_ctx.pc, 0x4u);
    EXPECT_STREQ(m->rom_path, smd_path.c_str());
}

TEST_F(lifecycle, load_rom_failures_keep_the_previous_rom) {
    auto m = std::make_unique<machine>();
    std::unique_ptr<uint8_t[]> plain(vector_image(0x40));
    write_file(dir / "good.bin", plain.get(), 0x40);
    write_file(dir / "empty.bin", nullptr, 0);
    std::unique_ptr<uint8_t[]> header(new uint8_t[512 + 100]());
    write_file(dir / "short.smd", header.get(), 512 + 100);
    write_file(dir / "tiny.smd", header.get(), 100);
    const std::string good = (dir / "good.bin").string();
    ASSERT_EQ(m->load_rom(good.c_str()), 0);
    uint8_t* rom = m->rom;

    const std::string bad[] = {
        (dir / "missing.bin").string(),
        (dir / "empty.bin").string(),      // size 0
        (dir / "short.smd").string(),      // less than one block
        (dir / "tiny.smd").string(),       // shorter than its header
        dir.string(),                      // a directory
    };
    for (const std::string& path : bad) {
        EXPECT_EQ(m->load_rom(path.c_str()), 1) << path;
        EXPECT_EQ(m->rom, rom) << path;
        EXPECT_EQ(m->rom_size, 0x40) << path;
        EXPECT_STREQ(m->rom_path, good.c_str()) << path;
    }
    EXPECT_EQ(m->load_rom(nullptr), 1);
}

// A file that reports more bytes than it yields (sysfs files report a page): the bytes that were
// never read must not become the cartridge.
TEST_F(lifecycle, load_rom_refuses_a_short_read) {
    const char* sys_file = "/sys/devices/system/cpu/online";
    std::FILE* f = std::fopen(sys_file, "rb");
    if (f == nullptr) GTEST_SKIP() << "no " << sys_file;
    std::fseek(f, 0, SEEK_END);
    const long reported = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    char buffer[8192];
    const size_t got = std::fread(buffer, 1, sizeof buffer, f);
    std::fclose(f);
    if (reported <= 0 || static_cast<size_t>(reported) <= got) GTEST_SKIP() << "reads whole here";

    auto m = std::make_unique<machine>();
    EXPECT_EQ(m->load_rom(sys_file), 1);
    EXPECT_EQ(m->rom, nullptr);
    EXPECT_EQ(m->rom_size, 0);
    EXPECT_EQ(m->rom_path[0], '\0');
}

TEST_F(lifecycle, load_rom_keeps_the_first_255_characters_of_a_long_path) {
    fs::path deep = dir;
    while (deep.string().size() < 300) deep /= std::string(60, 'd');
    fs::create_directories(deep);
    std::unique_ptr<uint8_t[]> plain(vector_image(0x40));
    write_file(deep / "game.bin", plain.get(), 0x40);
    const std::string path = (deep / "game.bin").string();
    ASSERT_GT(path.size(), 255u);

    auto m = std::make_unique<machine>();
    ASSERT_EQ(m->load_rom(path.c_str()), 0);
    EXPECT_EQ(std::string(m->rom_path), path.substr(0, 255));
    EXPECT_EQ(m->rom_path[255], '\0');
}

TEST_F(lifecycle, setup_leaves_a_reset_z80_wired_to_its_block) {
    auto m = std::make_unique<machine>();
    EXPECT_EQ(m->z80_ctx.ram_base, m->z80_ram);
    EXPECT_EQ(m->z80_ctx.pc, 0);
    fake.z80_resets = 0;
    m->setup_z80();
    EXPECT_EQ(fake.z80_resets, 2);
    EXPECT_EQ(m->z80_ctx.ram_base, m->z80_ram);
    EXPECT_EQ(current_machine, nullptr);
}

TEST_F(lifecycle, swap_moves_the_contexts_and_publishes_the_machine) {
    auto m = std::make_unique<machine>();
    m->m68k_ctx.dreg[3] = 0x1234;
    m->z80_ctx.bc = 0x5678;
    m->swap_in();
    EXPECT_EQ(current_machine, m.get());
    EXPECT_EQ(fake.m68k.dreg[3], 0x1234u);
    EXPECT_EQ(fake.z80.bc, 0x5678);
    fake.m68k.dreg[3] = 0x4321;
    fake.z80.bc = 0x8765;
    m->swap_out();
    EXPECT_EQ(current_machine, nullptr);
    EXPECT_EQ(m->m68k_ctx.dreg[3], 0x4321u);
    EXPECT_EQ(m->z80_ctx.bc, 0x8765);
}

TEST_F(lifecycle, the_one_machine_is_built_at_start_up) {
    EXPECT_EQ(main_machine.ready, 1);
    EXPECT_EQ(main_machine.vdp.owner, &main_machine);
    EXPECT_EQ(current_machine, nullptr);
}

}  // namespace
