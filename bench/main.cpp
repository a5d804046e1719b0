// vorn-bench [NAME] [benchmark flags]: runs one group of benchmarks (m68k, z80, buses, render, system)
// or, with no name, all of them, then prints each group's headline figure.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench.h"

namespace {

struct group {
    const char* name;
    bench_summary summary;
};

// The list is built on the first call, so a group can register while another file's globals are
// still being initialised, whatever the order.
std::vector<group>& groups() {
    static std::vector<group> all;
    return all;
}

}  // namespace

int register_bench_group(const char* name, bench_summary summary) {
    // Only the pointer is stored, so the name must outlive the list.
    groups().push_back({name, summary});
    return 0;
}

std::string bench_data_path(const char* file_name) { return std::string(VORN_BENCH_DATA) + "/" + file_name; }

int main(int argc, char** argv) {
    std::vector<char*> args{argv[0]};
    const char* only = nullptr;
    for (int i = 1; i < argc; ++i) {
        // The first argument without a dash names the group; later ones go on to the benchmark
        // library.
        if (argv[i][0] != '-' && !only) only = argv[i];
        else args.push_back(argv[i]);
    }
    std::string filter;
    if (only) {
        bool known = false;
        for (const group& g : groups()) known = known || std::strcmp(g.name, only) == 0;
        if (!known) {
            std::fprintf(stderr, "vorn-bench: no group '%s'; groups:", only);
            for (const group& g : groups()) std::fprintf(stderr, " %s", g.name);
            std::fprintf(stderr, "\n");
            return 2;
        }
        // For "pacing" this gives "^pacing/", the prefix that group looks for to choose its
        // full-length run. The slash stops a longer name with the same beginning from matching.
        filter = std::string("--benchmark_filter=^") + only + "/";
        args.push_back(filter.data());
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    // Summaries read figures the benchmarks stored, so they must come after the run.
    for (const group& g : groups())
        if (!only || std::strcmp(g.name, only) == 0) g.summary();
    benchmark::Shutdown();
    return 0;
}
