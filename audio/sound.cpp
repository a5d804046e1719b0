#include "audio/sound.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// Buffers hold this many YM2612 samples (77 ms) before they are mixed and resampled.
constexpr int32_t chunk_samples = 4096;
constexpr int32_t chunk_psg_ticks = chunk_samples * 5 + 64;   // 4.2 PSG steps per sample, and slack
constexpr int32_t chunk_output_frames = chunk_samples + 256;  // 48 kHz frames out of one chunk
constexpr int32_t output_capacity_frames = 32768;             // 0.68 s

// Relative levels on a 16-bit scale: one YM2612 DAC step, and the fraction of the PSG's own
// 16-bit volume table. Six loud FM channels reach about 18,700 and four loud PSG channels about
// 8,500, so the mix has room for both.
constexpr float fm_level = 12.0f;
constexpr float psg_level = 0.065f;

// libsamplerate's linear converter. Its band-limited ones (SRC_SINC_*) take about half of a whole
// emulated frame's time on their own, which the speed targets cannot afford; from 53.3 to 48 kHz
// the linear converter's images stay small.
constexpr int resampler_type = SRC_LINEAR;

int64_t ceil_div(int64_t a, int64_t b) { return (a + b - 1) / b; }
int64_t psg_tick_of_sample(int64_t sample) { return ceil_div(sample * ym_master_per_sample, psg_master_per_tick); }

}  // namespace

sound::sound()
    : ym_buffer_(new (std::nothrow) int16_t[2 * chunk_samples]),
      psg_buffer_(new (std::nothrow) int32_t[chunk_psg_ticks]),
      mixed_(new (std::nothrow) float[2 * chunk_samples]),
      resampled_(new (std::nothrow) float[2 * chunk_output_frames]),
      converted_(new (std::nothrow) int16_t[2 * chunk_output_frames]),
      output_(new (std::nothrow) int16_t[2 * output_capacity_frames]) {
    int error = 0;
    resampler_ = src_new(resampler_type, 2, &error);
    ready = resampler_ && ym_buffer_ && psg_buffer_ && mixed_ && resampled_ && converted_ && output_ ? 1 : 0;
    synthesis_ = ready != 0;
}

sound::~sound() {
    if (resampler_) src_delete(static_cast<SRC_STATE*>(resampler_));
}

void sound::reset() {
    ym.reset();
    psg.reset();
    // The time line starts again, so a run after a reset sounds the same whatever came before;
    // output not yet drained stays.
    frame_base_ = ym_samples_ = psg_ticks_ = ym_buffer_start_ = psg_buffer_start_ = 0;
    ym_count_ = psg_count_ = 0;
    if (resampler_) src_reset(static_cast<SRC_STATE*>(resampler_));
}

void sound::load_timeline(const timeline& t) {
    frame_base_ = t.frame_base;
    ym_samples_ = ym_buffer_start_ = t.ym_samples;
    psg_ticks_ = psg_buffer_start_ = t.psg_ticks;
    ym_count_ = psg_count_ = 0;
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
        // Start the buffers at the time the chips have reached.
        ym_buffer_start_ = ym_samples_;
        psg_ticks_ = psg_buffer_start_ = psg_tick_of_sample(ym_samples_);
        ym_count_ = psg_count_ = 0;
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
        ym.advance(n, &ym_buffer_[2 * ym_count_]);
        ym_count_ += n;
        ym_samples_ += n;
    }
    run_psg_to(ceil_div(t, psg_master_per_tick));
}

void sound::run_psg_to(int64_t tick) {
    while (psg_ticks_ < tick) {
        const int32_t room = chunk_psg_ticks - psg_count_;
        if (room == 0) {
            if (ym_count_ == 0) {   // cannot happen while the PSG only runs to the YM2612's time
                psg_buffer_start_ += psg_count_;
                psg_count_ = 0;
            } else {
                flush();
            }
            continue;
        }
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(room, tick - psg_ticks_));
        psg.advance(n, &psg_buffer_[psg_count_]);
        psg_count_ += n;
        psg_ticks_ += n;
    }
}

