// The shell's start-up, main loop, keyboard and window messages, on the headless platform.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>

#include "frontend/display.h"
#include "frontend/session.h"
#include "frontend/shell.h"
#include "frontend/state_file.h"
#include "machine/machine.h"
#include "platform/headless.h"
#include "test_cartridge.h"
#include "video/colour.h"

namespace {

using keys = std::vector<platform_key>;
using enum platform_key;

// count_messages compares whole captions, so these two keep failed saves and failed loads apart.
const char save_caption[] = "Vorn Couldn't Save State";
const char load_caption[] = "Vorn Couldn't Load State";

// One run of the program: held[i] are the keys held during emulated pass i, and the loop ends after
// the last one, unless a message is to be posted then (the loop then goes on until it ends itself).
struct shell_run {
    // Declared before program and so destroyed after it, since the session runs on this screen.
    headless_platform screen;
    // One pass with nothing held by default, so a test that sets nothing runs one emulated pass
    // and ends. A test that builds its own list by appending has to clear this entry first.
    std::vector<keys> held{keys{}};
    std::function<void(size_t)> after;   // called after emulated pass i
    // Posted once, after the last entry of held. From then on the hook no longer ends the loop, so
    // the message has to.
    std::optional<platform_message> post_at_end;
    // Holds every pass the hook was told of, including those that just handled a message. Its
    // indexes match those given to after in runs where no such pass occurs.
    std::vector<shell_pass> passes;
    // Paused passes count here as well as emulated ones, so held has an entry for each of them
    // too.
    size_t emulated = 0;
    std::unique_ptr<session> program;   // the last run's, kept for a look at its machine afterwards

    // Needs a program, so this and the two helpers below it can be used from inside after or once
    // run() has returned, not before.
    machine& console() { return program->console(); }
    picture_settings& settings() { return program->display().settings; }
    uint32_t d0() { return console().m68k.context().dreg[0]; }

    void hold(const keys& down) {
        // The list is the whole state of the keyboard, so keys missing from it go up. A key in two
        // lists in a row is released and pressed again with no pass in between, and the program
        // sees it as held throughout.
        screen.release_keys();
        for (platform_key k : down) screen.set_key(k, true);
    }

    int run(const char* command_line = "cart.bin", const display_configuration& config = fullscreen_display) {
        shell_options options;
        options.display = config;
        return run(options, command_line);
    }
    int run(const shell_options& options, const char* command_line = "cart.bin") {
        // Pressed before the session exists, so the first pass already reads them. An empty list
        // leaves the keyboard as the test set it.
        if (!held.empty()) hold(held[0]);
        shell_hooks hooks{this, hook};
        program = std::make_unique<session>(screen, options);
        return program->run(command_line, &hooks);
    }

    static int hook(void* context, const shell_pass& pass) {
        auto& r = *static_cast<shell_run*>(context);
        r.passes.push_back(pass);
        // Recorded above but not counted: a pass that handled a message uses up no entry of held,
        // so the keys still belong to the emulated passes.
        if (!pass.emulated && !pass.paused) return 0;
        size_t i = r.emulated++;
        // Called before the keys for the next pass are put down, so it sees the machine exactly as
        // pass i left it. What it posts or sets takes effect from the next pass.
        if (r.after) r.after(i);
        if (i + 1 < r.held.size()) {
            r.hold(r.held[i + 1]);
            return 0;
        }
        if (!r.post_at_end) return 1;
        // Equal for the last entry alone, so the message goes out a single time even if further
        // passes run before it ends the loop.
        if (i + 1 == r.held.size()) r.screen.post(*r.post_at_end);
        return 0;
    }

    int count_messages(const char* caption) const {
        int n = 0;
        for (const shown_message& m : screen.messages()) n += m.caption == caption;
        return n;
    }
};

class shell_test : public testing::Test {
protected:
    void SetUp() override {
        write_file("cart.bin", counting_cartridge());
    }

