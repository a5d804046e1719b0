// Measurements made on sampled signals by the sound tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>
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

// Power spectrum of s[from, from + n) (n a power of two) under a 4-term Blackman-Harris window,
// bins 0..n/2; its side lobes (-92 dB) sit below every level the tests look for.
inline std::vector<double> power_spectrum(const std::vector<int32_t>& s, size_t from, size_t n) {
    const double pi = 3.14159265358979323846;
    std::vector<double> re(n), im(n, 0.0);
    for (size_t i = 0; i < n; ++i) {
        const double x = 2 * pi * static_cast<double>(i) / static_cast<double>(n);
        const double w = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
        re[i] = (from + i < s.size() ? s[from + i] : 0) * w;
    }
    for (size_t i = 1, j = 0; i < n; ++i) {   // bit-reversed order, then radix-2 butterflies
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double a = -2 * pi / static_cast<double>(len);
        for (size_t i = 0; i < n; i += len)
            for (size_t k = 0; k < len / 2; ++k) {
                const double c = std::cos(a * k), d = std::sin(a * k);
                const size_t p = i + k, q = p + len / 2;
                const double tr = re[q] * c - im[q] * d, ti = re[q] * d + im[q] * c;
                re[q] = re[p] - tr;
                im[q] = im[p] - ti;
                re[p] += tr;
                im[p] += ti;
            }
    }
    std::vector<double> power(n / 2 + 1);
    for (size_t k = 0; k <= n / 2; ++k) power[k] = re[k] * re[k] + im[k] * im[k];
    return power;
}

// Energy of the bins within `width` bins of frequency f (in Hz at `rate`, n-point spectrum).
inline double energy_near(const std::vector<double>& power, double f, double rate, double width = 5) {
    const double n = 2.0 * (power.size() - 1);
    const double centre = f * n / rate;
    double sum = 0;
    for (size_t k = 0; k < power.size(); ++k)
        if (std::abs(static_cast<double>(k) - centre) <= width) sum += power[k];
    return sum;
}

// Energy in [20 Hz, top) outside the harmonics of f0 (each within `width` bins), against the
// fundamental's energy, in dB: the spurious lines a clean tone should not have.
inline double spurious_db(const std::vector<double>& power, double f0, double rate, double top = 20000,
                          double width = 5) {
    const double n = 2.0 * (power.size() - 1);
    const double bin_hz = rate / n;
    double spurious = 0;
    for (size_t k = 0; k < power.size(); ++k) {
        const double f = static_cast<double>(k) * bin_hz;
        if (f < 20 || f >= top) continue;
        const double harmonic = std::round(f / f0);
        if (harmonic >= 1 && std::abs(f - harmonic * f0) <= width * bin_hz) continue;
        spurious += power[k];
    }
    return 10 * std::log10(std::max(spurious, 1e-30) / energy_near(power, f0, rate, width));
}
