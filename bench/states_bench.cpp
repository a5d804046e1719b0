// Group states: a snapshot of the whole machine running the demo cartridge, saved and loaded again,
// as rewind, run-ahead and the libretro core's states do every frame. The headline is one save and one load together
// as a share of an NTSC frame (the goal is under 1 %).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include "bench/bench.h"
#include "frontend/rom_image.h"
#include "machine/clocks.h"
#include "machine/machine.h"
#include "machine/snapshot.h"

namespace {

double save_and_load_seconds = 0;

void save_and_load(benchmark::State& state) {
    const std::string demo = bench_data_path("../bin/vorn-demo.bin");
    if (!std::ifstream(demo).good()) {
        state.SkipWithError("the demo cartridge is not built");
        return;
    }
    auto m = std::make_unique<machine>();
    if (load_rom(*m, demo.c_str()) != 0) {
        state.SkipWithError("the demo cartridge does not load");
        return;
    }
    for (int i = 0; i < 30; ++i) m->run_frame();   // a state with sound playing and sprites moving
    std::vector<uint8_t> block(snapshot_bytes(*m));
    std::vector<double> times;
    times.reserve(static_cast<size_t>(state.max_iterations));
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        save_snapshot(*m, block.data(), block.size());
        load_snapshot(*m, block.data(), block.size());
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["bytes"] = static_cast<double>(block.size());
    if (!times.empty()) {
        std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2), times.end());
        save_and_load_seconds = times[times.size() / 2];   // the median
    }
}

void states_summary() {
    if (save_and_load_seconds <= 0) return;
    const double frame = static_cast<double>(master_clocks_per_frame(ntsc_lines_per_frame)) /
                         static_cast<double>(ntsc_master_clock_hz);
    std::printf("states: a save and a load take %.1f us, %.3f %% of a frame (goal under 1 %%)\n",
                save_and_load_seconds * 1e6, 100.0 * save_and_load_seconds / frame);
}

}  // namespace

BENCHMARK(save_and_load)->Name("states/save_and_load")->Unit(benchmark::kMicrosecond);
VORN_BENCH_GROUP(states, states_summary);
