// Group pacing: the program's real main loop at the console's speed. The demo cartridge runs paced
// (one frame and one picture a pass, each pass ending at its deadline) on the SDL backend in a
// window of SDL's dummy video driver (SDL_VIDEODRIVER=dummy: a software renderer into memory), and
// the group reports the frames presented, frames a second, the worst gap between two presented
// frames, and the CPU time the process used over the run (the target: 59.9 +- 0.1 frames a second
// and under 25% of one core).
//
// `vorn-bench pacing` runs it for 10 seconds (VORN_PACING_SECONDS changes that); run with every
// other group (CI's smoke run) it runs for a third of a second, to show that it works.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/bench.h"
#include "frontend/shell.h"
#include "platform/sdl_platform.h"

namespace {

struct pacing_figures {
    bool measured = false;
    double seconds_asked = 0;
    int64_t frames = 0;
    double wall_seconds = 0;
    double cpu_seconds = 0;
    double worst_gap_ms = 0;
    double first_fps = 0;   // over the first half of the run, to show that nothing drifts
    double second_fps = 0;
};
pacing_figures figures;

struct run_watch {
    int64_t start_ns = 0;
    int64_t last_ns = 0;
    int64_t stop_ns = 0;
    int64_t half_ns = 0;
    int64_t frames = 0;
    int64_t frames_at_half = 0;
    int64_t worst_gap_ns = 0;
    platform* screen = nullptr;
};

int after_pass(void* context, const shell_pass& pass) {
    auto& w = *static_cast<run_watch*>(context);
    if (!pass.emulated) return 0;
    const int64_t now = w.screen->clock_ns();
    if (w.frames == 0) {
        w.start_ns = now;   // the clock starts at the first picture: set-up is not counted
        w.half_ns = now + (w.stop_ns - now) / 2;
    } else {
        w.worst_gap_ns = std::max(w.worst_gap_ns, now - w.last_ns);
    }
    if (w.frames_at_half == 0 && now >= w.half_ns) w.frames_at_half = w.frames;
    w.last_ns = now;
    ++w.frames;
    return now >= w.stop_ns;
}

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double asked_seconds() {
    // The whole run only when the group was asked for by name.
    if (benchmark::GetBenchmarkFilter().rfind("^pacing/", 0) != 0) return 1.0 / 3.0;
    const char* text = std::getenv("VORN_PACING_SECONDS");
    const double seconds = text ? std::atof(text) : 10.0;
    return seconds > 0 ? seconds : 10.0;
}

void real_loop(benchmark::State& state) {
    const std::string demo = bench_data_path("../bin/vorn-demo.bin");
    if (!std::ifstream(demo).good()) {
        state.SkipWithError("no demo cartridge");
        return;
    }
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    for (auto _ : state) {
        sdl_platform screen;
        shell_options options;
        options.display = windowed_display;
        options.paced = true;
        run_watch watch;
        watch.screen = &screen;
        figures.seconds_asked = asked_seconds();
        watch.stop_ns = screen.clock_ns() + static_cast<int64_t>(figures.seconds_asked * 1e9) + 200000000;
        const shell_hooks hooks{&watch, after_pass};
        const double cpu_before = cpu_seconds();
        const int code = run_program(screen, demo.c_str(), &hooks, options);
        const double cpu = cpu_seconds() - cpu_before;
        if (code != 0) {
            state.SkipWithError("the program failed");
            return;
        }
        const double wall = 1e-9 * static_cast<double>(watch.last_ns - watch.start_ns);
        const double half_wall = 1e-9 * static_cast<double>(watch.half_ns - watch.start_ns);
        figures = {true,
                   figures.seconds_asked,
                   watch.frames,
                   wall,
                   cpu,
                   1e-6 * static_cast<double>(watch.worst_gap_ns),
                   half_wall > 0 ? static_cast<double>(watch.frames_at_half) / half_wall : 0,
                   wall > half_wall ? static_cast<double>(watch.frames - 1 - watch.frames_at_half) / (wall - half_wall)
                                    : 0};
    }
}

BENCHMARK(real_loop)->Name("pacing/real_loop_sdl_dummy")->Iterations(1)->Unit(benchmark::kSecond);

void summary() {
    if (!figures.measured) {
        std::printf("pacing: not measured\n");
        return;
    }
    const double fps = figures.wall_seconds > 0 ? static_cast<double>(figures.frames - 1) / figures.wall_seconds : 0;
    std::printf("pacing: %lld frames presented in %.2f s: %.3f frames/s (first half %.3f, second half %.3f; "
                "the console's %.3f); worst gap %.2f ms; CPU %.2f s, %.1f%% of one core\n",
                static_cast<long long>(figures.frames), figures.wall_seconds, fps, figures.first_fps,
                figures.second_fps, console_frame_rate(false), figures.worst_gap_ms, figures.cpu_seconds,
                figures.wall_seconds > 0 ? 100.0 * figures.cpu_seconds / figures.wall_seconds : 0);
}

}  // namespace

VORN_BENCH_GROUP(pacing, summary);
