// The YM2612 measured from its own output samples: pitch, envelope times, timers, the DAC, key
// on and off, panning, the algorithms' carriers, CSM, the LFO and SSG-EG.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "audio/ym2612.h"
#include "tests/audio/measure.h"

namespace {

constexpr double sample_rate = 53693175.0 / 1008;   // NTSC

struct fm_chip {
    ym2612 ym;
    std::vector<int16_t> buffer;

    void reg(int part, int address, int value) {
        ym.write(part * 2, static_cast<uint8_t>(address), 0);
        ym.write(part * 2 + 1, static_cast<uint8_t>(value), 0);
    }
    void channel_reg(int ch, int base, int value) { reg(ch / 3, base + ch % 3, value); }
    // offset 0, 4, 8 or 12: the register positions of slots 1, 3, 2 and 4.
    void slot_reg(int ch, int offset, int base, int value) { reg(ch / 3, base + ch % 3 + offset, value); }
    void frequency(int ch, int fnumber, int block) {
        channel_reg(ch, 0xA4, block << 3 | fnumber >> 8);
        channel_reg(ch, 0xA0, fnumber & 0xFF);
    }
    // Algorithm 7 with every slot at full level, instant attack, no decay and the fastest release;
    // keying slot 4 alone gives a plain sine.
    void plain(int ch, int fnumber, int block, int multiple = 1, int detune = 0) {
        channel_reg(ch, 0xB0, 7);
        channel_reg(ch, 0xB4, 0xC0);
        for (int offset : {0, 4, 8, 12}) {
            slot_reg(ch, offset, 0x30, detune << 4 | multiple);
            slot_reg(ch, offset, 0x40, 0);
            slot_reg(ch, offset, 0x50, 0x1F);
            slot_reg(ch, offset, 0x60, 0);
            slot_reg(ch, offset, 0x70, 0);
            slot_reg(ch, offset, 0x80, 0x0F);
        }
        frequency(ch, fnumber, block);
    }
    // slots: bit 0 slot 1 ... bit 3 slot 4.
    void key(int ch, int slots) { reg(0, 0x28, slots << 4 | (ch < 3 ? ch : ch + 1)); }
    // n samples of one side (0 left, 1 right).
    std::vector<int32_t> run(int n, int side = 0) {
        buffer.resize(2 * static_cast<size_t>(n));
        ym.advance(n, buffer.data());
        std::vector<int32_t> out(n);
        for (int i = 0; i < n; ++i) out[i] = buffer[2 * i + side];
        return out;
    }
};

int32_t key_code(int fnumber, int block) {
    const int f11 = fnumber >> 10 & 1, f10 = fnumber >> 9 & 1, f9 = fnumber >> 8 & 1, f8 = fnumber >> 7 & 1;
    return block * 4 + f11 * 2 + ((f11 & (f10 | f9 | f8)) | ((f11 ^ 1) & f10 & f9 & f8));
}

// The detune rows as the hardware notes print them (DT 1-3, key code 0-31).
constexpr int detune_rows[3][32] = {
    {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 8, 8},
    {1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 16, 16, 16},
    {2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 20, 22, 22, 22, 22},
};

struct pitch_case {
    const char* name;
    int fnumber, block, multiple, detune;
};

TEST(ym2612, operator_frequency_follows_fnumber_block_multiple_and_detune) {
    const pitch_case cases[] = {
        {"A at block 4 (Sega's 8 MHz note table, so below 440 Hz here)", 1037, 4, 1, 0},
        {"C at block 1", 617, 1, 1, 0},
        {"multiple 0 halves", 1037, 4, 0, 0},
        {"multiple 15", 300, 2, 15, 0},
        {"detune +3 at key code 8 (2 % of the increment)", 200, 2, 15, 3},
        {"detune -3 subtracts", 200, 2, 15, 7},
        {"detune +1 at key code 23", 2000, 5, 1, 1},
    };
    for (const pitch_case& c : cases) {
        SCOPED_TRACE(c.name);
        fm_chip chip;
        chip.plain(0, c.fnumber, c.block, c.multiple, c.detune);
        chip.key(0, 8);
        const std::vector<int32_t> out = chip.run(static_cast<int>(sample_rate));
        int increment = (c.fnumber << c.block) >> 1;
        const int amount = (c.detune & 3) ? detune_rows[(c.detune & 3) - 1][key_code(c.fnumber, c.block)] : 0;
        increment += (c.detune & 4) ? -amount : amount;
        const double scaled = c.multiple ? increment * c.multiple : increment / 2.0;
        const double expected_hz = scaled * sample_rate / (1 << 20);
        EXPECT_NEAR(rising_crossing_rate(out) * sample_rate, expected_hz, expected_hz * 2e-4);
    }
}

// Slot 1 with the lowest key code, multiple 8 and F-number 1024 at block 1: the phase moves 8 of
// 1024 steps a sample, so every period has a sample at the sine's crest.
void setup_envelope_tone(fm_chip& chip) {
    chip.plain(0, 1024, 1, 8);
}

// Samples for an envelope driven by the counter scheme of the notes: one counter step every 3
// samples; rate r < 48 updates every 2^(11 - r/4) steps, with the 8-step pattern of r & 3 giving
// an increment of 1 in (4 + (r & 3)) of 8 updates.
double samples_per_unit_update(int rate) {
    const int shift = 11 - rate / 4;
    return 3.0 * (1 << shift) * 8.0 / (4 + (rate & 3));
}

TEST(ym2612, attack_time_follows_the_rate_table) {
    for (int ar : {10, 12, 14}) {
        SCOPED_TRACE(ar);
        const int rate = 2 * ar;   // key code 6: no key scaling at KS 0
        // The attack step of the notes, attenuation += (~attenuation * 1) >> 4, from silence to 0.
        int att = 0x3FF, updates = 0;
        while (att > 0) {
            att += (~att) >> 4;
            ++updates;
        }
        const double expected = updates * samples_per_unit_update(rate);
        fm_chip chip;
        setup_envelope_tone(chip);
        chip.slot_reg(0, 12, 0x50, ar);
        chip.key(0, 8);
        const std::vector<int32_t> out = chip.run(static_cast<int>(expected * 1.3));
        size_t reached = out.size();
        for (size_t i = 0; i < out.size(); ++i)
            if (out[i] == 255) {   // the crest at attenuation 0
                reached = i;
                break;
            }
        EXPECT_NEAR(static_cast<double>(reached), expected, expected * 0.05 + 128);
        EXPECT_LT(peak(out, 0, 128), 20) << "the attack starts from silence";
    }
}

TEST(ym2612, release_time_follows_the_rate_table) {
    for (int rr : {6, 8, 10}) {
        SCOPED_TRACE(rr);
        const int rate = 2 * (2 * rr + 1);
        // 24 dB is 256 attenuation units, one unit per update below rate 48.
        const double expected = 256 * samples_per_unit_update(rate);
        fm_chip chip;
        setup_envelope_tone(chip);
        chip.slot_reg(0, 12, 0x80, rr);
        chip.key(0, 8);
        EXPECT_EQ(crest(chip.run(1024), 512, 1024), 255);
        chip.key(0, 0);
        const std::vector<int32_t> out = chip.run(static_cast<int>(expected * 1.5));
        size_t reached = out.size();
        for (size_t w = 0; w + 128 <= out.size(); w += 128)
            if (crest(out, w, w + 128) <= 15) {   // 255 / 16: 24 dB down
                reached = w;
                break;
            }
        EXPECT_NEAR(static_cast<double>(reached), expected, expected * 0.05 + 128);
    }
}

TEST(ym2612, key_on_and_off) {
    fm_chip chip;
    chip.plain(0, 1024, 4);
    EXPECT_EQ(peak(chip.run(2000), 0, 2000), 0) << "nothing keyed";
    chip.key(0, 8);
    EXPECT_GT(peak(chip.run(2000), 1000, 2000), 250);
    chip.key(0, 0);
    EXPECT_EQ(peak(chip.run(4000), 3000, 4000), 0) << "released at release rate 15";

    // Keying on a slot that is already on changes nothing: two chips, one written again.
    fm_chip a, b;
    for (fm_chip* c : {&a, &b}) {
        c->plain(0, 1000, 4);
        c->slot_reg(0, 12, 0x60, 8);   // a decay, so a restart would show
        c->key(0, 8);
        c->run(3000);
    }
    b.key(0, 8);
    EXPECT_EQ(a.run(3000), b.run(3000));

    // Channels 4-6 are keyed with codes 4-6 and written through part II.
    fm_chip high;
    high.plain(4, 1024, 4);
    high.key(4, 8);
    EXPECT_GT(peak(high.run(2000), 1000, 2000), 250);
}

TEST(ym2612, panning_is_all_or_nothing_per_side) {
    struct pan_case {
        int bits;
        bool left, right;
    } cases[] = {{0xC0, true, true}, {0x80, true, false}, {0x40, false, true}, {0x00, false, false}};
    for (const pan_case& c : cases) {
        SCOPED_TRACE(c.bits);
        fm_chip chip;
        chip.plain(1, 1024, 4);
        chip.channel_reg(1, 0xB4, c.bits);
        chip.key(1, 8);
        chip.run(1000);
        const std::vector<int32_t> left = chip.run(1000, 0);
        EXPECT_EQ(peak(left, 0, 1000) > 250, c.left);
        fm_chip again;
        again.plain(1, 1024, 4);
        again.channel_reg(1, 0xB4, c.bits);
        again.key(1, 8);
        again.run(1000);
        EXPECT_EQ(peak(again.run(1000, 1), 0, 1000) > 250, c.right);
    }
}

TEST(ym2612, the_algorithms_sound_their_carriers_alone) {
    // Carriers of each algorithm in Yamaha's slot numbers 1-4 (bit 0 = slot 1).
    const int carriers[8] = {0x8, 0x8, 0x8, 0x8, 0xA, 0xE, 0xE, 0xF};
    const int offset_of_slot[4] = {0, 8, 4, 12};
    for (int algorithm = 0; algorithm < 8; ++algorithm)
        for (int s = 0; s < 4; ++s) {
            SCOPED_TRACE(testing::Message() << "algorithm " << algorithm << " slot " << s + 1);
            fm_chip chip;
            chip.plain(0, 1024, 4);
            chip.channel_reg(0, 0xB0, algorithm);
            for (int offset : {0, 4, 8, 12}) chip.slot_reg(0, offset, 0x40, offset == offset_of_slot[s] ? 0 : 127);
            chip.key(0, 1 << s);
            const bool carrier = (carriers[algorithm] >> s) & 1;
            const int32_t p = peak(chip.run(2000), 1000, 2000);
            if (carrier) EXPECT_GT(p, 250);
            else EXPECT_EQ(p, 0);
        }
}

TEST(ym2612, each_algorithm_routes_its_modulators) {
    // Direct modulation edges of each algorithm in Yamaha's slot numbers 1-4: bit (4 * m + c) set
    // when slot m + 1 modulates slot c + 1. A slot that is not keyed is silent and modulates
    // nothing, so for every set of keyed slots, keying slot m as well changes the output exactly
    // when m reaches a carrier through keyed slots (or is a carrier itself).
    struct routing {
        int edges;     // bit 4 * from + to
        int carriers;  // bit 0 = slot 1
    };
    auto edge = [](int from, int to) { return 1 << (4 * (from - 1) + (to - 1)); };
    const routing algorithms[8] = {
        {edge(1, 2) | edge(2, 3) | edge(3, 4), 0x8},
        {edge(1, 3) | edge(2, 3) | edge(3, 4), 0x8},
        {edge(2, 3) | edge(1, 4) | edge(3, 4), 0x8},
        {edge(1, 2) | edge(2, 4) | edge(3, 4), 0x8},
        {edge(1, 2) | edge(3, 4), 0xA},
        {edge(1, 2) | edge(1, 3) | edge(1, 4), 0xE},
        {edge(1, 2), 0xE},
        {0, 0xF},
    };
    const int offset_of_slot[4] = {0, 8, 4, 12};
    for (int algorithm = 0; algorithm < 8; ++algorithm) {
        const routing& r = algorithms[algorithm];
        // Whether slot m reaches a carrier through slots in `keyed`.
        auto heard = [&](int m, int keyed) {
            int reach = 1 << m;
            for (int pass = 0; pass < 4; ++pass)
                for (int a = 0; a < 4; ++a)
                    for (int b = 0; b < 4; ++b)
                        if ((reach >> a & 1) && (keyed >> b & 1) && (r.edges >> (4 * a + b) & 1)) reach |= 1 << b;
            return (reach & r.carriers) != 0;
        };
        auto output = [&](int keyed) {
            fm_chip chip;
            chip.plain(0, 1024, 4);
            chip.channel_reg(0, 0xB0, algorithm);
            for (int slot = 0; slot < 4; ++slot) chip.slot_reg(0, offset_of_slot[slot], 0x30, slot + 1);
            chip.key(0, keyed);
            return chip.run(600);
        };
        for (int keyed = 0; keyed < 16; ++keyed)
            for (int m = 0; m < 4; ++m) {
                if (keyed >> m & 1) continue;
                SCOPED_TRACE(testing::Message() << "algorithm " << algorithm << ", slot " << m + 1
                                                << " keyed with slots 0x" << std::hex << keyed);
                EXPECT_EQ(output(keyed) != output(keyed | 1 << m), heard(m, keyed | 1 << m));
            }
    }
}

TEST(ym2612, attack_is_instant_from_rate_62) {
    // Key code 2 (block 0, F-number 1024), so key scale 0-3 adds 0, 0, 1, 2 to 2 x AR. A slot
    // whose attack is instant plays its first samples exactly as one at rate 63 does.
    struct attack_row {
        int attack_rate, key_scale, rate;
        bool instant;
    } rows[] = {{30, 0, 60, false}, {30, 2, 61, false}, {30, 3, 62, true}, {31, 0, 62, true}};
    auto first_samples = [](int attack_rate, int key_scale) {
        fm_chip chip;
        chip.plain(0, 1024, 0, 15);
        chip.slot_reg(0, 12, 0x50, key_scale << 6 | attack_rate);
        chip.key(0, 8);
        return chip.run(12);
    };
    const std::vector<int32_t> at_once = first_samples(31, 3);
    ASSERT_GT(peak(at_once, 0, 12), 100);
    for (const attack_row& row : rows) {
        SCOPED_TRACE(row.rate);
        EXPECT_EQ(first_samples(row.attack_rate, row.key_scale) == at_once, row.instant);
    }
}

TEST(ym2612, feedback_adds_harmonics_to_slot_1) {
    fm_chip plain, fed;
    for (fm_chip* c : {&plain, &fed}) {
        c->plain(0, 1024, 1, 8);   // 128 samples a period
        c->key(0, 1);
    }
    fed.channel_reg(0, 0xB0, 4 << 3 | 7);   // feedback 4: pi / 2
    const std::vector<int32_t> a = plain.run(4096), b = fed.run(4096);
    EXPECT_NEAR(rising_crossing_rate(a), 1.0 / 128, 1e-5);
    EXPECT_NE(a, b);
    EXPECT_NEAR(rising_crossing_rate(b), 1.0 / 128, 1e-3) << "the pitch stays";
}

TEST(ym2612, timers_overflow_at_their_periods) {
    struct timer_case {
        const char* name;
        int reg, value, control, flag;
        int period;   // samples
    } cases[] = {
        {"timer A 1000", 0x24, 1000, 0x05, 1, 24},
        {"timer A 0", 0x24, 0, 0x05, 1, 1024},
        {"timer B 250", 0x26, 250, 0x0A, 2, 16 * 6},
        {"timer B 200", 0x26, 200, 0x0A, 2, 16 * 56},
    };
    for (const timer_case& c : cases) {
        SCOPED_TRACE(c.name);
        fm_chip chip;
        if (c.reg == 0x24) {
            chip.reg(0, 0x24, c.value >> 2);
            chip.reg(0, 0x25, c.value & 3);
        } else {
            chip.reg(0, 0x26, c.value);
        }
        chip.reg(0, 0x27, c.control);
        auto samples_to_flag = [&] {
            for (int n = 1; n < 100000; ++n) {
                chip.ym.advance(1, nullptr);
                if (chip.ym.status(0) & c.flag) return n;
            }
            return -1;
        };
        samples_to_flag();
        chip.reg(0, 0x27, c.control | c.flag << 4);   // reset the flag, keep running
        EXPECT_EQ(chip.ym.status(0) & 3, 0);
        EXPECT_EQ(samples_to_flag(), c.period);
        chip.reg(0, 0x27, c.control | c.flag << 4);
        EXPECT_EQ(samples_to_flag(), c.period);
    }
    // Without the enable bit the timer runs but never raises its flag.
    fm_chip quiet;
    quiet.reg(0, 0x27, 0x03);
    quiet.ym.advance(300000, nullptr);
    EXPECT_EQ(quiet.ym.status(1000), 0);
}

TEST(ym2612, busy_after_every_data_write) {
    struct busy_row {
        const char* name;
        int part;
        uint8_t address;
        bool data;   // a data write follows the address write
    } rows[] = {
        {"address write alone", 0, 0x30, false},
        {"data to 0x30 (operator)", 0, 0x30, true},
        {"data to 0xA0 (frequency)", 0, 0xA0, true},
        {"part II data to 0x40", 1, 0x40, true},
    };
    EXPECT_EQ(ym_busy_clocks, 192);
    for (const busy_row& r : rows) {
        SCOPED_TRACE(r.name);
        ym2612 ym;
        ym.write(2 * r.part, r.address, 1000);
        if (r.data) ym.write(2 * r.part + 1, 0x11, 1000);
        const int32_t busy = r.data ? ym_busy_clocks : 0;
        if (busy) {
            EXPECT_EQ(ym.status(1000 + busy - 1) & 0x80, 0x80);
        }
        EXPECT_EQ(ym.status(1000 + busy) & 0x80, 0);
    }
}

TEST(ym2612, dac_replaces_channel_6_sample_for_sample) {
    fm_chip chip;
    chip.plain(5, 1024, 4);
    chip.key(5, 8);
    EXPECT_GT(peak(chip.run(1000), 0, 1000), 250);
    chip.reg(0, 0x2B, 0x80);
    for (int v = 0; v < 256; ++v) {
        chip.reg(0, 0x2A, v);
        const std::vector<int32_t> held = chip.run(3);
        const int32_t level = (v - 128) * 2;
        const int32_t expected = level < 0 ? level - 4 : level;   // the ladder gap below zero
        for (int32_t s : held) ASSERT_EQ(s, expected) << v;
    }
    chip.reg(0, 0x2B, 0);
    EXPECT_GT(peak(chip.run(1000), 0, 1000), 250) << "channel 6's FM ran on underneath";
}

TEST(ym2612, csm_keys_channel_3_at_timer_a_overflows) {
    fm_chip chip;
    chip.plain(2, 1024, 4);
    chip.slot_reg(2, 12, 0x80, 0x0F);
    chip.reg(0, 0x24, 0xC0);   // timer A 768: 256 samples
    chip.reg(0, 0x27, 0x85);
    const std::vector<int32_t> out = chip.run(256 * 20);
    int onsets = 0;
    for (size_t w = 64; w + 64 <= out.size(); w += 64)
        if (peak(out, w, w + 64) > 100 && peak(out, w - 64, w) < 20) ++onsets;
    EXPECT_GE(onsets, 18);
    EXPECT_LE(onsets, 20);
    fm_chip normal;
    normal.plain(2, 1024, 4);
    normal.reg(0, 0x24, 0xC0);
    normal.reg(0, 0x27, 0x05);
    EXPECT_EQ(peak(normal.run(5000), 0, 5000), 0);
}

TEST(ym2612, channel_3_special_mode_gives_each_slot_its_own_frequency) {
    fm_chip chip;
    chip.plain(2, 1024, 4);
    chip.reg(0, 0x27, 0x40);
    chip.reg(0, 0xAD, 2 << 3 | 0);   // slot 1: 0xA9 / 0xAD
    chip.reg(0, 0xA9, 200);
    chip.key(2, 1);
    const double slot1 = rising_crossing_rate(chip.run(20000));
    EXPECT_NEAR(slot1 * (1 << 20), (200 << 2) >> 1, 0.5);
    chip.key(2, 8);   // slot 4 keeps the channel's own frequency
    chip.run(100);
    EXPECT_NEAR(rising_crossing_rate(chip.run(20000)) * (1 << 20), (1024 << 4) >> 1, 1);
}

TEST(ym2612, lfo_am_and_pm_depths) {
    // AM: AMS 3 is 11.8 dB between the loudest and the quietest moment of the LFO.
    fm_chip am;
    am.plain(0, 1024, 1, 8);
    am.channel_reg(0, 0xB4, 0xC0 | 3 << 4);
    am.slot_reg(0, 12, 0x60, 0x80);
    am.reg(0, 0x22, 0x08 | 6);   // 9 samples a step: 1152 a period
    am.key(0, 8);
    const std::vector<int32_t> out = am.run(1152 * 4);
    int32_t lo = 1000, hi = 0;
    for (size_t w = 0; w + 128 <= out.size(); w += 128) {
        lo = std::min(lo, peak(out, w, w + 128));
        hi = std::max(hi, peak(out, w, w + 128));
    }
    EXPECT_NEAR(20 * std::log10(static_cast<double>(hi) / lo), 11.8, 0.8);

    // PM: PMS 7 swings the pitch 80 cents either way.
    fm_chip pm;
    pm.plain(0, 1024, 4);
    pm.channel_reg(0, 0xB4, 0xC0 | 7);
    pm.reg(0, 0x22, 0x08 | 0);   // 109 samples a step
    pm.key(0, 8);
    const std::vector<int32_t> tone = pm.run(109 * 128 * 2);
    double fmin = 1, fmax = 0;
    for (size_t w = 0; w + 600 <= tone.size(); w += 300) {
        const double f = rising_crossing_rate(std::vector<int32_t>(tone.begin() + w, tone.begin() + w + 600));
        fmin = std::min(fmin, f);
        fmax = std::max(fmax, f);
    }
    EXPECT_NEAR(1200 * std::log2(fmax / fmin), 160, 15);
}

TEST(ym2612, ssg_eg_shapes) {
    enum { repeats, silent, loud };
    struct shape_case {
        int ssg, after;
    } cases[] = {{0x8, repeats}, {0x9, silent}, {0xA, repeats}, {0xB, loud},
                 {0xC, repeats}, {0xD, loud},   {0xE, repeats}, {0xF, silent}};
    for (const shape_case& c : cases) {
        SCOPED_TRACE(c.ssg);
        fm_chip chip;
        chip.plain(0, 1024, 1, 8);
        chip.slot_reg(0, 12, 0x60, 20);   // a fast first decay
        chip.slot_reg(0, 12, 0x80, 0xFF);
        chip.slot_reg(0, 12, 0x90, c.ssg);
        chip.key(0, 8);
        const std::vector<int32_t> out = chip.run(40000);
        int32_t lo = 1000, hi = 0;
        for (size_t w = 20000; w + 128 <= out.size(); w += 128) {
            lo = std::min(lo, peak(out, w, w + 128));
            hi = std::max(hi, peak(out, w, w + 128));
        }
        if (c.after == repeats) {
            EXPECT_GT(hi, 200);
            EXPECT_LT(lo, 20);
        } else if (c.after == silent) {
            EXPECT_EQ(hi, 0);
        } else {
            EXPECT_GT(lo, 250);
        }
    }
}

TEST(ym2612, register_image_round_trips) {
    fm_chip a;
    a.plain(4, 777, 3, 2, 1);
    a.channel_reg(4, 0xB0, 5 << 3 | 4);
    a.channel_reg(4, 0xB4, 0x80);
    fm_chip b;
    b.ym.load_register_image(a.ym.register_image());
    EXPECT_EQ(0, std::memcmp(a.ym.register_image(), b.ym.register_image(), ym_register_image_bytes));
    a.key(4, 15);
    b.key(4, 15);
    EXPECT_EQ(a.run(3000), b.run(3000));
}

}  // namespace
