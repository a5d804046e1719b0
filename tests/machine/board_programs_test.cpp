// Cartridges on the real engines that need a board: code fetched through the bank registers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frontend/rom_image.h"
#include "machine/machine.h"

namespace {

TEST(board_cartridge, code_and_data_come_through_the_banks) {
    auto m = std::make_unique<machine>();
    ASSERT_EQ(load_rom(*m, (std::string(VORN_TEST_PROGRAMS) + "/bank_test.bin").c_str()), 0);
    ASSERT_EQ(m->rom_size, 0x500000);
    ASSERT_TRUE(m->board.kind.banked);
    for (int i = 0; i < 5 && m->m68k_read_word(0xFF0000) == 0; ++i) m->run_frame();
    ASSERT_EQ(m->m68k_read_word(0xFF0000), 1u);
    std::vector<uint32_t> seen;
    for (uint32_t i = 0; i < 6; ++i) seen.push_back(m->m68k_read_byte(0xFF0100 + i));
    // page 1's code, page 9's code and marker, a missing page, page 1 again.
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 9, 0x99, 0xFF, 1, 0x11}));
}

}  // namespace
