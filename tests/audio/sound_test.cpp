// The sound unit: stamped writes, mixing and the 48 kHz output, measured from that output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/sound.h"
#include "tests/audio/measure.h"

namespace {

// Feeds the sound unit register writes stamped in master clocks and checks the 48 kHz stereo
// output for pitch, level, timing and length. Timeline carries most of the bookkeeping: it turns
// absolute times into stamps inside the current frame, ends frames as time passes and collects
// their output in left and right. Output only arrives when a frame ends, so a test calls finish or
// at before it measures. Tests that need another frame length, or output left undrained, use a
// sound object directly.
constexpr double master_hz = 53693175.0;
constexpr int64_t frame_clocks = 262 * 3420;

// A time line in master clocks from power-on, cut into NTSC frames for the sound unit.
struct timeline {
    sound s;
    int64_t frame_start = 0;
    std::vector<int32_t> left, right;

    // Ends frames until t lies in the current one; returns t inside the frame.
    int64_t at(int64_t t) {
        // A time exactly on the boundary belongs to the next frame, at stamp 0. Times must not go
        // back before frame_start, since ended frames cannot be reopened and the stamp would be
        // negative.
        while (t >= frame_start + frame_clocks) {
            s.end_frame(frame_clocks);
            frame_start += frame_clocks;
            // Emptying the queue after each frame, about 801 output samples, keeps it from filling
            // up and dropping some.
            drain();
        }
        return t - frame_start;
    }
    void ym(int port, int value, int64_t t) { s.write_ym(port, static_cast<uint8_t>(value), at(t)); }
    // Part 0 uses ports 0 and 1, part 1 ports 2 and 3: the address goes to the even port, then the
    // value to the odd one.
    void ym_reg(int part, int address, int value, int64_t t) {
        ym(part * 2, address, t);
        ym(part * 2 + 1, value, t);
    }
    void psg(int value, int64_t t) { s.write_psg(static_cast<uint8_t>(value), at(t)); }
    uint8_t status(int64_t t) { return s.read_ym_status(at(t)); }
    void drain() {
        int16_t buffer[2 * 1024];
        while (int32_t n = s.read_output(buffer, 1024))
            for (int32_t i = 0; i < n; ++i) {
                left.push_back(buffer[2 * i]);
                right.push_back(buffer[2 * i + 1]);
            }
    }
    // Goes one frame beyond t so that the frame holding t is ended and its output collected.
    void finish(int64_t t) { at(t + frame_clocks); }
};

TEST(sound, psg_tone_comes_out_at_48k_with_its_pitch_and_level) {
    timeline t;
    t.psg(0x80 | 0x0E, 0);   // tone 0, period 0xFE: 440.4 Hz
    t.psg(0x0F, 0);
    t.psg(0x90, 0);
    t.finish(static_cast<int64_t>(master_hz));
    const double expected = master_hz / 15 / (32.0 * 0xFE);
    // The first 4,800 samples, a tenth of a second, are left out so that the start does not affect
    // the measurement.
    EXPECT_NEAR(rising_crossing_rate(t.left, 4800) * 48000, expected, expected * 2e-3);
    EXPECT_EQ(t.left, t.right) << "the PSG is mono";
    // A square wave spends most of its time at its level (the edges ring after resampling).
    std::vector<int32_t> magnitudes;
    for (size_t i = 4800; i < t.left.size(); ++i) magnitudes.push_back(std::abs(t.left[i]));
    // The median magnitude ignores the minority of samples that ring at the edges, which a peak
    // would pick up.
    std::nth_element(magnitudes.begin(), magnitudes.begin() + magnitudes.size() / 2, magnitudes.end());
    EXPECT_NEAR(magnitudes[magnitudes.size() / 2], 32767 * 0.065, 32767 * 0.065 * 0.03);
}

TEST(sound, a_pal_console_sounds_at_its_own_clock) {
    // The same period is a lower tone on a PAL console's slower master clock.
    sound s;
    // Timeline cuts NTSC frames, so this test ends its own frames of 313 lines.
    s.set_master_clock(sound_pal_master_hz);
    s.write_psg(0x80 | 0x0E, 0);
    s.write_psg(0x0F, 0);
    s.write_psg(0x90, 0);
    std::vector<int32_t> left;
    int16_t buffer[2 * 1024];
    for (int frame = 0; frame < 50; ++frame) {
        s.end_frame(313 * 3420);
        while (int32_t n = s.read_output(buffer, 1024))
            for (int32_t i = 0; i < n; ++i) left.push_back(buffer[2 * i]);
    }
    EXPECT_NEAR(left.size(), 50 * 313 * 3420 * 48000.0 / sound_pal_master_hz, 50);
    const double expected = sound_pal_master_hz / 15.0 / (32.0 * 0xFE);   // 436.4 Hz
    // The tolerance is about 0.9 Hz, narrow enough to tell 436.4 Hz from the 440.4 Hz of the NTSC
    // clock.
    EXPECT_NEAR(rising_crossing_rate(left, 4800) * 48000, expected, expected * 2e-3);
}

TEST(sound, dac_ramp_plays_at_the_rate_of_its_writes) {
    timeline t;
    t.ym_reg(0, 0x2B, 0x80, 0);
    const int64_t every = 6712;   // master clocks between writes: 8.0 kHz
    int64_t when = 0;
    for (int ramp = 0; ramp < 16; ++ramp)
        for (int v = 0; v < 256; ++v, when += every) t.ym_reg(0, 0x2A, v, when);
    t.finish(when);
    // A sawtooth of 256 writes a period: the falls at the wrap come once a ramp.
    const std::vector<size_t> falls = sawtooth_falls(t.left);
    ASSERT_GE(falls.size(), 15u);
    const double ramp_samples = 256.0 * every / master_hz * 48000;   // 1536
    EXPECT_NEAR(static_cast<double>(falls.back() - falls.front()) / (falls.size() - 1), ramp_samples, 0.5);
}

TEST(sound, a_write_lands_at_its_stamp) {
    // The same DAC step stamped 20,000 master clocks later shows 17.9 output samples later.
    double crossing[2];
    const int64_t stamps[2] = {300000, 320000};
    for (int k = 0; k < 2; ++k) {
        timeline t;
        t.ym_reg(0, 0x2B, 0x80, 0);
        t.ym_reg(0, 0x2A, 0x40, 0);
        t.ym_reg(0, 0x2A, 0xC0, stamps[k]);
        t.finish(stamps[k]);
        crossing[k] = -1;
        for (size_t i = 100; i < t.left.size() && crossing[k] < 0; ++i)   // past the first step's ringing
            if (t.left[i - 1] < 0 && t.left[i] >= 0)
                crossing[k] = (i - 1) + static_cast<double>(-t.left[i - 1]) / (t.left[i] - t.left[i - 1]);
    }
    EXPECT_NEAR(crossing[1] - crossing[0], 20000 * 48000 / master_hz, 0.25);
}

TEST(sound, timers_and_busy_as_the_processor_sees_them_with_synthesis_on_and_off) {
    for (bool synthesis : {true, false}) {
        SCOPED_TRACE(synthesis);
        timeline t;
        t.s.set_synthesis(synthesis);
        int64_t now = 1000;
        t.ym_reg(0, 0x24, 250, now);   // timer A 1000: 24 samples
        t.ym_reg(0, 0x25, 0, now);
        t.ym_reg(0, 0x26, 200, now);   // timer B 200: 896 samples
        t.ym_reg(0, 0x27, 0x0F, now);
        auto next_flag = [&](int flag) {
            while (!(t.status(now) & flag)) now += 100;
            const int64_t seen = now;
            t.ym_reg(0, 0x27, 0x0F | flag << 4, now);
            return seen;
        };
        for (int flag : {1, 2}) {
            next_flag(flag);
            const int64_t first = now;
            const int64_t second = next_flag(flag);
            const int64_t expected = flag == 1 ? 1008 * 24 : 1008 * 16 * 56;
            EXPECT_NEAR(static_cast<double>(second - first), expected, 1008 + 100) << flag;
        }
        t.ym(0, 0x30, now);
        t.ym(1, 0x71, now + 700);   // 192 chip clocks busy: 1,344 master clocks
        EXPECT_EQ(t.status(now + 700) & 0x80, 0x80);
        EXPECT_EQ(t.status(now + 700 + 1337) & 0x80, 0x80);
        EXPECT_EQ(t.status(now + 700 + 1344) & 0x80, 0);
        t.finish(now);
        EXPECT_EQ(t.left.empty(), !synthesis);
    }
}

TEST(sound, rate_adjust_scales_the_output_within_its_bound) {
    for (double adjust : {-0.005, 0.0, 0.005}) {
        timeline t;
        EXPECT_EQ(t.s.set_rate_adjust(adjust), 0);
        t.finish(static_cast<int64_t>(master_hz * 2));
        // Counts the frames actually ended, 120 here, rather than the two seconds asked for.
        const double seconds = static_cast<double>(t.frame_start) / master_hz;
        // The tolerance is a tenth of the largest adjustment, so an ignored or reversed adjustment
        // fails.
        EXPECT_NEAR(t.left.size(), 48000 * seconds * (1 + adjust), 48000 * seconds * 0.0005) << adjust;
    }
    sound s;
    EXPECT_EQ(s.set_rate_adjust(0.02), 1) << "outside +-0.5 %";
    EXPECT_EQ(s.set_rate_adjust(std::nan("")), 1);
}

TEST(sound, synthesis_off_for_a_while_leaves_a_gap_not_a_burst) {
    timeline t;
    t.psg(0x90, 0);
    t.psg(0x80 | 0x0E, 0);
    t.psg(0x0F, 0);
    // Ends exactly 30 frames, so synthesis is switched on a frame boundary.
    t.at(30 * frame_clocks);
    t.s.set_synthesis(false);
    t.at(60 * frame_clocks);
    EXPECT_EQ(t.s.output_frames(), 0);
    const size_t before = t.left.size();
    t.s.set_synthesis(true);
    t.at(90 * frame_clocks);
    // Taken after the silent stretch, yet it must hold only the first 30 frames' output, about
    // 24,031 samples.
    EXPECT_NEAR(static_cast<double>(before), 30 * frame_clocks * 48000 / master_hz, 50);
    EXPECT_NEAR(static_cast<double>(t.left.size() - before), 30 * frame_clocks * 48000 / master_hz, 50);
    const double expected = master_hz / 15 / (32.0 * 0xFE);
    // Skips 10 ms after the restart. No register is written again, so the pitch must come from
    // state kept while synthesis was off.
    const std::vector<int32_t> after(t.left.begin() + before + 480, t.left.end());
    EXPECT_NEAR(rising_crossing_rate(after) * 48000, expected, expected * 2e-3) << "the tone goes on";
}

TEST(sound, mute_keeps_the_output_length_with_zeros) {
    timeline t;
    t.s.set_muted(true);
    t.psg(0x90, 0);
    t.psg(0x80 | 0x0E, 0);
    // Half a second gives about 24,000 samples, so the length check would notice missing output.
    t.finish(static_cast<int64_t>(master_hz / 2));
    EXPECT_GT(t.left.size(), 20000u);
    EXPECT_EQ(peak(t.left, 0, t.left.size()), 0);
}

TEST(sound, output_nobody_drains_is_counted_not_overrun) {
    sound s;
    // A hundred frames make about 80,100 samples, well beyond the 48,000 that the queue must stay
    // under.
    for (int f = 0; f < 100; ++f) s.end_frame(frame_clocks);
    EXPECT_GT(s.dropped_frames(), 0);
    EXPECT_LT(s.output_frames(), 48000);
    const int32_t held = s.output_frames();
    // Room for 48,000 stereo frames, more than can be held, so a single read must empty the queue.
    std::vector<int16_t> out(2 * 48000);
    EXPECT_EQ(s.read_output(out.data(), 48000), held);
    EXPECT_EQ(s.output_frames(), 0);
}

}  // namespace

