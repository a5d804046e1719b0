#include "audio/ym2612.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The state numbers are also indexes into a slot's rates, so rates[state] is the rate in force.
constexpr int32_t eg_attack = 0;
constexpr int32_t eg_decay = 1;
constexpr int32_t eg_sustain = 2;
constexpr int32_t eg_release = 3;
// Envelope attenuation has 10 bits, 0 being loudest; every 64 units halve the amplitude.
constexpr int32_t max_attenuation = 0x3FF;

// Negative 9-bit outputs leave the DAC this many steps further from the centre (the ladder
// distortion: a gap at the zero crossing that matters more as a note decays).
constexpr int32_t ladder_offset = 4;

// Detune amounts added to (or taken from) the phase increment, by key code; row 0 is no detune.
constexpr uint8_t detune_table[4][32] = {
    {0},
    {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 8, 8},
    {1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 16, 16, 16},
    {2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 20, 22, 22, 22, 22},
};

// Samples per LFO step (128 steps make one LFO period), from the nominal frequencies at 8 MHz:
// 3.98, 5.56, 6.02, 6.37, 6.88, 9.63, 48.1 and 72.2 Hz.
constexpr int32_t lfo_dividers[8] = {109, 78, 72, 68, 63, 45, 9, 6};
// AM depth by AMS: the LFO's 0-126 attenuation (11.8 dB) shifted right by this much.
constexpr int32_t am_shifts[4] = {31, 3, 1, 0};
// PM depth by PMS in cents (hundredths of a semitone) either way.
constexpr double pm_cents[8] = {0, 3.4, 6.7, 10, 14, 20, 40, 80};

// From this attenuation on (4 x 832 = 13 x 256) an operator's output is 0 whatever its phase.
constexpr int32_t silent_attenuation = 832;
// The YM2612 runs channel by channel through stretches of at most this many samples.
constexpr int32_t stretch_samples = 256;
constexpr int32_t magnitude_entries = 2137 + 4 * (max_attenuation + 126) + 1;

// The chip's tables, built once.
struct ym_tables {
    uint16_t log_sin[256];
    uint16_t exponent[256];
    // Linear magnitude of a 4.8 log attenuation (log-sine plus envelope plus AM, 2137 + 4 x
    // (1023 + 126) at most); 0 from 13 x 256 on, where the shift leaves nothing.
    int16_t magnitude[magnitude_entries];
    uint8_t eg_shift[64];
    uint32_t eg_mask[64];   // counter bits that must be 0 for an update at each rate
    uint8_t eg_increment[64][8];
    int16_t lfo_am[128];   // 0..126 attenuation units
    int16_t lfo_pm[128];   // -127..127
    int32_t pm_scale[8];   // F-number fraction per full PM swing, in 1/65536

    ym_tables() {
        const double pi = 3.14159265358979323846;
        for (int x = 0; x < 256; ++x) {
            // A quarter sine as a base-2 logarithm in 1/256 steps, so that attenuation can be
            // added instead of multiplied. The half-step offset keeps the sine above 0: entry 0 is
            // 2137 and entry 255 is 0.
            log_sin[x] = static_cast<uint16_t>(std::lround(-std::log2(std::sin((x + 0.5) * pi / 512)) * 256));
            // The fractional part of a power of two, without its leading 1. Entry 255 is 1018, so
            // level 0 gives (1018 + 1024) x 4 = 8168, and level 256 gives half of that, 4084.
            exponent[x] = static_cast<uint16_t>(std::lround((std::exp2(x / 256.0) - 1) * 1024));
        }
        // exponent[~fraction] with its implicit 1 is 2^(-fraction/256) x 2048; shifted for the
        // integer part, that gives a 13-bit magnitude.
        for (int level = 0; level < magnitude_entries; ++level)
            magnitude[level] = level < 13 * 256
                                   ? static_cast<int16_t>(((exponent[(level & 0xFF) ^ 0xFF] | 0x400) << 2) >> (level >> 8))
                                   : 0;

        static const uint8_t low_patterns[4][8] = {
            {0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 1, 1, 0, 1}, {0, 1, 1, 1, 0, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1, 1}};
        static const uint8_t high_patterns[4][8] = {
            {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 2, 1, 1, 1, 2}, {1, 2, 1, 2, 1, 2, 1, 2}, {1, 2, 2, 2, 1, 2, 2, 2}};
        for (int rate = 0; rate < 64; ++rate) {
            // Up to rate 47, four rates higher means updates twice as often: rates 0-3 wait 2048
            // envelope clocks and rates 44-47 wait one. From 48 on the interval stays at one clock
            // and the increments grow instead.
            eg_shift[rate] = static_cast<uint8_t>(rate < 48 ? 11 - rate / 4 : 0);
            eg_mask[rate] = (1u << eg_shift[rate]) - 1;
            for (int i = 0; i < 8; ++i) {
                // The low two rate bits choose the pattern. Rate 53 takes the second high pattern
                // shifted left by 1, which is 2, 2, 2, 4, repeated.
                if (rate < 48) eg_increment[rate][i] = low_patterns[rate & 3][i];
                else if (rate < 60) eg_increment[rate][i] = static_cast<uint8_t>(high_patterns[rate & 3][i] << ((rate - 48) / 4));
                else eg_increment[rate][i] = 8;
            }
        }
        // The LFO wave is a sine: AM as a raised (never negative) attenuation, PM either way.
        for (int step = 0; step < 128; ++step) {
            // Step 0 gives 0 for both AM and PM, so an LFO parked there modulates nothing; AM
            // peaks at 126 at step 64.
            lfo_am[step] = static_cast<int16_t>(std::lround(63 * (1 - std::cos(2 * pi * step / 128))));
            lfo_pm[step] = static_cast<int16_t>(std::lround(127 * std::sin(2 * pi * step / 128)));
        }
        for (int pms = 0; pms < 8; ++pms)
            pm_scale[pms] = static_cast<int32_t>(std::lround((std::exp2(pm_cents[pms] / 1200) - 1) * 65536));
    }
};

