// The YM2612 (OPN2) FM synthesiser, one stereo sample per 144 chip clocks (the chip clock is the
// 68000's, master / 7, so 53,267 samples a second on NTSC consoles).
//
// What it models: both register parts behind one address latch; the status byte (busy for
// ym_busy_clocks after every data write, the timer A and B overflow flags); timers A and B with load,
// enable and reset, and CSM key-on of channel 3 by timer A; six channels of four operators with the
// eight algorithms and slot-1 feedback; the phase generator (F-number, block, multiple, detune and
// its wrap-around); the envelope generator (attack, decay, sustain and release through the rate
// tables, key scaling, SSG-EG); channel 3's per-operator frequencies; the LFO (AM and PM); the DAC
// that replaces channel 6; all-or-nothing panning; the 9-bit channel output with its ladder
// offset. Everything is integer arithmetic over the chip's log-sin and exponent tables.
// What it leaves out: the test registers 0x21 and 0x2C (and the serial DAC read-back), the faint
// output of a channel with both pan bits clear, the pipelining of the 24 operator slots inside a
// sample, and the analog filtering after the DAC.
// How to drive it: write(port, value, now) with the ports of 0x4000-0x4003 and the time in chip
// clocks (only the busy flag needs it); advance(n, out) makes n samples, two int16 values (left,
// right) each; advance_timers(n) moves only the timers while the operators, envelopes and LFO stand
// still ("synthesis off"); status(now) reads the status byte. The sound unit (sound.h) keeps the
// time.
// How it is tested: tests/audio measures frequencies, envelope times, timer periods, the DAC,
// key on and off and panning from the output samples.
#pragma once

#include <cstdint>

constexpr int32_t ym_clocks_per_sample = 144;     // chip clocks
constexpr int32_t ym_master_per_clock = 7;        // master clocks per chip clock
constexpr int32_t ym_master_per_sample = ym_clocks_per_sample * ym_master_per_clock;   // 1008
constexpr int32_t ym_register_image_bytes = 512;  // part I, then part II, indexed by address
// Chip clocks the busy flag stays set after a data write, whatever the register: 32 of the chip's
// internal cycles (6 clocks each, 24 a sample), the time it takes to take a write in. Yamaha's
// write waits (17 clocks after an address write, 83 or 47 after a data write) are the least a
// program must wait, not how long the flag shows: with them a driver that polls the flag wrote
// 681 register pairs a frame (188 clocks a pair) where the console takes 477 (268 clocks), some
// 80 clocks more a pair; 192 adds 109 to such a pair, the rest of the gap being within one pass
// of the driver's poll loop. Address writes leave the flag as it is.
constexpr int32_t ym_busy_clocks = 192;

class ym2612 {
public:
    ym2612();

    // Power-on state: every register 0 except both pan bits of every channel, timers stopped,
    // flags clear, envelopes silent.
    void reset();

    // A write at 0x4000 + port (port 0-3) at chip clock `now`.
    void write(int port, uint8_t value, int64_t now);
    // The status byte at chip clock `now`: bit 7 busy, bit 1 timer B, bit 0 timer A.
    uint8_t status(int64_t now) const;

    // Makes n samples (left, right interleaved) into out; out may be null to discard them.
    void advance(int32_t n, int16_t* out);
    // Moves time by n samples for the timers only (synthesis off).
    void advance_timers(int64_t n);

