// The console's SN76489-compatible PSG (inside the VDP): three square-wave tone channels and a
// noise channel, stepped at its counter clock, the Z80 clock / 16 (master / 240, 223,722 Hz NTSC).
//
// What it models: the latch and data bytes (a data byte never clears the latch and reaches a
// latched volume or noise register too); 10-bit tone counters with a period of 0 holding the
// output high; the noise channel's 16-bit shift register with this console's taps (bits 0 and 3
// for white noise, bit 0 alone for periodic noise), reset to 0x8000 by every noise write and
// shifted on the rising edge of its counter's flip-flop, from 0x10, 0x20, 0x40 or tone 2's period;
// the 2 dB attenuation steps. The noise output swings as far as a tone's, +-amplitude (a 0/+1 output
// behind the console's AC-coupled output stage would sound 6 dB quieter than its tones).
// What it leaves out: the analog droop of outputs held away from zero and the board's filtering.
// How to drive it: write(value) for a byte at 0xC00011 (or Z80 0x7F11); advance(n, out) runs n
// counter steps and stores the mixed output of each (the sum of the four channels in 16-bit
// volume-table units, so up to four times 32767) into out, which may be null. advance(n, edges)
// runs the same steps but reports only the steps where the output the sound unit mixes changes:
// that output counts a tone above 27 kHz (period 1 to 4), which no listener and no 48 kHz output
// can carry, as its mean, 0. The sound unit (sound.h) keeps the time.
// How it is tested: tests/audio measures tone frequencies and levels and the noise period from the
// output.
#pragma once

#include <cstdint>

constexpr int32_t psg_master_per_tick = 240;   // master / 15 / 16

// The output as the sound unit mixes it changed to `level` at counter step `step` of an advance.
struct psg_edge {
    int32_t step;
    int32_t level;
};

class sn76489 {
public:
    sn76489();

    // Power-on state: every volume off, tone and noise registers 0, tone 0 latched.
    void reset();
    void write(uint8_t value);
    void advance(int32_t n, int32_t* out);
    // Runs n steps; writes the edges (at most n) and returns how many.
    int32_t advance(int32_t n, psg_edge* edges);
    // The output as mixed (see above) at this moment.
    int32_t mixed_output() const;
    // Brings every field back into the range the chip keeps it in (after its bytes were loaded
    // from outside): registers to their widths, counters to a period, flip-flops to +-1.
    void bound_state();

    // 0-15 attenuation of channel 0-3; tone period of channel 0-2; noise register.
    uint8_t volume(int channel) const { return volume_[channel & 3]; }
    uint16_t tone(int channel) const { return tone_[channel % 3]; }
    uint8_t noise() const { return noise_; }

private:
    void noise_written();
    void shift_noise();
    bool advance_quiet(int32_t n);
    int32_t output() const;
    template <bool edges>
    int32_t run(int32_t n, int32_t* out, psg_edge* found);

    uint16_t tone_[3] = {};
    uint8_t volume_[4] = {};
    uint8_t noise_ = 0;
    uint8_t spare_ = 0;
    int32_t latched_ = 0;          // 0-7: channel * 2 + (1 for volume)
    int32_t counter_[4] = {};
    int32_t polarity_[4] = {};    // +1 / -1 flip-flops; the noise channel's drives its shifts
    uint16_t shift_ = 0x8000;
    uint16_t shift_spare_ = 0;
    int32_t noise_bit_ = 0;       // the last bit shifted out
};
