// Whole runs through vorn-run, measured from the WAV files they write: a test cartridge whose DAC
// ramps keep the rate of the 68000 loop and of timer A that pace them, and the demo's first
// seconds against a golden recording.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/audio/measure.h"
#include "tools/vorn_run/runner.h"

namespace {

constexpr double master_hz = 53693175.0;

struct wav {
    int32_t rate = 0, channels = 0;
    std::vector<int16_t> left, right;
};

uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The 16-bit PCM files our writer makes (a 44-byte header), plain or gzip-compressed.
bool read_wav(const std::string& path, wav& out) {
    gzFile file = gzopen(path.c_str(), "rb");
    if (!file) return false;
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    int n;
    while ((n = gzread(file, chunk, sizeof chunk)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    gzclose(file);
    if (bytes.size() < 44 || std::string(bytes.begin(), bytes.begin() + 4) != "RIFF") return false;
    out.channels = bytes[22] | bytes[23] << 8;
    out.rate = static_cast<int32_t>(u32(bytes, 24));
    const size_t data = std::min<size_t>(u32(bytes, 40), bytes.size() - 44);
    for (size_t i = 44; i + 4 <= 44 + data; i += 4) {
        out.left.push_back(static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8));
        out.right.push_back(static_cast<int16_t>(bytes[i + 2] | bytes[i + 3] << 8));
    }
    return true;
}

wav record(const std::string& rom, int64_t frames, const std::string& name) {
    run_options options;
    options.rom = rom;
    options.frames = frames;
    options.wav = testing::TempDir() + name;
    const run_result result = run_headless(options);
    EXPECT_EQ(result.exit_code, 0);
    wav w;
    EXPECT_TRUE(read_wav(options.wav, w)) << options.wav;
    std::remove(options.wav.c_str());
    return w;
}

struct golden_row {
    const char* name;
    const char* file;   // in tests/audio/data
    int64_t frames;
    const char* holds;  // what a listener hears in it
};

// First in the file, so that it also runs first in a process that runs them all: a machine reset
// leaves the VDP's own state (its pending interrupt among it) as the last cartridge left it, and a
// recording must start from power-on. (ctest runs every test in a process of its own.)
TEST(sound_programs, demo_matches_its_golden_recording) {
    const golden_row rows[] = {
        {"demo's first two seconds", "demo_first_2s.wav.gz", 120,
         "the tune's first bar (A minor) and the start of the second (F): kick and snare on the DAC, "
         "the PSG hi-hat and arpeggio, FM bass and lead in the middle, the electric piano on the left only"},
    };
    for (const golden_row& row : rows) {
        SCOPED_TRACE(row.name);
        const wav made = record(VORN_DEMO_ROM, row.frames, "golden_run.wav");
        wav golden;
        ASSERT_TRUE(read_wav(std::string(VORN_SOUND_DATA) + "/" + row.file, golden)) << row.holds;
        ASSERT_EQ(made.left.size(), golden.left.size());
        int32_t worst = 0;
        size_t first_off = made.left.size();
        for (size_t i = 0; i < made.left.size(); ++i) {
            const int32_t off = std::max(std::abs(made.left[i] - golden.left[i]), std::abs(made.right[i] - golden.right[i]));
            if (off > 1 && first_off == made.left.size()) first_off = i;
            worst = std::max(worst, off);
        }
        // The resampler works in floats: allow the last bit either way.
        EXPECT_LE(worst, 1) << "first off at output frame " << first_off << ": " << row.holds;
    }
}

TEST(sound_programs, dac_ramps_keep_the_rate_of_the_68000_loop_and_of_timer_a) {
    const wav w = record(std::string(VORN_SOUND_PROGRAMS) + "/dac_timer_cart.bin", 45, "dac_timer.wav");
    ASSERT_EQ(w.rate, 48000);
    ASSERT_EQ(w.channels, 2);
    EXPECT_EQ(w.left, w.right) << "channel 6 sounds on both sides";
    // The end of every ramp: a fall of some 6,000 within a few samples.
    const std::vector<size_t> falls = sawtooth_falls(w.left);
    // falls[0]: the first value (0) below the resting centre; falls[1-7]: the ends of the loop's
    // first seven ramps; falls[8]: its last ramp's end, set-up and the first wait for timer A
    // included; falls[9-15]: the ends of the timer's first seven ramps.
    ASSERT_GE(falls.size(), 16u);
    const double loop_ramp = 256 * 960 * 7 / master_hz * 48000;    // 256 values 960 cycles apart
    const double timer_ramp = 256 * 7 * 1008 / master_hz * 48000;  // 256 values 7 samples apart
    EXPECT_NEAR((falls[7] - falls[0]) / 7.0, loop_ramp, 0.3) << "1,537.9 output samples a ramp";
    EXPECT_NEAR((falls[15] - falls[8]) / 7.0, timer_ramp, 0.3) << "1,614.8 output samples a ramp";
    for (size_t k = 1; k <= 7; ++k) EXPECT_NEAR(static_cast<double>(falls[k] - falls[k - 1]), loop_ramp, 1.5) << k;
    for (size_t k = 9; k <= 15; ++k) EXPECT_NEAR(static_cast<double>(falls[k] - falls[k - 1]), timer_ramp, 1.5) << k;
}

TEST(sound_programs, a_full_fm_sine_and_a_full_psg_tone_keep_the_consoles_ratio) {
    // The cartridge plays FM channel 1 as one sine at full level for about 1 s, then a PSG tone
    // at 0 dB. RMS levels over 0.3-0.9 s and 1.3-1.9 s: the sine (255 DAC steps of 32 units)
    // at -15.1 dBFS, the tone (2,130 units) at -23.7 dBFS, 8.7 dB apart.
    const wav w = record(std::string(VORN_SOUND_PROGRAMS) + "/levels_cart.bin", 120, "levels.wav");
    ASSERT_GE(w.left.size(), 96000u);
    auto rms_db = [&](double from, double to) {
        double sum = 0;
        const size_t a = static_cast<size_t>(from * 48000), b = static_cast<size_t>(to * 48000);
        for (size_t i = a; i < b; ++i) sum += static_cast<double>(w.left[i]) * w.left[i];
        return 10 * std::log10(sum / static_cast<double>(b - a) / (32768.0 * 32768.0));
    };
    const double fm = rms_db(0.3, 0.9), psg = rms_db(1.3, 1.9);
    EXPECT_NEAR(fm, 20 * std::log10(255 * 32 / 32768.0 / std::sqrt(2.0)), 0.3);
    EXPECT_NEAR(psg, 20 * std::log10(2130 / 32768.0), 0.3);
    EXPECT_NEAR(fm - psg, 8.7, 0.3);
    EXPECT_EQ(w.left, w.right);
}

TEST(sound_programs, wav_destinations_and_no_sound) {
    run_options options;
    options.rom = std::string(VORN_SOUND_PROGRAMS) + "/dac_timer_cart.bin";
    options.frames = 10;
    options.wav = "/nonexistent-folder/out.wav";
    EXPECT_EQ(run_headless(options).exit_code, 1) << "a destination that cannot be written stops the run";
    EXPECT_EQ(run_headless(options).frames, 0);

    // Synthesis off: the run writes a WAV file with no samples.
    options.wav = testing::TempDir() + "no_sound.wav";
    options.no_sound = true;
    EXPECT_EQ(run_headless(options).exit_code, 0);
    wav silent;
    ASSERT_TRUE(read_wav(options.wav, silent));
    EXPECT_EQ(silent.rate, 48000);
    EXPECT_TRUE(silent.left.empty());
    std::remove(options.wav.c_str());
}

}  // namespace