namespace {

constexpr size_t spectrum_points = 65536;   // 1.37 s at 48 kHz

// Level of an n-point spectrum's band [20 Hz, 20 kHz) against a full-scale sine's, in dB.
double band_dbfs(const std::vector<double>& power) {
    std::vector<int32_t> sine(spectrum_points);
    for (size_t i = 0; i < sine.size(); ++i) sine[i] = static_cast<int32_t>(32767 * std::sin(i * 0.1));
    const double full = energy_near(power_spectrum(sine, 0, spectrum_points), 0.1 / (2 * 3.14159265358979) * 48000, 48000);
    const double bin_hz = 48000.0 / spectrum_points;
    double sum = 0;
    for (size_t k = static_cast<size_t>(20 / bin_hz); k < power.size() && k * bin_hz < 20000; ++k) sum += power[k];
    return 10 * std::log10(std::max(sum, 1e-30) / full);
}

// 1.6 s of sound after `setup` at time 0, the output rate scaled by 1 + adjust; the spectrum
// starts 0.2 s in.
template <typename setup>
std::vector<double> spectrum_of(setup s, double adjust = 0) {
    timeline t;
    t.s.set_rate_adjust(adjust);
    s(t);
    t.finish(static_cast<int64_t>(master_hz * 1.6));
    return power_spectrum(t.left, 9600, spectrum_points);
}

}  // namespace