    scratch_directory directory;
};

TEST_F(shell_test, pad_state_follows_the_keys_held_in_each_pass) {
    struct row {
        const char* name;
        keys held;
        int32_t pad;
    };
    // A cleared bit is a pressed button. Up is bit 0 and Enter, for Start, bit 13, so 0x3F3F
    // becomes 0x1F3E; with all eight keys down, bits 0 to 5, 12 and 13 are clear and 0x0F00 is
    // left.
    const row rows[] = {
        {"nothing held", {}, 0x3F3F},
        {"up and enter", {up, enter}, 0x1F3E},
        {"every pad key", {up, down, left, right, s, d, a, enter}, 0x0F00},
        {"a is bit 12", {a}, 0x2F3F},
        {"s and d are bits 4 and 5", {s, d}, 0x3F0F},
        {"shift and alt press no button", {shift, alt}, 0x3F3F},
    };
    shell_run r;
    r.held.clear();
    // Each row is one pass of a single run, so a row also shows that the keys of the row before it
    // were let go.
    for (const row& c : rows) r.held.push_back(c.held);
    std::vector<int32_t> pads;
    r.after = [&](size_t) { pads.push_back(r.console().pad_state); };
    ASSERT_EQ(r.run(), 0);
    // Checked with ASSERT so that the loop below can't read past the end of pads if the run
    // stopped early.
    ASSERT_EQ(pads.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(pads[i], rows[i].pad) << rows[i].name;
}

TEST_F(shell_test, the_four_action_keys_share_one_latch) {
    // A file where the save directory would be (F5 makes a missing one): every save and every load
    // that happens shows its failure, so they count.
    std::ofstream("save") << "not a folder";
    struct row {
        const char* name;
        std::vector<keys> passes;
        int32_t enhance;
        int32_t force;
        int saves;
        int loads;
    };
    // Keys that go down together while the latch is open all act, and then nothing acts until the
    // four are up. In the seventh row F5 saves in pass 0, X is ignored in passes 1 and 2, pass 3
    // opens the latch, and X toggles in pass 4.
    const row rows[] = {
        {"X held for five passes toggles once", {{x}, {x}, {x}, {x}, {x}}, 1, 0, 0, 0},
        {"X pressed twice toggles back", {{x}, {}, {x}}, 0, 0, 0, 0},
        {"X and 5 in one pass both act", {{x, digit_5}}, 1, 1, 0, 0},
        {"5 held toggles force_15bit once", {{digit_5}, {digit_5}, {digit_5}}, 0, 1, 0, 0},
        {"F5 held saves once", {{f5}, {f5}, {f5}, {f5}}, 0, 0, 1, 0},
        {"F7 held loads once, reporting", {{f7}, {f7}, {f7}}, 0, 0, 0, 1},
        {"X while F5 is held waits until both are up", {{f5}, {f5, x}, {x}, {}, {x}}, 1, 0, 1, 0},
        {"5 held keeps F7 from acting", {{digit_5}, {digit_5, f7}, {f7}, {}, {f7}}, 0, 1, 0, 1},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        shell_run r;
        r.held = c.passes;
        ASSERT_EQ(r.run(), 0);
        EXPECT_EQ(r.settings().enhance_picture, c.enhance);
        EXPECT_EQ(r.settings().force_15bit, c.force);
        EXPECT_EQ(r.count_messages(save_caption), c.saves);
        // The load tried at start-up shows no message, so a count of 1 comes from F7 itself; the
        // rows without F7 expect 0.
        EXPECT_EQ(r.count_messages(load_caption), c.loads);
    }
}

TEST_F(shell_test, colour_keys_step_every_pass_and_shift_steps_down) {
    struct row {
        const char* name;
        keys held;
        // A pointer to the member that the keys should move, so one loop can check that field and
        // then see that the other three kept their defaults.
        float colour_settings::*field;
        float after_ten;
    };
    const row rows[] = {
        {"shift and V lower v_gain", {shift, v}, &colour_settings::v_gain, 1.1f},
        {"V raises v_gain", {v}, &colour_settings::v_gain, 2.1f},
        {"U raises u_gain", {u}, &colour_settings::u_gain, 2.0f},
        {"C raises luma_gain", {c}, &colour_settings::luma_gain, 1.3f},
        {"B raises luma_offset", {b}, &colour_settings::luma_offset, 0.6f},
        {"shift and B take luma_offset below zero", {shift, b}, &colour_settings::luma_offset, -0.4f},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        shell_run r;
        r.held.assign(10, c.held);
        ASSERT_EQ(r.run(), 0);
        // Ten single-precision additions of the step, no bounds.
        const colour_settings defaults;
        float expected = defaults.*c.field;
        // Shift has to be the first key of a row's list for this to choose the downward step.
        const float step = c.held.front() == shift ? -0.05f : 0.05f;
        // Added one at a time in the same precision as the program does it, so the result can be
        // compared exactly. One addition of ten steps could round differently; the rounded figure
        // in the table is checked separately with a tolerance.
        for (int i = 0; i < 10; ++i) expected += step;
        EXPECT_EQ(r.settings().colour_params.*c.field, expected);
        EXPECT_NEAR(r.settings().colour_params.*c.field, c.after_ten, 1e-5);
        for (float colour_settings::*other : {&colour_settings::u_gain, &colour_settings::v_gain,
                                              &colour_settings::luma_offset, &colour_settings::luma_gain})
            if (other != c.field) {
                EXPECT_EQ(r.settings().colour_params.*other, defaults.*other);
            }
    }
}

TEST_F(shell_test, passes_run_two_then_three_frames_from_the_first) {
    shell_run r;
    r.held.assign(6, keys{});
    ASSERT_EQ(r.run(), 0);
    std::vector<int64_t> per_pass;
    int64_t before = 0;
    for (const shell_pass& p : r.passes) {
        ASSERT_TRUE(p.emulated);
        // frames_run is a running total, so the frames of one pass are the difference from the
        // pass before. Two and three in turn make 15 frames in these six passes.
        per_pass.push_back(p.frames_run - before);
        before = p.frames_run;
        EXPECT_EQ(p.presented, 0);
    }
    EXPECT_EQ(per_pass, (std::vector<int64_t>{2, 3, 2, 3, 2, 3}));
    EXPECT_EQ(r.screen.presents(), 6);
}

TEST_F(shell_test, an_inactive_application_reads_no_key_while_frames_go_on) {
    const keys everything = {up, down, left, right, s, d, a, enter, x, digit_5, f5, f7, v, u, c, b, shift, alt, r};
    shell_run run;
    // Posted before the run, so the program is inactive by its first emulated pass. The pass that
    // takes the message adds no entry to pads or counts.
    run.screen.post(message_kind::activate_app, 0);
    run.held.assign(4, everything);
    run.held.push_back({x});   // the fifth pass is active again
    std::vector<int32_t> pads;
    std::vector<uint32_t> counts;
    std::vector<int32_t> queries;
    run.after = [&](size_t i) {
        pads.push_back(run.console().pad_state);
        counts.push_back(run.d0());
        queries.push_back(run.screen.key_queries());
        // Sent after the fourth emulated pass, so the fifth, with X alone held, is the first to
        // read the keyboard.
        if (i == 3) run.screen.post(message_kind::activate_app, 1);
    };
    ASSERT_EQ(run.run(), 0);

    ASSERT_EQ(pads.size(), 5u);
    EXPECT_EQ(pads, std::vector<int32_t>(5, 0x3F3F));
    // The query count is cumulative, so 0 after the fourth pass covers all the passes before it.
    EXPECT_EQ(queries[3], 0) << "the keyboard is not read at all while inactive";
    EXPECT_GT(queries[4], 0);
    EXPECT_EQ(run.passes.back().frames_run, 2 + 3 + 2 + 3 + 2);
    // Alt and R were among the keys held, and a reset would have sent D0 back to a smaller value.
    for (size_t i = 1; i < counts.size(); ++i) EXPECT_GT(counts[i], counts[i - 1]) << "no reset in pass " << i;
    EXPECT_TRUE(run.screen.messages().empty()) << "neither F5 nor F7 acted";
    EXPECT_EQ(run.settings().colour_params.v_gain, colour_settings{}.v_gain);
    EXPECT_EQ(run.settings().force_15bit, 0);
    // X was also held during the inactive passes. Since no key was read then, the latch was still
    // open and the press counts now.
    EXPECT_EQ(run.settings().enhance_picture, 1) << "X acted once the application was active again";
}

TEST_F(shell_test, alt_and_r_together_reset_the_machine) {
    struct row {
        const char* name;
        keys fourth_pass;
        bool resets;
    };
    const row rows[] = {
        {"Alt and R", {alt, r}, true},
        {"Alt alone", {alt}, false},
        {"R alone", {r}, false},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        shell_run run;
        // Three passes with nothing held let the counter grow over 2 + 3 + 2 = 7 frames, so that a
        // restart in the fourth pass, which runs three, is clearly smaller.
        run.held = {{}, {}, {}, c.fourth_pass};
        std::vector<uint32_t> counts;
        run.after = [&](size_t) { counts.push_back(run.d0()); };
        ASSERT_EQ(run.run(), 0);
        ASSERT_EQ(counts.size(), 4u);
        ASSERT_GT(counts[2], counts[1]);
        // After a reset D0 counts three frames from zero, less than the seven frames before.
        if (c.resets)
            EXPECT_LT(counts[3], counts[2]);
        else
            EXPECT_GT(counts[3], counts[2]);
    }
}

TEST_F(shell_test, ending_the_loop) {
    struct row {
        const char* name;
        platform_message message;
        int code;
        bool saves;
    };
    const row rows[] = {
        {"closing the window saves the state and ends with 0", {message_kind::close, 0}, 0, true},
        {"a destroy taken from the queue ends the loop undispatched", {message_kind::destroy, 0}, 0, false},
        {"a quit message ends with its code", {message_kind::quit, 3}, 3, false},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        // Each row starts with an empty folder, so a state file found afterwards was written by
        // that row's run and not left by the one before.
        std::filesystem::remove_all("save");
        std::filesystem::create_directory("save");
        shell_run r;
        r.held.assign(2, keys{});
        r.post_at_end = c.message;
        EXPECT_EQ(r.run(), c.code);
        // The two passes of held and no more: the posted message is taken before another emulated
        // pass runs.
        EXPECT_EQ(r.emulated, 2u);
        EXPECT_EQ(std::filesystem::exists("save/cart.gsx"), c.saves);
        if (c.saves) {
            EXPECT_EQ(std::filesystem::file_size("save/cart.gsx"), state_file_bytes);
            EXPECT_FALSE(r.screen.window_open());
        }
        EXPECT_TRUE(r.screen.messages().empty());
    }
}

TEST_F(shell_test, the_next_start_resumes_from_the_saved_state_silently) {
    std::filesystem::create_directory("save");
    shell_run first;
    first.held.assign(3, keys{});
    first.post_at_end = platform_message{message_kind::close, 0};
    ASSERT_EQ(first.run(), 0);
    const uint32_t saved = first.d0();
    ASSERT_GT(saved, 0u);

    shell_run second;
    uint32_t after_first_pass = 0;
    second.after = [&](size_t) { after_first_pass = second.d0(); };
    ASSERT_EQ(second.run(), 0);
    // The first run saved after seven frames, and this pass runs two. Counting from zero would
    // stay below the saved value, so a larger one shows that the state was loaded.
    EXPECT_GT(after_first_pass, saved) << "D0 went on from the saved value instead of starting from 0";
    EXPECT_TRUE(second.screen.messages().empty());
}

TEST_F(shell_test, ending_through_the_hook_does_not_save) {
    std::filesystem::create_directory("save");
    shell_run r;
    // One pass, then the hook returns 1. The folder exists, so a missing state file means that no
    // save was made.
    EXPECT_EQ(r.run(), 0);
    EXPECT_FALSE(std::filesystem::exists("save/cart.gsx"));
}

TEST_F(shell_test, an_unloadable_rom_is_reported_and_ends_with_code_one) {
    struct row {
        const char* command_line;
        const char* named;
    };
    // An empty and a null command line both fall back to the default name, which is not in the
    // scratch directory and so fails as well.
    const row rows[] = {
        {"", "sonic1.smd"},
        {nullptr, "sonic1.smd"},
        {"no such folder/my game.bin", "no such folder/my game.bin"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.named);
        shell_run r;
        EXPECT_EQ(r.run(c.command_line), 1);
        // The failure comes before the main loop, so the hook is never called.
        EXPECT_TRUE(r.passes.empty());
        ASSERT_EQ(r.screen.messages().size(), 1u);
        EXPECT_EQ(r.screen.messages()[0].caption, "Vorn Rom Load Failed");
        EXPECT_EQ(r.screen.messages()[0].text, std::string("Vorn couldn't load '") + c.named +
                                                   "'\nPut a valid rom name on the command-line\n"
                                                   "(or drag and drop the rom file onto Vorn).");
    }
}

TEST_F(shell_test, no_argument_loads_sonic1_from_the_current_directory) {
    // Stored in the interleaved layout, so the program has to put the bytes back in order before
    // the processor can run them. D0 counting up below shows that it did.
    write_file("sonic1.smd", interleaved(counting_cartridge()));
    shell_run r;
    ASSERT_EQ(r.run(""), 0);
    EXPECT_STREQ(r.console().rom_path, "sonic1.smd");
    EXPECT_GT(r.d0(), 0u) << "the interleaved image ran";
}

TEST_F(shell_test, a_window_that_cannot_open_ends_with_code_zero_and_no_message) {
    shell_run r;
    r.screen.fail(headless_step::open_window, 1);
    EXPECT_EQ(r.run(), 0);
    EXPECT_TRUE(r.passes.empty());
    EXPECT_TRUE(r.screen.messages().empty());
    // The window is opened before the cartridge is loaded, so a failure here leaves the machine
    // without one.
    EXPECT_EQ(r.console().rom_size, 0) << "no ROM was loaded";
}

TEST_F(shell_test, a_fatal_display_failure_ends_before_the_rom_is_loaded) {
    shell_run r;
    r.screen.fail(headless_step::set_screen, 0x887600FF);
    EXPECT_EQ(r.run(), 1);
    // The screen is set up between opening the window and loading the cartridge. Unlike a window
    // that can't open, this failure shows a message and gives code 1.
    EXPECT_EQ(r.console().rom_size, 0);
    ASSERT_EQ(r.screen.messages().size(), 1u);
    EXPECT_EQ(r.screen.messages()[0].caption, "Vorn Couldn't Set Up the Screen");
}

TEST_F(shell_test, a_fatal_presentation_failure_ends_without_saving) {
    std::filesystem::create_directory("save");
    shell_run r;
    r.held.assign(3, keys{});
    r.after = [&](size_t i) {
        // Set after the first pass has been presented, so it is the second pass's present that
        // fails.
        if (i == 0) r.screen.set_lost(true);   // a window whose screen is lost ends the program
    };
    EXPECT_EQ(r.run("cart.bin", windowed_display), 1);
    // held has three entries, so without the failure the hook would have counted three passes.
    EXPECT_EQ(r.emulated, 1u) << "the hook saw no pass after the failing one";
    EXPECT_FALSE(std::filesystem::exists("save/cart.gsx"));
}

TEST_F(shell_test, a_paint_message_presents_a_picture_without_running_frames) {
    shell_run r;
    r.screen.post(message_kind::paint);
    ASSERT_EQ(r.run(), 0);
    // The pass that took the paint message is recorded here along with the emulated one, although
    // it uses no entry of held.
    ASSERT_EQ(r.passes.size(), 2u);
    EXPECT_FALSE(r.passes[0].emulated);
    EXPECT_EQ(r.passes[0].frames_run, 0);
    EXPECT_EQ(r.screen.presents(), 2) << "one for the paint, one for the emulated pass";
}

// A cartridge in the 30-row mode is presented as tall as the console draws it: 240 lines on a PAL
// console, 224 on an NTSC one, through the whole present (the source, the kept picture, the
// fullscreen destination, the window's snapped rectangle).
TEST_F(shell_test, a_pal_console_in_30_row_mode_presents_240_lines) {
    write_file("pal.bin", thirty_row_cartridge());
    struct row {
        const char* name;
        console_region region;
        display_configuration display;
        int32_t lines;
        screen_rect destination;
    };
    // The window is 700 x 520 from the second pass: its inner 680 x 480 holds two whole pictures.
    const row rows[] = {
        {"PAL, fullscreen", console_region::europe, fullscreen_display, 240, {0, 0, 320, 240}},
        {"PAL, in a window: twice 320 x 240", console_region::europe, windowed_display, 240, {30, 30, 670, 510}},
        {"NTSC keeps 224 lines, fullscreen, centred", console_region::americas, fullscreen_display, 224, {0, 8, 320, 232}},
        {"NTSC in a window: twice 320 x 224", console_region::japan, windowed_display, 224, {30, 46, 670, 494}},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        shell_run r;
        r.held.assign(3, keys{});
        // Runs after each pass, so the first pass still uses the window's opening size. The three
        // passes leave two presented at the new size.
        r.after = [&](size_t) { r.screen.move_window({0, 0, 700, 520}); };
        shell_options options;
        options.display = c.display;
        options.region = c.region;
        ASSERT_EQ(r.run(options, "pal.bin"), 0);
        EXPECT_EQ(r.console().picture.lines, c.lines);
        EXPECT_EQ(r.screen.last_present().height, c.lines);
        EXPECT_EQ(r.screen.last_present().destination, c.destination);
        ASSERT_EQ(r.screen.presented_height(), c.lines);
        EXPECT_EQ(r.screen.presented_rgb(0, 0), 0xE0E0E0u);
        EXPECT_EQ(r.screen.presented_rgb(319, c.lines - 1), 0xE0E0E0u) << "the last line is drawn and kept";
        // Rows count from 0, so c.lines is the first row past the picture.
        EXPECT_EQ(r.screen.presented_rgb(0, c.lines), 0u) << "nothing below the picture";
    }
}

TEST(join_arguments, the_command_line_is_every_argument_joined_by_spaces) {
    struct row {
        std::vector<std::string> arguments;
        std::string line;
    };
    const row rows[] = {
        {{"vorn"}, ""},
        {{"vorn", "game.bin"}, "game.bin"},
        {{"vorn", "my", "game.bin"}, "my game.bin"},
        {{"vorn", "\"quoted\"", ""}, "\"quoted\" "},
    };
    for (const row& c : rows) {
        std::vector<char*> argv;
        // The strings belong to the rows table, which outlives the call, so the pointers stay
        // valid. The cast is there because argv holds pointers to non-const characters.
        for (const std::string& a : c.arguments) argv.push_back(const_cast<char*>(a.c_str()));
        // The program's own name is left out and quotes are passed through. An empty argument
        // still gets its separating space, which explains the trailing one in the last row.
        EXPECT_EQ(join_arguments(static_cast<int>(argv.size()), argv.data()), c.line);
    }
}

// ---- Pacing, the program's keys, pads and dropped files ------------------------------------------

shell_options paced_options() {
    shell_options options;
    // A paced pass runs one frame and waits for its deadline, where the passes of the tests above
    // run two and three frames in turn without waiting.
    options.paced = true;
    return options;
}

// The first deadline of the schedule when not on PAL, and so the length of one frame in whole
// nanoseconds, 16688154.
const int64_t frame_ns = frame_deadline_ns(false, 1);

TEST(frame_schedule, the_consoles_rates_and_an_exact_schedule) {
    // The rate is the master clock divided by the clocks in a frame: 53693175 / 896040 = 59.9227,
    // and for PAL 53203424 / 1070460 = 49.7014.
    EXPECT_NEAR(console_frame_rate(false), 59.9227, 0.0001);
    EXPECT_NEAR(console_frame_rate(true), 49.7014, 0.0001);
    EXPECT_EQ(frame_ns, 16688154);
    // After as many frames as the master clock has cycles in a second, the schedule is exactly
    // that many frames' master clocks in seconds: no rounding piled up on the way.
    EXPECT_EQ(frame_deadline_ns(false, 53693175), int64_t{896040} * 1000000000);
    EXPECT_EQ(frame_deadline_ns(true, 53203424), int64_t{1070460} * 1000000000);
}

TEST_F(shell_test, paced_passes_run_one_frame_each_and_sleep_to_their_deadlines) {
    shell_run r;
    r.held.assign(600, keys{});
    std::vector<int64_t> clocks;
    r.after = [&](size_t) { clocks.push_back(r.screen.clock_ns()); };
    ASSERT_EQ(r.run(paced_options()), 0);
    ASSERT_EQ(clocks.size(), 600u);
    for (size_t i = 0; i < clocks.size(); ++i) {
        ASSERT_TRUE(r.passes[i].paced);
        ASSERT_EQ(r.passes[i].frames_run, int64_t(i + 1));
        // The hook runs after the sleep, so the clock stands exactly on the deadline. Each
        // deadline is worked out from the frame number and not by adding up rounded frame lengths,
        // so pass 599 is as exact as pass 0.
        ASSERT_EQ(clocks[i], frame_deadline_ns(false, int64_t(i + 1))) << "pass " << i;
    }
    EXPECT_EQ(r.screen.sleeps(), 600);
    EXPECT_EQ(r.screen.presents(), 600) << "every frame is presented";
}

TEST_F(shell_test, slow_frames_keep_the_schedule_and_a_stall_starts_it_again_without_a_rush) {
    shell_run r;
    r.held.assign(10, keys{});
    std::vector<int64_t> clocks;
    r.after = [&](size_t i) {
        clocks.push_back(r.screen.clock_ns());
        // Ten milliseconds fit inside a frame of about 16.7, so the loop just sleeps for less and
        // the deadlines don't move.
        r.screen.advance_clock(10000000);                 // each frame takes 10 ms of work
        if (i == 4) r.screen.advance_clock(1000000000);   // and one pass stalls for a second
    };
    ASSERT_EQ(r.run(paced_options()), 0);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(clocks[i], frame_deadline_ns(false, int64_t(i + 1)));
    // The extra second is added to the usual 10 ms, which puts this pass far past its deadline. It
    // runs at once, and its own time becomes the start of a new schedule.
    EXPECT_EQ(clocks[5], clocks[4] + 1010000000) << "the late pass does not sleep";
    for (size_t i = 6; i < 10; ++i)
        EXPECT_EQ(clocks[i], clocks[5] + frame_deadline_ns(false, int64_t(i - 5))) << "no rush after the stall";
    // Ten passes less the late one. The frames missed during the stall are not made up.
    EXPECT_EQ(r.screen.sleeps(), 9);
}

TEST_F(shell_test, tab_runs_unpaced_while_held_and_p_pauses_until_pressed_again) {
    shell_run r;
    // Passes 1 and 2 run unpaced. P goes down in pass 4 and is still held in pass 5, which counts
    // as one press; it is up in pass 6, so the press in pass 7 ends the pause.
    r.held = {{}, {tab}, {tab}, {}, {p}, {p}, {}, {p}, {}};
    std::vector<int64_t> frames, sleeps;
    std::vector<bool> paused;
    int64_t frames_before = 0, sleeps_before = 0;
    r.after = [&](size_t) {
        // The hook stores the pass before it calls after, so the last entry is the one being
        // looked at.
        const shell_pass& pass = r.passes.back();
        frames.push_back(pass.frames_run - frames_before);
        frames_before = pass.frames_run;
        sleeps.push_back(r.screen.sleeps() - sleeps_before);
        sleeps_before = r.screen.sleeps();
        paused.push_back(pass.paused);
    };
    ASSERT_EQ(r.run(paced_options()), 0);
    // The pass that sees P go down runs no frame, and the pass that sees it again runs one at
    // once. Tab gives the unpaced two and then three.
    EXPECT_EQ(frames, (std::vector<int64_t>{1, 2, 3, 1, 0, 0, 0, 1, 1}));
    EXPECT_EQ(sleeps, (std::vector<int64_t>{1, 0, 0, 1, 1, 1, 1, 1, 1})) << "a paused pass idles a frame";
    EXPECT_EQ(paused, (std::vector<bool>{false, false, false, false, true, true, true, false, false}));
}

TEST_F(shell_test, frame_advance_while_paused_slow_motion_and_rewinding) {
    shell_run r;
    // Paused, N runs one frame a press; O steps slow motion from full speed to a half, a quarter and
    // back; Backspace goes a frame back a pass.
    r.held = {{}, {p}, {}, {n}, {}, {n}, {}, {p}, {o}, {}, {}, {}, {}, {o}, {}, {}, {}, {}, {}, {},
              {}, {o}, {}, {backspace}, {backspace}, {}};
    std::vector<int64_t> frames;
    std::vector<uint32_t> counter;
    int64_t frames_before = 0;
    r.after = [&](size_t) {
        frames.push_back(r.passes.back().frames_run - frames_before);
        frames_before = r.passes.back().frames_run;
        counter.push_back(r.d0());
    };
    shell_options options = paced_options();
    // Backspace has snapshots to go back to because this is on; the budget of 4 << 20 is 4194304
    // bytes.
    options.play.tools.rewind = true;
    options.play.tools.rewind_budget = size_t{4} << 20;
    ASSERT_EQ(r.run(options), 0);
    // O in pass 8 gives a frame in passes 9 and 11, every second one. O in pass 13 gives 16 and
    // 20, every fourth. O in pass 21 is back at full speed. Rewinding lowers the total of frames
    // run, hence the -1 for each pass with Backspace held.
    EXPECT_EQ(frames, (std::vector<int64_t>{1, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0,
                                            1, 1, 1, -1, -1, 1}));
    EXPECT_EQ(counter[24], counter[20]) << "two frames run, two rewound: the machine is as it was";
    // Shows that the counter really moves over the two frames, without which the equality above
    // would prove nothing.
    EXPECT_NE(counter[22], counter[20]);
}

TEST_F(shell_test, presents_that_wait_for_the_refresh_replace_the_sleep_until_they_stop_waiting) {
    shell_run r;
    r.screen.set_refresh_sync(true);
    r.held.assign(10, keys{});
    std::vector<int64_t> sleeps;
    bool synced = false;
    r.after = [&](size_t i) {
        sleeps.push_back(r.screen.sleeps());
        // Remembers whether it was ever on, because the program may turn it off again before the
        // run ends.
        synced = synced || r.screen.refresh_synced();
        // Stands in for a present that blocked for the refresh. After pass 3 the clock no longer
        // moves by itself, so the following presents look as if they returned at once.
        if (i < 4) r.screen.advance_clock(frame_ns);   // the present waited a whole frame
    };
    ASSERT_EQ(r.run(paced_options()), 0);
    EXPECT_TRUE(synced);
    EXPECT_EQ(sleeps[6], 0) << "while the presents wait, the loop does not sleep";
    // The presents after passes 4, 5 and 6 are the three quick ones. Passes 7, 8 and 9 then sleep,
    // one sleep each.
    EXPECT_EQ(sleeps[9], 3) << "after three quick presents in a row the clock takes over";
}

TEST_F(shell_test, a_pause_idles_on_the_clock_and_leaves_the_presents_waiting_for_the_refresh) {
    shell_run r;
    r.screen.set_refresh_sync(true);
    // P in pass 1 pauses and P in pass 6 resumes, so passes 1 to 5 are the five paused ones.
    r.held = {{}, {p}, {}, {}, {}, {}, {p}, {}, {}, {}, {}, {}};
    std::vector<int64_t> sleeps;
    r.after = [&](size_t) {
        sleeps.push_back(r.screen.sleeps());
        // A paused pass doesn't move the clock here. If the program took those for quick presents,
        // it would give up on the refresh, and passes 6 to 11 would add sleeps.
        if (!r.passes.back().paused) r.screen.advance_clock(frame_ns);   // a present that waited
    };
    ASSERT_EQ(r.run(paced_options()), 0);
    EXPECT_EQ(sleeps[5], 5) << "each paused pass sleeps";
    EXPECT_EQ(sleeps[11], 5) << "and the frames after the pause wait for the refresh again";
}

TEST_F(shell_test, presents_that_wait_too_little_hand_the_schedule_back_to_the_clock) {
    shell_run r;
    r.screen.set_refresh_sync(true);
    r.held.assign(40, keys{});
    std::vector<int64_t> sleeps;
    r.after = [&](size_t) {
        sleeps.push_back(r.screen.sleeps());
        // Multiplied before dividing, so the whole-number division loses less than a nanosecond:
        // 13350523 of 16688154. These presents are too long to count as quick, so it takes a
        // measurement over many frames to notice them.
        r.screen.advance_clock(frame_ns * 8 / 10);   // each present waited, but only 80% of a frame
    };
    ASSERT_EQ(r.run(paced_options()), 0);
    EXPECT_EQ(sleeps[28], 0) << "the first stretch is still being measured";
    // Passes 29 to 39 sleep, eleven in all. A frame finished in 80% of its time is 1 / 0.8 = 1.25
    // times too fast.
    EXPECT_EQ(sleeps[39], 11) << "from the 30th frame, run at 125% speed, the clock paces every frame";
}

TEST(audio_rate_adjust, proportional_and_bounded) {
    struct row {
        int32_t queued;
        int32_t target;
        double adjust;
    };
    // The adjustment is 0.005 times the shortfall as a share of the target, held within 0.005
    // either way. With 1200 queued of 2400 it is half of 0.005, and 48000 queued stops at the
    // limit. A target of 0 gives 0 and not a division by zero.
    const row rows[] = {
        {2400, 2400, 0.0},     {0, 2400, 0.005},        {1200, 2400, 0.0025},
        {3600, 2400, -0.0025}, {4800, 2400, -0.005},    {48000, 2400, -0.005},
        {100, 0, 0.0},
    };
    for (const row& c : rows) EXPECT_DOUBLE_EQ(audio_rate_adjust(c.queued, c.target), c.adjust) << c.queued;
    // A twentieth of a second of sound: 48000 / 20.
    EXPECT_EQ(audio_target_frames(48000), 2400);
}

TEST_F(shell_test, with_sound_open_the_adjustment_follows_the_queue) {
    shell_run r;
    r.held.assign(3, keys{});
    shell_options options = paced_options();
    options.audio_rate = 48000;
    ASSERT_EQ(r.run(options), 0);
    EXPECT_EQ(r.screen.audio_rate(), 0) << "closed at the end";
    // Three frames of sound went to the queue (about 800 frames each), and nothing played it.
    const int64_t queued = r.screen.audio_frames_received();
    // About 801 frames of sound for each of three pictures, some 2403 in all. The tolerance of 60
    // leaves room for how the sound is split between frames.
    EXPECT_NEAR(static_cast<double>(queued), 3 * 48000 / 59.92, 60);
    // The adjustment of the last pass matches a queue that holds everything received, since
    // nothing took sound out of it.
    EXPECT_DOUBLE_EQ(r.passes.back().rate_adjust,
                     audio_rate_adjust(static_cast<int32_t>(queued), audio_target_frames(48000)));
}

TEST_F(shell_test, pad_words_from_the_keys_and_the_gamepads) {
    using enum gamepad_button;
    // Builds a gamepad's state, where a set bit is a button held down, the opposite of the pad
    // words.
    auto bits = [](std::initializer_list<gamepad_button> buttons) {
        uint32_t v = 0;
        for (gamepad_button b : buttons) v |= 1u << static_cast<int32_t>(b);
        return v;
    };
    // Builds the expected pad word by clearing the bits of the pressed buttons. For X, Y, Z and
    // Mode, bits 10, 9, 8 and 11, it gives 0x303F.
    auto word = [](std::initializer_list<int> cleared) {
        int32_t v = pad_released;
        for (int b : cleared) v &= ~(1 << b);
        return v;
    };
    struct row {
        const char* name;
        int32_t buttons;
        keys held;
        int32_t gamepads;
        uint32_t first;
        uint32_t second;
        int32_t pad1;
        int32_t pad2;
    };
    // Inside this function the gamepad's button names hide the keys of the same name, so a bare up
    // or left means the d-pad and the Up key has to be written with its type.
    const row rows[] = {
        {"nothing held", 3, {}, 0, 0, 0, pad_released, pad_released},
        {"pad 2's keys: I, F and T are up, A and start", 3, {i, f, t}, 0, 0, 0, pad_released, word({0, 12, 13})},
        {"pad 2's keys: K, J, L, G, H", 3, {k, j, l, g, h}, 0, 0, 0, pad_released, word({1, 2, 3, 4, 5})},
        {"Q, W, E and R do nothing on three-button pads", 3, {q, w, e, r}, 0, 0, 0, pad_released,
         pad_released},
        {"on six-button pads they are X, Y, Z and Mode", 6, {q, w, e, r}, 0, 0, 0, word({10, 9, 8, 11}),
         pad_released},
        {"Alt keeps the keyboard from playing", 3, {alt, platform_key::up, enter, i}, 0, 0, 0, pad_released, pad_released},
        {"a gamepad's face buttons are A, B and C", 3, {}, 1, bits({west, south, east}), 0, word({12, 4, 5}),
         pad_released},
        {"its d-pad and start", 3, {}, 1, bits({up, left, start}), 0, word({0, 2, 13}), pad_released},
        {"the second gamepad plays on port 2", 3, {}, 2, 0, bits({start, down}), pad_released, word({13, 1})},
        {"shoulders, top and back are X, Y, Z and Mode on six buttons", 6, {}, 1,
         bits({left_shoulder, north, right_shoulder, back}), 0, word({10, 9, 8, 11}), pad_released},
        {"and nothing on three", 3, {}, 1, bits({left_shoulder, north, right_shoulder, back}), 0, pad_released,
         pad_released},
        {"keys and a gamepad together", 3, {a}, 1, bits({down}), 0, word({12, 1}), pad_released},
        {"an unplugged gamepad presses nothing", 3, {}, 0, bits({start}), bits({start}), pad_released, pad_released},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        shell_run r;
        r.held = {c.held};
        // The count decides which states are used at all. Both states are set in each row, and the
        // last row, with a count of 0, shows that the Start held on them is ignored.
        r.screen.set_gamepad_count(c.gamepads);
        r.screen.set_gamepad(0, c.first);
        r.screen.set_gamepad(1, c.second);
        shell_options options;
        options.pad_buttons = c.buttons;
        ASSERT_EQ(r.run(options), 0);
        EXPECT_EQ(r.console().pad_state, c.pad1);
        EXPECT_EQ(r.console().pad2_state, c.pad2);
        EXPECT_EQ(r.console().pad_buttons, c.buttons);
        // Holds in each row, also in those with no gamepad, because pad 2 can be played from the
        // keyboard.
        EXPECT_EQ(r.console().pad2_connected, 1);
    }
}

TEST_F(shell_test, while_inactive_the_gamepads_press_nothing_either) {
    shell_run r;
    // Start is held from before the run, but this message is handled ahead of the first emulated
    // pass, so that pass already ignores it.
    r.screen.post(message_kind::activate_app, 0);
    r.screen.set_gamepad_count(1);
    r.screen.set_gamepad(0, 1u << static_cast<int32_t>(gamepad_button::start));
    ASSERT_EQ(r.run(), 0);
    EXPECT_EQ(r.console().pad_state, pad_released);
}

TEST_F(shell_test, remapped_keys_take_effect) {
    shell_options options = paced_options();
    std::vector<std::string> problems;
    // The text is applied on top of the default bindings already in options.keys. Lines it doesn't
    // have keep their defaults, and 'none' leaves an action without a key.
    ASSERT_EQ(parse_key_bindings("pad1.a = j\npad1.b = none\nfast_forward = space\npause = f12\n", options.keys,
                                 problems),
              0);
    shell_run r;
    // One key to a pass, so each entry of pads and passes answers for a single binding, the old
    // keys as well as the new ones.
    r.held = {{j}, {a}, {s}, {space}, {tab}, {p}, {f12}};
    std::vector<int32_t> pads;
    r.after = [&](size_t) { pads.push_back(r.console().pad_state); };
    ASSERT_EQ(r.run(options), 0);
    EXPECT_EQ(pads[0], pad_released & ~(1 << 12)) << "J is A";
    EXPECT_EQ(pads[1], pad_released) << "A is nothing now";
    EXPECT_EQ(pads[2], pad_released) << "B has no key";
    EXPECT_FALSE(r.passes[3].paced) << "space runs unpaced";
    EXPECT_TRUE(r.passes[4].paced) << "Tab does not";
    EXPECT_FALSE(r.passes[5].paused) << "P does not pause";
    EXPECT_TRUE(r.passes[6].paused) << "F12 does";
}

TEST_F(shell_test, alt_enter_switches_between_fullscreen_and_a_window_and_escape_leaves_fullscreen) {
    shell_run r;
    // Alt and Enter held over two passes switch once; after they are up in pass 3, the same pair
    // switches again in pass 4. The first Escape leaves fullscreen, and the second pass with it
    // held changes nothing.
    r.held = {{}, {alt, enter}, {alt, enter}, {}, {alt, enter}, {escape}, {escape}, {enter}};
    std::vector<bool> fullscreen;
    std::vector<present_kind> kinds;
    std::vector<int32_t> pads;
    r.after = [&](size_t) {
        fullscreen.push_back(r.screen.fullscreen());
        kinds.push_back(r.screen.last_present().kind);
        pads.push_back(r.console().pad_state);
    };
    shell_options options;
    options.display = fullscreen_display;
    ASSERT_EQ(r.run(options), 0);
    EXPECT_EQ(fullscreen, (std::vector<bool>{true, false, false, false, true, false, false, false}));
    const present_kind whole = present_kind::fullscreen, window = present_kind::window;
    EXPECT_EQ(kinds, (std::vector<present_kind>{whole, window, window, window, whole, window, window, window}));
    EXPECT_EQ(pads[1], pad_released) << "Alt+Enter does not press Start";
    EXPECT_EQ(pads[7], pad_released & ~(1 << 13)) << "Enter alone does";
    // Each switch sets the screen up again: three of them after the first set-up.
    EXPECT_EQ(r.screen.screen_changes(), 1 + 3);
    EXPECT_TRUE(r.screen.messages().empty());
}

TEST_F(shell_test, a_dropped_file_replaces_the_cartridge_and_a_bad_one_is_reported) {
    std::filesystem::create_directory("save");
    write_file("other game.bin", counting_cartridge());
    shell_run r;
    r.held.assign(4, keys{});
    std::vector<std::string> paths;
    r.after = [&](size_t i) {
        // Copied into a string at each pass, because the machine's own path changes when the
        // dropped file is loaded.
        paths.push_back(r.console().rom_path);
        if (i == 0) r.screen.post_drop("other game.bin");
        if (i == 1) r.screen.post_drop("missing.bin");
    };
    ASSERT_EQ(r.run(), 0);
    // The drop after pass 0 is in effect by pass 1. The one after pass 1 fails, and the game that
    // was running stays loaded.
    EXPECT_EQ(paths, (std::vector<std::string>{"cart.bin", "other game.bin", "other game.bin", "other game.bin"}));
    // Ending through the hook saves nothing, so this file was written when the other cartridge
    // took over.
    EXPECT_TRUE(std::filesystem::exists("save/cart.gsx")) << "the cartridge left keeps its place";
    ASSERT_EQ(r.screen.messages().size(), 1u);
    EXPECT_EQ(r.screen.messages()[0].caption, "Vorn Rom Load Failed");
    EXPECT_NE(r.screen.messages()[0].text.find("'missing.bin'"), std::string::npos);
}

TEST(initial_window, each_scale_shows_the_picture_at_that_size) {
    // The window is 360 x 279, larger than the 320 x 224 picture, because it includes the space
    // around it.
    EXPECT_EQ(initial_window_rect(1), (screen_rect{80, 40, 440, 319})) << "the classic window";
    for (int32_t scale = 1; scale <= 6; ++scale) {
        // Sends the window's rectangle back through the fitting used for presenting, so the two
        // calculations are checked against each other. At scale 6 the picture must come out as
        // 1920 x 1344.
        const screen_rect picture = fit_window_picture(initial_window_rect(scale));
        EXPECT_EQ(picture.right - picture.left, 320 * scale) << scale;
        EXPECT_EQ(picture.bottom - picture.top, 224 * scale) << scale;
    }
}

}  // namespace
