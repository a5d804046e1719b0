#include "audio/sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// Buffers hold this many YM2612 samples (77 ms) before they are mixed and resampled.
constexpr int32_t chunk_samples = 4096;
constexpr int32_t chunk_psg_ticks = 4096;                     // PSG steps run in one piece at most
constexpr int32_t chunk_output_frames = chunk_samples + 256;  // 48 kHz frames out of one chunk
constexpr int32_t output_capacity_frames = 32768;             // 0.68 s

// The high-pass's step towards the input, in 1/65536 a sample: a time constant of 65536 / 103 =
// 636 samples, 11.9 ms (a corner at 13 Hz), where the console's output stage sits.
constexpr int64_t high_pass_rate = 103;

int64_t ceil_div(int64_t a, int64_t b) { return (a + b - 1) / b; }
int64_t psg_tick_of_sample(int64_t sample) { return ceil_div(sample * ym_master_per_sample, psg_master_per_tick); }
// The PSG's 16-bit volume-table units in output units.
int32_t psg_output_units(int32_t level) { return (level * sound_psg_gain + 16384) >> 15; }

}  // namespace

sound::sound()
    : ym_buffer_(new (std::nothrow) int16_t[2 * (step_delay + chunk_samples)]),
      psg_edges_(new (std::nothrow) psg_edge[chunk_psg_ticks]),
      psg_buffer_(new (std::nothrow) int32_t[chunk_samples]),
      mixed_left_(new (std::nothrow) int16_t[chunk_samples]),
      mixed_right_(new (std::nothrow) int16_t[chunk_samples]),
      converted_(new (std::nothrow) int16_t[2 * chunk_output_frames]),
      output_(new (std::nothrow) int16_t[2 * output_capacity_frames]),
      psg_steps_(chunk_samples + 8) {
    ready = ym_buffer_ && psg_edges_ && psg_buffer_ && mixed_left_ && mixed_right_ && converted_ && output_ ? 1 : 0;
    synthesis_ = ready != 0;
    if (ym_buffer_) std::fill(ym_buffer_.get(), ym_buffer_.get() + 2 * step_delay, 0);
}

sound::~sound() = default;

void sound::reset() {
    ym.reset();
    psg.reset();
    // The time line starts again, so a run after a reset sounds the same whatever came before;
    // output not yet drained stays.
    frame_base_ = ym_samples_ = psg_ticks_ = ym_buffer_start_ = 0;
    ym_count_ = 0;
    psg_mixed_ = 0;
    dc_[0] = dc_[1] = 0;
    if (ym_buffer_) std::fill(ym_buffer_.get(), ym_buffer_.get() + 2 * step_delay, 0);
    psg_steps_.reset();
    converter_.reset();
}

void sound::load_timeline(const timeline& t) {
    frame_base_ = t.frame_base;
    ym_samples_ = ym_buffer_start_ = t.ym_samples;
    psg_ticks_ = t.psg_ticks;
    ym_count_ = 0;
}

void sound::set_master_clock(int64_t hz) {
    if (hz > 0) master_hz_ = hz;
}

int sound::set_rate_adjust(double adjust) {
    if (!(adjust >= -sound_max_rate_adjust && adjust <= sound_max_rate_adjust)) {
        rate_adjust_ = adjust > 0 ? sound_max_rate_adjust : -sound_max_rate_adjust;
        if (std::isnan(adjust)) rate_adjust_ = 0;
        return 1;
    }
    rate_adjust_ = adjust;
    return 0;
}

void sound::set_synthesis(bool on) {
    on = on && ready;
    if (on == synthesis_) return;
    if (!on) flush();
    synthesis_ = on;
    if (on) {
        // Start the buffers at the time the chips have reached, the PSG from its level then.
        ym_buffer_start_ = ym_samples_;
        psg_ticks_ = psg_tick_of_sample(ym_samples_);
        ym_count_ = 0;
        std::fill(ym_buffer_.get(), ym_buffer_.get() + 2 * step_delay, 0);
        psg_steps_.reset();
        psg_mixed_ = 0;
        psg_level_at(psg_ticks_, psg.mixed_output());
    }
}

void sound::write_ym(int port, uint8_t value, int64_t master_clock) {
    const int64_t t = frame_base_ + std::max<int64_t>(0, master_clock);
    run_to(t);
    ym.write(port, value, t / ym_master_per_clock);
}

uint8_t sound::read_ym_status(int64_t master_clock) {
    const int64_t t = frame_base_ + std::max<int64_t>(0, master_clock);
    run_to(t);
    return ym.status(t / ym_master_per_clock);
}

void sound::write_psg(uint8_t value, int64_t master_clock) {
    const int64_t t = frame_base_ + std::max<int64_t>(0, master_clock);
    run_to(t);
    psg.write(value);
    if (synthesis_) psg_level_at(psg_ticks_, psg.mixed_output());
}

void sound::reset_ym(int64_t master_clock) {
    run_to(frame_base_ + std::max<int64_t>(0, master_clock));
    ym.reset();
}

void sound::end_frame(int64_t frame_master_clocks) {
    const int64_t t = frame_base_ + std::max<int64_t>(0, frame_master_clocks);
    run_to(t);
    flush();
    frame_base_ = t;
}