void sound::flush() {
    if (ym_count_ == 0) return;
    const int64_t end = ym_buffer_start_ + ym_count_;
    const int64_t need = psg_tick_of_sample(end);
    if (psg_ticks_ < need) {
        const int32_t n = static_cast<int32_t>(need - psg_ticks_);   // fits: see chunk_psg_ticks
        psg.advance(n, &psg_buffer_[psg_count_]);
        psg_count_ += n;
        psg_ticks_ += n;
    }
    constexpr float scale = 1.0f / 32768.0f;
    int64_t first = psg_tick_of_sample(ym_buffer_start_);
    for (int32_t k = 0; k < ym_count_; ++k) {
        const int64_t next = psg_tick_of_sample(ym_buffer_start_ + k + 1);
        int64_t sum = 0;
        for (int64_t j = first; j < next; ++j) sum += psg_buffer_[j - psg_buffer_start_];
        const float psg_value = static_cast<float>(sum) / static_cast<float>(next - first) * psg_level;
        mixed_[2 * k] = (ym_buffer_[2 * k] * fm_level + psg_value) * scale;
        mixed_[2 * k + 1] = (ym_buffer_[2 * k + 1] * fm_level + psg_value) * scale;
        first = next;
    }
    const int32_t used = static_cast<int32_t>(need - psg_buffer_start_);
    const int32_t left = psg_count_ - used;
    if (left > 0) std::memmove(psg_buffer_.get(), psg_buffer_.get() + used, sizeof(int32_t) * left);
    psg_count_ = left;
    psg_buffer_start_ = need;
    const int32_t frames = ym_count_;
    ym_buffer_start_ = end;
    ym_count_ = 0;
    resample(frames);
}

void sound::resample(int32_t frames) {
    if (!resampler_) return;
    SRC_DATA data{};
    data.src_ratio = static_cast<double>(sound_output_rate) * ym_master_per_sample / static_cast<double>(master_hz_) *
                     (1 + rate_adjust_);
    data.end_of_input = 0;   // the sound never ends; the converter keeps its state between frames
    const float* in = mixed_.get();
    long remaining = frames;
    for (;;) {
        data.data_in = in;
        data.input_frames = remaining;
        data.data_out = resampled_.get();
        data.output_frames = chunk_output_frames;
        if (src_process(static_cast<SRC_STATE*>(resampler_), &data) != 0) return;
        in += 2 * data.input_frames_used;
        remaining -= data.input_frames_used;
        const int32_t made = static_cast<int32_t>(data.output_frames_gen);
        const int32_t room = output_capacity_frames - output_count_;
        const int32_t kept = std::min(room, made);
        int16_t* dest = &output_[2 * output_count_];
        for (int32_t i = 0; i < 2 * made; ++i) {
            const float v = muted_ ? 0.0f : resampled_[i] * 32768.0f;
            converted_[i] = static_cast<int16_t>(std::lrintf(std::clamp(v, -32768.0f, 32767.0f)));
        }
        if (tap_ && made > 0) tap_(tap_context_, converted_.get(), made);
        std::memcpy(dest, converted_.get(), sizeof(int16_t) * 2 * kept);
        output_count_ += kept;
        dropped_frames_ += made - kept;
        if (remaining == 0 && made < chunk_output_frames) break;
        if (made == 0 && data.input_frames_used == 0) break;
    }
}

int32_t sound::read_output(int16_t* out, int32_t max_frames) {
    const int32_t n = std::clamp(max_frames, 0, output_count_);
    if (n == 0) return 0;
    if (out) std::memcpy(out, output_.get(), sizeof(int16_t) * 2 * n);
    std::memmove(output_.get(), output_.get() + 2 * n, sizeof(int16_t) * 2 * (output_count_ - n));
    output_count_ -= n;
    return n;
}
