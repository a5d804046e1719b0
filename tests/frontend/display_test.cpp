// The display output on the headless platform: set-up and its failures, one picture, release, and
// the window's picture rectangle.
#include <memory>

#include <gtest/gtest.h>

#include "frontend/display.h"
#include "machine/machine.h"
#include "platform/headless.h"
#include "video/colour.h"

namespace {

// Drives a display_output against the headless platform, and fit_window_picture on its own. The
// fixture opens a window on a 32-bit desktop and gives a fresh machine one known backdrop colour.
// A test then calls setup, which ties the display to a screen and a configuration, and present,
// which draws the machine's picture and hands it over, so the checks read back what the screen
// received. setup returns 0 on success and 1 on failure. Pictures are shown only between a
// successful setup and release, and release comes before the screen given to setup goes away.
constexpr screen_rect initial_window = {80, 40, 440, 319};
// Fullscreen, 320 x 240, 8 bits per pixel: the one depth here whose pixels are palette indices
// rather than colours.
constexpr display_configuration fullscreen_8bit = {1, 320, 240, 8};

class display_test : public testing::Test {
protected:
    // Leaves the display without a screen: each test calls setup itself, so that failures and the
    // state before set-up can be tested too.
    void SetUp() override {
        screen.open_window("Vorn", initial_window);
        saved_colour0[0] = m->vdp.cram[0];
        saved_colour0[1] = m->vdp.cram[1];
        saved_backdrop = m->vdp.regs[7];
        // A picture of nothing but the backdrop, colour 0 of line 0: pure red (level 7).
        m->vdp.regs[7] = 0;
        // A colour is a big-endian word, 0000BBB0GGG0RRR0. 0x000E sets the three red bits, level
        // 7, which the display turns into 7 * 32 = 224 (0xE0).
        m->vdp.cram[0] = 0x00;
        m->vdp.cram[1] = 0x0E;
        display.settings = picture_settings{};
        start_picture(m->picture);   // no frame drawn: the present shows the state as it stands
    }
    // Runs after tests that have already released the display, so a second release must do no
    // harm.
    void TearDown() override {
        display.release();
        m->vdp.cram[0] = saved_colour0[0];
        m->vdp.cram[1] = saved_colour0[1];
        m->vdp.regs[7] = saved_backdrop;
        display.settings = picture_settings{};
    }