void sound::run_to(int64_t t) {
    const int64_t target = ceil_div(t, ym_master_per_sample);
    if (!synthesis_) {
        if (target > ym_samples_) {
            ym.advance_timers(target - ym_samples_);
            ym_samples_ = target;
        }
        return;
    }
    while (ym_samples_ < target) {
        const int32_t room = chunk_samples - ym_count_;
        if (room == 0) {
            flush();
            continue;
        }
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(room, target - ym_samples_));
        ym.advance(n, &ym_buffer_[2 * (step_delay + ym_count_)]);
        ym_count_ += n;
        ym_samples_ += n;
    }
    run_psg_to(ceil_div(t, psg_master_per_tick));
}

void sound::run_psg_to(int64_t tick) {
    // The chip's level as it stands, should it have been changed behind the unit's back (a state
    // load resets it).
    psg_level_at(psg_ticks_, psg.mixed_output());
    while (psg_ticks_ < tick) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(chunk_psg_ticks, tick - psg_ticks_));
        const int32_t edges = psg.advance(n, psg_edges_.get());
        for (int32_t e = 0; e < edges; ++e) psg_level_at(psg_ticks_ + psg_edges_[e].step, psg_edges_[e].level);
        psg_ticks_ += n;
    }
}

// The PSG's output becomes `level` at counter step `tick`: a band-limited step at that moment,
// which falls on a 21st of a YM2612 sample.
void sound::psg_level_at(int64_t tick, int32_t level) {
    const int32_t units = psg_output_units(level);
    if (units == psg_mixed_) return;
    static_assert(psg_master_per_tick * step_phases == ym_master_per_sample * 5);
    const int64_t position = tick * 5;   // in 21sts of a sample: 240 / 1008 = 5 / 21
    psg_steps_.add(static_cast<int32_t>(position / step_phases - ym_buffer_start_),
                   static_cast<int32_t>(position % step_phases), units - psg_mixed_);
    psg_mixed_ = units;
}

void sound::flush() {
    if (ym_count_ == 0) return;
    const int64_t end = ym_buffer_start_ + ym_count_;
    run_psg_to(psg_tick_of_sample(end));
    psg_steps_.read(ym_count_, psg_buffer_.get());
    // Mix, take out DC and saturate, all in integers at the YM2612's rate. The YM2612 is mixed
    // step_delay samples late, where the PSG's band-limited steps have the middle of their rise,
    // so the two keep their timing to the sample. Silence with less
    // than half a unit of DC left stays silence (the high-pass would give 0 for it), and the DC
    // left is let go.
    bool quiet = std::abs(dc_[0]) < 32768 && std::abs(dc_[1]) < 32768;
    for (int32_t k = 0; k < ym_count_ && quiet; ++k) quiet = (ym_buffer_[2 * k] | ym_buffer_[2 * k + 1] | psg_buffer_[k]) == 0;
    if (quiet) {
        dc_[0] = dc_[1] = 0;
        std::memset(mixed_left_.get(), 0, sizeof(int16_t) * ym_count_);
        std::memset(mixed_right_.get(), 0, sizeof(int16_t) * ym_count_);
    }
    for (int32_t k = 0; k < ym_count_ && !quiet; ++k) {
        for (int side = 0; side < 2; ++side) {
            const int64_t x = ym_buffer_[2 * k + side] * sound_fm_gain + psg_buffer_[k];
            dc_[side] += ((x * 65536 - dc_[side]) * high_pass_rate + 32768) >> 16;
            const int64_t y = std::clamp<int64_t>(x - ((dc_[side] + 32768) >> 16), -32768, 32767);
            (side ? mixed_right_ : mixed_left_)[k] = static_cast<int16_t>(y);
        }
    }
    // The last step_delay samples are the next block's first.
    std::memmove(ym_buffer_.get(), ym_buffer_.get() + 2 * ym_count_, sizeof(int16_t) * 2 * step_delay);
    const int32_t frames = ym_count_;
    ym_buffer_start_ = end;
    ym_count_ = 0;
    converter_.set_step(static_cast<double>(master_hz_) / ym_master_per_sample / sound_output_rate / (1 + rate_adjust_));
    int64_t lost = 0;
    const int32_t made = converter_.process(mixed_left_.get(), mixed_right_.get(), frames, converted_.get(),
                                            chunk_output_frames, &lost);
    if (muted_) std::memset(converted_.get(), 0, sizeof(int16_t) * 2 * made);
    if (tap_ && made > 0) tap_(tap_context_, converted_.get(), made);
    const int32_t kept = std::min(output_capacity_frames - output_count_, made);
    std::memcpy(&output_[2 * output_count_], converted_.get(), sizeof(int16_t) * 2 * kept);
    output_count_ += kept;
    dropped_frames_ += made - kept + lost;
}

int32_t sound::read_output(int16_t* out, int32_t max_frames) {
    const int32_t n = std::clamp(max_frames, 0, output_count_);
    if (n == 0) return 0;
    if (out) std::memcpy(out, output_.get(), sizeof(int16_t) * 2 * n);
    std::memmove(output_.get(), output_.get() + 2 * n, sizeof(int16_t) * 2 * (output_count_ - n));
    output_count_ -= n;
    return n;
}