// Built on the first call and shared by every chip object; nothing changes the tables afterwards.
const ym_tables& tables() {
    static const ym_tables instance;
    return instance;
}

// The register offsets +0, +4, +8, +C hold slots 1, 3, 2, 4.
constexpr int slot_of_offset[4] = {0, 2, 1, 3};

// Reduces a pitch to 0-31: four codes per block, chosen by the top four F-number bits. F-number
// 1083 in block 4 has just the highest of them set, giving 4 x 4 + 2 = 18. The result indexes
// detune_table and scales the envelope rates.
int32_t key_code(uint32_t fnumber, uint32_t block) {
    const uint32_t f11 = (fnumber >> 10) & 1, f10 = (fnumber >> 9) & 1, f9 = (fnumber >> 8) & 1,
                   f8 = (fnumber >> 7) & 1;
    const uint32_t n3 = (f11 & (f10 | f9 | f8)) | ((f11 ^ 1) & f10 & f9 & f8);
    return static_cast<int32_t>(block * 4 + f11 * 2 + n3);
}

}  // namespace

ym2612::ym2612() {
    tables();   // build the tables at set-up, not in the first sample
    reset();
}

void ym2612::reset() {
    std::memset(regs_, 0, sizeof regs_);
    for (channel& c : channels_) c = channel{};
    for (int part = 0; part < 2; ++part)
        for (int a = 0xB4; a <= 0xB6; ++a) regs_[part * 256 + a] = 0xC0;   // pan bits on
    std::memset(ch3_fnumber_, 0, sizeof ch3_fnumber_);
    std::memset(ch3_block_, 0, sizeof ch3_block_);
    fnumber_latch_ = ch3_fnumber_latch_ = 0;
    address_ = 0;
    part_ = 0;
    busy_until_ = 0;
    timer_a_value_ = timer_b_value_ = 0;
    timer_a_left_ = timer_b_left_ = 0;
    timer_b_prescale_ = 0;
    timer_control_ = 0;
    timer_flags_ = 0;
    csm_countdown_ = 0;
    lfo_enabled_ = false;
    lfo_divider_ = lfo_dividers[0];
    lfo_count_ = lfo_step_ = 0;
    pm_active_ = false;
    dac_enabled_ = false;
    dac_value_ = 0;
    eg_counter_ = 0;
    eg_divider_ = 0;
    // Comes last because the increments depend on the timer mode, LFO and channel 3 values cleared
    // above.
    for (int ci = 0; ci < 6; ++ci) refresh_channel(ci);
}

void ym2612::write(int port, uint8_t value, int64_t now) {
    port &= 3;
    if ((port & 1) == 0) {
        address_ = value;
        part_ = port >> 1;
    } else {
        write_register(part_, address_, value);
        busy_until_ = now + ym_busy_clocks;
    }
}

uint8_t ym2612::status(int64_t now) const {
    return static_cast<uint8_t>((now < busy_until_ ? 0x80 : 0) | timer_flags_);
}

