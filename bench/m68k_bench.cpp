// Group m68k: the 68000 interpreter on the fixed game-like workload (m68k_mix), ROM at 0 and work
// RAM at 0xFF0000 as memory records, handlers elsewhere, run in slices of about 500 cycles as the
// frame scheduler runs it. Reports emulated cycles per second and the ratio to a real 7.67 MHz 68000.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/bench.h"
#include "m68k/m68k.h"
#include "m68k/region_lists.h"

namespace {

// Loads a program image once, runs it on one shared core, and judges the run by two longs in work
// RAM. Every timed iteration adds a rate to a vector that outlives the benchmark call, and the
// summary prints the median, or a failure line once the check has set its flag.
constexpr double real_68000_hz = 7670000.0;
constexpr int32_t slice = 500;

uint32_t open_bus_read(void*, uint32_t, const m68k_data_region*) { return 0; }
void open_bus_write(void*, uint32_t, uint32_t, const m68k_data_region*) {}

struct mix_system {
    std::vector<uint8_t> rom;   // host word order
    std::vector<uint8_t> ram = std::vector<uint8_t>(0x10000);
    m68k_region_lists lists;
    m68k_core core;
    bool loaded = false;

    // Words are stored low byte first, but the high word comes first: bytes 34 12 78 56 give
    // 0x12345678. The offset counts from the start of work RAM.
    uint32_t ram_long(uint32_t offset) const {
        auto word = [&](uint32_t o) { return static_cast<uint32_t>(ram[o] | ram[o + 1] << 8); };
        return word(offset) << 16 | word(offset + 2);
    }

    bool load() {
        std::FILE* f = std::fopen(bench_data_path("m68k_mix.bin").c_str(), "rb");
        if (!f) return false;
        uint8_t buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) rom.insert(rom.end(), buffer, buffer + n);
        std::fclose(f);
        // A 68000 reset takes its stack pointer and program counter from the first eight bytes.
        if (rom.size() < 8) return false;
        // The swap below works on pairs, so an odd tail would make it reach past the end.
        if (rom.size() & 1) rom.push_back(0);
        for (size_t i = 0; i < rom.size(); i += 2) std::swap(rom[i], rom[i + 1]);
        uint32_t last = static_cast<uint32_t>(rom.size() - 1);
        // Taken after rom has stopped growing, since growth can move its storage.
        uint8_t* r = rom.data();
        uint8_t* w = ram.data();
        // ROM and work RAM as memory records, open bus between them.
        lists.add_fetch(0, last, r);
        lists.add_fetch(0xFF0000, 0xFFFFFF, w);
        lists.add_memory(0, last, r, false);
        lists.add_handlers(last + 1, 0xFEFFFF, open_bus_read, open_bus_read, open_bus_write, open_bus_write);
        lists.add_memory(0xFF0000, 0xFFFFFF, w);
        m68k_context context{};
        lists.attach(&context);
        if (m68k_core_build_table() != 0 || !core.ready()) return false;
        core.set_context(context);
        core.reset();
        loaded = true;
        return true;
    }
};

// Built on the first call and kept, so later calls of bm_mix go on from the state the last one
// left.
mix_system& mix() {
    static mix_system system;
    return system;
}

std::vector<double> rates;   // emulated cycles per second, one per iteration
bool mix_failed = false;

void bm_mix(benchmark::State& state) {
    mix_system& m = mix();
    if (!m.loaded && !m.load()) {
        state.SkipWithError("cannot load m68k_mix.bin");
        return;
    }
    const int64_t per_iteration = static_cast<int64_t>(real_68000_hz);   // one emulated second
    // RAM is not cleared between calls, so progress shows only as a change from this value.
    uint32_t passes_before = m.ram_long(0x8000);
    int64_t total = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // Sums what run returns; the last slice may overshoot, so the rate uses this sum and not
        // the nominal 7,670,000.
        int64_t done = 0;
        while (done < per_iteration) done += m.core.run(slice);
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        rates.push_back(static_cast<double>(done) / took.count());
        total += done;
    }
    uint32_t passes = m.ram_long(0x8000);
    if (passes == passes_before || m.ram_long(0x8004) != 0) {
        mix_failed = true;
        state.SkipWithError("the workload did not run correctly (pass counter or fault flag)");
        return;
    }
    state.counters["cycles_per_second"] = benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
    // Counted since the load, not since this call began.
    state.counters["passes"] = static_cast<double>(passes);
}
BENCHMARK(bm_mix)->Name("m68k/mix")->Unit(benchmark::kMillisecond);

void summary() {
    if (mix_failed) {
        std::printf("m68k speed: workload failed\n");
        return;
    }
    // Also keeps the median's index valid.
    if (rates.empty()) return;
    std::vector<double> sorted = rates;
    std::sort(sorted.begin(), sorted.end());
    // With an even count this is the upper middle value: index 2 of 4.
    double median = sorted[sorted.size() / 2];
    std::printf("m68k: median %.0f emulated cycles per second over %zu emulated seconds\n", median, sorted.size());
    std::printf("m68k speed: %.1f x real 68000\n", median / real_68000_hz);
}

}  // namespace

VORN_BENCH_GROUP(m68k, summary);