TEST(sound, a_psg_tone_carries_no_inharmonic_lines) {
    const std::vector<double> power = spectrum_of([](timeline& t) {
        t.psg(0x80 | 0x0E, 0);   // period 0xFE: 440.4 Hz
        t.psg(0x0F, 0);
        t.psg(0x90, 0);
    });
    const double spurious = spurious_db(power, master_hz / 15 / (32.0 * 0xFE), 48000);
    EXPECT_LT(spurious, -60);
}

TEST(sound, an_fm_sine_near_13_khz_leaves_no_resampling_image) {
    for (double adjust : {0.0, -0.005, 0.005}) {   // the front end's rate adjustment either way
        SCOPED_TRACE(adjust);
        const std::vector<double> power = spectrum_of(
            [](timeline& t) {
                t.ym_reg(0, 0xB0, 7, 0);
                t.ym_reg(0, 0xB4, 0xC0, 0);
                t.ym_reg(0, 0x3C, 4, 0);   // slot 4: multiple 4
                t.ym_reg(0, 0x4C, 0, 0);
                t.ym_reg(0, 0x5C, 0x1F, 0);
                t.ym_reg(0, 0x8C, 0x0F, 0);
                for (int offset : {0x40, 0x44, 0x48}) t.ym_reg(0, offset, 127, 0);
                t.ym_reg(0, 0xA4, 7 << 3 | 3, 0);   // block 7, F-number 1000
                t.ym_reg(0, 0xA0, 1000 & 0xFF, 0);
                t.ym_reg(0, 0x28, 0x80, 0);
            },
            adjust);
        const double rate = 48000 * (1 + adjust);
        const double ym_rate = master_hz / 1008;
        const double sine = 1000.0 * 64 * 4 / (1 << 20) * ym_rate;   // 13,005 Hz
        const double image = sine - (ym_rate - rate);                 // 7,738 Hz at 48 kHz
        const double image_db = 10 * std::log10(energy_near(power, image, rate) / energy_near(power, sine, rate));
        EXPECT_LT(image_db, -60);
    }
}

