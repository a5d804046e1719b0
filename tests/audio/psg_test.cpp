// The PSG measured from its output, one value per counter step (clock / 16).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "audio/sn76489.h"
#include "tests/audio/measure.h"

namespace {

// Drives an sn76489 through its write port and judges it mostly by the samples it returns, reading
// registers back only to check latching. Each test starts from a new chip, programs it with raw
// bytes or through tone, and lets run collect one value per counter step. The expected figures
// come from clock arithmetic, the amplitude table or a shift register modelled in the test itself.
constexpr double psg_clock = 53693175.0 / 15;   // NTSC
constexpr double step_rate = psg_clock / 16;
// The notes' 16-bit amplitude of each 2 dB step.
constexpr int32_t amplitude[16] = {32767, 26028, 20675, 16422, 13045, 10362, 8231, 6538,
                                   5193,  4125,  3277,  2603,  2067,  1642,  1304,  0};

// Successive calls continue from the chip's current state, so a test can split one signal over
// several runs.
std::vector<int32_t> run(sn76489& psg, int n) {
    std::vector<int32_t> out(n);
    psg.advance(n, out.data());
    return out;
}

// Sends the low four period bits with the latch, the upper six as a data byte, then the volume.
// Channel 1, period 0x1FC, volume 2 gives 0xAC, 0x1F, 0xB2. The period must stay within 0x3FF, or
// the second byte would have bit 7 set and no longer be a data byte.
void tone(sn76489& psg, int channel, int period, int volume) {
    psg.write(static_cast<uint8_t>(0x80 | channel << 5 | (period & 15)));
    psg.write(static_cast<uint8_t>(period >> 4));
    psg.write(static_cast<uint8_t>(0x90 | channel << 5 | volume));
}

TEST(psg, tone_frequency_and_level) {
    struct tone_case {
        int channel, period, volume;
    } cases[] = {{0, 0x0FE, 0}, {1, 0x1FC, 2}, {2, 0x03F, 8}, {0, 0x3FF, 14}, {1, 0x005, 5}};
    for (const tone_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "channel " << c.channel << " period " << c.period);
        sn76489 psg;
        tone(psg, c.channel, c.period, c.volume);
        const std::vector<int32_t> out = run(psg, static_cast<int>(step_rate));
        // The output flips every period steps, so a full cycle lasts 2 * 16 * period clocks.
        const double expected = psg_clock / (32.0 * c.period);   // 440.4 Hz for 0xFE
        EXPECT_NEAR(rising_crossing_rate(out) * step_rate, expected, expected * 1e-3);
        EXPECT_EQ(peak(out, 0, out.size()), amplitude[c.volume]);
    }
}

TEST(psg, period_zero_holds_the_output_high_and_silence_is_zero) {
    sn76489 psg;
    EXPECT_EQ(peak(run(psg, 1000), 0, 1000), 0) << "power-on: every volume off";
    tone(psg, 0, 0, 3);
    for (int32_t v : run(psg, 1000)) ASSERT_EQ(v, amplitude[3]);
}

TEST(psg, latch_and_data_bytes) {
    sn76489 psg;
    psg.write(0x80 | 0x05);   // tone 0 low bits, latched
    EXPECT_EQ(psg.tone(0), 5) << "the latch byte sets the low bits at once";
    psg.write(0x12);
    // It replaces the upper six bits and keeps the low four: 0x13 << 4 | 5 is 0x135.
    psg.write(0x13);   // a second data byte still reaches the latched tone register
    EXPECT_EQ(psg.tone(0), 0x135);
    psg.write(0x90 | 0x20 | 0x04);   // volume 1 latched
    psg.write(0x07);
    EXPECT_EQ(psg.volume(1), 7) << "a data byte reaches a latched volume register";
    psg.write(0xE0 | 0x01);
    psg.write(0x06);
    EXPECT_EQ(psg.noise(), 6) << "and a latched noise register";
}

