// The player's front end on the headless platform: messages over the picture, state slots, the
// menu, the start screen, taps, focus, turbo; driven by events and keys, seen in the pictures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "frontend/cartridge_info.h"
#include "frontend/osd.h"
#include "frontend/png_file.h"
#include "frontend/session.h"
#include "frontend/shell.h"
#include "frontend/slots.h"
#include "frontend/state_file.h"
#include "platform/headless.h"
#include "test_cartridge.h"

namespace {

using enum platform_key;
namespace fs = std::filesystem;

constexpr int64_t frame_ns = 16'683'000;

// A run of the program with the player's front end: step(i) is called after loop pass i (a pass
// of the game, of the menu or of a pause) and returns false to end the run.
struct player_run {
    // The session is built over this screen, so the screen is declared first: members are
    // destroyed in reverse order, and the program goes before the platform it runs on.
    headless_platform screen;
    shell_options options;
    // Filled by run() and left in place when it returns, so a test can still read the notices,
    // settings and machine of the finished run. A second run() on the same object would replace
    // it.
    std::unique_ptr<session> program;
    // If this is left empty, the run ends at the first emulated or paused pass, because hook
    // treats a missing step as a request to stop.
    std::function<bool(int64_t)> step;
    // The index handed to step. A pass that just handles a window message is not counted, so
    // posting a message does not shift the numbers a test's script is written against.
    int64_t passes = 0;
    int64_t frames = 0;   // run_frame calls so far

    // The session is not created here but in run(), so a test can still change options, keys or
    // gamepads, or post messages, between building this object and running it.
    player_run() {
        options.display = windowed_display;
        options.player_front_end = true;
    }
    // Returns the program's exit code, 0 for a normal end, whether the step, a message or a closed
    // window ended it. The hooks live on this stack frame, which is enough because they are used
    // during the call to program->run alone.
    int run(const char* cartridge = "cart.bin") {
        program = std::make_unique<session>(screen, options);
        shell_hooks hooks{this, hook};
        return program->run(cartridge, &hooks);
    }
    // A plain function with a context pointer, since the hooks carry a pointer to this object
    // beside it. Returning 0 lets the loop go on and 1 ends it, the reverse of what step returns.
    static int hook(void* context, const shell_pass& pass) {
        auto& r = *static_cast<player_run*>(context);
        if (!pass.emulated && !pass.paused) return 0;
        // Copied before step is called, so a step reads the total that includes the pass it is
        // looking at. Passes with the menu open come through here too, with the total unchanged.
        r.frames = pass.frames_run;
        return r.step && r.step(r.passes++) ? 0 : 1;
    }
    // Presses a key for one pass: down now, up at the next step.
    void press(platform_key key) { screen.tap(key); }
    machine& console() { return program->console(); }

