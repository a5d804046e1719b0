// The whole system on the demo cartridge: vorn-run's pictures against golden pictures, the plain
// and the interleaved image, a scripted pad, a saved state run on, and the runner against the
// machine and the renderer driven in this process.
//
// Regenerating the goldens: VORN_UPDATE_GOLDENS=1 build/bin/e2e_tests (or the same variable with
// ctest -R e2e) writes every golden picture afresh from vorn-run into tests/e2e/golden/ instead of
// comparing. Look at each rewritten picture before keeping it: the row of the table below says what
// it must show. A failed comparison leaves the picture it got in the build's tests/e2e/failed/.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <cstdio>

#include "tests/e2e/e2e_support.h"

namespace {

bool updating_goldens() {
    const char* v = std::getenv("VORN_UPDATE_GOLDENS");
    return v && *v && std::string(v) != "0";
}

std::string golden_path(const std::string& name) { return std::string(VORN_GOLDEN_DIR) + "/" + name; }

// Compares a picture that vorn-run wrote with a golden, or (regenerating, for the row that owns the
// golden) replaces the golden with it.
void check_against_golden(const std::string& actual_png, const std::string& golden, bool owner) {
    if (updating_goldens()) {
        if (owner) std::filesystem::copy_file(actual_png, golden_path(golden),
                                              std::filesystem::copy_options::overwrite_existing);
        return;
    }
    const picture expected = read_picture(golden_path(golden));
    ASSERT_GT(expected.width, 0) << "no golden " << golden_path(golden);
    const std::string difference = compare_pictures(read_picture(actual_png), expected);
    if (!difference.empty()) {
        std::filesystem::create_directories(VORN_FAILED_DIR);
        const std::string kept = std::string(VORN_FAILED_DIR) + "/" + golden;
        std::filesystem::copy_file(actual_png, kept, std::filesystem::copy_options::overwrite_existing);
        ADD_FAILURE() << golden << ": " << difference << " (the picture made is " << kept << ")";
    }
}

// Checks the closing line of a run that stopped at `limit` frames.
void check_summary(const tool_output& run, int64_t limit) {
    long long frames = -1, pictures = -1;
    double emulated = -1, wall = -1, factor = -1;
    int end = 0;
    ASSERT_EQ(std::sscanf(run.out.c_str(), "frames %lld, pictures %lld, emulated %lf s, wall %lf s, speed factor %lf\n%n",
                          &frames, &pictures, &emulated, &wall, &factor, &end),
              5)
        << run.out;
    EXPECT_EQ(static_cast<size_t>(end), run.out.size()) << run.out;   // one line, nothing after it
    EXPECT_EQ(frames, frames_of_passes(limit));
    EXPECT_EQ(pictures, passes_for(limit));
    // The demo runs on an NTSC console: 896,040 master clocks a frame at 53,693,175 Hz.
    EXPECT_NEAR(emulated, frames_of_passes(limit) * 896040.0 / 53693175.0, 0.006);
    // The factor is the emulated time over the wall time (both as printed, so within their rounding).
    ASSERT_GT(wall, 0.0);
    if (wall >= 0.05) {
        EXPECT_NEAR(factor, emulated / wall, 0.02 * factor + 0.1) << run.out;
    }
}

struct golden_case {
    const char* name;
    const char* rom;      // VORN_DEMO_BIN or VORN_DEMO_SMD
    int64_t frames;
    const char* script;   // pad script, or null
    const char* options;  // more options
    const char* golden;
    bool owner;           // writes the golden when regenerating
    const char* shows;    // what the golden shows, checked by eye
};

// clang-format off
const golden_case golden_cases[] = {
    {"whole_screen_scroll", VORN_DEMO_BIN, 155, nullptr, "", "demo-155.png", true,
     "FRAME 000154, Z80 COUNT 0153, HSCROLL FULL, FADE 6 (a frame shows what the vertical blank before it "
     "wrote); straight pillars; the high red ball in front of "
     "the middle brick pillar, the low red ball half behind the left brick pillar, red over green in both pairs"},
    {"whole_screen_scroll_smd", VORN_DEMO_SMD, 155, nullptr, "", "demo-155.png", false,
     "the interleaved image gives the same picture"},
    {"row_scroll", VORN_DEMO_BIN, 400, nullptr, "", "demo-400.png", true,
     "FRAME 000399, HSCROLL ROWS, FADE 3; pillars and checkerboard bent in 8-line steps of the screen; the arrow "
     "at the edge of a brick pillar"},
    {"row_scroll_smd", VORN_DEMO_SMD, 400, nullptr, "", "demo-400.png", false,
     "the interleaved image gives the same picture"},
    {"depth_8", VORN_DEMO_BIN, 155, nullptr, "--depth 8", "demo-155.png", false, "every depth, the same picture"},
    {"depth_15", VORN_DEMO_BIN, 155, nullptr, "--depth 15", "demo-155.png", false, "every depth, the same picture"},
    {"depth_24", VORN_DEMO_BIN, 155, nullptr, "--depth 24", "demo-155.png", false, "every depth, the same picture"},
    {"depth_32", VORN_DEMO_BIN, 155, nullptr, "--depth 32", "demo-155.png", false, "every depth, the same picture"},
    {"pad_moves_and_lights", VORN_DEMO_BIN, 160, "100 right s\n130 up a d\n", "", "pad-160.png", true,
     "FRAME 000159: the arrow at X 0D4 Y 036 (2 pixels a frame: right for 30 frames, then up for 29), cyan (A) and "
     "upside down (C), no longer mirrored (B let go); U, A and C lit"},
    {"pad_all_buttons", VORN_DEMO_BIN, 60, "40 up down left right a s d enter\n", "", "pad-all-60.png", true,
     "all eight letters lit; the arrow kept at the centre by Start (X 098 Y 070), cyan and flipped both "
     "ways; FADE 1, so plane B is nearly black; the low green ball half behind a brick pillar"},
    {"enhanced", VORN_DEMO_BIN, 155, nullptr, "--enhance", "enhance-155.png", true,
     "the frame of demo-155.png with the colour adjustment and the horizontal blend: brighter, softer"},
};
// clang-format on

void PrintTo(const golden_case& c, std::ostream* out) { *out << c.name; }

class golden_picture : public testing::TestWithParam<golden_case> {};

TEST_P(golden_picture, matches) {
    const golden_case& c = GetParam();
    scratch_dir dir;
    std::string args = std::string("'") + c.rom + "' --frames " + std::to_string(c.frames) +
                       " --screenshot shot.png " + c.options;
    if (c.script) {
        dir.write("pad.txt", c.script);
        args += " --input pad.txt";
    }
    const tool_output run = run_vorn_run(dir, args);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    check_summary(run, c.frames);
    check_against_golden(dir.file("shot.png"), c.golden, c.owner);
}

INSTANTIATE_TEST_SUITE_P(demo, golden_picture, testing::ValuesIn(golden_cases),
                         [](const testing::TestParamInfo<golden_case>& info) { return info.param.name; });

// A state saved after 200 frames, loaded by a new process and run on for 200 more, gives the
// picture of 400 frames straight through: the saved state holds all that the demo keeps.
TEST(demo_state, saved_loaded_and_run_on_matches_straight_run) {
    scratch_dir dir;
    const std::string rom = std::string("'") + VORN_DEMO_BIN + "'";
    ASSERT_EQ(run_vorn_run(dir, rom + " --frames 200 --save-state at200.gsx").exit_code, 0);
    EXPECT_EQ(std::filesystem::file_size(dir.file("at200.gsx")), 140408u);
    const tool_output resumed = run_vorn_run(dir, rom + " --load-state at200.gsx --frames 200 --screenshot resumed.png");
    ASSERT_EQ(resumed.exit_code, 0) << resumed.err;
    ASSERT_EQ(run_vorn_run(dir, rom + " --frames 400 --screenshot straight.png").exit_code, 0);
    EXPECT_EQ(compare_pictures(read_picture(dir.file("resumed.png")), read_picture(dir.file("straight.png"))), "");
    // And it is not the picture of 200 frames: the state really was carried on.
    ASSERT_EQ(run_vorn_run(dir, rom + " --frames 200 --screenshot at200.png").exit_code, 0);
    EXPECT_NE(compare_pictures(read_picture(dir.file("resumed.png")), read_picture(dir.file("at200.png"))), "");
}

// vorn-run's pictures, every 50 frames, against the machine and the renderer run in this process:
// the runner neither loses nor adds a frame, and converts the pictures faithfully.
TEST(demo_runner, pictures_match_an_in_process_render) {
    scratch_dir dir;
    const tool_output run = run_vorn_run(dir, std::string("'") + VORN_DEMO_BIN + "' --frames 300 --screenshots-every 50 shots");
    ASSERT_EQ(run.exit_code, 0) << run.err;

    int64_t before = 0;
    int compared = 0;
    run_demo_in_process(VORN_DEMO_BIN, 300, [&](int64_t frames, const picture& rendered) {
        for (int64_t m = (before / 50 + 1) * 50; m <= frames; m += 50, ++compared) {
            char name[48];   // room for any 64-bit frame number
            std::snprintf(name, sizeof name, "shots/frame-%06lld.png", static_cast<long long>(m));
            EXPECT_EQ(compare_pictures(read_picture(dir.file(name)), rendered), "") << name;
        }
        before = frames;
    });
    EXPECT_EQ(compared, 6);
    EXPECT_FALSE(std::filesystem::exists(dir.file("shots/frame-000350.png")));
}

}  // namespace
