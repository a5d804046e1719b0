// A fixed-ratio polyphase windowed-sinc converter for the sound unit: stereo 16-bit samples at the
// YM2612's rate (master / 1008) in, 16-bit samples at the output rate out.
//
// What it models: a 32-tap Kaiser-windowed sinc low-pass cut at 22.5 kHz, stored as 256 phases
// (plus one) of integer taps, each phase summing to exactly 1; an output sample takes the two
// phases either side of its position and interpolates linearly between their results, so the step
// between output samples can be any ratio (the front end's rate adjustment moves it by up to
// +-0.5 %). Images and aliases of anything below 20 kHz stay more than 70 dB down.
// How to drive it: set_step(input samples per output sample), then process() with each block of
// input; it keeps the last 31 input samples as history, so blocks join without a seam.
// How it is tested: tests/audio measures the images of a sine through the sound unit.
#pragma once

#include <cstdint>
#include <memory>

constexpr int32_t resampler_taps = 32;
constexpr int32_t resampler_phases = 256;

class resampler {
public:
    // Input samples taken in one call to process() at most; longer blocks go in pieces.
    static constexpr int32_t block_samples = 4096;

    resampler();
    // No output pending, history silent, position at the start.
    void reset();
    // Input samples per output sample (0.5 to 2; other values are ignored).
    void set_step(double input_per_output);
    // Takes n input samples (left[i], right[i]) and writes up to max_out stereo frames (interleaved)
    // into out; returns the frames written. Frames beyond max_out are counted in *dropped.
    int32_t process(const int16_t* left, const int16_t* right, int32_t n, int16_t* out, int32_t max_out,
                    int64_t* dropped);

private:
    int32_t run(int16_t* out, int32_t max_out, int64_t* dropped);

    std::unique_ptr<int16_t[]> left_, right_;   // history, then the block being converted
    int32_t count_ = 0;                           // samples held in left_ / right_
    uint64_t position_ = 0;                       // of the next output, 32.32 in input samples
    uint64_t step_ = 0;                           // 32.32
};
