// Group system: the demo cartridge through the whole program, the way vorn-run runs it: the shell's
// main loop on the headless platform at 16 bits per pixel, passes of two and three frames with one
// picture each, for 60,000 frames. The headline is the speed factor (emulated seconds per wall
// second; the target is 100, that is 6,000 frames a second).
//
// A second run of the same loop (30,000 frames) says where the time goes. A timer samples the
// program every 50 microseconds (it runs alone on its thread, so wall time is its CPU time). The bus
// handlers (the 68000's handler entries in the region lists and the Z80's memory ranges, with the
// VDP ports and DMA behind them) are wrapped to mark their calls; the loop marks the pictures (the
// renderer's part: palette, drawing and the copy to the screen); a sample taken inside run_frame
// but outside a handler is told apart by the function it falls in: the Z80 engine, the 68000
// engine, or the rest (the scheduler, context swaps).
#include <benchmark/benchmark.h>
#include <cxxabi.h>
#include <elf.h>
#include <signal.h>
#include <time.h>
#include <ucontext.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "frontend/display.h"
#include "frontend/rom_image.h"
#include "frontend/shell.h"
#include "machine/machine.h"
#include "platform/headless.h"
#include "z80/z80.h"

namespace {

// A sanitizer build only shows that the group works (CI's smoke run): a tenth of the frames.
#if defined(__SANITIZE_ADDRESS__)
constexpr int64_t run_scale = 10;
#else
constexpr int64_t run_scale = 1;
#endif
constexpr int64_t system_frames = 60000 / run_scale;
constexpr int64_t split_frames = 30000 / run_scale;
constexpr display_configuration bench_display = {1, 320, 240, 16};
constexpr long sample_interval_ns = 50000;

std::string demo_path() { return bench_data_path("../bin/vorn-demo.bin"); }

bool demo_present() { return std::ifstream(demo_path()).good(); }

// ---- The headline run ----------------------------------------------------------------------------

struct headline_figures {
    bool measured = false;
    int64_t frames = 0;
    int64_t pictures = 0;
    double seconds = 0;
};
headline_figures headline;

struct stop_at {
    int64_t frames;
    int64_t done = 0;
    int64_t pictures = 0;
};

int stop_after(void* context, const shell_pass& pass) {
    stop_at& s = *static_cast<stop_at*>(context);
    if (!pass.emulated) return 0;
    s.done = pass.frames_run;
    if (pass.presented == 0) ++s.pictures;
    return s.done >= s.frames;
}

void demo_60000_frames(benchmark::State& state) {
    if (!demo_present()) {
        state.SkipWithError("no demo cartridge: build the target vorn_demo");
        return;
    }
    for (auto _ : state) {
        headless_platform screen;
        stop_at stop{system_frames};
        const shell_hooks hooks{&stop, stop_after};
        const auto start = std::chrono::steady_clock::now();
        const int code = run_program(screen, demo_path().c_str(), &hooks, bench_display);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (code != 0) {
            state.SkipWithError("the demo did not run");
            return;
        }
        headline = {true, stop.done, stop.pictures, seconds};
        state.counters["frames_per_s"] = stop.done / seconds;
        state.counters["speed_factor"] = stop.done / 60.0 / seconds;
    }
}
BENCHMARK(demo_60000_frames)
    ->Name(run_scale == 1 ? "system/demo_60000_frames" : "system/demo_6000_frames")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// ---- Where the time goes -------------------------------------------------------------------------

enum part : int { part_m68k, part_z80, part_buses, part_render, part_rest, part_count };
const char* const part_names[part_count] = {"68000", "Z80", "buses", "renderer", "rest"};

// What the program is doing right now, for the sampler: the renderer, a bus handler, or (part_rest)
// anything else, in which case the sampled address decides.
volatile sig_atomic_t current_part = part_rest;
volatile sig_atomic_t in_frames = 0;
int64_t samples[part_count];

// The functions of this program by address, each with the part it belongs to.
struct code_range {
    uintptr_t first;
    uintptr_t end;
    int part;
};
std::vector<code_range> code_ranges;

// The engine of a demangled function name, by its qualified name: templates come with their return
// type in front ("int m68k::step<...>(...)"), which is dropped.
int part_of_name(const std::string& name) {
    // The line renderer runs inside the frame, at the start of every line.
    for (const char* drawing : {"draw_line(", "machine::line_started(", "(anonymous namespace)::draw_plane_line(",
                                "(anonymous namespace)::draw_window_line(", "(anonymous namespace)::draw_sprite_line(",
                                "(anonymous namespace)::merge_plain(", "(anonymous namespace)::merge_shadow(",
                                "(anonymous namespace)::refresh_chain("})
        if (name.rfind(drawing, 0) == 0) return part_render;
    std::string qualified = name.substr(0, name.find_first_of("<("));
    if (const size_t space = qualified.rfind(' '); space != std::string::npos) qualified.erase(0, space + 1);
    if (qualified.rfind("z80_", 0) == 0) return part_z80;
    if (qualified.rfind("m68k::", 0) == 0 || qualified.rfind("m68k_core", 0) == 0 ||
        qualified.rfind("s68000", 0) == 0)
        return part_m68k;
    return -1;
}

// Reads the function symbols of this program's own file. A function with a name of no engine (a
// helper in an unnamed namespace) belongs to an engine when the named functions on both sides of it
// do: each engine's code lies together.
bool load_code_ranges() {
    std::ifstream file("/proc/self/exe", std::ios::binary);
    const std::vector<char> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (image.size() < sizeof(Elf64_Ehdr)) return false;
    Elf64_Ehdr header;
    std::memcpy(&header, image.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) return false;
    if (header.e_shoff + uint64_t{header.e_shnum} * sizeof(Elf64_Shdr) > image.size()) return false;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    std::memcpy(sections.data(), image.data() + header.e_shoff, header.e_shnum * sizeof(Elf64_Shdr));

    struct symbol {
        uintptr_t value;
        uintptr_t size;
        int part;
    };
    std::vector<symbol> symbols;
    uintptr_t exec_value = 0;
    for (const Elf64_Shdr& s : sections) {
        if (s.sh_type != SHT_SYMTAB || s.sh_link >= sections.size()) continue;
        const Elf64_Shdr& names = sections[s.sh_link];
        if (s.sh_offset + s.sh_size > image.size() || names.sh_offset + names.sh_size > image.size()) return false;
        for (size_t at = s.sh_offset; at + sizeof(Elf64_Sym) <= s.sh_offset + s.sh_size; at += sizeof(Elf64_Sym)) {
            Elf64_Sym sym;
            std::memcpy(&sym, image.data() + at, sizeof sym);
            if (ELF64_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_size == 0 || sym.st_name >= names.sh_size) continue;
            const char* raw = image.data() + names.sh_offset + sym.st_name;
            int status = 0;
            char* demangled = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
            const std::string name = status == 0 && demangled ? demangled : raw;
            std::free(demangled);
            if (name == "z80_exec(z80_engine*, int)") exec_value = sym.st_value;
            symbols.push_back({sym.st_value, sym.st_size, part_of_name(name)});
        }
    }
    if (!exec_value) return false;
    const uintptr_t base = reinterpret_cast<uintptr_t>(&z80_exec) - exec_value;
    std::sort(symbols.begin(), symbols.end(), [](const symbol& a, const symbol& b) { return a.value < b.value; });
    for (size_t i = 0; i < symbols.size(); ++i) {
        int part = symbols[i].part;
        if (part < 0) {
            int before = -1, after = -1;
            for (size_t j = i; j-- > 0;)
                if (symbols[j].part >= 0) {
                    before = symbols[j].part;
                    break;
                }
            for (size_t j = i + 1; j < symbols.size(); ++j)
                if (symbols[j].part >= 0) {
                    after = symbols[j].part;
                    break;
                }
            part = before == after && before >= 0 ? before : part_rest;
        }
        code_ranges.push_back({base + symbols[i].value, base + symbols[i].value + symbols[i].size, part});
    }
    return true;
}

int part_of_address(uintptr_t address) {
    auto it = std::upper_bound(code_ranges.begin(), code_ranges.end(), address,
                               [](uintptr_t a, const code_range& r) { return a < r.first; });
    if (it == code_ranges.begin()) return part_rest;
    --it;
    return address < it->end ? it->part : part_rest;
}

void take_sample(int, siginfo_t*, void* context) {
    int part = current_part;
    if (part == part_rest && in_frames) {
        const auto* uc = static_cast<const ucontext_t*>(context);
        part = part_of_address(static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]));
    }
    ++samples[part];
}