void ym2612::write_register(int part, uint8_t a, uint8_t v) {
    regs_[part * 256 + a] = v;
    if (a < 0x30) {
        if (part != 0) return;   // the global registers answer in part I only
        switch (a) {
        case 0x22:
            lfo_enabled_ = (v & 8) != 0;
            lfo_divider_ = lfo_dividers[v & 7];
            // Must precede lfo_changed; AM keeps reading the table at lfo_step_ even while the LFO
            // is off, and step 0 is its zero.
            if (!lfo_enabled_) lfo_count_ = lfo_step_ = 0;
            lfo_changed();
            break;
        // The ten-bit value is split over two registers. A running timer keeps its count and uses
        // the new value at its next reload.
        case 0x24: timer_a_value_ = (timer_a_value_ & 3) | (v << 2); break;
        case 0x25: timer_a_value_ = (timer_a_value_ & 0x3FC) | (v & 3); break;
        case 0x26: timer_b_value_ = v; break;
        case 0x27: {
            const uint8_t old = timer_control_;
            // Only a 0-to-1 change of a start bit loads a timer, so rewriting 0x27 to clear flags
            // does not restart it. A value of 1000 gives 1024 - 1000 = 24 samples.
            if (!(old & 1) && (v & 1)) timer_a_left_ = 1024 - timer_a_value_;
            if (!(old & 2) && (v & 2)) timer_b_left_ = 256 - timer_b_value_;
            if (v & 0x10) timer_flags_ &= ~1;
            if (v & 0x20) timer_flags_ &= ~2;
            // Bits 4 and 5 are one-time commands to clear the flags and are not kept.
            timer_control_ = v & 0xCF;
            // The mode decides where channel 3's first three slots get their pitch, so their
            // increments are rebuilt when it changes.
            if ((old ^ v) & 0xC0) {
                if ((v & 0xC0) != 0x80) csm_release();   // leaving CSM lets go of its key-ons
                refresh_channel(2);
            }
            break;
        }
        case 0x28: {
            // Codes 3 and 7 name no channel. 0xF5 gives c = 1 plus 3, so channel index 4 gets all
            // four slots keyed on.
            const int c = v & 3;
            if (c == 3) break;
            set_key(c + ((v & 4) ? 3 : 0), v >> 4);
            break;
        }
        // Centres the byte and widens it to the 9-bit range of the FM output: 0x00 is -256, 0x80
        // is 0 and 0xFF is 254.
        case 0x2A: dac_value_ = (static_cast<int32_t>(v) - 0x80) * 2; break;
        case 0x2B: dac_enabled_ = (v & 0x80) != 0; break;
        default: break;
        }
        return;
    }
    const int ch = a & 3;
    if (ch == 3) return;
    const int ci = ch + part * 3;
    channel& c = channels_[ci];
    if (a < 0xA0) {
        const int si = slot_of_offset[(a >> 2) & 3];
        write_slot_register(c, c.slots[si], a & 0xF0, v);
        // Detune and multiple are the slot registers that enter the phase increment directly.
        if ((a & 0xF0) == 0x30) refresh_slot(ci, si);
        return;
    }
    switch (a & 0xFC) {
    case 0xA0:
        // The low byte commits the pitch, so the high part must be written before it. With 0x22 in
        // the latch, writing 0x69 gives F-number 0x269 = 617 in block 4. All six channels share
        // this latch.
        c.fnumber = static_cast<uint16_t>(((fnumber_latch_ & 7) << 8) | v);
        c.block = (fnumber_latch_ >> 3) & 7;
        refresh_channel(ci);
        break;
    case 0xA4: fnumber_latch_ = v & 0x3F; break;
    case 0xA8:
        if (part == 0) {
            // 0xA8 is slot 3's, 0xA9 slot 1's, 0xAA slot 2's.
            static constexpr int slot_of_register[3] = {2, 0, 1};
            const int si = slot_of_register[ch];
            ch3_fnumber_[si] = static_cast<uint16_t>(((ch3_fnumber_latch_ & 7) << 8) | v);
            ch3_block_[si] = (ch3_fnumber_latch_ >> 3) & 7;
            refresh_channel(2);
        }
        break;
    case 0xAC:
        // Separate from fnumber_latch_, so a pitch write for a single slot cannot disturb a
        // channel pitch half written.
        if (part == 0) ch3_fnumber_latch_ = v & 0x3F;
        break;
    case 0xB0:
        c.algorithm = v & 7;
        c.feedback = (v >> 3) & 7;
        break;
    case 0xB4:
        c.left = (v >> 7) & 1;
        c.right = (v >> 6) & 1;
        c.ams = (v >> 4) & 3;
        c.pms = v & 7;
        lfo_changed();
        break;
    default: break;
    }
}

void ym2612::write_slot_register(channel&, slot& s, uint8_t base, uint8_t v) {
    switch (base) {
    case 0x30:
        s.detune = (v >> 4) & 7;
        s.multiple = v & 15;
        break;
    case 0x40: s.total_level = v & 0x7F; break;
    case 0x50:
        s.key_scale = v >> 6;
        s.attack_rate = v & 31;
        break;
    case 0x60:
        s.am_on = v >> 7;
        s.decay_rate = v & 31;
        break;
    case 0x70: s.sustain_rate = v & 31; break;
    case 0x80:
        s.sustain_level = v >> 4;
        s.release_rate = v & 15;
        break;
    case 0x90: s.ssg = v & 15; break;
    default: break;
    }
    // Rates depend on the rate and key-scale fields, attenuation on total level and SSG mode. Both
    // are rebuilt whichever group was written.
    refresh_rates(s);
    refresh_attenuation(s);
}

void ym2612::refresh_channel(int ci) {
    for (int si = 0; si < 4; ++si) refresh_slot(ci, si);
}

// Computes what one sample adds to the slot's 20-bit phase. It must run again after a change of
// pitch, detune, multiple, channel 3 mode or LFO step.
void ym2612::refresh_slot(int ci, int si) {
    const ym_tables& t = tables();
    channel& c = channels_[ci];
    slot& s = c.slots[si];
    int32_t fnumber = c.fnumber;
    int32_t block = c.block;
    // In the special modes slots 1 to 3 have pitches of their own, while slot 4 keeps the
    // channel's.
    if (ci == 2 && (timer_control_ & 0xC0) && si < 3) {
        fnumber = ch3_fnumber_[si];
        block = ch3_block_[si];
    }
    const int32_t keycode = key_code(static_cast<uint32_t>(fnumber), static_cast<uint32_t>(block));
    int32_t modulated = fnumber;
    // pm_scale is in 1/65536 and the wave peaks at 127, hence the shift by 16 + 7 bits. F-number
    // 1000 at PMS 6 (scale 1532) rises by 23 at the peak. The largest product stays within 32
    // bits.
    if (lfo_enabled_ && c.pms)
        modulated += (fnumber * t.pm_scale[c.pms] * t.lfo_pm[lfo_step_]) >> 23;
    // F-number 1083 in block 4 gives 1083 x 16 / 2 = 8664, about 440 Hz at the NTSC sample rate of
    // 53,267 Hz.
    int32_t base = (modulated << block) >> 1;
    const int32_t amount = detune_table[s.detune & 3][keycode];
    base = (s.detune & 4) ? base - amount : base + amount;
    base &= 0x1FFFF;   // a negative detune at the bottom wraps to a large increment
    // Multiple 0 stands for one half.
    s.increment = static_cast<uint32_t>(s.multiple ? base * s.multiple : base >> 1);
    // Key scaling makes the rates depend on the key code, so they are rebuilt when it moves,
    // including under vibrato.
    if (s.keycode != keycode) {
        s.keycode = static_cast<uint8_t>(keycode);
        refresh_rates(s);
    }
}

