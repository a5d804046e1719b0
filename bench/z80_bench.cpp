// Group z80: the Z80 engine on the fixed sound-driver-like workload (z80_mix), run from a 64 KB
// block with read and write lists like the machine's (0x2000-0xFFFF to a handler) in the slices the
// frame scheduler gives it: two a line, up to the frame interrupt's place in the line (H counter
// 0x001 in H40) and on to the line's end, each budget the Z80 clock edges in it, with the cycle
// count cleared before each; and a long block copy through those lists in the same slices.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench.h"
#include "z80/z80.h"

namespace {

// One line in master clocks, split where the scheduler splits it; the Z80 runs at master / 15.
constexpr int64_t line_clocks = 3420;
constexpr int64_t line_split_clocks = 788;
constexpr int64_t z80_divider = 15;
constexpr int slices_per_run = 1000;
constexpr double real_z80_hz = 3'580'000.0;

uint8_t block[65536];
z80_engine cpu;
std::vector<double> measured_rates;   // T-states per second of every timed run
std::vector<double> copy_rates;       // budget given per second in the long block copy

uint32_t bus_read(void*, uint32_t address, const z80_memory_range*) { return block[address & 0xFFFF]; }
void bus_write(void*, uint32_t address, uint32_t value, const z80_memory_range*) {
    block[address & 0xFFFF] = static_cast<uint8_t>(value);
}

const z80_memory_range read_list[] = {{0x2000, 0xFFFF, {.read = bus_read}, nullptr},
                                      {0xFFFFFFFF, 0xFFFFFFFF, {.read = nullptr}, nullptr}};
const z80_memory_range write_list[] = {{0x2000, 0xFFFF, {.write = bus_write}, nullptr},
                                       {0xFFFFFFFF, 0xFFFFFFFF, {.write = nullptr}, nullptr}};
const z80_port_range no_ports[] = {{0xFFFF, 0xFFFF, {.in = nullptr}, nullptr}};

void set_up_cpu() { z80_set_up(&cpu, block, read_list, write_list, no_ports, no_ports, nullptr); }

// Where the slices stand: the master clock (within a line) at which the next one starts.
int64_t slice_start = 0;

// Runs count slices as the frame scheduler does. Returns the cycles the Z80 was charged in them,
// and adds the budgets they gave to given.
uint64_t run_slices(int count, double& given) {
    uint64_t charged = 0;
    int64_t budgets = 0;
    for (int i = 0; i < count; ++i) {
        const int64_t end = slice_start < line_split_clocks ? line_split_clocks : line_clocks;
        const int32_t budget = static_cast<int32_t>(end / z80_divider - slice_start / z80_divider);
        slice_start = end == line_clocks ? 0 : end;
        budgets += budget;
        charged += z80_cycles_elapsed(&cpu, 1);
        z80_exec(&cpu, budget);
    }
    given += static_cast<double>(budgets);
    return charged + z80_cycles_elapsed(&cpu, 1);
}

bool load_program() {
    std::memset(block, 0, sizeof block);
    FILE* file = std::fopen(bench_data_path("z80_mix.bin").c_str(), "rb");
    if (!file) return false;
    const size_t n = std::fread(block, 1, sizeof block, file);
    std::fclose(file);
    if (n == 0) return false;
    set_up_cpu();
    slice_start = 0;
    return true;
}

uint32_t passes() { return block[0x1000] | block[0x1001] << 8 | block[0x1002] << 16 | uint32_t(block[0x1003]) << 24; }

void z80_mix(benchmark::State& state) {
    if (!load_program()) {
        state.SkipWithError("z80_mix.bin is missing");
        return;
    }
    // Warm up past the set-up code so that every timed slice runs the main loop.
    double given = 0;
    run_slices(2000, given);
    const uint32_t first_pass = passes();
    double t_states = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        t_states += static_cast<double>(run_slices(slices_per_run, given));
    }
    const auto stop = std::chrono::steady_clock::now();
    if (passes() == first_pass) {
        state.SkipWithError("the pass counter at 0x1000 did not grow");
        return;
    }
    const double seconds = std::chrono::duration<double>(stop - start).count();
    if (seconds > 0 && state.iterations() >= 100) measured_rates.push_back(t_states / seconds);
    state.counters["T-states/s"] = benchmark::Counter(t_states, benchmark::Counter::kIsRate);
    state.counters["passes"] = passes() - first_pass;
}

BENCHMARK(z80_mix)->Name("z80/mix_line_slices")->Unit(benchmark::kMicrosecond);

// A 32 KB LDIR through the listed window 0x8000-0xFFFF (as a copy over the bank window does), over
// and over, in the same slices. Each LDIR charges 688,149 cycles; the Z80 must take that long in
// slices, not repeat the whole copy in every slice it is given. Most slices only pay that debt.
void z80_long_block_copy(benchmark::State& state) {
    std::memset(block, 0, sizeof block);
    // LD HL,0x8000; LD DE,0x8000; LD BC,0x8000; LDIR; JP 0x0000
    const uint8_t program[] = {0x21, 0x00, 0x80, 0x11, 0x00, 0x80, 0x01, 0x00, 0x80, 0xED, 0xB0, 0xC3, 0x00, 0x00};
    std::memcpy(block, program, sizeof program);
    set_up_cpu();
    slice_start = 0;
    double given = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        run_slices(slices_per_run, given);
    }
    const auto stop = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(stop - start).count();
    if (seconds > 0 && state.iterations() >= 10) copy_rates.push_back(given / seconds);
    state.counters["given T-states/s"] = benchmark::Counter(given, benchmark::Counter::kIsRate);
}

BENCHMARK(z80_long_block_copy)->Name("z80/ldir_32k_window_line_slices")->Unit(benchmark::kMicrosecond);

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The medians of the timed runs (use --benchmark_repetitions for several).
void summary() {
    if (measured_rates.empty()) {
        std::printf("z80 speed: not measured\n");
    } else {
        const double rate = median(measured_rates);
        std::printf("z80: %.0f emulated T-states per second (median of %zu runs)\n", rate, measured_rates.size());
        std::printf("z80 speed: %.1f x real Z80\n", rate / real_z80_hz);
    }
    if (!copy_rates.empty())
        std::printf("z80 long block copy: %.1f x real Z80 (median of %zu runs)\n", median(copy_rates) / real_z80_hz,
                    copy_rates.size());
}

}  // namespace

VORN_BENCH_GROUP(z80, summary);