// The handler wrappers: each list has one handler record, whose original is kept here.
m68k_read_handler original_read_byte, original_read_word;
m68k_write_handler original_write_byte, original_write_word;
z80_mem_read_handler original_z80_read;
z80_mem_write_handler original_z80_write;
z80_memory_range wrapped_z80_reads[2], wrapped_z80_writes[2];

struct bus_mark {
    sig_atomic_t saved = current_part;
    bus_mark() { current_part = part_buses; }
    ~bus_mark() { current_part = saved; }
};

uint32_t marked_read_byte(void* o, uint32_t a, const m68k_data_region* r) { bus_mark m; return original_read_byte(o, a, r); }
uint32_t marked_read_word(void* o, uint32_t a, const m68k_data_region* r) { bus_mark m; return original_read_word(o, a, r); }
void marked_write_byte(void* o, uint32_t a, uint32_t v, const m68k_data_region* r) { bus_mark m; original_write_byte(o, a, v, r); }
void marked_write_word(void* o, uint32_t a, uint32_t v, const m68k_data_region* r) { bus_mark m; original_write_word(o, a, v, r); }
uint32_t marked_z80_read(void* o, uint32_t a, const z80_memory_range* r) { bus_mark m; return original_z80_read(o, a, r); }
void marked_z80_write(void* o, uint32_t a, uint32_t v, const z80_memory_range* r) { bus_mark m; original_z80_write(o, a, v, r); }