void ym2612::refresh_rates(slot& s) {
    // Key scale 3 adds the whole key code (0-31), key scale 0 an eighth of it (0-3). Attack rate
    // 20 with key code 18 and key scale 1 gives 40 + 4 = 44. A rate of 0 stays 0, so scaling
    // cannot start a stopped stage.
    const int32_t rks = s.keycode >> (3 - s.key_scale);
    auto effective = [rks](int32_t r) { return static_cast<uint8_t>(r == 0 ? 0 : std::min(63, 2 * r + rks)); };
    s.rates[eg_attack] = effective(s.attack_rate);
    s.rates[eg_decay] = effective(s.decay_rate);
    s.rates[eg_sustain] = effective(s.sustain_rate);
    // The four-bit release rate is widened to the odd values 1-31, so it is never 0.
    s.rates[eg_release] = effective(2 * s.release_rate + 1);
}

// Caches what the sample loop needs from envelope, inversion and total level, so it follows every
// change to them. An inverted envelope of 384 reads as 512 - 384 = 128; total level 16 adds 128,
// making 256.
void ym2612::refresh_attenuation(slot& s) {
    int32_t level = s.envelope;
    if ((s.ssg & 8) && s.state != eg_release && s.ssg_invert) level = (0x200 - level) & max_attenuation;
    s.attenuation = std::min(max_attenuation, level + (s.total_level << 3));
}

void ym2612::set_key(int ci, uint8_t slot_bits) {
    for (int si = 0; si < 4; ++si) {
        slot& s = channels_[ci].slots[si];
        // A slot sounds while either its register key or its CSM key is on. The combined state is
        // taken before the change so that update_keyed acts on edges alone; keying a slot that is
        // already on does not restart it.
        const bool was = s.key || s.csm_key;
        s.key = (slot_bits >> si) & 1;
        update_keyed(s, was);
    }
    // A channel marked off is skipped by the sample loop, so a key-on would stay unheard without
    // this.
    refresh_off(channels_[ci]);
}

void ym2612::update_keyed(slot& s, bool was_on) {
    const bool on = s.key || s.csm_key;
    if (on && !was_on) key_on(s);
    else if (!on && was_on) key_off(s);
}

// The phase restarts at 0 but the envelope does not: the attack climbs from the present level, so
// a repeated note does not first drop to silence.
void ym2612::key_on(slot& s) {
    s.phase = 0;
    s.ssg_held = 0;
    s.ssg_invert = (s.ssg & 8) ? (s.ssg >> 2) & 1 : 0;
    s.state = eg_attack;
    // The two fastest attack rates reach full level at once. With sustain level 0 there is nothing
    // to decay through, so that stage is skipped.
    if (s.rates[eg_attack] >= 62) {
        s.envelope = 0;
        s.state = s.sustain_level ? eg_decay : eg_sustain;
    }
    refresh_attenuation(s);
}

void ym2612::key_off(slot& s) {
    // refresh_attenuation ignores inversion in the release state. Converting the envelope to the
    // level being heard avoids a jump at key-off.
    if ((s.ssg & 8) && s.ssg_invert && s.state != eg_release) s.envelope = (0x200 - s.envelope) & max_attenuation;
    s.ssg_invert = 0;
    s.state = eg_release;
    refresh_attenuation(s);
}

void ym2612::envelope_step(slot& s, uint32_t eg_counter) {
    const ym_tables& t = tables();
    const int32_t rate = s.rates[s.state];
    if (rate == 0 || s.ssg_held || (s.state == eg_release && s.envelope == max_attenuation)) return;
    const int32_t shift = t.eg_shift[rate];
    if (eg_counter & ((1u << shift) - 1)) return;
    const int32_t step = t.eg_increment[rate][(eg_counter >> shift) & 7];
    const bool ssg = (s.ssg & 8) != 0;
    const int32_t sustain = s.sustain_level == 15 ? 0x3E0 : s.sustain_level << 5;
    switch (s.state) {
    case eg_attack:
        if (rate >= 62) s.envelope = 0;
        else s.envelope += (~s.envelope * step) >> 4;
        if (s.envelope <= 0) {
            s.envelope = 0;
            s.state = sustain ? eg_decay : eg_sustain;
        }
        break;
    case eg_decay:
    case eg_sustain:
        s.envelope += (ssg && s.envelope < 0x200) ? 4 * step : step;
        if (s.state == eg_decay && s.envelope >= sustain) s.state = eg_sustain;
        break;
    default:
        s.envelope += step;
        break;
    }
    if (s.envelope > max_attenuation) s.envelope = max_attenuation;
    if (ssg && s.state != eg_release && s.state != eg_attack && s.envelope >= 0x200) {
        // The end of one SSG-EG cycle: hold, or turn round, or start again from the attack.
        if (s.ssg & 2) s.ssg_invert ^= 1;
        if (s.ssg & 1) {
            s.ssg_held = 1;
            s.envelope = s.ssg_invert ? 0x200 : max_attenuation;
        } else {
            s.state = eg_attack;
            if (s.rates[eg_attack] >= 62) s.envelope = 0;
        }
    }
    refresh_attenuation(s);
}