    // Pixels of the last picture in the given colour, in a band of rows.
    int32_t pixels_of(uint32_t rgb, int32_t top = 0, int32_t bottom = 240) const {
        int32_t n = 0;
        // The band is half open, top included and bottom not, and is cut at the presented height.
        // The default bottom of 240 therefore also works for a picture of 224 lines.
        for (int32_t y = top; y < std::min(bottom, screen.presented_height()); ++y)
            for (int32_t x = 0; x < headless_platform::picture_width; ++x) n += screen.presented_rgb(x, y) == rgb;
        return n;
    }
};

class player_test : public testing::Test {
protected:
    // Members are constructed before SetUp runs, so the scratch directory is there when the
    // relative name cart.bin is written.
    void SetUp() override { write_file("cart.bin", counting_cartridge()); }
    // Each test gets a new fixture object and so a new directory. Several runs inside one test
    // share it, which the tests of slots, old state files and configuration depend on.
    scratch_directory directory;
};

// A cartridge with a header: "SEGA" at 0x100 and the overseas name at 0x150.
std::vector<uint8_t> named_cartridge(const std::string& overseas) {
    std::vector<uint8_t> image = counting_cartridge();
    // Sixteen characters with the trailing space, filling 0x100 to 0x10F. The search for 'SEGA' in
    // the header finds its first four.
    const std::string mark = "SEGA MEGA DRIVE ";
    std::copy(mark.begin(), mark.end(), image.begin() + 0x100);
    // The name field is 48 bytes, 0x150 to 0x17F. Filling it with spaces first pads a short name
    // to the full width; a name passed in here must be 48 characters or fewer to stay inside it.
    std::fill(image.begin() + 0x150, image.begin() + 0x180, ' ');
    std::copy(overseas.begin(), overseas.end(), image.begin() + 0x150);
    return image;
}

std::string read_text(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    // A file that can't be opened inserts nothing, so the result is an empty string. The searches
    // in the tests then find nothing and fail with a message rather than a crash.
    text << file.rdbuf();
    return text.str();
}

TEST_F(player_test, a_message_is_drawn_over_the_picture_for_three_seconds_and_never_in_the_runner) {
    // The counting cartridge shows black: white pixels are the message's.
    struct row {
        const char* name;
        bool player;
        bool expect_message;
    };
    const row rows[] = {{"the program", true, true}, {"the runner's session", false, false}};
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        player_run r;
        r.options.player_front_end = c.player;
        int32_t with = -1, after = -1;
        r.step = [&](int64_t i) {
            // A key tapped in a step is read by the next pass, so this press takes effect in pass
            // 3. The look at step 4 leaves it one more pass to be drawn.
            if (i == 2) r.press(p);   // pause: "Paused"
            if (i == 4) {
                with = r.pixels_of(0xFFFFFF, 200);
                // Moves the headless clock by a whole message lifetime at once, so the test
                // doesn't have to run three seconds of passes. The picture is looked at again two
                // steps later, after it has been redrawn.
                r.screen.advance_clock(message_lifetime_ns);
            }
            if (i == 6) after = r.pixels_of(0xFFFFFF);
            return i < 6;
        };
        ASSERT_EQ(r.run(), 0);
        if (c.expect_message) {
            EXPECT_GT(with, 40) << "the message's letters at the bottom of the picture";
            // Asked as of clock 0, because by now the clock has passed the message's lifetime and
            // it would no longer be counted. living gives a count, so the newest message is at
            // that count less one.
            EXPECT_EQ(r.program->notices().text(r.program->notices().living(0) - 1), "Paused");
        } else {
            EXPECT_EQ(with, 0) << "the runner's pictures are the console's own";
        }
        EXPECT_EQ(after, 0) << "gone after three seconds";
        EXPECT_TRUE(r.screen.messages().empty()) << "no message box";
    }
}

TEST_F(player_test, the_picture_and_its_messages_at_every_depth) {
    // Each depth packs the overlay's white its own way; all of them read back as white.
    for (const int32_t depth : {8, 15, 16, 24, 32}) {
        SCOPED_TRACE(depth);
        player_run r;
        r.options.display = {1, 320, 240, depth};
        int32_t white = 0;
        r.step = [&](int64_t i) {
            if (i == 1) r.press(m);
            // The expected white is what is left after packing. Five bits give 31 x 8 = 0xF8 and
            // six bits give 63 x 4 = 0xFC, so depth 16 reads back F8 FC F8 and depth 15 F8 F8 F8;
            // the other depths keep the full FF.
            if (i == 2) white = r.pixels_of(depth == 8 ? 0xFFFFFF : depth == 16 ? 0xF8FCF8 : depth == 15 ? 0xF8F8F8
                                                                                                         : 0xFFFFFF);
            return i < 2;
        };
        ASSERT_EQ(r.run(), 0);
        EXPECT_GT(white, 40) << "'Sound off' is there";
    }
}

