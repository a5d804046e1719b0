// Band-limited steps: a square-wave source (the PSG) drawn at the YM2612's sample rate without
// aliasing. Each change of level is added as a band-limited step (the difference of a
// Kaiser-windowed sinc's integral, cut at 23.4 kHz, 32 samples long), placed at its exact
// position between samples; the output is the running sum. The PSG's counter steps fall on
// twenty-firsts of a YM2612 sample (240 / 1008 = 5 / 21), so 21 phases place every step exactly.
// Sums are kept modulo 2^32: the running sum is the signal itself, which always fits.
#pragma once

#include <cstdint>
#include <memory>

constexpr int32_t step_taps = 32;
constexpr int32_t step_phases = 21;
// Samples from a step's position to the middle of its rise.
constexpr int32_t step_delay = step_taps / 2 - 1;

class band_limited_steps {
public:
    // Room for this many samples of output ahead of the read position (steps may land up to
    // step_taps past it).
    explicit band_limited_steps(int32_t samples);

    void reset();
    // A change of level by delta at sample `sample` (from the read position) plus phase / 21.
    void add(int32_t sample, int32_t phase, int32_t delta);
    // The next n samples of the signal; the read position moves on by n.
    void read(int32_t n, int32_t* out);

private:
    int32_t size_;
    std::unique_ptr<uint32_t[]> cells_;
    uint32_t sum_ = 0;     // the signal at the read position, in 1/32768 units
    int32_t touched_ = 0;  // cells from here on are all 0
};
