// vorn-run ROM [options]: the program's main loop, headless, for a fixed number of frames; see
// runner.h. Ends with one line: "frames F, pictures P, emulated E s, wall W s, speed factor R".
// Exit codes: the program's own (1 for a ROM that cannot be loaded), 1 when a file of the run
// cannot be read or written, 2 for bad arguments; --help prints the options and ends with 0.
#include <cstdio>

#include "tools/vorn_run/runner.h"

int main(int argc, char** argv) {
    run_options options;
    std::string error;
    if (parse_run_options(argc - 1, argv + 1, options, error)) {
        std::fprintf(stderr, "vorn-run: %s\n%s\n", error.c_str(), run_usage);
        return 2;
    }
    if (options.help) {
        std::printf("%s\n%s", run_usage, run_help);
        return 0;
    }
    const run_result result = run_headless(options);
    if (result.frames > 0) std::printf("%s\n", summary_line(result).c_str());
    return result.exit_code;
}