TEST_F(player_test, slots_save_and_load_apart_and_closing_keeps_its_own_slot) {
    player_run r;
    uint32_t saved_count = 0, before_load = 0, after_load = 0;
    // F6 is pressed in steps 1 and 3 with a pass between them where it is up, so it counts twice
    // and moves from slot 0 to slot 2. The save then happens in pass 6 and the load in pass 9.
    r.step = [&](int64_t i) {
        switch (i) {
        case 1: r.press(f6); break;   // slot 1
        case 3: r.press(f6); break;   // slot 2
        case 5:
            r.press(f5);              // saved to slot 2
            // Read before the save takes place, since F5 is not seen until the next pass. The
            // saved counter is thus a little past this value, which is why the check below expects
            // after_load to be greater than it.
            saved_count = r.console().m68k.context().dreg[0];
            break;
        case 8:
            r.press(f7);              // back to slot 2's moment
            before_load = r.console().m68k.context().dreg[0];
            break;
        case 9: after_load = r.console().m68k.context().dreg[0]; break;
        }
        return i < 10;
    };
    r.screen.post(message_kind::other);   // a message pass first: nothing happens
    ASSERT_EQ(r.run(), 0);
    EXPECT_EQ(r.program->slot(), 2);
    EXPECT_TRUE(fs::exists("save/cart.2.gsx"));
    EXPECT_TRUE(fs::exists("save/cart.2.gsx.ppm")) << "the thumbnail beside it";
    EXPECT_FALSE(fs::exists("save/cart.gsx")) << "slot 0 untouched";
    EXPECT_LT(after_load, before_load) << "back to the saved moment";
    EXPECT_GT(after_load, saved_count) << "and on from it";
    EXPECT_EQ(r.screen.messages().size(), 0u);

    // Closing saves to the automatic slot only; the next start loads nothing by itself.
    const auto slot_2 = fs::last_write_time("save/cart.2.gsx");
    player_run closing;
    uint32_t closing_count = 0;
    closing.step = [&](int64_t i) {
        // The close message ends this run; the step itself keeps returning true. That matters
        // because an end requested through the hook would skip the save being tested.
        if (i == 3) closing.screen.post(message_kind::close);
        closing_count = closing.console().m68k.context().dreg[0];
        return true;
    };
    ASSERT_EQ(closing.run(), 0);
    EXPECT_TRUE(fs::exists("save/cart.auto.gsx"));
    EXPECT_EQ(fs::last_write_time("save/cart.2.gsx"), slot_2);
    EXPECT_FALSE(fs::exists("save/cart.gsx"));

    player_run again;
    // Starts at the largest value, so if no pass ever ran, the comparison with closing_count would
    // fail instead of passing by accident.
    uint32_t first = ~0u;
    again.step = [&](int64_t i) {
        if (i == 0) first = again.console().m68k.context().dreg[0];
        return i < 1;
    };
    ASSERT_EQ(again.run(), 0);
    EXPECT_LT(first, closing_count) << "a fresh start, not the automatic slot";
}

TEST_F(player_test, slot_zero_is_the_old_state_file_and_slot_names) {
    message_output quiet;
    save_files files(quiet);
    // The folder and the extension of the cartridge's path are dropped and the rest, spaces
    // included, names the file in save. Slot 0 adds nothing, while other slots put their number,
    // or auto, before the extension.
    EXPECT_EQ(slot_file_name(files, "roms/My Game.bin", 0), "save/My Game.gsx");
    EXPECT_EQ(slot_file_name(files, "roms/My Game.bin", 7), "save/My Game.7.gsx");
    EXPECT_EQ(slot_file_name(files, "roms/My Game.bin", automatic_slot), "save/My Game.auto.gsx");

    // A state file written the old way loads through slot 0.
    headless_platform old_screen;
    {
        // Default options, so without the player's front end. The inner scope ends this session
        // before the next one opens the same cartridge.
        session old(old_screen, shell_options{});
        int passes = 0;
        // The context is just a counter. It is raised before the comparison, so the run ends on
        // the fourth call.
        shell_hooks hooks{&passes, [](void* c, const shell_pass&) -> int { return ++*static_cast<int*>(c) > 3; }};
        ASSERT_EQ(old.run("cart.bin", &hooks), 0);
        // Saved by hand, because ending a run through the hook writes no state file.
        ASSERT_EQ(old.files().save_state_file(old.console(), 1), 0);
    }
    player_run r;
    r.step = [&](int64_t i) {
        if (i == 0) r.press(f7);
        return i < 1;
    };
    ASSERT_EQ(r.run(), 0);
    EXPECT_EQ(r.program->notices().text(r.program->notices().living(r.screen.clock_ns()) - 1), "Loaded slot 0");
}