// Puts the wrapper in place of the handler of a region list (each has one handler record).
void wrap_reads(m68k_data_region* list, m68k_read_handler& original, m68k_read_handler wrapper) {
    for (m68k_data_region* r = list; !(r->first == m68k_list_end && r->last == m68k_list_end); ++r)
        if (r->handler.read) {
            original = r->handler.read;
            r->handler.read = wrapper;
        }
}

void wrap_writes(m68k_data_region* list, m68k_write_handler& original, m68k_write_handler wrapper) {
    for (m68k_data_region* r = list; !(r->first == m68k_list_end && r->last == m68k_list_end); ++r)
        if (r->handler.write) {
            original = r->handler.write;
            r->handler.write = wrapper;
        }
}

// Copies a Z80 list of one range and its terminator with the range's handler wrapped.
bool wrap_z80_list(const z80_memory_range* list, z80_memory_range* copy) {
    if (!list || (list[0].first & 0xFFFF) == 0xFFFF || (list[1].first & 0xFFFF) != 0xFFFF) return false;
    copy[0] = list[0];
    copy[1] = list[1];
    return true;
}

void wrap_handlers(machine& m) {
    wrap_reads(m.read_byte_regions, original_read_byte, marked_read_byte);
    wrap_reads(m.read_word_regions, original_read_word, marked_read_word);
    wrap_writes(m.write_byte_regions, original_write_byte, marked_write_byte);
    wrap_writes(m.write_word_regions, original_write_word, marked_write_word);
    if (wrap_z80_list(m.z80.ctx.mem_read_ranges, wrapped_z80_reads)) {
        original_z80_read = wrapped_z80_reads[0].handler.read;
        wrapped_z80_reads[0].handler.read = marked_z80_read;
        m.z80.ctx.mem_read_ranges = wrapped_z80_reads;
    }
    if (wrap_z80_list(m.z80.ctx.mem_write_ranges, wrapped_z80_writes)) {
        original_z80_write = wrapped_z80_writes[0].handler.write;
        wrapped_z80_writes[0].handler.write = marked_z80_write;
        m.z80.ctx.mem_write_ranges = wrapped_z80_writes;
    }
}

