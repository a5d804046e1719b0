// The board's block in save states: bank registers and a serial EEPROM come back with the state,
// and a plain cartridge's file keeps the GST length.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frontend/state_file.h"

namespace {

namespace fs = std::filesystem;

// Builds a zeroed image with a header padded with spaces; serial and name are copied without their
// terminators. The size must be at least 0x200 to hold that header.
std::unique_ptr<machine> machine_with(const char* serial, const char* name, size_t size) {
    auto m = std::make_unique<machine>();
    auto* image = new uint8_t[size]();
    std::memset(image + 0x100, ' ', 0x100);
    std::memcpy(image + 0x180, serial, std::strlen(serial));
    if (name) std::memcpy(image + 0x120, name, std::strlen(name));
    // The first vector, the initial stack pointer, becomes 0x00FFFE00; the initial program counter
    // stays 0.
    image[0] = 0x00, image[1] = 0xFF, image[2] = 0xFE, image[3] = 0x00;
    m->attach_rom(image, static_cast<int32_t>(size));
    return m;
}

class board_state : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vorn-board-state-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    // The result is a temporary, so its c_str() is valid only within the call it is passed to.
    std::string file(const char* name) const { return (dir / name).string(); }
    fs::path dir;
};

TEST_F(board_state, banks_and_eeprom_come_back_and_plain_files_keep_their_length) {
    auto banked = machine_with("GM T-12043 -00", "SUPER STREET FIGHTER2", 0x500000);
    // Bytes are stored swapped within each word, hence the ^ 1. The marker is at bank 9's start, 9
    // * 0x80000 = 0x480000, so a bank left selected after the reset would read 0x99 instead of 0.
    banked->rom[0x480000 ^ 1] = 0x99;
    banked->m68k_write_byte(0xA130F3, 9);
    safe_file_error error;
    ASSERT_EQ(save_state_to(*banked, file("banked.gsx").c_str(), &error), 0);
    EXPECT_GT(fs::file_size(file("banked.gsx")), state_file_bytes);
    // The reset undoes the bank choice, so the 9 found later can only come from the file.
    banked->reset_machine();
    ASSERT_EQ(banked->m68k_read_byte(0x80000), 0u);
    state_problem problem;
    ASSERT_EQ(load_state_from(*banked, file("banked.gsx").c_str(), &problem), 0);
    EXPECT_EQ(banked->board.bank[1], 9);
    // Restoring the register alone is not enough: reads go through the region's pointer, which
    // must be rebuilt too.
    EXPECT_EQ(banked->read_byte_regions[1].memory, banked->rom + 0x480000) << "the map follows the banks";

    auto eeprom = machine_with("GM T-120096-00", nullptr, 0x100000);
    eeprom->sram[0x7FF] = 0x31;
    ASSERT_EQ(save_state_to(*eeprom, file("eeprom.gsx").c_str(), &error), 0);
    // Overwriting the byte after the save proves that the load brings back 0x31.
    eeprom->sram[0x7FF] = 0xFF;
    ASSERT_EQ(load_state_from(*eeprom, file("eeprom.gsx").c_str(), &problem), 0);
    EXPECT_EQ(eeprom->sram[0x7FF], 0x31);

    auto plain = machine_with("GM MK-1079 -00", nullptr, 0x1000);
    ASSERT_EQ(save_state_to(*plain, file("plain.gsx").c_str(), &error), 0);
    EXPECT_EQ(fs::file_size(file("plain.gsx")), state_file_bytes);
    auto other = machine_with("GM T-120096-00", nullptr, 0x100000);
    // Reuses the first file, so it has to run after that save.
    EXPECT_EQ(load_state_from(*other, file("banked.gsx").c_str(), &problem), 1) << "another cartridge";
}

}  // namespace