TEST_F(player_test, a_failed_save_says_why_on_the_picture) {
    // The temporary stream is closed at the end of this statement, so the plain file is on disk
    // before the program starts. With 'save' taken by a file, no path below it can be opened, and
    // the system's reason is 'Not a directory'.
    std::ofstream("save") << "a file where the folder should be";
    player_run r;
    r.step = [&](int64_t i) {
        if (i == 0) r.press(f5);
        return i < 1;
    };
    ASSERT_EQ(r.run(), 0);
    const on_screen_messages& n = r.program->notices();
    // This must hold before the next line runs, which would otherwise ask for the message at index
    // -1.
    ASSERT_GE(n.living(r.screen.clock_ns()), 1);
    const std::string last = n.text(n.living(r.screen.clock_ns()) - 1);
    EXPECT_NE(last.find("Couldn't save slot 0"), std::string::npos) << last;
    EXPECT_NE(last.find("Not a directory"), std::string::npos) << "with its cause: " << last;
    EXPECT_TRUE(r.screen.messages().empty());
}

TEST_F(player_test, the_menu_pauses_the_game_over_a_dimmed_picture_and_keeps_its_settings) {
    write_file("white.bin", thirty_row_cartridge());
    player_run r;
    r.options.config_path = "config/vorn.conf";
    int64_t frames_before = 0;
    uint32_t open_pixel = 0, running_pixel = 0;
    // Escape opens it; Display settings is the sixth row; its first row turns integer scaling off.
    // A key tapped in one pass counts once it was up in a pass between.
    const std::vector<platform_key> script = {escape, down, down, down, down, down, enter, enter, escape, escape};
    r.step = [&](int64_t i) {
        if (i == 2) running_pixel = r.screen.presented_rgb(300, 100);
        if (i == 2) frames_before = r.frames;
        // Keys go out on even steps, from 2 up to 20 for the ten of them, and the odd steps leave
        // each key up. The run goes on to step 26 so that the game has passes to run after the
        // menu closes.
        if (i >= 2 && i % 2 == 0 && (i - 2) / 2 < static_cast<int64_t>(script.size())) r.press(script[(i - 2) / 2]);
        if (i == 5) open_pixel = r.screen.presented_rgb(300, 100);
        return i < 26;
    };
    ASSERT_EQ(r.run("white.bin"), 0);
    EXPECT_EQ(running_pixel, 0xE0E0E0u);
    // A quarter of the running picture's level: 0xE0 is 224, and 224 / 4 = 56 = 0x38. The point
    // (300, 100) is white in this cartridge, so a change there comes from the menu.
    EXPECT_EQ(open_pixel, 0x383838u) << "the picture dimmed under the menu";
    EXPECT_FALSE(r.program->settings().integer_scaling);
    EXPECT_FALSE(r.program->display().shape.integer_scaling) << "at once";
    EXPECT_NE(read_text("config/vorn.conf").find("display.integer_scaling = off"), std::string::npos);
    EXPECT_FALSE(r.program->menu_showing()) << "two Escapes: back, then closed";
    EXPECT_GT(r.frames, frames_before) << "the game runs again";
}

