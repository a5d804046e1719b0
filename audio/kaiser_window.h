// The Kaiser window that shapes the sound's two band-limited filters (the PSG's steps and the
// resampler's taps). Used only while their tables are built, once.
#pragma once

#include <cmath>

constexpr double kaiser_beta = 8.0;   // side lobes near -80 dB

// The modified Bessel function of the first kind, order 0, by its series.
inline double bessel_i0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

// The window at u, from -1 to 1 across its length; 0 outside.
inline double kaiser_window(double u) {
    return std::abs(u) < 1 ? bessel_i0(kaiser_beta * std::sqrt(1 - u * u)) / bessel_i0(kaiser_beta) : 0;
}
