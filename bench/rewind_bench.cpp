// Group rewind: the demo cartridge played for 60 seconds (3,600 frames, the pads moving its cursor)
// with a snapshot of the whole machine pushed into the rewind buffer before every frame, as the
// shell does while rewinding is on. The headline: the memory that 60 seconds take, and what a push
// (snapshot, difference, compression) costs as a share of a frame's time (the goals: under 100 MB,
// under 10 %). Going back one frame (load a snapshot, draw the frame after it and undo it) and a
// run-ahead frame are measured as well.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "bench/bench.h"
#include "frontend/frame_tools.h"
#include "frontend/rom_image.h"
#include "machine/snapshot.h"
#include "machine/clocks.h"
#include "machine/machine.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr int frames_played = 360;   // a sanitizer build only shows that the group works
#else
constexpr int frames_played = 3600;
#endif

struct rewind_figures {
    bool measured = false;
    double stored_mb = 0, memory_mb = 0;
    double push_us = 0, frame_us = 0, step_us = 0, ahead_us = 0;
    size_t snapshot_bytes = 0, frames_kept = 0;
    double big_push_us = 0, big_load_us = 0;
} figures;

double median(std::vector<double>& v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

int32_t pad_at(int f) {
    // The cursor goes round: right, down, left, up, a second each, with A pressed now and then.
    static const int32_t ways[4] = {1 << 3, 1 << 1, 1 << 2, 1 << 0};
    int32_t word = pad_released & ~ways[(f / 60) % 4];
    if (f % 90 < 10) word &= ~(1 << 12);
    return word;
}

using clock_type = std::chrono::steady_clock;
double micros(clock_type::time_point a, clock_type::time_point b) {
    return std::chrono::duration<double, std::micro>(b - a).count();
}

void sixty_seconds(benchmark::State& state) {
    const std::string demo = bench_data_path("../bin/vorn-demo.bin");
    if (!std::ifstream(demo).good()) {
        state.SkipWithError("the demo cartridge is not built");
        return;
    }
    for (auto _ : state) {
        auto m = std::make_unique<machine>();
        if (load_rom(*m, demo.c_str()) != 0) {
            state.SkipWithError("the demo cartridge does not load");
            return;
        }
        // A budget far above the need, so that what 60 seconds take is measured, not capped.
        frame_tools tools;
        frame_tools_options options;
        options.rewind = true;
        options.rewind_budget = size_t{512} << 20;
        tools.start(*m, options);
        std::vector<uint8_t> snapshot(snapshot_bytes(*m));
        std::vector<double> push, frame, step, ahead;
        push.reserve(frames_played);
        frame.reserve(frames_played);
        rewind_buffer measured(snapshot.size(), options.rewind_budget, options.rewind_key_interval);
        for (int f = 0; f < frames_played; ++f) {
            m->pad_state = pad_at(f);
            const auto t0 = clock_type::now();
            save_snapshot(*m, snapshot.data(), snapshot.size());
            measured.push(snapshot.data());
            const auto t1 = clock_type::now();
            m->picture_wanted = f % 2 == 0;   // the shell draws the frames it shows
            m->run_frame();
            m->sound.read_output(nullptr, 1 << 20);
            const auto t2 = clock_type::now();
            push.push_back(micros(t0, t1));
            frame.push_back(micros(t1, t2));
        }
        figures.stored_mb = static_cast<double>(measured.stored_bytes()) / (1 << 20);
        figures.frames_kept = measured.count();
        // The tools' own buffer, filled the same way, for going back.
        for (int f = 0; f < 600; ++f) tools.run_frame(*m, true);
        for (int i = 0; i < 300; ++i) {
            const auto t0 = clock_type::now();
            tools.rewind_step(*m);
            step.push_back(micros(t0, clock_type::now()));
        }
        tools.set_run_ahead(2);
        for (int i = 0; i < 300; ++i) {
            const auto t0 = clock_type::now();
            tools.run_shown_frame(*m);
            m->sound.read_output(nullptr, 1 << 20);
            ahead.push_back(micros(t0, clock_type::now()));
        }
        // The memory a shell's buffer of this budget would take for the 60 seconds: what they
        // stored, and the index and working copies beside it.
        figures.memory_mb = (static_cast<double>(measured.memory_bytes() - options.rewind_budget) +
                             static_cast<double>(measured.stored_bytes())) / (1 << 20);
        figures.snapshot_bytes = snapshot.size();
        figures.push_us = median(push);
        figures.frame_us = median(frame);
        figures.step_us = median(step);
        figures.ahead_us = median(ahead);
        figures.measured = true;

        // The same cartridge padded to 4 MB: a snapshot is marked with the cartridge's CRC-32, which
        // must not be worked out from the whole image at every save and load.
        std::ifstream file(demo, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        auto big = std::make_unique<machine>();
        auto* image = new uint8_t[4 << 20]();
        std::copy(bytes.begin(), bytes.end(), image);
        big->attach_rom(image, 4 << 20);
        std::vector<uint8_t> big_snapshot(snapshot_bytes(*big));
        rewind_buffer big_buffer(big_snapshot.size(), size_t{64} << 20);
        std::vector<double> big_push, big_load;
        for (int f = 0; f < 120; ++f) {
            const auto t0 = clock_type::now();
            save_snapshot(*big, big_snapshot.data(), big_snapshot.size());
            big_buffer.push(big_snapshot.data());
            const auto t1 = clock_type::now();
            load_snapshot(*big, big_snapshot.data(), big_snapshot.size());
            const auto t2 = clock_type::now();
            big->run_frame();
            big->sound.read_output(nullptr, 1 << 20);
            big_push.push_back(micros(t0, t1));
            big_load.push_back(micros(t1, t2));
        }
        figures.big_push_us = median(big_push);
        figures.big_load_us = median(big_load);
    }
    state.counters["stored_MB"] = figures.stored_mb;
    state.counters["push_us"] = figures.push_us;
    state.counters["frame_us"] = figures.frame_us;
    state.counters["step_us"] = figures.step_us;
    state.counters["run_ahead_2_us"] = figures.ahead_us;
}

void rewind_summary() {
    if (!figures.measured) return;
    const double period_us = 1e6 * static_cast<double>(master_clocks_per_frame(ntsc_lines_per_frame)) /
                             static_cast<double>(ntsc_master_clock_hz);
    std::printf("rewind: %d frames (%.0f s) in %.1f MB (%.1f MB with the index and working copies; goal under "
                "100 MB), snapshots of %zu bytes, %zu kept\n",
                frames_played, frames_played / 60.0, figures.stored_mb, figures.memory_mb, figures.snapshot_bytes,
                figures.frames_kept);
    std::printf("rewind: a push takes %.0f us, %.2f %% of a frame's time (goal under 10 %%; emulating the frame "
                "took %.0f us); a step back %.0f us; a frame shown with run-ahead 2 %.0f us\n",
                figures.push_us, 100.0 * figures.push_us / period_us, figures.frame_us, figures.step_us,
                figures.ahead_us);
    std::printf("rewind: with a 4 MB cartridge a push takes %.0f us and a load %.0f us (the mark's CRC-32 is "
                "worked out once per cartridge)\n", figures.big_push_us, figures.big_load_us);
}

}  // namespace

BENCHMARK(sixty_seconds)->Name("rewind/sixty_seconds")->Iterations(1)->Unit(benchmark::kMillisecond);
VORN_BENCH_GROUP(rewind, rewind_summary);
