// vorn-bench groups. Each group file registers its Google Benchmark cases under the name
// "<group>/..." and a summary that prints the group's headline figure after the run.
#pragma once

#include <string>

using bench_summary = void (*)();

int register_bench_group(const char* name, bench_summary summary);

// Path of a file the build made for the benchmarks (assembled workloads and cartridges).
std::string bench_data_path(const char* file_name);

#define VORN_BENCH_GROUP(group, summary) \
    static const int vorn_bench_group_##group = register_bench_group(#group, summary)
