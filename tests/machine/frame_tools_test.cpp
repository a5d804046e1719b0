// Cheat codes and rewinding on a cartridge of our own whose work RAM says where it is
// (frame_counter_test.s): frames counted, an energy that falls every frame, a word read from ROM.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frontend/frame_tools.h"
#include "frontend/rom_image.h"
#include "machine/snapshot.h"
#include "frontend/state_file.h"
#include "machine/cheats.h"
#include "machine/machine.h"

namespace {

constexpr uint32_t frames_at = 0xFF0100, energy_seen_at = 0xFF0106, rom_word_at = 0xFF010A;

std::unique_ptr<machine> counter_machine() {
    auto m = std::make_unique<machine>();
    const std::string path = std::string(VORN_TEST_PROGRAMS) + "/frame_counter_test.bin";
    EXPECT_EQ(load_rom(*m, path.c_str()), 0) << path;
    m->pad_state = m->pad2_state = pad_released;
    return m;
}

uint32_t ram_long(machine& m, uint32_t a) { return m.m68k_read_word(a) << 16 | m.m68k_read_word(a + 2); }

TEST(cheat_codes, decode) {
    struct row {
        const char* text;
        uint32_t address;
        uint16_t value;
        bool byte;
    };
    const row good[] = {
        {"SCRA-BJX0", 0x009C76, 0x5478, false},   // the format's own worked example
        {"scrabjx0", 0x009C76, 0x5478, false},    // any case, the dash left out
        {"SACA-BNTA", 0x000400, 0x5678, false},
        {"AAAA-AAAA", 0x000000, 0x0000, false},
        {"9999-9998", 0xFFFFFE, 0xFFFF, false},   // every bit but the address's lowest
        {"FF0104:0063", 0xFF0104, 0x0063, false},
        {"ff0105:7f", 0xFF0105, 0x007F, true},    // a byte may go to an odd address
        {"400:ABCD", 0x000400, 0xABCD, false},
    };
    for (const row& r : good) {
        cheat c;
        std::string error;
        ASSERT_EQ(decode_cheat(r.text, c, error), 0) << r.text << ": " << error;
        EXPECT_EQ(c.address, r.address) << r.text;
        EXPECT_EQ(c.value, r.value) << r.text;
        EXPECT_EQ(c.byte, r.byte) << r.text;
        EXPECT_EQ(c.code, r.text);
    }
    const std::pair<const char*, const char*> bad[] = {
        {"SCRA-BJX", "eight letters"},
        {"SCRA-BJXI", "'I' is not one of the code's letters"},   // I, O, Q and U are not in the alphabet
        {"SCRAB-JX0", "eight letters"},
        {"FF0105:0001", "odd address"},
        {"FF0104:123", "two (a byte) or four (a word)"},
        {"1234567:00", "one to six hexadecimal digits"},
        {"G0:00", "one to six hexadecimal digits"},
        {"", "eight letters"},
    };
    for (const auto& [text, why] : bad) {
        cheat c;
        std::string error;
        EXPECT_EQ(decode_cheat(text, c, error), 1) << text;
        EXPECT_NE(error.find(std::string("'") + text + "' is not a cheat code"), std::string::npos) << error;
        EXPECT_NE(error.find(why), std::string::npos) << error;
    }
}

TEST(cheat_codes, a_file_of_codes) {
    std::vector<cheat> codes;
    std::vector<std::string> problems;
    const int bad = parse_cheat_file("SACA-BNTA the ROM word\n\n-FF0104:0063  off for now\n# a comment\nJUMP\n- \n", codes, problems);
    EXPECT_EQ(bad, 2);
    ASSERT_EQ(codes.size(), 2u);
    EXPECT_TRUE(codes[0].enabled);
    EXPECT_FALSE(codes[1].enabled);
    EXPECT_EQ(codes[1].address, 0xFF0104u);
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_NE(problems[0].find("line 5: 'JUMP' is not a cheat code"), std::string::npos) << problems[0];
    EXPECT_NE(problems[1].find("line 6"), std::string::npos) << problems[1];
}

TEST(cheat_codes, change_what_the_cartridge_reports) {
    auto m = counter_machine();
    frame_tools tools;
    tools.start(*m, {});
    for (const char* text : {"SACA-BNTA", "FF0104:0063", "A00000:0001"}) {
        cheat c;
        std::string error;
        ASSERT_EQ(decode_cheat(text, c, error), 0);
        tools.cheats.codes.push_back(c);
    }
    std::vector<std::string> problems;
    EXPECT_EQ(tools.cheats.check(*m, problems), 1);   // the Z80 area is neither ROM nor work RAM
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("'A00000:0001'"), std::string::npos);

