// The console's sound: the YM2612 and the PSG on one time line, mixed and resampled to 48 kHz
// stereo 16-bit.
//
// What it models: writes stamped with the master clock inside the current frame; before a write
// (or a status read) each chip is run up to the write's time, so a DAC or PSG value written by a
// processor loop plays for exactly as long as the loop leaves it. The PSG is drawn band-limited
// at the YM2612's rate (master / 1008): each change of its output is a band-limited step placed
// at its exact counter step (band_limited_steps.h). At the end of a frame both chips run to the
// frame's end and are mixed in integers at the chips' own output levels: one YM2612 DAC step (of
// 9 bits a channel) is 32 output units, so a channel at full level peaks at -12 dBFS, and a PSG
// channel at 0 dB is 2,130 units (-23.7 dBFS): the levels and the ratio of the two that recordings
// of the console show (the notes leave the ratio open). The output stage's high-pass (first order,
// 12 ms, 13 Hz) takes out DC, the sum saturates at 16 bits and a polyphase windowed-sinc
// converter (resampler.h) takes it to 48 kHz.
// A rate adjustment of up to +-0.5 % lets a front end keep its audio queue near a target.
// What it leaves out: the console's analog low-pass and the PSG's analog droop.
// How to drive it: the machine calls write_ym / read_ym_status / write_psg with the master clocks
// since the frame began, and end_frame with the frame's length; the caller drains read_output.
// With synthesis off only the YM2612's time, timers and busy flag move, and no samples come out.
// How it is tested: tests/audio plays DAC ramps, tones, noise and timers through it and measures
// the 48 kHz output: levels, DC, and the spectrum's spurious lines.
#pragma once

#include <cstdint>
#include <memory>

#include "audio/band_limited_steps.h"
#include "audio/resampler.h"
#include "audio/sn76489.h"
#include "audio/ym2612.h"

constexpr int32_t sound_output_rate = 48000;
constexpr int64_t sound_ntsc_master_hz = 53693175;
constexpr int64_t sound_pal_master_hz = 53203424;
constexpr double sound_max_rate_adjust = 0.005;
// Output units of one YM2612 DAC step, and of the PSG's 16-bit volume-table units in 1/32768.
constexpr int32_t sound_fm_gain = 32;
constexpr int32_t sound_psg_gain = 2130;

class sound {
public:
    sound();
    ~sound();
    sound(const sound&) = delete;
    sound& operator=(const sound&) = delete;

    // 1 once the buffers are set up; without them no sound comes out (the chips' registers,
    // timers and status still work).
    int32_t ready = 0;
    ym2612 ym;
    sn76489 psg;

    // Both chips to their power-on state and the time line to 0 (what is waiting in the output
    // stays).
    void reset();
    // The master clock rate (NTSC by default), for the resampling ratio.
    void set_master_clock(int64_t hz);

    void write_ym(int port, uint8_t value, int64_t master_clock);
    uint8_t read_ym_status(int64_t master_clock);
    void write_psg(uint8_t value, int64_t master_clock);
    // The YM2612's reset line (the console ties it to the Z80's): power-on state at that moment.
    void reset_ym(int64_t master_clock);
    // Runs both chips to the frame's end and resamples what the frame made into the output.
    void end_frame(int64_t frame_master_clocks);

    // Copies up to max_frames stereo frames (two int16 each) out of the output and removes them
    // (out may be null to drop them); returns the number taken.
    int32_t read_output(int16_t* out, int32_t max_frames);
    int32_t output_frames() const { return output_count_; }
    // Frames that did not fit in the output because nobody drained it.
    int64_t dropped_frames() const { return dropped_frames_; }

    void set_synthesis(bool on);
    bool synthesis() const { return synthesis_; }
    // Output zeros (the time line, the chips and the output's length go on).
    void set_muted(bool on) { muted_ = on; }
    bool muted() const { return muted_; }
    // Scales the output rate by 1 + adjust; 1 (and the nearest bound kept) outside +-0.5 %.
    int set_rate_adjust(double adjust);
    // A tap sees every piece of output as it is made, before anyone drains it (a WAV recorder).
    using output_tap = void (*)(void* context, const int16_t* samples, int32_t frames);
    void set_tap(output_tap tap, void* context) {
        tap_ = tap;
        tap_context_ = context;
    }

    // Between two frames (after end_frame, with synthesis on) the time line is these numbers and
    // nothing is buffered but the output; with ym and psg and the resampler's phase it is all the
    // future sound depends on. A snapshot of the console (the libretro core's states) keeps them.
    struct timeline {
        int64_t frame_base;
        int64_t ym_samples;
        int64_t psg_ticks;
    };
    timeline save_timeline() const { return {frame_base_, ym_samples_, psg_ticks_}; }
    // Restores a saved time line; the buffers start empty at it.
    void load_timeline(const timeline& t);

private:
    void run_to(int64_t t);
    void run_psg_to(int64_t tick);
    void psg_level_at(int64_t tick, int32_t level);
    void flush();

    int64_t frame_base_ = 0;      // master clocks at the start of the current frame
    int64_t master_hz_ = sound_ntsc_master_hz;
    double rate_adjust_ = 0;
    bool synthesis_ = true;
    bool muted_ = false;

    int64_t ym_samples_ = 0;      // YM2612 samples made since power-on
    int64_t psg_ticks_ = 0;       // PSG steps made
    int64_t ym_buffer_start_ = 0; // sample index of ym_buffer_[step_delay] (before it: the last block's end)
    int32_t ym_count_ = 0;
    int32_t psg_mixed_ = 0;       // the PSG's level in output units as last drawn
    int64_t dc_[2] = {};          // the high-pass's estimate of each side's DC, 16 fraction bits
    // Made once at set-up; without them the unit runs as with synthesis off.
    std::unique_ptr<int16_t[]> ym_buffer_;   // interleaved left, right, step_delay samples of the last block first
    std::unique_ptr<psg_edge[]> psg_edges_;
    std::unique_ptr<int32_t[]> psg_buffer_;  // the PSG at the YM2612's rate
    std::unique_ptr<int16_t[]> mixed_left_, mixed_right_;
    std::unique_ptr<int16_t[]> converted_;
    std::unique_ptr<int16_t[]> output_;
    band_limited_steps psg_steps_;
    resampler converter_;
    int32_t output_count_ = 0;
    int64_t dropped_frames_ = 0;
    output_tap tap_ = nullptr;
    void* tap_context_ = nullptr;
};