// Stretches of consecutive positive output: (start, length).
std::vector<std::pair<size_t, size_t>> high_runs(const std::vector<int32_t>& out) {
    std::vector<std::pair<size_t, size_t>> runs;
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] <= 0) continue;
        size_t j = i;
        while (j < out.size() && out[j] > 0) ++j;
        runs.push_back({i, j - i});
        // out[j] is not positive or lies past the end, so the loop's own increment skips nothing
        // of the next run.
        i = j;
    }
    return runs;
}

TEST(psg, periodic_noise_is_a_one_in_sixteen_pulse) {
    struct noise_case {
        int control, tone2;
        size_t shift_steps;   // counter steps between two shifts
    } cases[] = {{0, 0, 32}, {1, 0, 64}, {2, 0, 128}, {3, 0x30, 2 * 0x30}};
    for (const noise_case& c : cases) {
        SCOPED_TRACE(c.control);
        sn76489 psg;
        // Control 3 takes its shift rate from tone 2's period; volume 15 keeps that tone itself
        // out of the measured output.
        if (c.tone2) tone(psg, 2, c.tone2, 15);
        psg.write(static_cast<uint8_t>(0xE0 | c.control));
        psg.write(0xF0);   // noise volume 0 dB
        const std::vector<int32_t> out = run(psg, static_cast<int>(c.shift_steps * 16 * 10));
        const auto runs = high_runs(out);
        ASSERT_GE(runs.size(), 8u);
        // The first and last runs may be cut by the ends of the recording, so neither has its
        // length checked.
        for (size_t k = 1; k + 1 < runs.size(); ++k) {
            EXPECT_EQ(runs[k].second, c.shift_steps);
            EXPECT_EQ(runs[k + 1].first - runs[k].first, 16 * c.shift_steps);
        }
        EXPECT_EQ(*std::max_element(out.begin(), out.end()), amplitude[0]);
        EXPECT_EQ(*std::min_element(out.begin(), out.end()), -amplitude[0]) << "noise swings as far as a tone";
    }
}

TEST(psg, white_noise_repeats_after_the_shift_register_period) {
    // The register of the notes: 16 bits from 0x8000, new bit 15 = bit 0 xor bit 3.
    uint32_t s = 0x8000;
    size_t period = 0;
    // The body runs before the test because s starts at the very value that ends the loop.
    do {
        s = (s >> 1) | (((s ^ (s >> 3)) & 1) << 15);
        ++period;
    } while (s != 0x8000);
    sn76489 psg;
    psg.write(0xE4);   // white, fastest: one shift per 32 steps
    psg.write(0xF0);
    // Two periods let every bit of one full cycle be compared with its repeat; the 64 extra shifts
    // carry the comparison past the wrap.
    const size_t shifts = 2 * period + 64;
    const std::vector<int32_t> out = run(psg, static_cast<int>(shifts * 32));
    std::vector<int> bits;
    // Reads each bit 16 steps into its 32-step shift, well away from the edges.
    for (size_t k = 0; k < shifts; ++k) bits.push_back(out[k * 32 + 16] > 0);
    size_t ones = 0, mismatches = 0, half_mismatches = 0;
    for (size_t k = 0; k + period < bits.size(); ++k) {
        ones += bits[k];
        mismatches += bits[k] != bits[k + period];
        // Unrelated bits differ about half the time, so a sequence repeating at half the period
        // would show up as far too few mismatches.
        half_mismatches += bits[k] != bits[k + period / 2];
    }
    EXPECT_EQ(period, 57337u);
    EXPECT_EQ(mismatches, 0u);
    EXPECT_GT(half_mismatches, period / 4) << "and not sooner";
    EXPECT_NEAR(static_cast<double>(ones) / (bits.size() - period), 0.5, 0.02);
}

// Chip a is 156 shifts into its sequence when it gets the second noise write, so it can only match
// the new chip b if that write returns the register to its start.
TEST(psg, a_noise_write_restarts_the_shift_register) {
    sn76489 a, b;
    for (sn76489* p : {&a, &b}) {
        p->write(0xE4);
        p->write(0xF0);
    }
    run(a, 32 * 156);   // whole shift periods, so the counters stand where b's start
    a.write(0xE4);
    EXPECT_EQ(run(a, 20000), run(b, 20000));
}

}  // namespace