TEST(sound, ultrasonic_psg_periods_are_silent_in_the_audible_band) {
    // Periods 1-4 (27-112 kHz) and 5 (22.4 kHz, drawn band-limited: its harmonics must not fold
    // back below 20 kHz).
    for (int period : {1, 2, 3, 4, 5}) {
        SCOPED_TRACE(period);
        const std::vector<double> power = spectrum_of([period](timeline& t) {
            t.psg(0x80 | period, 0);
            t.psg(0x00, 0);
            t.psg(0x90, 0);
        });
        const double level = band_dbfs(power);
        EXPECT_LT(level, -70);
    }
}

namespace {

double rms_db(const std::vector<int32_t>& s, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += static_cast<double>(s[i]) * s[i];
    return 10 * std::log10(sum / static_cast<double>(to - from) / (32768.0 * 32768.0));
}

// Channel 1 as one full-level sine (slot 4 alone, total level 0) at block 4, F-number 0x244:
// about 441 Hz.
void fm_sine(timeline& t, int ch = 0, int64_t when = 0) {
    const int part = ch / 3, c = ch % 3;
    t.ym_reg(part, 0xB0 + c, 7, when);
    t.ym_reg(part, 0xB4 + c, 0xC0, when);
    t.ym_reg(part, 0x3C + c, 1, when);
    t.ym_reg(part, 0x4C + c, 0, when);
    t.ym_reg(part, 0x5C + c, 0x1F, when);
    t.ym_reg(part, 0x8C + c, 0x0F, when);
    for (int a : {0x40, 0x44, 0x48}) t.ym_reg(part, a + c, 127, when);
    t.ym_reg(part, 0xA4 + c, 4 << 3 | 2, when);
    t.ym_reg(part, 0xA0 + c, 0x44, when);
}

}  // namespace

