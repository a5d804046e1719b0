// Group buses: whole frames of a busy cartridge (buses_cart.s: the 68000 streaming into the VDP and
// polling the status port, pad and HV counter; the Z80 looping over its RAM and the bank window).
//
// The summary splits a frame's time into the processors' own work and the rest (the bus handlers
// and the scheduler). The handler time is measured by routing every handler record of both
// processors' lists through timing wrappers (less the cost of the time stamps themselves); the
// scheduler's own cost is a frame of a cartridge whose 68000 has stopped and whose Z80 is held.
// Pictures and sound synthesis have groups of their own (render, sound): here both machines draw no
// pixels (only the sprite flags a frame needs) and synthesise no sound (the chips' timers still run).
#include <benchmark/benchmark.h>

#include <type_traits>
#include <x86intrin.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/bench.h"
#include "frontend/rom_image.h"
#include "machine/machine.h"

namespace {

// The machine the benchmark runs on, built on first use with the busy cartridge.
void without_pictures_or_sound(machine& m) {
    m.picture_wanted = 0;
    m.sound.set_synthesis(false);
}

machine* busy_machine() {
    static std::unique_ptr<machine> m;
    if (!m) {
        m = std::make_unique<machine>();
        if (m->ready == 0 || load_rom(*m, bench_data_path("buses_cart.bin").c_str()) != 0) {
            std::fprintf(stderr, "buses: cannot load %s\n", bench_data_path("buses_cart.bin").c_str());
            m.reset();
            return nullptr;
        }
        without_pictures_or_sound(*m);
        for (int i = 0; i < 5; ++i) m->run_frame();   // past the cartridge's set-up
    }
    return m.get();
}

void frame(benchmark::State& state) {
    machine* m = busy_machine();
    if (m == nullptr) {
        state.SkipWithError("no cartridge");
        return;
    }
    for (auto _ : state) m->run_frame();
    state.SetItemsProcessed(state.iterations());   // frames
}
BENCHMARK(frame)->Name("buses/frame")->Unit(benchmark::kMicrosecond);

// Time stamps spent in the handlers while the wrappers are installed.
uint64_t handler_ticks = 0;
uint64_t handler_calls = 0;

// Wraps a hook so that its calls are counted and timed; the same wrapper serves every list.
template <auto hook, typename... Args>
auto timed(Args... args) {
    const uint64_t t = __rdtsc();
    if constexpr (std::is_void_v<decltype(hook(args...))>) {
        hook(args...);
        handler_ticks += __rdtsc() - t;
        ++handler_calls;
    } else {
        const auto v = hook(args...);
        handler_ticks += __rdtsc() - t;
        ++handler_calls;
        return v;
    }
}

constexpr m68k_read_handler timed_read_byte = timed<m68k_read_byte_hook, void*, uint32_t, const m68k_data_region*>;
constexpr m68k_read_handler timed_read_word = timed<m68k_read_word_hook, void*, uint32_t, const m68k_data_region*>;
constexpr m68k_write_handler timed_write_byte =
    timed<m68k_write_byte_hook, void*, uint32_t, uint32_t, const m68k_data_region*>;
constexpr m68k_write_handler timed_write_word =
    timed<m68k_write_word_hook, void*, uint32_t, uint32_t, const m68k_data_region*>;
constexpr z80_mem_read_handler timed_z80_read = timed<z80_read_hook, void*, uint32_t, const z80_memory_range*>;
constexpr z80_mem_write_handler timed_z80_write = timed<z80_write_hook, void*, uint32_t, uint32_t, const z80_memory_range*>;

const z80_memory_range timed_z80_reads[] = {{0x2000, 0xFFFF, {.read = timed_z80_read}, nullptr},
                                            {0xFFFFFFFF, 0xFFFFFFFF, {.read = nullptr}, nullptr}};
const z80_memory_range timed_z80_writes[] = {{0x2000, 0xFFFF, {.write = timed_z80_write}, nullptr},
                                             {0xFFFFFFFF, 0xFFFFFFFF, {.write = nullptr}, nullptr}};

// Points every handler record at a wrapper (or, with on = false, back at the hooks).
void time_handlers(machine& m, bool on) {
    auto patch_reads = [&](m68k_data_region* list, m68k_read_handler timed, m68k_read_handler plain) {
        for (; list->first != m68k_list_end; ++list) {
            if (list->handler.read != nullptr) list->handler.read = on ? timed : plain;
        }
    };
    auto patch_writes = [&](m68k_data_region* list, m68k_write_handler timed, m68k_write_handler plain) {
        for (; list->first != m68k_list_end; ++list) {
            if (list->handler.write != nullptr) list->handler.write = on ? timed : plain;
        }
    };
    patch_reads(m.read_byte_regions, timed_read_byte, m68k_read_byte_hook);
    patch_reads(m.read_word_regions, timed_read_word, m68k_read_word_hook);
    patch_writes(m.write_byte_regions, timed_write_byte, m68k_write_byte_hook);
    patch_writes(m.write_word_regions, timed_write_word, m68k_write_word_hook);
    static const z80_memory_range* plain_reads = nullptr;
    static const z80_memory_range* plain_writes = nullptr;
    if (on) {
        plain_reads = m.z80.ctx.mem_read_ranges;
        plain_writes = m.z80.ctx.mem_write_ranges;
        m.z80.ctx.mem_read_ranges = timed_z80_reads;
        m.z80.ctx.mem_write_ranges = timed_z80_writes;
    } else if (plain_reads != nullptr) {
        m.z80.ctx.mem_read_ranges = plain_reads;
        m.z80.ctx.mem_write_ranges = plain_writes;
    }
}

// Median ticks of one run_frame over n frames.
uint64_t median_frame_ticks(machine& m, int n) {
    std::vector<uint64_t> ticks;
    for (int i = 0; i < n; ++i) {
        const uint64_t t = __rdtsc();
        m.run_frame();
        ticks.push_back(__rdtsc() - t);
    }
    std::sort(ticks.begin(), ticks.end());
    return ticks[ticks.size() / 2];
}

// Ticks of one time-stamp pair with nothing between, as the wrappers take it.
uint64_t stamp_cost() {
    std::vector<uint64_t> d;
    for (int i = 0; i < 1000; ++i) {
        const uint64_t t = __rdtsc();
        d.push_back(__rdtsc() - t);
    }
    std::sort(d.begin(), d.end());
    return d[d.size() / 2];
}

double ticks_per_second() {
    const auto c0 = std::chrono::steady_clock::now();
    const uint64_t t0 = __rdtsc();
    while (std::chrono::steady_clock::now() - c0 < std::chrono::milliseconds(20)) {
    }
    const auto c1 = std::chrono::steady_clock::now();
    const uint64_t t1 = __rdtsc();
    return static_cast<double>(t1 - t0) / std::chrono::duration<double>(c1 - c0).count();
}

void summary() {
    machine* m = busy_machine();
    if (m == nullptr) return;
    constexpr int frames = 60;
    const uint64_t frame_ticks = median_frame_ticks(*m, frames);

    // Handler time per frame, from the wrapped lists.
    time_handlers(*m, true);
    std::vector<uint64_t> per_frame;
    uint64_t calls = 0;
    for (int i = 0; i < frames; ++i) {
        handler_ticks = 0;
        handler_calls = 0;
        m->run_frame();
        per_frame.push_back(handler_ticks);
        calls = handler_calls;
    }
    time_handlers(*m, false);
    std::sort(per_frame.begin(), per_frame.end());
    const uint64_t stamps = stamp_cost() * calls;
    const uint64_t raw = per_frame[per_frame.size() / 2];
    const uint64_t handlers = raw > stamps ? raw - stamps : 0;

    // The scheduler alone: a 68000 stopped from its first instruction, the Z80 held.
    auto idle = std::make_unique<machine>();
    uint8_t* image = new uint8_t[16]{0x00, 0xFF, 0xFE, 0x00, 0x00, 0x00, 0x00, 0x08,
                                     0x4E, 0x72, 0x27, 0x00, 0x60, 0xFA, 0x4E, 0x71};   // stop #0x2700
    idle->attach_rom(image, 16);
    without_pictures_or_sound(*idle);
    const uint64_t scheduler = median_frame_ticks(*idle, frames);

    const double outside = static_cast<double>(handlers + scheduler) / static_cast<double>(frame_ticks);
    const double seconds = static_cast<double>(frame_ticks) / ticks_per_second();
    std::printf("buses: %.0f frames/s of the busy cartridge (%.0f us a frame; handlers %.0f us in %llu calls, "
                "scheduler %.1f us)\n",
                1.0 / seconds, seconds * 1e6, seconds * 1e6 * handlers / frame_ticks,
                static_cast<unsigned long long>(calls), seconds * 1e6 * scheduler / frame_ticks);
    std::printf("buses: %.1f%% of frame time outside the processors\n", 100.0 * outside);
}

}  // namespace

VORN_BENCH_GROUP(buses, summary);
