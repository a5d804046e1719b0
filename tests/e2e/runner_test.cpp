// vorn-run's arguments, its pad scripts and its failures, and make-smd's interleaved layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "frontend/rom_image.h"
#include "tests/e2e/e2e_support.h"
#include "tools/vorn_run/input_script.h"
#include "tools/vorn_run/runner.h"

namespace {

const std::string demo = std::string("'") + VORN_DEMO_BIN + "'";

struct failing_run {
    const char* name;
    std::string arguments;
    int exit_code;
    const char* message;   // expected in standard error
};

// Every failure ends the run before a frame is reported, with a message that says what was wrong.
TEST(vorn_run, failures_give_a_message_and_an_exit_code) {
    const failing_run cases[] = {
        {"no ROM", "", 2, "no ROM given\nusage: vorn-run ROM"},
        {"unknown option", demo + " --fast", 2, "unknown option '--fast'\nusage:"},
        {"frames not a number", demo + " --frames ten", 2, "--frames needs a whole number above 0, not 'ten'"},
        {"no frames", demo + " --frames 0", 2, "not '0'"},
        {"value missing", demo + " --screenshot", 2, "--screenshot needs a file"},
        {"every without folder", demo + " --screenshots-every 10", 2, "needs a folder"},
        {"unknown depth", demo + " --depth 12", 2, "--depth is 8, 15, 16, 24 or 32, not '12'"},
        {"two ROMs", demo + " other.bin", 2, "one ROM only"},
        {"missing ROM", "missing.bin --frames 10", 1,
         "Vorn Rom Load Failed: Vorn couldn't load 'missing.bin'\nPut a valid rom name on the command-line"},
        {"empty ROM", "empty.bin", 1, "Vorn couldn't load 'empty.bin'"},
        {"smd shorter than its header", "short.smd", 1, "Vorn couldn't load 'short.smd'"},
        {"bad script line", demo + " --input pad.txt", 1, "pad.txt, line 3: unknown key 'jump'"},
        {"missing script", demo + " --input none.txt", 1, "cannot read the input script 'none.txt'"},
        {"missing state", demo + " --load-state none.gsx", 1, "cannot load the state file 'none.gsx'"},
        {"short state", demo + " --load-state short.gsx", 1, "cannot load the state file 'short.gsx'"},
        {"unwritable picture", demo + " --frames 5 --screenshot no/such/dir/x.png", 1,
         "cannot write the picture 'no/such/dir/x.png'"},
        {"unwritable state", demo + " --frames 5 --save-state no/such/dir/x.gsx", 1,
         "cannot save the state file 'no/such/dir/x.gsx'"},
    };
    for (const failing_run& c : cases) {
        scratch_dir dir;
        dir.write("pad.txt", "0\n10 up\n20 jump\n");
        dir.write("short.gsx", "GST");
        dir.write("empty.bin", "");
        dir.write("short.smd", std::string(100, 'x'));
        const tool_output run = run_vorn_run(dir, c.arguments);
        EXPECT_EQ(run.exit_code, c.exit_code) << c.name << "\n" << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
        if (c.exit_code == 2) {
            EXPECT_EQ(run.out, "") << c.name;
        }
    }
}

// Only --save-state writes a state: the end of the run is not a window close, so save/ stays empty.
TEST(vorn_run, writes_no_state_file_of_its_own) {
    scratch_dir dir;
    std::filesystem::create_directory(dir.path() / "save");
    ASSERT_EQ(run_vorn_run(dir, demo + " --frames 12").exit_code, 0);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "save"));
}

// A state saved through a symbolic link lands in the link's target; the link stays a link.
TEST(vorn_run, saves_a_state_through_a_link) {
    scratch_dir dir;
    dir.write("real.gsx", "old");
    std::filesystem::create_symlink("real.gsx", dir.path() / "link.gsx");
    ASSERT_EQ(run_vorn_run(dir, demo + " --frames 5 --save-state link.gsx").exit_code, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "link.gsx"));
    EXPECT_EQ(std::filesystem::file_size(dir.path() / "real.gsx"), 140408u);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "real.gsx.tmp"));
}

TEST(input_script, lines_hold_until_the_next) {
    input_script script;
    std::string error;
    ASSERT_EQ(parse_input_script("# a comment\n\n10 up A  # held from frame 10\n25\n30 Enter shift\n", script, error),
              0)
        << error;
    const uint32_t up = 1u << int(platform_key::up), a = 1u << int(platform_key::a);
    const uint32_t enter = 1u << int(platform_key::enter), shift = 1u << int(platform_key::shift);
    EXPECT_EQ(script.keys_at(0), 0u);   // before the first line nothing is held
    EXPECT_EQ(script.keys_at(9), 0u);
    EXPECT_EQ(script.keys_at(10), up | a);
    EXPECT_EQ(script.keys_at(24), up | a);
    EXPECT_EQ(script.keys_at(25), 0u);   // a line without keys releases them
    EXPECT_EQ(script.keys_at(1000), enter | shift);
}