namespace {

// A bool whose byte came from outside: anything but 0 is true (read as a byte, as reading the
// bool itself would be undefined).
void bound_bool(bool& b) {
    uint8_t v;
    std::memcpy(&v, &b, 1);
    b = v != 0;
}

}  // namespace

void ym2612::bound_state() {
    for (channel& c : channels_) {
        for (slot& s : c.slots) {
            s.detune &= 7;
            s.multiple &= 15;
            s.total_level &= 127;
            s.key_scale &= 3;
            s.attack_rate &= 31;
            s.decay_rate &= 31;
            s.sustain_rate &= 31;
            s.release_rate &= 15;
            s.sustain_level &= 15;
            s.ssg &= 15;
            s.am_on &= 1;
            s.phase &= 0xFFFFF;
            s.envelope = std::clamp(s.envelope, 0, max_attenuation);
            if (s.state < eg_attack || s.state > eg_release) s.state = eg_release;
            s.attenuation = std::clamp(s.attenuation, 0, max_attenuation);
            for (uint8_t& r : s.rates) r = std::min<uint8_t>(r, 63);
            s.keycode &= 31;
            s.key &= 1;
            s.csm_key &= 1;
            s.ssg_invert &= 1;
            s.ssg_held &= 1;
        }
        c.fnumber &= 0x7FF;
        c.block &= 7;
        c.algorithm &= 7;
        c.feedback &= 7;
        c.left &= 1;
        c.right &= 1;
        c.ams &= 3;
        c.pms &= 7;
        for (int32_t& f : c.feedback_out) f = std::clamp(f, -8192, 8191);
        bound_bool(c.off);
    }
    for (uint16_t& f : ch3_fnumber_) f &= 0x7FF;
    for (uint8_t& b : ch3_block_) b &= 7;
    part_ &= 1;
    timer_a_value_ &= 0x3FF;
    timer_b_value_ &= 0xFF;
    timer_a_left_ = std::clamp(timer_a_left_, 0, 1024);   // a load may have shortened the period since
    timer_b_left_ = std::clamp(timer_b_left_, 0, 256);
    timer_b_prescale_ = std::clamp(timer_b_prescale_, 0, 15);
    timer_flags_ &= 3;
    csm_countdown_ = std::clamp(csm_countdown_, 0, 2);
    bound_bool(lfo_enabled_);
    bound_bool(pm_active_);
    lfo_divider_ = lfo_dividers[regs_[0x22] & 7];
    lfo_count_ = std::clamp(lfo_count_, 0, lfo_dividers[0] - 1);   // past the divider: steps at once
    lfo_step_ &= 127;
    bound_bool(dac_enabled_);
    dac_value_ = std::clamp(dac_value_, -256, 255);
    eg_divider_ = std::clamp(eg_divider_, 0, 2);
}

void ym2612::lfo_changed() {
    // pm_active_ lets the sample loop skip vibrato work when no channel uses it. All channels are
    // refreshed even when it becomes false, to take the last vibrato offset out of their
    // increments.
    pm_active_ = false;
    for (const channel& c : channels_) pm_active_ = pm_active_ || (lfo_enabled_ && c.pms != 0);
    for (int ci = 0; ci < 6; ++ci) refresh_channel(ci);
}

void ym2612::timer_a_overflow() {
    // The enable bit governs only the flag; CSM keying happens without it.
    if (timer_control_ & 4) timer_flags_ |= 1;
    if ((timer_control_ & 0xC0) == 0x80) {
        // CSM: every slot of channel 3 is keyed on for one sample.
        for (slot& s : channels_[2].slots) {
            const bool was = s.key || s.csm_key;
            s.csm_key = 1;
            update_keyed(s, was);
        }
        refresh_off(channels_[2]);
        // advance counts this down before each sample: 1 lets a sample play, and 0 releases the
        // keys ahead of the one after.
        csm_countdown_ = 2;   // the next sample plays with the key on
    }
}

void ym2612::step_timers(int64_t n) {
    if (timer_control_ & 1) {
        if (n < timer_a_left_) {
            timer_a_left_ -= static_cast<int32_t>(n);
        } else {
            const int64_t over = n - timer_a_left_;
            timer_a_overflow();
            const int64_t period = 1024 - timer_a_value_;
            // Handles any number of periods in one call. With period 24, 10 left and n = 60,
            // overflows fall at 10, 34 and 58; over is 50, 50 % 24 is 2, and 22 samples remain
            // until the one at 82.
            timer_a_left_ = static_cast<int32_t>(period - over % period);
        }
    }
    // Timer B counts once per 16 samples. The prescaler also runs while the timer is stopped, so
    // the first count after a start can come early.
    const int64_t prescaled = timer_b_prescale_ + n;
    const int64_t ticks = prescaled / 16;
    timer_b_prescale_ = static_cast<int32_t>(prescaled % 16);
    if ((timer_control_ & 2) && ticks) {
        if (ticks < timer_b_left_) {
            timer_b_left_ -= static_cast<int32_t>(ticks);
        } else {
            const int64_t over = ticks - timer_b_left_;
            if (timer_control_ & 8) timer_flags_ |= 2;
            const int64_t period = 256 - timer_b_value_;
            timer_b_left_ = static_cast<int32_t>(period - over % period);
        }
    }
}

