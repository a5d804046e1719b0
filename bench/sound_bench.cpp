// Group sound: the YM2612 with all six channels sounding (every slot keyed, a different algorithm
// and pitch each, the LFO on) and the PSG with three tones and white noise. Case "chips" runs the
// two chips alone at their native rates; case "unit" runs the whole sound unit, mixing and
// resampling to 48 kHz, frame by frame; case "silent" the same unit with nothing sounding (what a
// cartridge without sound costs). Each reports how many times faster than the console it is and
// the time of one NTSC frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "audio/sound.h"
#include "bench/bench.h"

namespace {

constexpr double master_hz = 53693175.0;
constexpr int64_t frame_clocks = 262 * 3420;

std::vector<double> chip_factors, unit_factors, silent_factors;

// Everything busy: six FM channels and four PSG channels.
template <typename write_ym, typename write_psg>
void make_busy(write_ym ym, write_psg psg) {
    auto reg = [&](int part, int a, int v) {
        ym(part * 2, a);
        ym(part * 2 + 1, v);
    };
    reg(0, 0x22, 0x08 | 3);
    for (int ch = 0; ch < 6; ++ch) {
        const int part = ch / 3, c = ch % 3;
        reg(part, 0xB0 + c, (ch % 8) | 5 << 3);
        reg(part, 0xB4 + c, 0xC0 | 2 << 4 | 3);
        for (int offset : {0, 4, 8, 12}) {
            reg(part, 0x30 + c + offset, 0x11 + offset);
            reg(part, 0x40 + c + offset, 0x10 + offset);
            reg(part, 0x50 + c + offset, 0x1C);
            reg(part, 0x60 + c + offset, 0x85);
            reg(part, 0x70 + c + offset, 0x02);
            reg(part, 0x80 + c + offset, 0x2F);
        }
        reg(part, 0xA4 + c, (3 + ch % 3) << 3 | 2);
        reg(part, 0xA0 + c, 0x40 + 20 * ch);
        reg(0, 0x28, 0xF0 | (c + 4 * part));
    }
    for (int ch = 0; ch < 3; ++ch) {
        psg(0x80 | ch << 5 | (ch * 5 & 15));
        psg(0x08 + ch);
        psg(0x90 | ch << 5 | 2);
    }
    psg(0xE4);
    psg(0xF3);
}

void chips(benchmark::State& state) {
    ym2612 ym;
    sn76489 psg;
    make_busy([&](int port, int v) { ym.write(port, static_cast<uint8_t>(v), 0); },
              [&](int v) { psg.write(static_cast<uint8_t>(v)); });
    std::vector<int16_t> ym_out(2 * 889);
    std::vector<int32_t> psg_out(3734);
    int64_t frames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        ym.advance(889, ym_out.data());   // one NTSC frame of each
        psg.advance(3734, psg_out.data());
        benchmark::DoNotOptimize(ym_out.data());
        benchmark::DoNotOptimize(psg_out.data());
        ++frames;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double emulated = frames * frame_clocks / master_hz;
    if (seconds > 0 && frames >= 100) chip_factors.push_back(emulated / seconds);
    state.counters["x_real_time"] = seconds > 0 ? emulated / seconds : 0;
}

void unit_frames(benchmark::State& state, bool busy, std::vector<double>& factors) {
    sound s;
    if (busy)
        make_busy([&](int port, int v) { s.write_ym(port, static_cast<uint8_t>(v), 0); },
                  [&](int v) { s.write_psg(static_cast<uint8_t>(v), 0); });
    std::vector<int16_t> drained(2 * 2048);
    int64_t frames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        s.end_frame(frame_clocks);
        s.read_output(drained.data(), 2048);
        ++frames;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double emulated = frames * frame_clocks / master_hz;
    if (seconds > 0 && frames >= 100) factors.push_back(emulated / seconds);
    state.counters["x_real_time"] = seconds > 0 ? emulated / seconds : 0;
}

void unit(benchmark::State& state) { unit_frames(state, true, unit_factors); }
void silent(benchmark::State& state) { unit_frames(state, false, silent_factors); }

BENCHMARK(chips)->Name("sound/chips_all_channels_busy")->Unit(benchmark::kMicrosecond);
BENCHMARK(unit)->Name("sound/unit_mix_and_resample_to_48k")->Unit(benchmark::kMicrosecond);
BENCHMARK(silent)->Name("sound/unit_silent")->Unit(benchmark::kMicrosecond);

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void summary() {
    if (chip_factors.empty() || unit_factors.empty() || silent_factors.empty()) {
        std::printf("sound speed: not measured\n");
        return;
    }
    const double frame_us = frame_clocks / master_hz * 1e6;
    std::printf("sound speed: chips alone %.0f x real time, with mixing and resampling %.0f x (%.1f us a frame), "
                "silent %.0f x (%.1f us a frame) (medians)\n",
                median(chip_factors), median(unit_factors), frame_us / median(unit_factors), median(silent_factors),
                frame_us / median(silent_factors));
}

}  // namespace

VORN_BENCH_GROUP(sound, summary);