    for (int i = 0; i < 5; ++i) tools.run_frame(*m, false);
    EXPECT_EQ(m->m68k_read_word(rom_word_at), 0x5678u);      // the ROM word, as patched
    EXPECT_EQ(m->m68k_read_word(energy_seen_at), 0x62u);     // held at 0x63, one taken every frame
    EXPECT_EQ(m->m68k_read_word(0x400), 0x1234u) << "between frames the ROM is as it was";

    tools.cheats.codes[0].enabled = tools.cheats.codes[1].enabled = false;
    for (int i = 0; i < 3; ++i) tools.run_frame(*m, false);
    EXPECT_EQ(m->m68k_read_word(rom_word_at), 0x1234u);
    EXPECT_EQ(m->m68k_read_word(energy_seen_at), 0x5Fu);     // falls again from where it was held
}

TEST(rewind, ten_seconds_back_on_the_counter_and_play_on) {
    auto m = counter_machine();
    frame_tools tools;
    frame_tools_options options;
    options.rewind = true;
    ASSERT_EQ(tools.start(*m, options), 0);
    std::vector<uint8_t> at_200(snapshot_bytes(*m)), now(snapshot_bytes(*m));
    for (int f = 0; f < 1200; ++f) {
        if (f == 200) save_snapshot(*m, at_200.data(), at_200.size());
        tools.run_frame(*m, f % 3 == 0);
    }
    const uint32_t counted = ram_long(*m, frames_at);
    EXPECT_GT(counted, 1100u);
    EXPECT_EQ(tools.rewind_frames(), 1200u);

    for (int step = 0; step < 1000; ++step) ASSERT_EQ(tools.rewind_step(*m), 0) << step;
    EXPECT_EQ(tools.frame, 200);
    EXPECT_EQ(ram_long(*m, frames_at), counted - 1000);
    save_snapshot(*m, now.data(), now.size());
    EXPECT_EQ(now, at_200) << "the machine is as it was at frame 200";

    for (int f = 0; f < 10; ++f) tools.run_frame(*m, true);
    EXPECT_EQ(ram_long(*m, frames_at), counted - 990);
    for (int step = 0; step < 210; ++step) ASSERT_EQ(tools.rewind_step(*m), 0) << step;
    EXPECT_EQ(tools.rewind_step(*m), 1) << "nothing before the first frame";
    EXPECT_EQ(tools.frame, 0);
}

}  // namespace

namespace {

TEST(snapshot, brings_back_the_cartridge_board_s_banks) {
    // A 5 MB image named as the one cartridge of that size with banks: the bank registers are in
    // the snapshot, and the map follows them back.
    auto m = std::make_unique<machine>();
    constexpr size_t size = 0x500000;
    auto* image = new uint8_t[size]();
    std::memset(image + 0x100, ' ', 0x100);
    std::memcpy(image + 0x180, "GM T-12043 -00", 14);
    std::memcpy(image + 0x120, "SUPER STREET FIGHTER2", 21);
    image[1] = 0xFF, image[2] = 0xFE;
    image[0x480000] = 0x99;   // the first byte of bank 9
    ASSERT_EQ(m->attach_rom(image, static_cast<int32_t>(size)), 0);
    m->m68k_write_byte(0xA130F3, 9);   // bank 9 at 0x080000
    ASSERT_EQ(m->m68k_read_byte(0x080000), 0x99u);
    std::vector<uint8_t> s(snapshot_bytes(*m));
    ASSERT_EQ(save_snapshot(*m, s.data(), s.size()), 0);
    m->m68k_write_byte(0xA130F3, 1);
    ASSERT_NE(m->m68k_read_byte(0x080000), 0x99u);
    ASSERT_EQ(load_snapshot(*m, s.data(), s.size()), 0);
    EXPECT_EQ(m->m68k_read_byte(0x080000), 0x99u);
}

}  // namespace