void ym2612::advance_timers(int64_t n) {
    if (n <= 0) return;
    step_timers(n);
    // No samples are being made here, so CSM keys are let go at once instead of waiting for the
    // countdown in advance.
    if (csm_countdown_) csm_release();
}

void ym2612::csm_release() {
    csm_countdown_ = 0;
    for (slot& s : channels_[2].slots) {
        const bool was = s.key || s.csm_key;
        // Drops just the CSM key; a slot also held through register 0x28 stays on.
        s.csm_key = 0;
        update_keyed(s, was);
    }
    refresh_off(channels_[2]);
}

// A channel whose four slots are released to silence plays nothing, and its phases cannot be
// heard before a key-on resets them; the flag changes only at key events and envelope steps.
void ym2612::refresh_off(channel& c) {
    c.off = true;
    for (const slot& s : c.slots) c.off = c.off && s.state == eg_release && s.envelope == max_attenuation;
}

namespace {

// One sample of a channel: `run(k, modulation)` gives slot k + 1's output with that phase
// modulation (and steps its phase); `feedback` holds slot 1's last two outputs.
template <int algorithm, typename slot_runner>
inline int32_t combine_slots(slot_runner&& run, int32_t feedback_level, int32_t* feedback) {
    const int32_t fb = feedback_level ? (feedback[0] + feedback[1]) >> (10 - feedback_level) : 0;
    const int32_t o1 = run(0, fb);
    feedback[1] = feedback[0];
    feedback[0] = o1;
    int32_t out;
    if constexpr (algorithm == 0) {
        const int32_t o2 = run(1, o1 >> 1);
        const int32_t o3 = run(2, o2 >> 1);
        out = run(3, o3 >> 1);
    } else if constexpr (algorithm == 1) {
        const int32_t o2 = run(1, 0);
        const int32_t o3 = run(2, (o1 + o2) >> 1);
        out = run(3, o3 >> 1);
    } else if constexpr (algorithm == 2) {
        const int32_t o2 = run(1, 0);
        const int32_t o3 = run(2, o2 >> 1);
        out = run(3, (o1 + o3) >> 1);
    } else if constexpr (algorithm == 3) {
        const int32_t o2 = run(1, o1 >> 1);
        const int32_t o3 = run(2, 0);
        out = run(3, (o2 + o3) >> 1);
    } else if constexpr (algorithm == 4) {
        const int32_t o2 = run(1, o1 >> 1);
        const int32_t o3 = run(2, 0);
        out = o2 + run(3, o3 >> 1);
    } else if constexpr (algorithm == 5) {
        const int32_t o2 = run(1, o1 >> 1);
        const int32_t o3 = run(2, o1 >> 1);
        out = o2 + o3 + run(3, o1 >> 1);
    } else if constexpr (algorithm == 6) {
        const int32_t o2 = run(1, o1 >> 1);
        const int32_t o3 = run(2, 0);
        out = o2 + o3 + run(3, 0);
    } else {
        const int32_t o2 = run(1, 0);
        const int32_t o3 = run(2, 0);
        out = o1 + o2 + o3 + run(3, 0);
    }
    out = std::clamp(out, -8192, 8191);
    return out >> 5;   // the 9-bit DAC value
}

// An operator's output from its 10-bit phase (modulation added) and its log attenuation index
// (attenuation plus AM, times 4): phase bit 8 mirrors the quarter wave, bit 9 gives the sign.
inline int32_t operator_output(const ym_tables& t, uint32_t p, int32_t index) {
    const uint32_t q = (p ^ (0u - ((p >> 8) & 1))) & 0xFF;
    const int32_t m = t.magnitude[t.log_sin[q] + index];
    const int32_t sign = -static_cast<int32_t>((p >> 9) & 1);
    return (m ^ sign) - sign;
}

}  // namespace

template <int algorithm>
inline int32_t ym2612::channel_sample(channel& c, int32_t lfo_am) {
    const ym_tables& t = tables();
    const int32_t am = lfo_am >> am_shifts[c.ams];
    auto run = [&](int k, int32_t modulation) -> int32_t {
        slot& s = c.slots[k];
        const uint32_t p = ((s.phase >> 10) + static_cast<uint32_t>(modulation)) & 0x3FF;
        s.phase = (s.phase + s.increment) & 0xFFFFF;
        if (s.attenuation >= silent_attenuation) return 0;
        return operator_output(t, p, (s.attenuation + (am & -static_cast<int32_t>(s.am_on))) << 2);
    };
    return combine_slots<algorithm>(run, c.feedback, c.feedback_out);
}

int32_t ym2612::channel_output(channel& c, int32_t lfo_am) {
    switch (c.algorithm) {
    case 0: return channel_sample<0>(c, lfo_am);
    case 1: return channel_sample<1>(c, lfo_am);
    case 2: return channel_sample<2>(c, lfo_am);
    case 3: return channel_sample<3>(c, lfo_am);
    case 4: return channel_sample<4>(c, lfo_am);
    case 5: return channel_sample<5>(c, lfo_am);
    case 6: return channel_sample<6>(c, lfo_am);
    default: return channel_sample<7>(c, lfo_am);
    }
}