TEST(input_script, every_key_has_its_name) {
    const char* names[] = {"up", "down", "left", "right", "s", "d", "a", "enter", "x", "5",
                           "f5", "f7", "v", "u", "c", "b", "shift", "alt", "r"};
    for (int32_t i = 0; i < int32_t(std::size(names)); ++i) EXPECT_EQ(key_by_name(names[i]), i) << names[i];
    EXPECT_EQ(key_by_name("F5"), int(platform_key::f5));
    EXPECT_EQ(key_by_name("hyper"), -1);
}

TEST(input_script, bad_lines_are_named) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"10 up\nten down\n", "line 2: 'ten' is not a frame number"},
        {"-5 up\n", "line 1: '-5' is not a frame number"},
        {"12x up\n", "line 1: '12x' is not a frame number"},
        {"10 up\n10 down\n", "line 2: frame 10 does not come after frame 10"},
        {"20 up\n\n10 down\n", "line 3: frame 10 does not come after frame 20"},
        {"0 up jump\n", "line 1: unknown key 'jump'"},
        {"99999999999999999999999 up\n", "line 1: '99999999999999999999999' is not a frame number"},
    };
    for (const auto& c : cases) {
        input_script script;
        std::string error;
        EXPECT_EQ(parse_input_script(c.text, script, error), 1) << c.text;
        EXPECT_EQ(error, c.error);
    }
}

TEST(vorn_run, screenshot_names_count_the_frames) {
    EXPECT_EQ(screenshot_name("shots", 120), "shots/frame-000120.png");
    EXPECT_EQ(screenshot_name("a/b", 1234567), "a/b/frame-1234567.png");
}

// K = 2 with passes of 2 and 3 frames: a pass of three frames can reach two multiples, and both
// get the picture of that pass.
TEST(vorn_run, every_multiple_of_k_gets_the_picture_of_its_pass) {
    scratch_dir dir;
    ASSERT_EQ(run_vorn_run(dir, demo + " --frames 30 --screenshots-every 2 shots").exit_code, 0);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "shots"))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 15u);
    EXPECT_EQ(names.front(), "frame-000002.png");
    EXPECT_EQ(names.back(), "frame-000030.png");
    // The last pass runs frames 28 to 30; the one before it ends at 27.
    const picture at26 = read_picture(dir.file("shots/frame-000026.png"));
    const picture at28 = read_picture(dir.file("shots/frame-000028.png"));
    EXPECT_EQ(compare_pictures(at28, read_picture(dir.file("shots/frame-000030.png"))), "");
    EXPECT_NE(compare_pictures(at26, at28), "");
}

// The interleaved layout: block byte j is image byte 2j + 1, block byte 8192 + j is image byte 2j,
// behind a 512-byte header; a last partial block is padded with zeros. Reading it back gives the
// image.
TEST(make_smd, interleaves_and_pads_to_whole_blocks) {
    scratch_dir dir;
    std::string image(20001, '\0');
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7 + (i >> 8));
    dir.write("image.bin", image);
    const tool_output run = run_tool(dir, VORN_MAKE_SMD, "image.bin image.smd");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(std::filesystem::file_size(dir.file("image.smd")), 512u + 2 * 16384u);

    const std::string smd = dir.file("image.smd");
    const int32_t size = read_smd_image(smd.c_str(), nullptr);
    ASSERT_EQ(size, 2 * 16384);
    std::vector<uint8_t> back(size);
    ASSERT_EQ(read_smd_image(smd.c_str(), back.data()), 0);
    for (size_t i = 0; i < back.size(); ++i)
        ASSERT_EQ(back[i], i < image.size() ? static_cast<uint8_t>(image[i]) : 0) << "byte " << i;
}

TEST(make_smd, refuses_bad_arguments) {
    scratch_dir dir;
    dir.write("empty.bin", "");
    EXPECT_EQ(run_tool(dir, VORN_MAKE_SMD, "").exit_code, 2);
    const tool_output missing = run_tool(dir, VORN_MAKE_SMD, "none.bin out.smd");
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.err.find("cannot read 'none.bin'"), std::string::npos);
    EXPECT_EQ(run_tool(dir, VORN_MAKE_SMD, "empty.bin out.smd").exit_code, 1);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.smd")));
}

}  // namespace
