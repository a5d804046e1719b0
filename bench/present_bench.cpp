// Group present: what showing one picture costs with the SDL backend (uploading the visible
// 320 x 224 rectangle of the frame buffer to the texture, copying it to the screen and
// presenting), next to the emulation of the 2.5 frames that stand behind every picture.
// With no X display the SDL backend runs on SDL's dummy video driver (a software renderer into
// memory), so the figure is the upload and copy alone, without a real screen's transfer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "machine/machine.h"
#include "platform/sdl_platform.h"
#include "video/render.h"

namespace {

constexpr screen_rect visible = {8, 8, 328, 232};

struct figures {
    std::vector<double> microseconds;   // per operation, one per measured run
    benchmark::IterationCount iterations = 0;
};
figures copy_16, copy_32, frames;
std::string renderer = "none";   // the SDL renderer the copies ran on

void record(figures& out, benchmark::State& state, double seconds, double operations) {
    if (state.iterations() > out.iterations) {
        out.iterations = state.iterations();
        out.microseconds.clear();
    }
    if (state.iterations() == out.iterations && operations > 0)
        out.microseconds.push_back(seconds * 1e6 / operations);
}

// A screen set up the way the display output sets it up, and a patterned frame buffer in the
// screen's depth (fullscreen 16 bits, a window the desktop's) whose visible rectangle is shown.
struct bench_screen {
    std::vector<uint8_t> buffer;
    screen_picture picture{};
};

bool open_screen(sdl_platform& screen, bool fullscreen, bench_screen& out) {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) setenv("SDL_VIDEODRIVER", "dummy", 0);
    if (screen.open_window("Vorn bench", {80, 40, 440, 319}) || screen.set_screen(fullscreen, 320, 240)) return false;
    const int32_t bits = fullscreen ? 16 : screen.screen_depth();
    const int32_t bytes = (bits + 7) / 8;
    const int32_t pitch = frame_buffer_width * bytes;
    out.buffer.resize(static_cast<size_t>(pitch) * frame_buffer_height);
    for (int32_t y = 0; y < frame_buffer_height; ++y)
        for (int32_t x = 0; x < pitch; ++x) out.buffer[static_cast<size_t>(y * pitch + x)] = static_cast<uint8_t>(x * 7 + y * 13);
    out.picture = {out.buffer.data() + visible.top * pitch + visible.left * bytes, pitch,
                   visible.right - visible.left, visible.bottom - visible.top, bits, nullptr};
    return true;
}

void copies(benchmark::State& state, bool fullscreen, figures& out) {
    sdl_platform screen;
    bench_screen shown;
    if (!open_screen(screen, fullscreen, shown)) {
        state.SkipWithError("no SDL screen");
        return;
    }
    renderer = screen.renderer_name();
    const screen_rect destination = fullscreen ? screen_rect{0, 0, 320, 224} : screen_rect{100, 77, 420, 301};
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) screen.present(shown.picture, destination);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    record(out, state, seconds, static_cast<double>(state.iterations()));
}

void fullscreen_copy(benchmark::State& state) { copies(state, true, copy_16); }
void window_copy(benchmark::State& state) { copies(state, false, copy_32); }

// The frames behind one picture: five frames for every two pictures, on a cartridge that counts
// in a loop (moveq #0,d0 / addq.l #1,d0 / bra.s *-2), so that the 68000 runs all the time.
void frames_per_picture(benchmark::State& state) {
    static machine console;
    if (console.rom_size == 0) {
        uint8_t* image = new uint8_t[0x400]();
        const uint8_t start[] = {0x00, 0xFF, 0xFE, 0x00, 0x00, 0x00, 0x02, 0x00};
        const uint8_t program[] = {0x70, 0x00, 0x52, 0x80, 0x60, 0xFC};
        std::copy(std::begin(start), std::end(start), image);
        std::copy(std::begin(program), std::end(program), image + 0x200);
        console.attach_rom(image, 0x400);
    }
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        console.run_frame();
        console.run_frame();
        console.run_frame();
        console.run_frame();
        console.run_frame();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    record(frames, state, seconds, 2.0 * static_cast<double>(state.iterations()));
}

BENCHMARK(fullscreen_copy)->Name("present/sdl_fullscreen_16bpp")->Unit(benchmark::kMicrosecond);
BENCHMARK(window_copy)->Name("present/sdl_window_desktop_depth")->Unit(benchmark::kMicrosecond);
BENCHMARK(frames_per_picture)->Name("present/two_and_a_half_frames")->Unit(benchmark::kMicrosecond);

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void summary() {
    const double full = median(copy_16.microseconds);
    const double window = median(copy_32.microseconds);
    const double emulated = median(frames.microseconds);
    std::printf("present: %.1f us per picture fullscreen 16 bpp, %.1f us in a window (SDL renderer %s); "
                "the 2.5 frames behind it %.1f us",
                full, window, renderer.c_str(), emulated);
    if (emulated > 0) std::printf(" (presenting %.1f%% of that)", 100.0 * full / emulated);
    std::printf("\n");
}

}  // namespace

VORN_BENCH_GROUP(present, summary);
