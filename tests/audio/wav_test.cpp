// The WAV writer: the header a reader needs, the samples little-endian, and clear failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "audio/wav_writer.h"

namespace {

// Writes small WAV files through the writer, reads them back and compares header fields and
// samples at fixed offsets. read_file returns an empty vector for a file it cannot open, and u32
// and u16 index without a range check, so the test asserts the size before it decodes anything.
std::vector<uint8_t> read_file(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
        std::fclose(f);
    }
    return bytes;
}

uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    // The top byte is widened before the shift, since 0x80 or more shifted by 24 does not fit a
    // signed int.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint32_t u16(const std::vector<uint8_t>& b, size_t at) { return b[at] | b[at + 1] << 8; }

TEST(wav_writer, writes_a_48k_stereo_16_bit_file_in_pieces) {
    const std::string path = testing::TempDir() + "vorn_wav_test.wav";
    wav_writer w;
    ASSERT_EQ(w.open(path.c_str(), 48000, 2), 0) << w.error();
    const int16_t first[] = {1, -1, 0x1234, -32768};
    const int16_t second[] = {32767, 0};
    // The count is in frames: 2 stereo frames take four values, and the next call's 1 frame takes
    // two.
    ASSERT_EQ(w.write(first, 2), 0);
    ASSERT_EQ(w.write(second, 1), 0);
    ASSERT_EQ(w.close(), 0) << w.error();
    const std::vector<uint8_t> b = read_file(path);
    // 3 frames of 4 bytes each follow the 44-byte header.
    ASSERT_EQ(b.size(), 44u + 12);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 56 - 8 = 48.
    EXPECT_EQ(u32(b, 4), 36u + 12);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u32(b, 16), 16u);
    EXPECT_EQ(u16(b, 20), 1u);       // PCM
    EXPECT_EQ(u16(b, 22), 2u);       // channels
    EXPECT_EQ(u32(b, 24), 48000u);   // rate
    EXPECT_EQ(u32(b, 28), 48000u * 4);
    EXPECT_EQ(u16(b, 32), 4u);
    EXPECT_EQ(u16(b, 34), 16u);
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(u32(b, 40), 12u);
    // The negative samples appear as their two's complement bits: -1 as 0xFFFF and -32768 as
    // 0x8000.
    const uint32_t expected[] = {1, 0xFFFF, 0x1234, 0x8000, 0x7FFF, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(u16(b, 44 + 2 * i), expected[i]) << i;
    std::remove(path.c_str());
}

TEST(wav_writer, failures_say_what_went_wrong) {
    char error[300] = {};
    const int16_t samples[2] = {};
    EXPECT_EQ(write_wav_file("/nonexistent-dir/x.wav", samples, 1, 48000, 2, error), 1);
    EXPECT_NE(std::string(error).find("/nonexistent-dir/x.wav"), std::string::npos) << error;
    wav_writer w;
    EXPECT_EQ(w.open("", 48000, 2), 1);
    // The open before this failed, so the write has no file and must be refused as well.
    EXPECT_EQ(w.write(samples, 1), 1) << "nothing open";
    EXPECT_STRNE(w.error(), "");
    // Devices are written in place.
    EXPECT_EQ(write_wav_file("/dev/null", samples, 1, 48000, 2, error), 0) << error;
}

}  // namespace
