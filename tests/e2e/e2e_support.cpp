/*
 * Gives the tests a private folder, runs programs there through the shell, and turns pictures into
 * plain RGB bytes that can be compared. A PNG read back and a machine rendered in this process end
 * in the same layout, so compare_pictures takes either. The pass arithmetic predicts the frame and
 * pass counts of a run that stops at a frame limit.
 */
#include "tests/e2e/e2e_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "frontend/rom_image.h"
#include "machine/machine.h"
#include "tools/vorn_run/png_file.h"
#include "video/colour.h"
#include "video/render.h"

namespace {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

scratch_dir::scratch_dir() {
    static std::atomic<int> serial{0};
    // The process id keeps test processes running side by side apart, and the serial keeps folders
    // within one process apart. An id can come round again, so what an earlier process left under
    // this name is removed first.
    path_ = std::filesystem::temp_directory_path() /
            ("vorn-e2e-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

scratch_dir::~scratch_dir() {
    // The overload with an error code reports a failed removal without throwing, which a
    // destructor must not do.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void scratch_dir::write(const std::string& name, const std::string& text) const {
    std::ofstream(path_ / name, std::ios::binary) << text;
}

tool_output run_tool(const scratch_dir& dir, const std::string& program, const std::string& arguments) {
    // The redirections name files relative to the folder because the cd comes first. Each run
    // overwrites the two files, so they are read back before the next one.
    const std::string command = "cd '" + dir.path().string() + "' && '" + program + "' " + arguments +
                                " > .stdout 2> .stderr";
    const int status = std::system(command.c_str());
    tool_output result;
    // The status packs more than the exit code, so it is unpacked; -1 means the shell did not exit
    // normally.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = read_file(dir.path() / ".stdout");
    result.err = read_file(dir.path() / ".stderr");
    return result;
}

tool_output run_vorn_run(const scratch_dir& dir, const std::string& arguments) {
    return run_tool(dir, VORN_RUN, arguments);
}

picture read_picture(const std::string& png) {
    picture p;
    std::string error;
    // A failed read drops whatever was filled in and leaves a width of 0, which callers can test
    // for.
    if (read_png(png.c_str(), p.rgb, p.width, p.height, error)) p = picture{};
    return p;
}

std::string compare_pictures(const picture& actual, const picture& expected) {
    // The loop below uses one offset for both pictures, so unequal sizes must return here.
    if (actual.width != expected.width || actual.height != expected.height)
        return "size " + std::to_string(actual.width) + " x " + std::to_string(actual.height) + " instead of " +
               std::to_string(expected.width) + " x " + std::to_string(expected.height);
    int64_t differing = 0;
    std::string first;
    for (int32_t y = 0; y < actual.height; ++y)
        for (int32_t x = 0; x < actual.width; ++x) {
            // Three bytes a pixel, rows without padding: at width 320, pixel (5, 2) starts at (2 *
            // 320 + 5) * 3 = 1935.
            const size_t at = (static_cast<size_t>(y) * actual.width + x) * 3;
            if (actual.rgb[at] == expected.rgb[at] && actual.rgb[at + 1] == expected.rgb[at + 1] &&
                actual.rgb[at + 2] == expected.rgb[at + 2])
                continue;
            if (differing++ == 0) {
                char text[96];
                std::snprintf(text, sizeof text, "first at (%d, %d): %02x%02x%02x instead of %02x%02x%02x", x, y,
                              actual.rgb[at], actual.rgb[at + 1], actual.rgb[at + 2], expected.rgb[at],
                              expected.rgb[at + 1], expected.rgb[at + 2]);
                first = text;
            }
        }
    return differing ? std::to_string(differing) + " pixels differ, " + first : "";
}

int64_t frames_of_passes(int64_t limit) {
    int64_t frames = 0;
    // Passes are never cut short, so the result can pass the limit: 5 gives 2 + 3 = 5, but 6 gives
    // 2 + 3 + 2 = 7.
    for (bool extra = false; frames < limit; extra = !extra) frames += extra ? 3 : 2;
    return frames;
}

int64_t passes_for(int64_t limit) {
    int64_t frames = 0, passes = 0;
    // Must alternate exactly as frames_of_passes does; a limit of 6 takes three passes.
    for (bool extra = false; frames < limit; extra = !extra, ++passes) frames += extra ? 3 : 2;
    return passes;
}

int load_demo_machine(machine& m, const char* rom) { return load_rom(m, rom); }

void run_demo_pass(machine& m, int frames) {
    m.pad_state = pad_released;
    for (int i = 0; i < frames; ++i) m.run_frame();
}

picture render_machine(const machine& m) {
    // The picture the machine drew line by line in its last frame, packed at 16 bits.
    static uint8_t buffer[frame_buffer_width * frame_buffer_height * 2];
    const render_target target{buffer, frame_buffer_width, frame_buffer_height, frame_buffer_width * 2, 16};
    show_picture(m.picture, target, picture_settings{});

    picture p;
    p.width = picture_width;
    p.height = picture_height;
    p.rgb.resize(static_cast<size_t>(picture_width) * picture_height * 3);
    uint8_t* out = p.rgb.data();
    for (int32_t y = 0; y < picture_height; ++y)
        for (int32_t x = 0; x < picture_width; ++x) {
            // The picture sits inside a margin in the buffer, so both coordinates are shifted by
            // it.
            const uint8_t* at = buffer + (y + picture_margin) * target.pitch + (x + picture_margin) * 2;
            // The low byte comes first. The shifts below leave the low bits zero, so 0xFFFF
            // becomes F8 FC F8.
            const uint32_t v = at[0] | at[1] << 8;   // 5-6-5
            *out++ = static_cast<uint8_t>(((v >> 11) & 31) << 3);
            *out++ = static_cast<uint8_t>(((v >> 5) & 63) << 2);
            *out++ = static_cast<uint8_t>((v & 31) << 3);
        }
    return p;
}