TEST(sound, fm_dac_and_psg_keep_the_consoles_levels) {
    // RMS levels in dBFS over 0.2-1.0 s. A full-level FM sine peaks at 255 DAC steps of 32 output
    // units, a PSG channel at 0 dB is a square of 2,130: the FM sine stands 8.7 dB above the tone,
    // and the noise (+-amplitude) as loud as the tone.
    struct level_row {
        const char* name;
        void (*setup)(timeline&);
        double dbfs;
    } rows[] = {
        {"FM sine, full level", [](timeline& t) {
             fm_sine(t);
             t.ym_reg(0, 0x28, 0x80, 0);
         }, 20 * std::log10(255 * 32 / 32768.0 / std::sqrt(2.0))},
        {"PSG tone, 0 dB", [](timeline& t) {
             t.psg(0x80 | 0x0E, 0);
             t.psg(0x0F, 0);
             t.psg(0x90, 0);
         }, 20 * std::log10(2130 / 32768.0)},
        {"PSG white noise, 0 dB", [](timeline& t) {
             t.psg(0xE4, 0);
             t.psg(0xF0, 0);
         }, 20 * std::log10(2130 / 32768.0)},
        {"DAC square 0x40 / 0xC0 at 1 kHz", [](timeline& t) {
             t.ym_reg(0, 0x2B, 0x80, 0);
             for (int64_t k = 0; k < 2000; ++k) t.ym_reg(0, 0x2A, k & 1 ? 0x40 : 0xC0, k * 26847);
         }, 20 * std::log10(130 * 32 / 32768.0)},
    };
    for (const level_row& row : rows) {
        SCOPED_TRACE(row.name);
        timeline t;
        row.setup(t);
        t.finish(static_cast<int64_t>(master_hz));
        EXPECT_NEAR(rms_db(t.left, 9600, 48000), row.dbfs, 0.3);
    }
}

