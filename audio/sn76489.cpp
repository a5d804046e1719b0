/*
 * Holds the registers, counters and flip-flops of four sound channels and steps them in time.
 * write() changes registers at the current moment, so the caller must first advance to the time of
 * the write. Both forms of advance() try the shortcut for silence, then fall back to run(), which
 * jumps between counter flips and yields either a level per step or a list of changes. The
 * shortcut and run() must leave the same state behind, or turning a volume up after silence would
 * sound different.
 */
#include "audio/sn76489.h"

#include <algorithm>

namespace {

// Amplitude of each attenuation step (2 dB apart; 15 is off) on a 16-bit scale.
constexpr int32_t volume_table[16] = {32767, 26028, 20675, 16422, 13045, 10362, 8231, 6538,
                                      5193,  4125,  3277,  2603,  2067,  1642,  1304,  0};

}  // namespace

sn76489::sn76489() { reset(); }

void sn76489::reset() {
    for (int c = 0; c < 3; ++c) tone_[c] = 0;
    for (int c = 0; c < 4; ++c) {
        volume_[c] = 15;
        // A counter at 0 flips at the next step, so a tone given its first period after reset
        // flips at once.
        counter_[c] = 0;
        polarity_[c] = 1;
    }
    noise_ = 0;
    latched_ = 0;
    shift_ = 0x8000;
    noise_bit_ = 0;
}

// The masks keep volume_ and latched_ within the arrays they index. shift_ needs no bound, as all
// its 16 bits are in use.
void sn76489::bound_state() {
    for (uint16_t& t : tone_) t &= 0x3FF;
    for (uint8_t& v : volume_) v &= 15;
    noise_ &= 7;
    latched_ &= 7;
    for (int c = 0; c < 4; ++c) {
        counter_[c] = std::clamp<int32_t>(counter_[c], 0, 0x3FF);
        if (polarity_[c] != -1) polarity_[c] = 1;
    }
    noise_bit_ &= 1;
}

void sn76489::noise_written() {
    shift_ = 0x8000;
    noise_bit_ = 0;
}

// A tone period takes two bytes: 0x8E latches tone 0 and sets its low four bits to 14, then 0x0F
// sets the upper six, giving 0xFE = 254. The running counter is left alone, so a new period counts
// from the next flip.
void sn76489::write(uint8_t value) {
    const bool latch = (value & 0x80) != 0;
    if (latch) latched_ = (value >> 4) & 7;
    const int c = latched_ >> 1;
    if (latched_ & 1) {
        volume_[c] = value & 15;
    } else if (c < 3) {
        tone_[c] = latch ? static_cast<uint16_t>((tone_[c] & 0x3F0) | (value & 15))
                         : static_cast<uint16_t>((tone_[c] & 0x00F) | ((value & 0x3F) << 4));
        if (tone_[c] == 0) polarity_[c] = 1;   // a period of 0 holds the output high
    } else {
        noise_ = value & 7;
        noise_written();
    }
}

int32_t sn76489::output() const {
    int32_t sum = (noise_bit_ ? 1 : -1) * volume_table[volume_[3]];
    for (int c = 0; c < 3; ++c) sum += polarity_[c] * volume_table[volume_[c]];
    return sum;
}

// A period of 0 is still counted: its flip-flop stands still, so the volume register alone sets a
// steady level.
int32_t sn76489::mixed_output() const {
    int32_t sum = (noise_bit_ ? 1 : -1) * volume_table[volume_[3]];
    for (int c = 0; c < 3; ++c)
        if (tone_[c] == 0 || tone_[c] > 4) sum += polarity_[c] * volume_table[volume_[c]];
    return sum;
}

void sn76489::advance(int32_t n, int32_t* out) {
    if (n <= 0) return;
    // advance_quiet() either runs all n steps or returns false before changing anything, so run()
    // can start from the same state.
    if (advance_quiet(n)) {
        if (out) std::fill(out, out + n, 0);
        return;
    }
    run<false>(n, out, nullptr);
}

int32_t sn76489::advance(int32_t n, psg_edge* edges) {
    if (n <= 0 || advance_quiet(n)) return 0;
    return run<true>(n, nullptr, edges);
}