struct split_figures {
    bool measured = false;
    int64_t total = 0;
    int64_t parts[part_count] = {};
};
split_figures split;

void where_the_time_goes(benchmark::State& state) {
    if (!demo_present()) {
        state.SkipWithError("no demo cartridge: build the target vorn_demo");
        return;
    }
    if (code_ranges.empty() && !load_code_ranges()) {
        state.SkipWithError("cannot read this program's symbols");
        return;
    }
    for (auto _ : state) {
        headless_platform screen;
        display_output display;
        const auto owned = std::make_unique<machine>();
        machine& console = *owned;
        if (display.setup(screen, bench_display) || load_rom(console, demo_path().c_str())) {
            state.SkipWithError("the demo did not start");
            return;
        }
        const z80_memory_range* z80_reads = console.z80.ctx.mem_read_ranges;
        const z80_memory_range* z80_writes = console.z80.ctx.mem_write_ranges;
        wrap_handlers(console);
        std::fill(std::begin(samples), std::end(samples), 0);

        struct sigaction action {};
        action.sa_sigaction = take_sample;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        struct sigaction previous {};
        sigaction(SIGPROF, &action, &previous);
        timer_t timer;
        sigevent event{};
        event.sigev_notify = SIGEV_SIGNAL;
        event.sigev_signo = SIGPROF;
        if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) {
            sigaction(SIGPROF, &previous, nullptr);
            state.SkipWithError("no sampling timer");
            return;
        }
        const itimerspec every = {{0, sample_interval_ns}, {0, sample_interval_ns}};
        timer_settime(timer, 0, &every, nullptr);

        bool extra = false;
        for (int64_t frames = 0; frames < split_frames; extra = !extra) {
            console.pad_state = pad_released;
            in_frames = 1;
            const int n = extra ? 3 : 2;
            for (int i = 0; i < n; ++i) console.run_frame();
            in_frames = 0;
            frames += n;
            current_part = part_render;
            display.present(console);
            current_part = part_rest;
        }

        timer_delete(timer);
        sigaction(SIGPROF, &previous, nullptr);
        display.release();
        console.z80.ctx.mem_read_ranges = z80_reads;
        console.z80.ctx.mem_write_ranges = z80_writes;
        console.build_m68k_map();   // the region lists without the wrappers

        split.measured = true;
        split.total = 0;
        for (int p = 0; p < part_count; ++p) {
            split.parts[p] = samples[p];
            split.total += samples[p];
        }
        for (int p = 0; p < part_count; ++p)
            state.counters[std::string(part_names[p]) + "_%"] = split.total ? 100.0 * samples[p] / split.total : 0;
    }
}
BENCHMARK(where_the_time_goes)->Name("system/where_the_time_goes")->Iterations(1)->Unit(benchmark::kMillisecond);

void summary() {
    if (headline.measured) {
        const double fps = headline.frames / headline.seconds;
        std::printf("system: %lld frames, %lld pictures in %.3f s: %.0f frames/s, speed factor %.1f "
                    "(target 100: 6,000 frames/s)\n",
                    static_cast<long long>(headline.frames), static_cast<long long>(headline.pictures),
                    headline.seconds, fps, fps / 60.0);
    }
    if (split.measured && split.total > 0) {
        std::printf("system: where the time goes (%lld samples):", static_cast<long long>(split.total));
        for (int p = 0; p < part_count; ++p)
            std::printf(" %s %.1f%%%s", part_names[p], 100.0 * split.parts[p] / split.total,
                        p + 1 < part_count ? "," : "\n");
    }
}

}  // namespace

VORN_BENCH_GROUP(system, summary);
