// Group render: busy pictures through the renderer at 16 and 32 bits per pixel, in two modes. A
// busy frame has both planes full of patterned tiles (one pixel in eight transparent) at both
// priorities, the window over the left half of the picture and 80 sprites of 4 x 4 cells.
//   whole frame   render_frame: every line drawn from one state, packed at once;
//   line by line  what the machine does: each line drawn as the beam reaches it, the state changed
//                 between lines (plane B's scroll every line, a colour every 32 lines, as a
//                 cartridge's line interrupt would), then the picture packed with each line's
//                 colours.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "bench/bench.h"
#include "video/colour.h"
#include "video/render.h"

namespace {

void put_word(vdp& chip, uint32_t address, uint32_t value) {
    chip.vram[address & 0xFFFF] = static_cast<uint8_t>(value >> 8);
    chip.vram[(address + 1) & 0xFFFF] = static_cast<uint8_t>(value);
}

// Patterns 1-255, plane A at 0xC000, B at 0xE000, window at 0x8000 (64 x 32 planes), sprites at
// 0xB800, scroll table at 0xAC00.
void build_busy_frame(vdp& chip, palette_entry* palette) {
    std::mt19937 rng(42);
    for (uint32_t i = 32; i < 256 * 32; ++i) {
        uint8_t byte = 0;
        for (int half = 0; half < 2; ++half) {
            const uint32_t r = rng();
            const uint32_t v = (r & 7) ? 1 + (r >> 3) % 15 : 0;
            byte = static_cast<uint8_t>(byte << 4 | v);
        }
        chip.vram[i] = byte;
    }
    auto random_entry = [&] { return (rng() & 0xF800) | (1 + rng() % 255); };
    for (int cell = 0; cell < 64 * 32; ++cell) {
        put_word(chip, 0xC000 + 2 * cell, random_entry());
        put_word(chip, 0xE000 + 2 * cell, random_entry());
        put_word(chip, 0x8000 + 2 * cell, random_entry());
    }
    for (int n = 0; n < 80; ++n) {
        const uint32_t at = 0xB800 + 8 * n;
        put_word(chip, at, 128 + rng() % 200);
        chip.vram[at + 2] = 0x0F;
        chip.vram[at + 3] = static_cast<uint8_t>(n + 1 < 80 ? n + 1 : 0);
        put_word(chip, at + 4, random_entry());
        put_word(chip, at + 6, 128 + rng() % 300);
    }
    for (int line = 0; line < 224; ++line) {
        put_word(chip, 0xAC00 + 4 * line, line / 8 * 3);
        put_word(chip, 0xAC00 + 4 * line + 2, line / 8 * 5);
    }
    chip.vsram[1] = 5;
    chip.vsram[3] = 11;
    const uint8_t regs[][2] = {{1, 0x44}, {2, 0x30}, {3, 0x20}, {4, 0x07}, {5, 0x5C}, {7, 0x21}, {11, 0x02},
                               {12, 0x81}, {13, 0x2B}, {16, 0x01}, {17, 0x0A}, {18, 0x00}};
    for (const auto& r : regs) chip.regs[r[0]] = r[1];
    for (int i = 0; i < 64; ++i) {
        const uint16_t word = static_cast<uint16_t>(rng() & 0x0EEE);
        chip.cram[2 * i] = static_cast<uint8_t>(word >> 8);
        chip.cram[2 * i + 1] = static_cast<uint8_t>(word);
    }
    convert_cram(&chip, palette);
}

// The median time of one picture in the measured run (the one with the most iterations), by depth.
// A median of single pictures is what a busy, shared machine disturbs least.
struct figures {
    std::vector<double> seconds;
    benchmark::IterationCount iterations = 0;
};
figures measured[3];

// Times single pictures of the busy frame at bits per pixel; picture(chip, target, palette) makes one.
template <typename Picture>
void time_pictures(benchmark::State& state, int bits, figures& out, Picture picture) {
    vdp chip;
    palette_entry palette[64];
    build_busy_frame(chip, palette);
    const int bytes = bits / 8;
    std::vector<uint8_t> buffer(static_cast<size_t>(frame_buffer_width) * frame_buffer_height * bytes);
    const render_target target{buffer.data(), frame_buffer_width, frame_buffer_height, frame_buffer_width * bytes,
                               bits};
    std::vector<double> times;
    times.reserve(static_cast<size_t>(state.max_iterations));
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        picture(chip, target, palette);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["pictures/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    if (state.iterations() >= out.iterations) {
        out.iterations = state.iterations();
        out.seconds = std::move(times);
    }
}

// The pictures of the two modes, allocated once.
frame_picture whole_picture;
frame_picture line_picture;

void busy_frames(benchmark::State& state, int bits, figures& out) {
    time_pictures(state, bits, out, [](vdp& chip, const render_target& target, const palette_entry* palette) {
        render_frame(&chip, whole_picture, target, palette);
    });
}

void busy_lines(benchmark::State& state, int bits, figures& out) {
    const picture_settings settings;
    uint32_t frame = 0;
    time_pictures(state, bits, out, [&](vdp& chip, const render_target& target, const palette_entry*) {
        start_picture(line_picture);
        line_status status;
        for (int y = 0; y < picture_height; ++y) {
            chip.vsram[3] = static_cast<uint8_t>(frame + y);   // plane B's vertical scroll
            if (y % 32 == 0) {
                chip.cram[3] = static_cast<uint8_t>((frame + y) & 0xEE);
                chip.memories_changed();
            }
            draw_line(&chip, line_picture, y, 1, status);
        }
        show_picture(line_picture, target, settings);
        ++frame;
    });
}

void busy_16(benchmark::State& state) { busy_frames(state, 16, measured[0]); }
void lines_16(benchmark::State& state) { busy_lines(state, 16, measured[2]); }
void busy_32(benchmark::State& state) { busy_frames(state, 32, measured[1]); }

BENCHMARK(busy_16)->Name("render/busy_frame_16bpp")->Unit(benchmark::kMicrosecond);
BENCHMARK(busy_32)->Name("render/busy_frame_32bpp")->Unit(benchmark::kMicrosecond);
BENCHMARK(lines_16)->Name("render/busy_lines_16bpp")->Unit(benchmark::kMicrosecond);

double pictures_per_second(std::vector<double> seconds) {
    if (seconds.empty()) return 0;
    std::nth_element(seconds.begin(), seconds.begin() + seconds.size() / 2, seconds.end());
    const double median = seconds[seconds.size() / 2];
    return median > 0 ? 1 / median : 0;
}

void summary() {
    std::printf("render: %.0f busy pictures/s at 16 bpp, whole frame\n", pictures_per_second(measured[0].seconds));
    std::printf("render: %.0f busy pictures/s at 32 bpp, whole frame\n", pictures_per_second(measured[1].seconds));
    std::printf("render: %.0f busy pictures/s line by line at 16 bpp (target 5,000)\n",
                pictures_per_second(measured[2].seconds));
}

}  // namespace

VORN_BENCH_GROUP(render, summary);
