// Group idle: a cartridge that waits for the next frame as many games do (polling_cart.s: about
// half of every frame spent in a flag, status or counter loop), whole frames on the machine with
// the 68000's idle-loop skip on and off, in turn, five rounds each. No pixels are drawn (only the
// sprite flags a frame needs) and no sound is synthesised (the chips' timers still run), so the
// figures are the processors' and the scheduler's. Reports frames per second with and without
// the skip (medians) and the share of the 68000's cycles the skip charged at once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/bench.h"
#include "frontend/rom_image.h"
#include "machine/machine.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr int64_t frames_per_round = 300;
#else
constexpr int64_t frames_per_round = 3000;
#endif
constexpr int rounds = 5;

struct round_figures {
    double frames_per_s = 0;
    double skipped_share = 0;
};

bool run_round(bool skip, round_figures& out) {
    const auto m = std::make_unique<machine>();
    if (m->ready == 0 || load_rom(*m, bench_data_path("polling_cart.bin").c_str()) != 0) return false;
    m->skip_idle_loops = skip ? 1 : 0;
    m->sound.set_synthesis(false);
    m->picture_wanted = 0;
    m->pad_state = pad_released;
    for (int i = 0; i < 5; ++i) m->run_frame();   // past the set-up
    const uint64_t skipped_before = m->m68k.skipped_cycles();
    uint64_t cycles = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int64_t f = 0; f < frames_per_round; ++f) {
        m->run_frame();
        cycles += m->m68k.context().cycle_count;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    out.frames_per_s = static_cast<double>(frames_per_round) / seconds;
    out.skipped_share = cycles > 0 ? static_cast<double>(m->m68k.skipped_cycles() - skipped_before) / cycles : 0;
    return true;
}

std::vector<double> with_skip, without_skip;
double skipped_share = 0;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void polling(benchmark::State& state) {
    for (auto _ : state) {
        with_skip.clear();
        without_skip.clear();
        for (int r = 0; r < rounds; ++r) {
            round_figures on, off;
            if (!run_round(true, on) || !run_round(false, off)) {
                state.SkipWithError("cannot load polling_cart.bin");
                return;
            }
            with_skip.push_back(on.frames_per_s);
            without_skip.push_back(off.frames_per_s);
            skipped_share = on.skipped_share;
        }
        state.counters["frames_per_s_skip"] = median(with_skip);
        state.counters["frames_per_s_no_skip"] = median(without_skip);
        state.counters["skipped_%"] = 100.0 * skipped_share;
    }
}
BENCHMARK(polling)->Name("idle/polling_frames")->Iterations(1)->Unit(benchmark::kMillisecond);

void summary() {
    if (with_skip.empty()) return;
    const double on = median(with_skip), off = median(without_skip);
    std::printf("idle: polling cartridge %.0f frames/s with the idle-loop skip, %.0f without (x %.2f); "
                "%.1f%% of the 68000's cycles skipped\n",
                on, off, off > 0 ? on / off : 0.0, 100.0 * skipped_share);
}

}  // namespace

VORN_BENCH_GROUP(idle, summary);
