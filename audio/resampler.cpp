/*
 * Turns stereo input into output at another rate by filtering a 32-sample window of input around
 * each output position. process() appends input behind the samples kept from before, in pieces
 * that fit the buffers; run() filters each piece and moves the unused tail to the front. position_
 * counts from the start of the buffers, so it is lowered by the number of samples discarded.
 * Output that finds no room is counted as lost, but the position still moves past it.
 */
#include "audio/resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "audio/kaiser_window.h"

namespace {

constexpr int32_t history = resampler_taps - 1;
constexpr int32_t capacity = history + resampler::block_samples;
constexpr double cutoff = 22500.0 / (53693175.0 / 1008);   // cycles per input sample (NTSC)

// Phase p's taps (p = 0..phases): the output lies p / phases of a sample after tap 15.
struct resampler_table {
    // The extra row lets phase 255 interpolate towards phase 256, which is phase 0 moved on by one
    // tap. The largest tap is about 2 x cutoff x 32768, near 27,700, so it fits 16 bits.
    alignas(64) int16_t taps[resampler_phases + 1][resampler_taps];

    resampler_table() {
        const double pi = 3.14159265358979323846;
        const double half = resampler_taps / 2.0;
        for (int p = 0; p <= resampler_phases; ++p) {
            double h[resampler_taps], sum = 0;
            for (int k = 0; k < resampler_taps; ++k) {
                // Distance from tap k to the output position: 0 at tap 15 for p = 0, and at tap 16
                // for p = 256.
                const double t = (half - 1) + static_cast<double>(p) / resampler_phases - k;
                const double x = 2 * cutoff * t;
                const double sinc = x == 0 ? 1 : std::sin(pi * x) / (pi * x);
                const double u = t / half;
                const double window = kaiser_window(u);
                // The sinc needs no 2 x cutoff factor, since the division by sum below sets the
                // gain.
                h[k] = sinc * window;
                sum += h[k];
            }
            // Rounded to 1.15 fixed point, the largest tap taking the rounding so the phase sums
            // to exactly 32768 (no DC error, no ripple between phases).
            int32_t total = 0, largest = 0;
            for (int k = 0; k < resampler_taps; ++k) {
                taps[p][k] = static_cast<int16_t>(std::lround(h[k] / sum * 32768));
                total += taps[p][k];
                if (std::abs(taps[p][k]) > std::abs(taps[p][largest])) largest = k;
            }
            taps[p][largest] = static_cast<int16_t>(taps[p][largest] + 32768 - total);
        }
    }
};

const resampler_table& table() {
    static const resampler_table instance;
    return instance;
}

// The taps' magnitudes sum to less than 2 x 32768, so with 16-bit samples the sum stays inside
// 32 bits.
inline int32_t dot(const int16_t* taps, const int16_t* x) {
    int32_t sum = 0;
    for (int k = 0; k < resampler_taps; ++k) sum += taps[k] * x[k];
    return sum;
}

inline int16_t saturate(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)); }

}  // namespace

resampler::resampler()
    : left_(new (std::nothrow) int16_t[capacity]), right_(new (std::nothrow) int16_t[capacity]) {
    table();
    set_step(53693175.0 / 1008 / 48000);
    reset();
}

void resampler::reset() {
    if (left_) std::memset(left_.get(), 0, sizeof(int16_t) * capacity);
    if (right_) std::memset(right_.get(), 0, sizeof(int16_t) * capacity);
    // The 31 zeros act as earlier input, so the first new sample completes a window. Tap 15 of
    // that window lies 16 samples before it: the converter's delay.
    count_ = history;
    position_ = 0;
}

void resampler::set_step(double input_per_output) {
    // The negated range test also refuses NaN; the previous step then stays in force.
    if (!(input_per_output >= 0.5 && input_per_output <= 2)) return;
    step_ = static_cast<uint64_t>(std::llround(input_per_output * 4294967296.0));
}

int32_t resampler::process(const int16_t* left, const int16_t* right, int32_t n, int16_t* out, int32_t max_out,
                           int64_t* dropped) {
    if (!left_ || !right_) return 0;
    int32_t made = 0;
    while (n > 0) {
        // run() leaves exactly 31 samples behind, so a whole block fits each time and the loop
        // always advances.
        const int32_t take = std::min(n, capacity - count_);
        std::memcpy(&left_[count_], left, sizeof(int16_t) * take);
        std::memcpy(&right_[count_], right, sizeof(int16_t) * take);
        count_ += take;
        left += take;
        right += take;
        n -= take;
        made += run(out + 2 * made, max_out - made, dropped);
    }
    return made;
}

int32_t resampler::run(int16_t* out, int32_t max_out, int64_t* dropped) {
    const resampler_table& t = table();
    int32_t made = 0;
    int64_t lost = 0;
    const uint64_t end = static_cast<uint64_t>(count_ - resampler_taps + 1) << 32;   // first window that does not fit
    // A silent stretch (history included) gives silent output without the filter.
    bool silent = true;
    for (int32_t i = 0; i < count_ && silent; ++i) silent = (left_[i] | right_[i]) == 0;
    if (silent && position_ < end) {
        // Rounded up, as an output is due at every position before end: from 0.5 to 4.0 in steps
        // of 1.0, four are due (0.5, 1.5, 2.5, 3.5). The position then passes end, so the filter
        // loop below does not run.
        const int64_t due = static_cast<int64_t>((end - position_ + step_ - 1) / step_);
        made = static_cast<int32_t>(std::min<int64_t>(due, max_out));
        lost = due - made;
        std::memset(out, 0, sizeof(int16_t) * 2 * made);
        position_ += static_cast<uint64_t>(due) * step_;
    }
    for (; position_ < end; position_ += step_) {
        if (made == max_out) {
            ++lost;
            continue;
        }
        const int32_t at = static_cast<int32_t>(position_ >> 32);
        // The top 8 fraction bits choose the phase and the next 16 weight the following one:
        // 0x80400000 gives phase 128 and weight 0x4000, a quarter of the way to phase 129.
        const uint32_t fraction = static_cast<uint32_t>(position_);
        const int32_t phase = static_cast<int32_t>(fraction >> 24);
        const int64_t weight = (fraction >> 8) & 0xFFFF;
        const int16_t* a = t.taps[phase];
        const int16_t* b = t.taps[phase + 1];
        // Held in 64 bits because the difference times a 16-bit weight can overflow 32.
        const int64_t la = dot(a, &left_[at]), lb = dot(b, &left_[at]);
        const int64_t ra = dot(a, &right_[at]), rb = dot(b, &right_[at]);
        // Adding 16384 rounds the 1.15 result to nearest; the filter can overshoot full scale,
        // hence the saturation.
        out[2 * made] = saturate((la + (((lb - la) * weight) >> 16) + 16384) >> 15);
        out[2 * made + 1] = saturate((ra + (((rb - ra) * weight) >> 16) + 16384) >> 15);
        ++made;
    }
    if (dropped) *dropped += lost;
    // Keep what the next windows still need.
    const int32_t used = std::min(static_cast<int32_t>(position_ >> 32), count_ - history);
    std::memmove(left_.get(), left_.get() + used, sizeof(int16_t) * (count_ - used));
    std::memmove(right_.get(), right_.get() + used, sizeof(int16_t) * (count_ - used));
    count_ -= used;
    // With steps up to 2 the position may stay a whole sample or more past the new start; the next
    // piece then begins there.
    position_ -= static_cast<uint64_t>(used) << 32;
    return made;
}