    // The register image as the chip was last written, part I at 0-255, part II at 256-511.
    const uint8_t* register_image() const { return regs_; }
    // Resets the chip and replays an image into it in an order that rebuilds every channel
    // (frequency high byte before low byte). Key-on state is not restored: every slot is off.
    void load_register_image(const uint8_t* image);
    // Brings every field back into the range the chip keeps it in (after its bytes were loaded
    // from outside): registers to their widths; envelope states, levels and rates, timers, LFO
    // and DAC to their ranges; flags to true or false. A state the chip was in stays as it is.
    void bound_state();

private:
    struct slot {
        // Registers.
        uint8_t detune = 0, multiple = 0, total_level = 0, key_scale = 0;
        uint8_t attack_rate = 0, decay_rate = 0, sustain_rate = 0, release_rate = 0;
        uint8_t sustain_level = 0, ssg = 0, am_on = 0;
        uint8_t spare = 0;
        // Phase generator.
        uint32_t phase = 0;
        uint32_t increment = 0;
        // Envelope generator.
        int32_t envelope = 0x3FF;     // attenuation, 0 loudest, 0x3FF silent
        int32_t state = 3;            // eg_attack .. eg_release
        int32_t attenuation = 0x3FF;  // envelope with SSG inversion and total level, before AM
        uint8_t rates[4] = {};        // effective rate per state, after key scaling
        uint8_t key = 0;              // keyed on through 0x28
        uint8_t csm_key = 0;          // keyed on by a CSM timer A overflow
        uint8_t ssg_invert = 0;
        uint8_t ssg_held = 0;         // an SSG-EG hold shape has finished its cycle
        uint8_t keycode = 0;
        uint8_t spare_end[3] = {};
    };
    struct channel {
        slot slots[4];   // Yamaha's slots 1-4; registers +0, +4, +8, +C hold slots 1, 3, 2, 4
        uint16_t fnumber = 0;
        uint8_t block = 0;
        uint8_t algorithm = 0, feedback = 0;
        uint8_t left = 1, right = 1;
        uint8_t ams = 0, pms = 0;
        uint8_t spare[3] = {};
        int32_t feedback_out[2] = {};
        bool off = true;   // every slot released to silence: nothing to compute
        uint8_t spare_end[3] = {};
    };

    void write_register(int part, uint8_t address, uint8_t value);
    void write_slot_register(channel& c, slot& s, uint8_t base, uint8_t value);
    void set_key(int channel_index, uint8_t slot_bits);
    void key_on(slot& s);
    void key_off(slot& s);
    void update_keyed(slot& s, bool was_on);
    void refresh_channel(int channel_index);
    void refresh_slot(int channel_index, int slot_index);
    void refresh_rates(slot& s);
    void refresh_attenuation(slot& s);
    void envelope_step(slot& s, uint32_t eg_counter);
    void lfo_changed();
    void timer_a_overflow();
    void step_timers(int64_t n);
    bool advance_silent(int32_t n, int16_t* out);
    int32_t channel_output(channel& c, int32_t lfo_am);
    template <int algorithm>
    int32_t channel_sample(channel& c, int32_t lfo_am);
    template <int algorithm>
    void run_channel(channel& c, int32_t n, int32_t lfo_am, uint32_t counter, int32_t divider, bool heard,
                     int32_t* left, int32_t* right);
    void advance_by_sample(int32_t n, int16_t* out, bool csm_timing);
    static void refresh_off(channel& c);

    uint8_t regs_[ym_register_image_bytes];
    channel channels_[6];
    // Channel 3's own frequencies for slots 1-3 (index 0-2), from 0xA8-0xAE.
    uint16_t ch3_fnumber_[3] = {};
    uint8_t ch3_block_[3] = {};
    uint8_t fnumber_latch_ = 0;        // 0xA4-0xA6 high byte, used at the next 0xA0-0xA2
    uint8_t ch3_fnumber_latch_ = 0;    // 0xAC-0xAE high byte
    uint8_t address_ = 0;
    int part_ = 0;
    int64_t busy_until_ = 0;

    // Timers.
    int32_t timer_a_value_ = 0, timer_b_value_ = 0;
    int32_t timer_a_left_ = 0, timer_b_left_ = 0;   // samples / timer B ticks to the next overflow
    int32_t timer_b_prescale_ = 0;                  // samples into the current 16-sample tick
    uint8_t timer_control_ = 0;                     // 0x27
    uint8_t timer_flags_ = 0;
    uint8_t timer_spare_[2] = {};
    int32_t csm_countdown_ = 0;   // samples until a CSM key-on is let go
    void csm_release();

    // LFO.
    bool lfo_enabled_ = false;
    uint8_t lfo_spare_[3] = {};
    int32_t lfo_divider_ = 0, lfo_count_ = 0, lfo_step_ = 0;
    bool pm_active_ = false;   // some channel needs its increments recomputed at LFO steps

    // DAC.
    bool dac_enabled_ = false;
    uint8_t dac_spare_[2] = {};
    int32_t dac_value_ = 0;   // 9-bit signed

    uint32_t eg_counter_ = 0;
    int32_t eg_divider_ = 0;
    int32_t spare_end_ = 0;
};
