// Measurements made on sampled signals by the sound tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

// Frequency (in cycles per sample) from the first and last rising zero crossings, each placed
// between two samples by linear interpolation; 0 with fewer than two crossings.
inline double rising_crossing_rate(const std::vector<int32_t>& s, size_t first = 0) {
    double t0 = -1, t1 = -1;
    int count = 0;
    for (size_t i = first + 1; i < s.size(); ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            const double t = static_cast<double>(i - 1) + static_cast<double>(-s[i - 1]) / (s[i] - s[i - 1]);
            if (count == 0) t0 = t;
            t1 = t;
            ++count;
        }
    }
    return count < 2 ? 0 : (count - 1) / (t1 - t0);
}

// Where a sawtooth wraps: each sample from which s falls by more than 3,000 within 4 samples; the
// search goes on 100 samples past each.
template <typename Sample>
std::vector<size_t> sawtooth_falls(const std::vector<Sample>& s) {
    std::vector<size_t> falls;
    for (size_t i = 0; i + 4 < s.size(); ++i)
        if (s[i + 4] - s[i] < -3000) {
            falls.push_back(i);
            i += 100;
        }
    return falls;
}

// Largest magnitude in s[from, to).
inline int32_t peak(const std::vector<int32_t>& s, size_t from, size_t to) {
    int32_t m = 0;
    for (size_t i = from; i < to && i < s.size(); ++i) m = std::max(m, std::abs(s[i]));
    return m;
}

// Largest positive value in s[from, to): the crest of a wave, clear of the DAC's ladder offset on
// the negative side.
inline int32_t crest(const std::vector<int32_t>& s, size_t from, size_t to) {
    int32_t m = 0;
    for (size_t i = from; i < to && i < s.size(); ++i) m = std::max(m, s[i]);
    return m;
}
