#include "audio/band_limited_steps.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "audio/kaiser_window.h"

namespace {

constexpr double cutoff = 0.44;   // cycles per sample: 23.4 kHz at the YM2612's NTSC rate
constexpr int32_t grid = step_phases * 16;   // integration points per sample

struct step_table {
    // What a step at phase p adds to the cells 0-31 after its sample, in 1/32768; each phase sums
    // to exactly 32768.
    int32_t taps[step_phases][step_taps];

    step_table() {
        const double pi = 3.14159265358979323846;
        const double half = step_taps / 2.0;
        // The band-limited impulse's integral on a fine grid from t = -half to +half.
        constexpr int32_t points = step_taps * grid + 1;
        std::vector<double> integral(points);
        double previous = 0, sum = 0;
        for (int32_t m = 0; m < points; ++m) {
            const double t = -half + static_cast<double>(m) / grid;
            const double x = 2 * cutoff * t;
            const double sinc = x == 0 ? 1 : std::sin(pi * x) / (pi * x);
            const double u = t / half;
            const double h = 2 * cutoff * sinc * kaiser_window(u);
            if (m > 0) sum += (previous + h) / (2.0 * grid);
            integral[m] = sum;
            previous = h;
        }
        // Cell k after a step at phase p holds S(k - p/21 - delay) - S(k - 1 - p/21 - delay), S the
        // integral around the step's middle.
        auto s = [&](int32_t m) { return m < 0 ? 0.0 : m >= points ? sum : integral[m]; };
        for (int p = 0; p < step_phases; ++p) {
            int32_t total = 0, largest = 0;
            for (int k = 0; k < step_taps; ++k) {
                const int32_t at = (k - step_delay) * grid - p * (grid / step_phases) + static_cast<int32_t>(half) * grid;
                taps[p][k] = static_cast<int32_t>(std::lround((s(at) - s(at - grid)) / sum * 32768));
                total += taps[p][k];
                if (std::abs(taps[p][k]) > std::abs(taps[p][largest])) largest = k;
            }
            taps[p][largest] += 32768 - total;
        }
    }
};

const step_table& table() {
    static const step_table instance;
    return instance;
}

}  // namespace

band_limited_steps::band_limited_steps(int32_t samples)
    : size_(samples + 2 * step_taps), cells_(new (std::nothrow) uint32_t[size_]) {
    table();
    reset();
}

void band_limited_steps::reset() {
    if (cells_) std::memset(cells_.get(), 0, sizeof(uint32_t) * size_);
    sum_ = 0;
    touched_ = 0;
}

void band_limited_steps::add(int32_t sample, int32_t phase, int32_t delta) {
    if (!cells_ || sample < 0 || sample + step_taps > size_ || phase < 0 || phase >= step_phases) return;
    const int32_t* taps = table().taps[phase];
    uint32_t* cell = &cells_[sample];
    const uint32_t d = static_cast<uint32_t>(delta);
    for (int k = 0; k < step_taps; ++k) cell[k] += d * static_cast<uint32_t>(taps[k]);
    if (sample + step_taps > touched_) touched_ = sample + step_taps;
}

void band_limited_steps::read(int32_t n, int32_t* out) {
    if (!cells_ || n <= 0) return;
    const int32_t level = static_cast<int32_t>(sum_) >> 15;
    if (touched_ == 0) {   // no step since the last read: the level holds
        for (int32_t i = 0; i < n; ++i) out[i] = level;
        return;
    }
    const int32_t end = n < size_ ? n : size_;
    for (int32_t i = 0; i < end; ++i) {
        sum_ += cells_[i];
        out[i] = static_cast<int32_t>(sum_) >> 15;
    }
    for (int32_t i = end; i < n; ++i) out[i] = static_cast<int32_t>(sum_) >> 15;
    const int32_t left = touched_ > end ? touched_ - end : 0;
    std::memmove(cells_.get(), cells_.get() + end, sizeof(uint32_t) * left);
    std::memset(cells_.get() + left, 0, sizeof(uint32_t) * (touched_ - left));
    touched_ = left;
}