TEST_F(player_test, while_the_menu_is_open_no_frame_runs) {
    player_run r;
    int64_t at_open = -1, later = -1;
    r.step = [&](int64_t i) {
        // Read in pass 2, so the menu is up well before step 3 takes the first frame count. Five
        // more passes go by before the second count is taken.
        if (i == 1) r.press(f1);
        if (i == 3) at_open = r.frames;
        if (i == 8) later = r.frames;
        return i < 8;
    };
    ASSERT_EQ(r.run(), 0);
    EXPECT_TRUE(r.program->menu_showing());
    EXPECT_EQ(at_open, later);
}

TEST_F(player_test, without_a_cartridge_the_start_screen_stays_until_a_file_is_dropped) {
    write_file("named.bin", named_cartridge("  SPACE    RACE   "));
    player_run r;
    int32_t text_pixels = 0;
    bool ready_before = true;
    r.step = [&](int64_t i) {
        if (i == 30) {
            ready_before = r.program->cartridge_loaded();
            text_pixels = r.pixels_of(0xFFFFFF);
            r.screen.post_drop("named.bin");
        }
        return i < 32;
    };
    // With the player's front end, an empty command line leads to the start screen. The runner's
    // session would instead look for its default file and end with code 1.
    EXPECT_EQ(r.run(""), 0) << "no cartridge is no failure";
    EXPECT_FALSE(ready_before);
    EXPECT_GT(text_pixels, 200) << "the start screen says what to do";
    EXPECT_TRUE(r.program->cartridge_loaded());
    // The header holds '  SPACE    RACE   ', so besides the spaces at both ends, the run of four
    // between the words is reduced to one.
    EXPECT_EQ(r.screen.title(), "Vorn - SPACE RACE") << "the header's name, trimmed";
    EXPECT_FALSE(r.program->menu_showing());
    EXPECT_TRUE(r.screen.messages().empty());
}

TEST_F(player_test, what_is_said_about_a_file_that_may_not_be_a_cartridge) {
    std::vector<uint8_t> odd = named_cartridge("ODD");
    // One byte on top of the 1024 of the counting cartridge makes the 1025 that the message
    // quotes. The header stays as it was, so the size is the one thing to doubt.
    odd.push_back(0);
    write_file("odd.bin", odd);
    write_file("named.bin", named_cartridge("GOOD GAME"));
    std::vector<uint8_t> noise(0x1000);
    // A fixed pattern, the same on every run. At 0x100 it gives 256 x 7919 / 8 = 253408, whose low
    // byte is 0xE0 and not 'S', so the header has no mark; the size of 0x1000 is even and raises
    // no second doubt.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 7919 >> 3);
    write_file("noise.bin", noise);
    struct row {
        const char* file;
        std::vector<std::string> doubts;
    };
    const row rows[] = {
        {"named.bin", {}},
        {"odd.bin", {"Its size is odd (1025 bytes): a cartridge's is even"}},
        {"noise.bin", {"No 'SEGA' in its header: this may not be a cartridge"}},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.file);
        player_run r;
        r.step = [&](int64_t i) { return i < 1; };
        ASSERT_EQ(r.run(c.file), 0) << "it runs all the same";
        EXPECT_TRUE(r.console().ready);
        EXPECT_EQ(cartridge_doubts(r.console()), c.doubts);
    }
}

TEST_F(player_test, a_tap_shorter_than_a_frame_counts_for_that_frame) {
    // Pressed and let go between two passes: the pass reads it pressed, the next one released.
    player_run r;
    r.options.player_front_end = false;
    std::vector<int32_t> pads;
    r.step = [&](int64_t i) {
        // The word holds what the pass just finished read, so the tap sent below shows up in the
        // next entry. A pressed button is a cleared bit: Start is bit 13, and 0x3F3F becomes
        // 0x1F3F.
        pads.push_back(r.console().pad_state);
        if (i == 0) r.screen.tap(enter);
        return i < 2;
    };
    ASSERT_EQ(r.run(), 0);
    EXPECT_EQ(pads, (std::vector<int32_t>{0x3F3F, 0x1F3F, 0x3F3F}));
}