TEST(sound, a_full_mix_saturates_and_never_wraps) {
    timeline t;
    for (int ch = 0; ch < 6; ++ch) fm_sine(t, ch);
    for (int code : {0, 1, 2, 4, 5, 6}) t.ym_reg(0, 0x28, 0x80 | code, 0);   // slot 4, all in one sample
    t.finish(static_cast<int64_t>(master_hz / 2));
    int32_t high = 0, low = 0, jump = 0;
    for (size_t i = 4800; i < t.left.size(); ++i) {
        high = std::max(high, t.left[i]);
        low = std::min(low, t.left[i]);
        jump = std::max(jump, std::abs(t.left[i] - t.left[i - 1]));
    }
    EXPECT_EQ(high, 32767);
    EXPECT_LE(low, -32000);
    EXPECT_LT(jump, 8000) << "six channels of 8,160 sum to 48,960: clipped, not wrapped";
}

TEST(sound, a_held_level_decays_through_the_output_high_pass) {
    struct dc_row {
        const char* name;
        void (*setup)(timeline&, int64_t when);
        int32_t step;   // the output's jump at the write
    } rows[] = {
        {"DAC held at 0xC0", [](timeline& t, int64_t when) {
             t.ym_reg(0, 0x2B, 0x80, 0);
             t.ym_reg(0, 0x2A, 0x80, 0);
             t.ym_reg(0, 0x2A, 0xC0, when);
         }, 128 * 32},
        {"PSG tone at period 0", [](timeline& t, int64_t when) {
             t.psg(0x80, 0);
             t.psg(0x00, 0);
             t.psg(0x90, when);
         }, 2130},
    };
    const int64_t when = static_cast<int64_t>(master_hz / 10);
    for (const dc_row& row : rows) {
        SCOPED_TRACE(row.name);
        timeline t;
        row.setup(t, when);
        t.finish(static_cast<int64_t>(master_hz));
        const size_t at = static_cast<size_t>(4800 + 40);   // just after the step and its ringing
        const size_t tau = 576;                              // 12 ms at 48 kHz
        EXPECT_NEAR(t.left[at], row.step, row.step * 0.08);
        EXPECT_NEAR(t.left[at + tau] / static_cast<double>(t.left[at]), std::exp(-1.0), 0.05) << "a 12 ms time constant";
        EXPECT_LE(peak(t.left, at + 20 * tau, t.left.size()), 2) << "no DC left";
    }
}

TEST(sound, the_psg_and_the_dac_keep_their_timing_to_each_other) {
    // The same rising step from each chip at the same stamp: each crosses half its height at the
    // same output sample (the PSG's band-limited steps rise step_delay samples late, and so does
    // the YM2612's mix).
    const int64_t stamp = 300000;
    double half_way[2];
    for (int chip = 0; chip < 2; ++chip) {
        timeline t;
        if (chip == 0) {
            t.ym_reg(0, 0x2B, 0x80, 0);
            t.ym_reg(0, 0x2A, 0x80, 0);
            t.ym_reg(0, 0x2A, 0xC0, stamp);
        } else {
            t.psg(0x80, 0);   // tone 0 at period 0: held high, volume off
            t.psg(0x00, 0);
            t.psg(0x90, stamp);
        }
        t.finish(stamp);
        const int32_t top = crest(t.left, 0, t.left.size());
        half_way[chip] = -1;
        for (size_t i = 1; i < t.left.size() && half_way[chip] < 0; ++i)
            if (t.left[i - 1] < top / 2 && t.left[i] >= top / 2)
                half_way[chip] = (i - 1) + static_cast<double>(top / 2 - t.left[i - 1]) / (t.left[i] - t.left[i - 1]);
    }
    EXPECT_NEAR(half_way[0], stamp * 48000 / master_hz + 28, 2) << "the converter's and the mix's latency, 0.6 ms";
    EXPECT_NEAR(half_way[1], half_way[0], 0.5);
}