// One channel through samples [0, n) of a stretch in which the LFO stands still, its envelope
// stepping at the counter ticks (every 3 samples from `divider`), its 9-bit output (with the
// ladder offset) added to the sides it is panned to. Stops early, silent, once the channel is
// released to silence.
template <int algorithm>
void ym2612::run_channel(channel& c, int32_t n, int32_t lfo_am, uint32_t counter, int32_t divider, bool heard,
                         int32_t* left, int32_t* right) {
    const ym_tables& t = tables();
    const int32_t am = lfo_am >> am_shifts[c.ams];
    // The slots' phases and attenuation indexes in locals (nothing the loop stores can touch
    // them); an index of -1 is a slot at silence, whose output is 0 whatever its phase.
    uint32_t phase[4], increment[4];
    int32_t index[4];
    auto load_levels = [&] {
        for (int k = 0; k < 4; ++k) {
            const slot& s = c.slots[k];
            index[k] = s.attenuation >= silent_attenuation ? -1 : (s.attenuation + (am & -static_cast<int32_t>(s.am_on))) << 2;
        }
    };
    for (int k = 0; k < 4; ++k) {
        phase[k] = c.slots[k].phase;
        increment[k] = c.slots[k].increment;
    }
    load_levels();
    int32_t feedback[2] = {c.feedback_out[0], c.feedback_out[1]};
    const int32_t feedback_level = c.feedback;
    auto run = [&](int k, int32_t modulation) -> int32_t {
        const uint32_t p = ((phase[k] >> 10) + static_cast<uint32_t>(modulation)) & 0x3FF;
        phase[k] = (phase[k] + increment[k]) & 0xFFFFF;
        return index[k] < 0 ? 0 : operator_output(t, p, index[k]);
    };
    int32_t values[stretch_samples];
    int32_t i = 0;
    for (; i < n; ++i) {
        if (++divider == 3) {
            divider = 0;
            ++counter;
            bool stepped = false;
            for (slot& s : c.slots) {
                const int32_t rate = s.rates[s.state];
                if (rate != 0 && (counter & t.eg_mask[rate]) == 0) {
                    envelope_step(s, counter);
                    stepped = true;
                }
            }
            if (stepped) {
                load_levels();
                refresh_off(c);
                if (c.off) {
                    feedback[0] = feedback[1] = 0;
                    break;
                }
            }
        }
        int32_t v = combine_slots<algorithm>(run, feedback_level, feedback);
        values[i] = v < 0 ? v - ladder_offset : v;
    }
    for (int k = 0; k < 4; ++k) c.slots[k].phase = phase[k];
    c.feedback_out[0] = feedback[0];
    c.feedback_out[1] = feedback[1];
    if (heard && c.left)
        for (int32_t j = 0; j < i; ++j) left[j] += values[j];
    if (heard && c.right)
        for (int32_t j = 0; j < i; ++j) right[j] += values[j];
}

// With every channel released to silence (and no CSM key-on to come) only the DAC can sound and
// nothing changes until the next write: the samples are one value, and the counters jump.
bool ym2612::advance_silent(int32_t n, int16_t* out) {
    const bool csm_timing = (timer_control_ & 0xC0) == 0x80 && (timer_control_ & 1);
    if (csm_timing || csm_countdown_) return false;
    for (const channel& c : channels_)
        if (!c.off) return false;
    if (out) {
        int32_t v = dac_enabled_ ? dac_value_ : 0;
        if (v < 0) v -= ladder_offset;
        const int16_t left = static_cast<int16_t>(channels_[5].left ? v : 0);
        const int16_t right = static_cast<int16_t>(channels_[5].right ? v : 0);
        for (int32_t i = 0; i < n; ++i) {
            out[2 * i] = left;
            out[2 * i + 1] = right;
        }
    }
    if (lfo_enabled_) {
        bool stepped = false;
        for (int32_t left = n; left > 0;) {
            const int32_t need = std::max(1, lfo_divider_ - lfo_count_);   // samples to the next step
            if (need > left) {
                lfo_count_ += left;
                break;
            }
            left -= need;
            lfo_count_ = 0;
            lfo_step_ = (lfo_step_ + 1) & 127;
            stepped = true;
        }
        if (stepped && pm_active_)
            for (int ci = 0; ci < 6; ++ci)
                if (channels_[ci].pms) refresh_channel(ci);
    }
    eg_counter_ += static_cast<uint32_t>((eg_divider_ + n) / 3);
    eg_divider_ = (eg_divider_ + n) % 3;
    step_timers(n);
    return true;
}