    // Declared before display, so it is destroyed after it.
    headless_platform screen{32};
    std::unique_ptr<machine> m = std::make_unique<machine>();
    display_output display;
    uint8_t saved_colour0[2] = {};
    uint8_t saved_backdrop = 0;
};

// The picture keeps its shape in any window: the largest whole multiple (integer scaling), or the
// largest size (without), of 320 x lines or of a 4:3 picture, centred in the inner area.
TEST(fit_window_picture, keeps_the_pictures_shape_centred) {
    constexpr picture_shape whole{true, false, false};
    constexpr picture_shape any{false, false, false};
    constexpr picture_shape whole_4_3{true, true, false};
    constexpr picture_shape any_4_3{false, true, false};
    struct row {
        const char* name;
        // The whole window, borders included. The inner area leaves out 10 pixels left, right and
        // below and 30 above, so the initial window's 360 x 279 has 340 x 239 inside.
        screen_rect outer;
        // Right and bottom lie one past the last pixel, so width is right - left.
        screen_rect destination;
        int32_t lines = 224;   // the picture's height
        picture_shape shape = whole;
    };
    // Worked through for 4:3, whole: the inner area {10, 30, 690, 490} is 680 x 460. Twice 224 is
    // 448 lines, and 448 * 4 / 3 = 597.33 rounds to 597 wide; three times would need 672 lines.
    // The centre is (350, 260), and taking off half the size, rounded down, gives left 350 - 298 =
    // 52 and top 260 - 224 = 36. Whole multiples stop at 1: a smaller inner area shrinks the
    // picture by a fraction instead.
    const row rows[] = {
        {"the initial window shows the picture at 1:1", {80, 40, 440, 319}, {100, 77, 420, 301}},
        {"700 x 500 at the origin gives 640 x 448", {0, 0, 700, 500}, {30, 36, 670, 484}},
        {"an inner 1000 x 500 gives twice, not 3x wide and 2x tall", {0, 0, 1020, 540}, {190, 56, 830, 504}},
        {"without integer scaling it fills the height", {0, 0, 1020, 540}, {153, 30, 867, 530}, 224, any},
        {"a wide window: the height decides", {0, 0, 1400, 500}, {380, 36, 1020, 484}},
        {"a tall window: the width decides", {0, 0, 360, 940}, {20, 368, 340, 592}},
        {"an inner width of 280 shrinks the picture, its shape kept", {0, 0, 300, 279}, {10, 51, 290, 247}},
        {"an inner 640 x 239 stays at 1:1", {0, 0, 660, 279}, {170, 37, 490, 261}},
        {"three times in both directions", {0, 0, 1000, 750}, {20, 49, 980, 721}},
        {"odd sizes: 333 x 777 inner", {0, 0, 353, 817}, {16, 306, 336, 530}},
        {"the centre truncates toward zero", {-401, -300, -40, -21}, {-380, -262, -60, -38}},
        {"no room at all", {0, 0, 20, 40}, {10, 30, 10, 30}},
        // A 240-line picture (PAL, 30 rows) scales by whole multiples of 240.
        {"240 lines: an inner 680 x 480 gives 640 x 480", {0, 0, 700, 520}, {30, 30, 670, 510}, 240},
        {"240 lines: an inner height of 479 stays at 1:1", {0, 0, 360, 519}, {20, 149, 340, 389}, 240},
        {"240 lines: an inner height of 239 shrinks the picture", {80, 40, 440, 319}, {101, 70, 420, 309}, 240},
        // The console's aspect: 224 lines shown 4:3, 298.67 x 224 at 1:1.
        {"4:3, whole: an inner 680 x 460 gives 597 x 448", {0, 0, 700, 500}, {52, 36, 649, 484}, 224, whole_4_3},
        {"4:3, any: an inner 1000 x 500 gives 667 x 500", {0, 0, 1020, 540}, {177, 30, 844, 530}, 224, any_4_3},
        {"4:3, 240 lines at 1:1 is 320 x 240", {0, 0, 340, 280}, {10, 30, 330, 270}, 240, whole_4_3},
        {"no lines: the whole inner area", {0, 0, 700, 500}, {10, 30, 690, 490}, 0},
    };
    for (const row& c : rows) EXPECT_EQ(fit_window_picture(c.outer, c.lines, c.shape), c.destination) << c.name;
}

// The rectangle is in the 320 x 240 mode's coordinates, so neither the window's position nor its
// borders enter into it.
TEST_F(display_test, fullscreen_centres_the_picture_on_the_logical_screen) {
    ASSERT_EQ(display.setup(screen, fullscreen_display), 0);
    EXPECT_TRUE(screen.fullscreen());
    ASSERT_EQ(display.present(*m), 0);
    EXPECT_EQ(screen.last_present().kind, present_kind::fullscreen);
    EXPECT_EQ(screen.last_present().width, 320);
    EXPECT_EQ(screen.last_present().height, 224);
    EXPECT_EQ(screen.last_present().destination, (screen_rect{0, 8, 320, 232})) << "224 lines centred in 240";
    EXPECT_EQ(screen.presented_bits(), 16) << "the fullscreen mode's depth, not the desktop's";
    const uint8_t* pixels = screen.presented_pixels();
    ASSERT_NE(pixels, nullptr);
    // Read low byte first. Red 224 keeps its top five bits, 224 >> 3 = 28, and 28 << 11 = 0xE000.
    EXPECT_EQ(pixels[0] | pixels[1] << 8, 0xE000) << "red 224 in 5-6-5";
    EXPECT_TRUE(screen.messages().empty());
}

TEST_F(display_test, a_window_shows_the_picture_scaled_into_the_fitted_rectangle) {
    ASSERT_EQ(display.setup(screen, windowed_display), 0);
    EXPECT_FALSE(screen.fullscreen());
    ASSERT_EQ(display.present(*m), 0);
    EXPECT_EQ(screen.last_present().kind, present_kind::window);
    EXPECT_EQ(screen.last_present().width, 320);
    EXPECT_EQ(screen.last_present().height, 224);
    EXPECT_EQ(screen.last_present().destination, (screen_rect{100, 77, 420, 301}));
    EXPECT_EQ(screen.presented_bits(), 32) << "the desktop's depth";
    // Opposite corners, to show that the backdrop covers the whole 320 x 224 picture and not just
    // its start.
    EXPECT_EQ(screen.presented_rgb(0, 0), 0xE00000u);
    EXPECT_EQ(screen.presented_rgb(319, 223), 0xE00000u);

    // No new setup: present works out the rectangle from where the window is now, so a move or a
    // resize shows at the next picture.
    screen.move_window({0, 0, 700, 500});
    ASSERT_EQ(display.present(*m), 0);
    EXPECT_EQ(screen.last_present().destination, (screen_rect{30, 36, 670, 484}));
}

// With the switch on, red sits one bit lower in a 16-bit pixel: 28 << 10 = 0x7000 in 5-5-5 against
// 28 << 11 = 0xE000 in 5-6-5. The buffer still counts as 16 bits for the screen.
TEST_F(display_test, force15_bit_tells_a_sixteen_bit_buffer_it_has_fifteen) {
    struct row {
        const char* name;
        display_configuration config;
        int32_t force;
        uint32_t first_pixel;
    };
    const row rows[] = {
        {"16 bits", fullscreen_display, 0, 0xE000},
        {"16 bits told 15", fullscreen_display, 1, 0x7000},
        {"32 bits ignore the switch", windowed_display, 1, 0xE00000},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        // Hides the fixture's screen, so each row starts with nothing presented and no mode set.
        headless_platform screen{32};
        screen.open_window("Vorn", initial_window);
        ASSERT_EQ(display.setup(screen, c.config), 0);
        // Set after setup: the switch is read when a picture is drawn, not when the screen is set
        // up.
        display.settings.force_15bit = c.force;
        ASSERT_EQ(display.present(*m), 0);
        const uint8_t* pixels = screen.presented_pixels();
        ASSERT_NE(pixels, nullptr);
        uint32_t value = 0;
        // Puts the pixel together low byte first, from two bytes or four. At 32 bits this also
        // requires the unused top byte to be 0.
        for (int i = 0; i < screen.presented_bits() / 8; ++i) value |= pixels[i] << (8 * i);
        EXPECT_EQ(value, c.first_pixel);
        EXPECT_EQ(screen.presented_bits(), c.config.fullscreen ? 16 : 32) << "the screen is told the buffer's own depth";
        // The display belongs to the fixture and outlives this turn's screen, so it has to let go
        // of it here.
        display.release();
    }
}

TEST_F(display_test, at_eight_bits_the_palette_carries_the_current_colours) {
    ASSERT_EQ(display.setup(screen, fullscreen_8bit), 0);
    ASSERT_EQ(display.present(*m), 0);
    EXPECT_EQ(screen.presented_bits(), 8);
    EXPECT_EQ(screen.presented_pixels()[0], 0) << "the renderer writes the colour's index";
    EXPECT_EQ(screen.palette()[0].red, 224);
    EXPECT_EQ(screen.presented_rgb(5, 5), 0xE00000u);

    // Only the colour memory changes. The pixels still hold index 0, so the blue can reach the
    // screen only through a palette sent again with the second present.
    m->vdp.cram[1] = 0x00, m->vdp.cram[0] = 0x0E;   // colour 0 becomes pure blue
    ASSERT_EQ(display.present(*m), 0);
    EXPECT_EQ(screen.presented_rgb(5, 5), 0x0000E0u) << "every present brings the palette up to date";
}

TEST_F(display_test, nothing_is_drawn_before_the_machine_is_ready_or_after_release) {
    ASSERT_EQ(display.present(*m), 1) << "no display yet";
    ASSERT_EQ(display.setup(screen, fullscreen_display), 0);
    // Cleared after a successful setup, so that the machine alone can be the reason for the
    // refusal.
    m->ready = 0;
    EXPECT_EQ(display.present(*m), 1);
    m->ready = 1;
    EXPECT_EQ(screen.presents(), 0);

    display.release();
    EXPECT_EQ(display.present(*m), 1);
    EXPECT_EQ(screen.presents(), 0);
}

// Every set-up failure is fatal: its message, then the end of the process with code 1.
TEST_F(display_test, set_up_failures_are_reported_and_end_the_process) {
    struct row {
        const char* name;
        uint32_t code;              // set_screen's failure; 0: it succeeds
        const char* error_text;     // what the platform says about it
        int32_t desktop_depth;
        display_configuration config;
        const char* text;
    };
    // The number in brackets is the code's signed distance from 0x88760000: 0x88760091 gives +145,
    // and 0x80004005, which lies below it, gives -141934587. In the last two rows set_screen
    // succeeds and the depth is what fails: the configuration's own in fullscreen, the desktop's
    // in a window.
    const row rows[] = {
        {"going fullscreen", 0x88760091, "refused", 32, fullscreen_display,
         "Couldn't switch to fullscreen: refused\nResult 88760091 (+145)\n"},
        {"going back to a window", 0x88760091, "refused", 32, windowed_display,
         "Couldn't switch to a window: refused\nResult 88760091 (+145)\n"},
        {"a code below the base, and no words", 0x80004005, "", 32, fullscreen_display,
         "Couldn't switch to fullscreen: no reason given\nResult 80004005 (-141934587)\n"},
        {"a fullscreen depth with no pixels", 0, "", 32, {1, 320, 240, 12},
         "Couldn't draw pictures of 12 bits per pixel: the depths are 8, 15, 16, 24 and 32\n"},
        {"a desktop depth with no pixels", 0, "", 4, windowed_display,
         "Couldn't draw pictures of 4 bits per pixel: the depths are 8, 15, 16, 24 and 32\n"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        headless_platform screen{c.desktop_depth};
        screen.open_window("Vorn", initial_window);
        // Has to come before setup, which makes the call that is to fail.
        screen.fail(headless_step::set_screen, c.code);
        screen.set_error_text(c.error_text);
        EXPECT_EQ(display.setup(screen, c.config), 1);
        EXPECT_TRUE(screen.process_ending());
        EXPECT_EQ(screen.ending_code(), 1);
        // Stops the test if there is no message, since the next checks index the first one.
        ASSERT_EQ(screen.messages().size(), 1u);
        EXPECT_EQ(screen.messages()[0].caption, "Vorn Couldn't Set Up the Screen");
        EXPECT_EQ(screen.messages()[0].text, c.text);
        EXPECT_EQ(display.present(*m), 1) << "nothing is shown after a failed set-up";
        EXPECT_EQ(screen.presents(), 0);
        display.release();
    }
}

// The same loss has two outcomes. In a window, present returns 1 and ends the process with code 1
// and no message; in fullscreen it returns 0 and the program goes on.
TEST_F(display_test, a_lost_screen_ends_a_windowed_program_silently_but_not_a_fullscreen_one) {
    ASSERT_EQ(display.setup(screen, windowed_display), 0);
    // Lost only after setup has succeeded, so the loss is met by present.
    screen.set_lost(true);
    EXPECT_EQ(display.present(*m), 1);
    EXPECT_TRUE(screen.process_ending());
    EXPECT_EQ(screen.ending_code(), 1);
    EXPECT_TRUE(screen.messages().empty());
    EXPECT_EQ(screen.presents(), 0);
    // Lets go of the first screen before the same display is set up on another.
    display.release();

    headless_platform fullscreen{32};
    fullscreen.open_window("Vorn", initial_window);
    ASSERT_EQ(display.setup(fullscreen, fullscreen_display), 0);
    fullscreen.set_lost(true);
    EXPECT_EQ(display.present(*m), 0) << "the present's result is not examined";
    EXPECT_FALSE(fullscreen.process_ending());
    // Needed here because the local screen is gone by the time TearDown runs.
    display.release();
}

}  // namespace