// With every volume off the output is 0 whatever the counters do: they jump to where n steps
// take them (the noise register still shifts at every rising edge of its flip-flop).
bool sn76489::advance_quiet(int32_t n) {
    for (int c = 0; c < 4; ++c)
        if (volume_[c] != 15) return false;
    for (int c = 0; c < 3; ++c) {
        if (tone_[c] == 0) continue;
        const int32_t first = std::max(1, counter_[c]);   // steps to the next flip
        if (n < first) {
            counter_[c] -= n;
            continue;
        }
        const int32_t after = n - first;
        // With counter 3, period 10 and n = 25, flips fall at steps 3, 13 and 23: after is 22, 1 +
        // 22 / 10 = 3 flips is odd, so the polarity inverts, and 10 - 2 = 8 steps remain.
        if (((after / tone_[c]) & 1) == 0) polarity_[c] = -polarity_[c];   // 1 + after / period flips
        counter_[c] = tone_[c] - after % tone_[c];
    }
    static constexpr int32_t noise_reloads[4] = {0x10, 0x20, 0x40, 0};
    for (int32_t left = n; left > 0;) {
        const int32_t first = std::max(1, counter_[3]);
        if (left < first) {
            counter_[3] -= left;
            break;
        }
        left -= first;
        const int32_t reload = (noise_ & 3) == 3 ? tone_[2] : noise_reloads[noise_ & 3];
        // Tone 2's period may be 0; a reload of 1 then flips the noise channel at every step.
        counter_[3] = reload > 0 ? reload : 1;
        polarity_[3] = -polarity_[3];
        if (polarity_[3] > 0) shift_noise();
    }
    return true;
}

// From 0x8000 the single 1 comes out on the 16th shift. In periodic mode it is fed back to bit 15,
// so the output is 1 once in every 16 shifts.
void sn76489::shift_noise() {
    noise_bit_ = shift_ & 1;
    const uint16_t feedback = (noise_ & 4) ? ((shift_ ^ (shift_ >> 3)) & 1) : (shift_ & 1);
    shift_ = static_cast<uint16_t>((shift_ >> 1) | (feedback << 15));
}

// Runs from one counter event to the next: between events the output cannot change.
template <bool edges>
int32_t sn76489::run(int32_t n, int32_t* out, psg_edge* found) {
    int32_t count = 0;
    // The starting level is the reference, so the first edge is a change from what was heard
    // before this call.
    int32_t level = edges ? mixed_output() : 0;
    static constexpr int32_t noise_reloads[4] = {0x10, 0x20, 0x40, 0};
    int32_t i = 0;
    while (i < n) {
        // Steps until the next flip of any counter (a counter at 0 or below flips at the next step).
        int32_t k = std::min(n - i, std::max(1, counter_[3]));
        for (int c = 0; c < 3; ++c)
            if (tone_[c]) k = std::min(k, std::max(1, counter_[c]));
        // The first k - 1 steps keep the old level; the flip belongs to the k-th, stored after the
        // counters move.
        if (!edges && out) std::fill(out + i, out + i + k - 1, output());
        for (int c = 0; c < 3; ++c) {
            // The period test comes first so that a channel with period 0 neither counts nor
            // flips.
            if (tone_[c] && (counter_[c] -= k) <= 0) {
                counter_[c] = tone_[c];
                polarity_[c] = -polarity_[c];
            }
        }
        if ((counter_[3] -= k) <= 0) {
            const int32_t reload = (noise_ & 3) == 3 ? tone_[2] : noise_reloads[noise_ & 3];
            counter_[3] = reload > 0 ? reload : 1;
            polarity_[3] = -polarity_[3];
            if (polarity_[3] > 0) shift_noise();
        }
        if constexpr (edges) {
            const int32_t now = mixed_output();
            // Flips that cancel out make no edge, and a step makes one at most, so n entries are
            // enough for found.
            if (now != level) found[count++] = {i + k - 1, level = now};
        } else if (out) {
            out[i + k - 1] = output();
        }
        i += k;
    }
    return count;
}