void ym2612::advance(int32_t n, int16_t* out) {
    if (n <= 0 || advance_silent(n, out)) return;
    // Timer A's overflows key channel 3 in CSM mode: then everything goes sample by sample.
    const bool csm_timing = (timer_control_ & 0xC0) == 0x80 && (timer_control_ & 1);
    if (csm_timing || csm_countdown_) {
        advance_by_sample(n, out, csm_timing);
        return;
    }
    // Otherwise channel by channel, through stretches in which the LFO stands still; nothing in
    // the samples depends on the timers, so they step once for all n.
    const ym_tables& t = tables();
    int32_t left[stretch_samples], right[stretch_samples];
    const int32_t dac = dac_value_ < 0 ? dac_value_ - ladder_offset : dac_value_;
    for (int32_t done = 0; done < n;) {
        // This stretch: to the next LFO step (which comes before its sample's envelope and output).
        int32_t k = std::min(stretch_samples, n - done);
        if (lfo_enabled_) {
            if (lfo_count_ + 1 >= lfo_divider_) {
                lfo_count_ = 0;
                lfo_step_ = (lfo_step_ + 1) & 127;
                if (pm_active_)
                    for (int ci = 0; ci < 6; ++ci)
                        if (channels_[ci].pms) refresh_channel(ci);
                k = std::min(k, lfo_divider_);   // this sample and the divider - 1 after it
                lfo_count_ = k - 1;
            } else {
                k = std::min(k, lfo_divider_ - lfo_count_ - 1);
                lfo_count_ += k;
            }
        }
        std::fill(left, left + k, 0);
        std::fill(right, right + k, 0);
        const int32_t am = t.lfo_am[lfo_step_];
        for (int ci = 0; ci < 6; ++ci) {
            channel& c = channels_[ci];
            if (c.off) continue;
            const bool heard = !(ci == 5 && dac_enabled_);
            switch (c.algorithm) {
            case 0: run_channel<0>(c, k, am, eg_counter_, eg_divider_, heard, left, right); break;
            case 1: run_channel<1>(c, k, am, eg_counter_, eg_divider_, heard, left, right); break;
            case 2: run_channel<2>(c, k, am, eg_counter_, eg_divider_, heard, left, right); break;
            case 3: run_channel<3>(c, k, am, eg_counter_, eg_divider_, heard, left, right); break;
            case 4: run_channel<4>(c, k, am, eg_counter_, eg_divider_, heard, left, right); break;
            case 5: run_channel<5>(c, k, am, eg_counter_, eg_divider_, heard, left, right); break;
            case 6: run_channel<6>(c, k, am, eg_counter_, eg_divider_, heard, left, right); break;
            default: run_channel<7>(c, k, am, eg_counter_, eg_divider_, heard, left, right); break;
            }
        }
        if (dac_enabled_) {
            for (int32_t i = 0; i < k; ++i) {
                if (channels_[5].left) left[i] += dac;
                if (channels_[5].right) right[i] += dac;
            }
        }
        eg_counter_ += static_cast<uint32_t>((eg_divider_ + k) / 3);
        eg_divider_ = (eg_divider_ + k) % 3;
        if (out) {
            for (int32_t i = 0; i < k; ++i) {
                out[2 * (done + i)] = static_cast<int16_t>(left[i]);
                out[2 * (done + i) + 1] = static_cast<int16_t>(right[i]);
            }
        }
        done += k;
    }
    step_timers(n);
}

// Sample by sample, every channel in turn, the timers too (CSM keys channel 3 at their overflows).
void ym2612::advance_by_sample(int32_t n, int16_t* out, bool csm_timing) {
    const ym_tables& t = tables();
    for (int32_t i = 0; i < n; ++i) {
        if (csm_countdown_ && --csm_countdown_ == 0) csm_release();
        if (lfo_enabled_ && ++lfo_count_ >= lfo_divider_) {
            lfo_count_ = 0;
            lfo_step_ = (lfo_step_ + 1) & 127;
            if (pm_active_)
                for (int ci = 0; ci < 6; ++ci)
                    if (channels_[ci].pms) refresh_channel(ci);
        }
        if (++eg_divider_ == 3) {
            eg_divider_ = 0;
            ++eg_counter_;
            for (channel& c : channels_) {
                if (c.off) continue;
                for (slot& s : c.slots) {
                    const int32_t rate = s.rates[s.state];
                    if (rate != 0 && (eg_counter_ & t.eg_mask[rate]) == 0) envelope_step(s, eg_counter_);
                }
                refresh_off(c);
                if (c.off) c.feedback_out[0] = c.feedback_out[1] = 0;
            }
        }
        const int32_t am = t.lfo_am[lfo_step_];
        int32_t left = 0, right = 0;
        for (int ci = 0; ci < 6; ++ci) {
            channel& c = channels_[ci];
            int32_t v = 0;
            if (!c.off) v = channel_output(c, am);
            if (ci == 5 && dac_enabled_) v = dac_value_;
            if (v < 0) v -= ladder_offset;
            if (c.left) left += v;
            if (c.right) right += v;
        }
        if (out) {
            out[2 * i] = static_cast<int16_t>(left);
            out[2 * i + 1] = static_cast<int16_t>(right);
        }
        if (csm_timing) step_timers(1);
    }
    if (!csm_timing) step_timers(n);
}

// Rebuilds the chip from two 256-byte register parts by replaying the writes. Register 0x28 is
// left out, so every slot starts keyed off.
void ym2612::load_register_image(const uint8_t* image) {
    reset();
    auto put = [&](int part, int a) { write_register(part, static_cast<uint8_t>(a), image[part * 256 + a]); };
    for (int a : {0x22, 0x24, 0x25, 0x26, 0x2A, 0x2B}) put(0, a);
    // Follows the timer values because its start bits load the timers from them; the mask leaves
    // out the flag-clearing commands.
    write_register(0, 0x27, image[0x27] & 0xCF);
    for (int part = 0; part < 2; ++part) {
        for (int a = 0x30; a < 0xA0; ++a)
            if ((a & 3) != 3) put(part, a);
        // 0xA4 goes before 0xA0, since the low byte commits the latched high part.
        for (int ch = 0; ch < 3; ++ch) {
            put(part, 0xB0 + ch);
            put(part, 0xB4 + ch);
            put(part, 0xA4 + ch);
            put(part, 0xA0 + ch);
        }
    }
    for (int k = 0; k < 3; ++k) {
        put(0, 0xAC + k);
        put(0, 0xA8 + k);
    }
    // Done last so that the stored registers match the image exactly, including those not
    // replayed.
    std::memcpy(regs_, image, sizeof regs_);
}