TEST_F(player_test, losing_the_focus_pauses_and_turbo_lets_go_every_other_two_frames) {
    player_run r;
    r.options.player.turbo[0] = true;   // A
    std::vector<bool> a_pressed;
    int64_t frames_at_loss = 0, frames_later = 0;
    r.step = [&](int64_t i) {
        if (i < 8) {
            r.screen.set_key(a, true);
            // The shift binds tighter than &, so this tests bit 12, which is clear while A is
            // pressed. The word was set by the pass before this step, so the first entry comes
            // from before the key went down.
            a_pressed.push_back(!(r.console().pad_state & 1 << 12));
        }
        if (i == 8) {
            r.screen.set_key(a, false);
            r.screen.post(message_kind::activate_app, 0);
        }
        // The count is taken two steps after the message is posted, so it has been handled by
        // then. Paused passes still reach the step, which lets the run get to step 14 with no
        // frames run.
        if (i == 10) frames_at_loss = r.frames;
        if (i == 14) frames_later = r.frames;
        return i < 14;
    };
    ASSERT_EQ(r.run(), 0);
    EXPECT_EQ(a_pressed, (std::vector<bool>{false, false, false, true, true, false, false, true}))
        << "not held in the first pass; then two passes let go, two pressed";
    EXPECT_EQ(frames_at_loss, frames_later) << "no frames without the focus";
}

TEST_F(player_test, the_jcart_pads_take_their_keys) {
    player_run r;
    // Pads are numbered from zero here, so 2 and 3 are the third and fourth pads, whose words are
    // pad3_state and pad4_state.
    r.options.keys.key[static_cast<int32_t>(pad_action(2, console_button::start))] = static_cast<int32_t>(y);
    r.options.keys.key[static_cast<int32_t>(pad_action(3, console_button::a))] = static_cast<int32_t>(z);
    int32_t pad3 = 0, pad4 = 0;
    r.step = [&](int64_t i) {
        // The cartridge doesn't announce this board itself, so the flag is set on the running
        // machine. It is first set after pass 0, and the pads are read at step 2, when passes have
        // run with it on.
        r.console().board.kind.jcart = true;
        r.screen.set_key(y, true);
        r.screen.set_key(z, true);
        if (i == 2) pad3 = r.console().board.pad3_state, pad4 = r.console().board.pad4_state;
        return i < 2;
    };
    ASSERT_EQ(r.run(), 0);
    EXPECT_EQ(pad3, 0x1F3F);
    EXPECT_EQ(pad4, 0x2F3F);
}

}  // namespace

