// Helpers of the end-to-end tests: a scratch folder per test, running the tools as separate
// processes, pictures as RGB, and the demo run in this process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "machine/machine.h"

// A fresh, empty folder that is removed again with the object; programs run with it as their
// current folder, so no state file of another run is found.
class scratch_dir {
public:
    scratch_dir();
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    void write(const std::string& name, const std::string& text) const;

private:
    std::filesystem::path path_;
};

struct tool_output {
    int exit_code;
    std::string out;
    std::string err;
};

// Runs `program arguments` in the folder (arguments are passed to the shell as written).
tool_output run_tool(const scratch_dir& dir, const std::string& program, const std::string& arguments);
tool_output run_vorn_run(const scratch_dir& dir, const std::string& arguments);

// A picture: RGB rows (320 x 224, or 320 x 240 in the PAL 30-row mode).
struct picture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb;
    bool operator==(const picture&) const = default;
};

picture read_picture(const std::string& png);

// "" when equal, else how they differ (size, or the number of differing pixels and the first one).
std::string compare_pictures(const picture& actual, const picture& expected);

// The frames that vorn-run reaches for a limit: whole passes of 2, 3, 2, 3, ... frames.
int64_t frames_of_passes(int64_t limit);
int64_t passes_for(int64_t limit);

// The demo in this process, driven the way the main loop drives it: a machine of its own loads the image,
// then passes of 2, 3, 2, 3, ... frames run with the pad released, and after every pass the frame is
// rendered at 16 bits per pixel and handed to picture_at(frames so far, picture), until `frames`.
int load_demo_machine(machine& m, const char* rom);
void run_demo_pass(machine& m, int frames);
picture render_machine(const machine& m);

template <typename F> void run_demo_in_process(const char* rom, int64_t frames, F picture_at) {
    const auto owned = std::make_unique<machine>();
    machine& m = *owned;
    if (load_demo_machine(m, rom)) return;
    int64_t done = 0;
    for (bool extra = false; done < frames; extra = !extra) {
        const int n = extra ? 3 : 2;
        run_demo_pass(m, n);
        done += n;
        picture_at(done, render_machine(m));
    }
}