namespace {

TEST_F(player_test, the_controls_page_takes_a_key_or_a_gamepad_button_by_pressing_it) {
    player_run r;
    r.options.config_path = "config/vorn.conf";
    r.screen.set_gamepad_count(1);
    // Controls is the eighth row of the menu; its first four rows are turbo and the focus, then
    // Pad 1 Up, Down, Left, Right, A.
    const std::vector<platform_key> to_controls = {down, down, down, down, down, down, down, enter};
    const std::vector<platform_key> to_pad1_a = {down, down, down, down, down, down, down, down, enter};
    // One action for each even step, with the key or button up in the step between. Eight downs
    // reach the ninth row of the page, Pad 1 A, and the Enter after them makes the row wait for
    // the key to bind.
    std::vector<std::function<void()>> steps;
    steps.push_back([&] { r.press(f1); });
    // The key is captured by value, because the loop variable is gone by the time the action is
    // called.
    for (platform_key k : to_controls) steps.push_back([&r, k] { r.press(k); });
    for (platform_key k : to_pad1_a) steps.push_back([&r, k] { r.press(k); });
    steps.push_back([&] { r.press(j); });                              // Pad 1 A: the key J
    steps.push_back([&] { r.press(down); });                           // Pad 1 B
    steps.push_back([&] { r.press(enter); });
    steps.push_back([&] { r.screen.set_gamepad(0, 1u << static_cast<int32_t>(gamepad_button::north)); });
    steps.push_back([&] { r.screen.set_gamepad(0, 0); });
    r.step = [&](int64_t i) {
        if (i % 2 == 0 && i / 2 < static_cast<int64_t>(steps.size())) steps[i / 2]();
        return i < 2 * static_cast<int64_t>(steps.size()) + 2;
    };
    ASSERT_EQ(r.run(), 0);
    const std::string conf = read_text("config/vorn.conf");
    EXPECT_NE(conf.find("pad1.a = j"), std::string::npos) << conf;
    EXPECT_NE(conf.find("pad1.b.gamepad = north"), std::string::npos) << conf;
    EXPECT_EQ(r.program->settings().gamepad[0][static_cast<int32_t>(console_button::b)],
              static_cast<int32_t>(gamepad_button::north));

    // The next run reads them back: J and the top face button press A and B.
    key_bindings keys = default_key_bindings();
    player_settings settings;
    std::vector<std::string> problems;
    // The file is read over the default bindings, so what it doesn't mention keeps its default.
    ASSERT_EQ(read_config("config/vorn.conf", keys, settings, problems), 0);
    player_run again;
    again.options.keys = keys;
    again.options.player = settings;
    again.screen.set_gamepad_count(1);
    int32_t pad = 0;
    again.step = [&](int64_t i) {
        again.screen.set_key(j, true);
        again.screen.set_gamepad(0, 1u << static_cast<int32_t>(gamepad_button::north));
        if (i == 2) pad = again.console().pad_state;
        return i < 2;
    };
    ASSERT_EQ(again.run(), 0);
    // Bits 12 and 4 are cleared together, which turns 0x3F3F into 0x2F2F.
    EXPECT_EQ(pad, pad_released & ~(1 << 12 | 1 << 4)) << "A from J, B from north";
}

TEST_F(player_test, the_scanline_filter_doubles_the_lines_and_darkens_every_second) {
    write_file("white.bin", thirty_row_cartridge());
    player_run r;
    r.options.player.scanlines = true;
    r.step = [&](int64_t i) { return i < 2; };
    ASSERT_EQ(r.run("white.bin"), 0);
    // The picture handed over has 2 x 224 = 448 lines, while its place in the window is still 320
    // by 224. The darkened lines have half the level, 0xE0 / 2 = 0x70.
    EXPECT_EQ(r.screen.last_present().height, 448);
    EXPECT_EQ(r.screen.last_present().destination, (screen_rect{100, 77, 420, 301})) << "the same place";
    EXPECT_EQ(r.screen.presented_rgb(10, 0), 0xE0E0E0u);
    EXPECT_EQ(r.screen.presented_rgb(10, 1), 0x707070u);
    EXPECT_EQ(r.screen.presented_rgb(10, 2), 0xE0E0E0u);
}

TEST_F(player_test, the_cartridge_list_names_files_by_their_headers_recent_first) {
    fs::create_directories("roms");
    write_file("roms/b.bin", named_cartridge("BRAVO"));
    write_file("roms/a.md", named_cartridge("ALPHA"));
    write_file("roms/notes.txt", {'x'});
    write_file("roms/c.smd", interleaved(named_cartridge("CHARLIE")));
    fs::create_directories("config");
    // The list of recent files sits beside the configuration file, one absolute path to a line.
    // The stream is closed at the end of the statement, before the session reads it.
    std::ofstream("config/recent") << fs::absolute("roms/b.bin").string() << "\n";
    player_run r;
    r.options.config_path = "config/vorn.conf";
    std::vector<std::string> names;
    // The start screen's first row lists the cartridges; the list's second row is a.md.
    const std::vector<platform_key> script = {enter, down, enter};
    r.step = [&](int64_t i) {
        if (i % 2 == 0 && i / 2 < static_cast<int64_t>(script.size())) r.press(script[i / 2]);
        return i < 8;
    };
    ASSERT_EQ(r.run(""), 0);
    EXPECT_EQ(r.screen.title(), "Vorn - ALPHA");
    EXPECT_EQ(cartridge_file_name("roms/b.bin"), "BRAVO (b.bin)");
    EXPECT_EQ(cartridge_file_name("roms/c.smd"), "CHARLIE (c.smd)") << "an interleaved header";
    EXPECT_EQ(cartridge_file_name("roms/notes.txt"), "notes.txt") << "no header: the file's name";
    EXPECT_EQ(cartridge_file_name("roms/missing.bin"), "missing.bin");
    const std::string recent = read_text("config/recent");
    // Takes the first line. Before the run it was b.bin, so finding a.md here shows that loading a
    // cartridge moves it to the front.
    EXPECT_EQ(recent.substr(0, recent.find('\n')), fs::absolute("roms/a.md").string()) << "the newest first";
}

TEST_F(player_test, f12_keeps_the_picture_as_a_png_named_by_game_and_time) {
    write_file("white.bin", thirty_row_cartridge());
    const char* saved = std::getenv("XDG_PICTURES_DIR");
    // Copied into a string at once, because the pointer from getenv may no longer be valid after
    // the setenv below.
    const std::string before = saved ? saved : "";
    setenv("XDG_PICTURES_DIR", (fs::current_path() / "pictures").c_str(), 1);
    player_run r;
    r.step = [&](int64_t i) {
        if (i == 1) r.press(f12);
        return i < 3;
    };
    ASSERT_EQ(r.run("white.bin"), 0);
    // Put back before the pictures are examined, so a failed ASSERT there can't leave the changed
    // folder to later tests. A variable that wasn't set before is removed instead of being set to
    // nothing.
    if (saved) setenv("XDG_PICTURES_DIR", before.c_str(), 1); else unsetenv("XDG_PICTURES_DIR");
    std::vector<fs::path> shots;
    for (const auto& e : fs::directory_iterator("pictures/vorn")) shots.push_back(e.path());
    ASSERT_EQ(shots.size(), 1u);
    // rfind with position 0 can match at the very start alone, so this asks whether the name
    // begins with 'white_'. The time that follows it differs from run to run and is not checked.
    EXPECT_EQ(shots[0].filename().string().rfind("white_", 0), 0u) << shots[0];
    std::vector<uint8_t> rgb;
    int32_t width = 0, height = 0;
    std::string error;
    ASSERT_EQ(read_png(shots[0].c_str(), rgb, width, height, error), 0) << error;
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 224);
    EXPECT_EQ(rgb[0], 0xE0) << "the console's picture, without the message";
    const on_screen_messages& n = r.program->notices();
    EXPECT_EQ(n.text(n.living(r.screen.clock_ns()) - 1).rfind("Screenshot ", 0), 0u);
}

}  // namespace

namespace {

TEST(thumbnail, a_quarter_of_the_picture_in_its_own_colours) {
    auto m = std::make_unique<machine>();
    // Nothing but the backdrop, colour 0 of line 0: pure red (level 7), as the display tests draw it.
    m->vdp.regs[7] = 0;
    m->vdp.cram[0] = 0x00;
    m->vdp.cram[1] = 0x0E;
    start_picture(m->picture);
    std::vector<uint8_t> rgb;
    // The return value is the height: 224 / 4 = 56 lines of 320 / 4 = 80 pixels. At three bytes a
    // pixel that makes 13440 bytes.
    ASSERT_EQ(make_thumbnail(*m, rgb), 56);
    ASSERT_EQ(rgb.size(), 80u * 56 * 3);
    EXPECT_EQ(rgb[0], 0xE0);
    EXPECT_EQ(rgb[1], 0x00);
    EXPECT_EQ(rgb[2], 0x00);
    // The last three bytes are the last pixel, so this is its red.
    EXPECT_EQ(rgb[rgb.size() - 3], 0xE0) << "to the last pixel";
}

}  // namespace
