// The display output on the headless platform: set-up and its failures, one picture, release, and
// the window's picture rectangle.
#include <memory>

#include <gtest/gtest.h>

#include "frontend/display.h"
#include "frontend/messages.h"
#include "machine/machine.h"
#include "platform/headless.h"
#include "video/colour.h"

namespace {

constexpr screen_rect visible_picture = {8, 8, 328, 232};
constexpr screen_rect initial_window = {80, 40, 440, 319};
constexpr display_configuration fullscreen_8bit = {1, 320, 240, 8};

headless_platform* message_target = nullptr;

void to_screen(void*, const char* text, const char* caption) { message_target->show_message_box(text, caption); }

class display_test : public testing::Test {
protected:
    void SetUp() override {
        message_target = &screen;
        set_message_sink(to_screen);
        screen.create_window("Vorn", initial_window);
        saved_colour0[0] = m->vdp.cram[0];
        saved_colour0[1] = m->vdp.cram[1];
        saved_backdrop = m->vdp.regs[7];
        // A picture of nothing but the backdrop, colour 0 of line 0: pure red (level 7).
        m->vdp.regs[7] = 0;
        m->vdp.cram[0] = 0x00;
        m->vdp.cram[1] = 0x0E;
        display.settings = picture_settings{};
        start_picture(m->picture);   // no frame drawn: the present shows the state as it stands
    }
    void TearDown() override {
        display.release();
        set_message_sink(nullptr);
        message_target = nullptr;
        m->vdp.cram[0] = saved_colour0[0];
        m->vdp.cram[1] = saved_colour0[1];
        m->vdp.regs[7] = saved_backdrop;
        display.settings = picture_settings{};
    }

    headless_platform screen{32};
    std::unique_ptr<machine> m = std::make_unique<machine>();
    display_output display;
    uint8_t saved_colour0[2] = {};
    uint8_t saved_backdrop = 0;
};

TEST(fit_window_picture, snaps_each_direction_to_whole_pictures) {
    struct row {
        const char* name;
        screen_rect outer;
        screen_rect destination;
        int32_t lines = 224;   // the picture's height
    };
    const row rows[] = {
        {"the initial window shows the picture at 1:1", {80, 40, 440, 319}, {100, 77, 420, 301}},
        {"700 x 500 at the origin gives 640 x 448", {0, 0, 700, 500}, {30, 36, 670, 484}},
        {"an inner width of 1380 is not snapped", {0, 0, 1400, 500}, {10, 36, 1390, 484}},
        {"an inner width of 280 shrinks the picture", {0, 0, 300, 279}, {10, 37, 290, 261}},
        {"an inner width of 339 snaps to 320", {0, 0, 359, 279}, {19, 37, 339, 261}},
        {"an inner width of 639 still snaps to 320", {0, 0, 659, 279}, {169, 37, 489, 261}},
        {"an inner width of 640 snaps to 640", {0, 0, 660, 279}, {10, 37, 650, 261}},
        {"three times in both directions", {0, 0, 1000, 750}, {20, 49, 980, 721}},
        {"the snaps are independent: 640 x 224", {0, 0, 700, 300}, {30, 48, 670, 272}},
        {"an inner height of 900 is not snapped", {0, 0, 360, 940}, {20, 30, 340, 930}},
        {"the centre truncates toward zero", {-401, -300, -40, -21}, {-380, -262, -60, -38}},
        // A 240-line picture (PAL, 30 rows) snaps its height to whole multiples of 240.
        {"240 lines: an inner 680 x 480 gives 640 x 480", {0, 0, 700, 520}, {30, 30, 670, 510}, 240},
        {"224 lines in the same window: 640 x 448", {0, 0, 700, 520}, {30, 46, 670, 494}, 224},
        {"240 lines: an inner height of 479 still snaps to 240", {0, 0, 360, 519}, {20, 149, 340, 389}, 240},
        {"240 lines: three times", {0, 0, 1000, 770}, {20, 35, 980, 755}, 240},
        {"240 lines: an inner height of 239 shrinks the picture", {80, 40, 440, 319}, {100, 70, 420, 309}, 240},
        {"240 lines: an inner height of 960 is not snapped", {0, 0, 360, 1000}, {20, 30, 340, 990}, 240},
        {"no lines: the height is not snapped", {0, 0, 700, 500}, {30, 30, 670, 490}, 0},
    };
    for (const row& c : rows) EXPECT_EQ(fit_window_picture(c.outer, c.lines), c.destination) << c.name;
}

TEST_F(display_test, fullscreen_copies_the_picture_unscaled_to_the_top_left_corner) {
    ASSERT_EQ(display.setup(screen, fullscreen_display), 0);
    EXPECT_TRUE(screen.fullscreen());
    ASSERT_EQ(display.present(*m), 0);
    EXPECT_EQ(screen.last_present().kind, present_kind::corner);
    EXPECT_EQ(screen.last_present().source, visible_picture);
    EXPECT_EQ(screen.last_present().destination, (screen_rect{0, 0, 320, 224}));
    EXPECT_EQ(screen.presented_bits(), 16) << "the fullscreen mode's depth, not the desktop's";
    const uint8_t* pixels = screen.presented_pixels();
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels[0] | pixels[1] << 8, 0xE000) << "red 224 in 5-6-5";
    EXPECT_TRUE(screen.messages().empty());
}

TEST_F(display_test, a_window_copies_scaled_into_the_fitted_rectangle) {
    ASSERT_EQ(display.setup(screen, windowed_display), 0);
    EXPECT_FALSE(screen.fullscreen());
    ASSERT_EQ(display.present(*m), 0);
    EXPECT_EQ(screen.last_present().kind, present_kind::scaled);
    EXPECT_EQ(screen.last_present().source, visible_picture);
    EXPECT_EQ(screen.last_present().destination, (screen_rect{100, 77, 420, 301}));
    EXPECT_EQ(screen.presented_bits(), 32) << "the desktop's depth";
    EXPECT_EQ(screen.presented_rgb(0, 0), 0xE00000u);
    EXPECT_EQ(screen.presented_rgb(319, 223), 0xE00000u);

    screen.move_window({0, 0, 700, 500});
    ASSERT_EQ(display.present(*m), 0);
    EXPECT_EQ(screen.last_present().destination, (screen_rect{30, 36, 670, 484}));
}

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
        headless_platform screen{32};
        ASSERT_EQ(display.setup(screen, c.config), 0);
        display.settings.force_15bit = c.force;
        ASSERT_EQ(display.present(*m), 0);
        const uint8_t* pixels = screen.presented_pixels();
        ASSERT_NE(pixels, nullptr);
        uint32_t value = 0;
        for (int i = 0; i < screen.presented_bits() / 8; ++i) value |= pixels[i] << (8 * i);
        EXPECT_EQ(value, c.first_pixel);
        display.release();
    }
}

TEST_F(display_test, at_eight_bits_the_palette_carries_the_current_colours) {
    ASSERT_EQ(display.setup(screen, fullscreen_8bit), 0);
    EXPECT_TRUE(screen.palette_attached());
    EXPECT_EQ(screen.palette()[0].red, 0) << "created from the all-zero table";
    ASSERT_EQ(display.present(*m), 0);
    EXPECT_EQ(screen.presented_pixels()[0], 0) << "the renderer writes the colour's index";
    EXPECT_EQ(screen.palette()[0].red, 224);
    EXPECT_EQ(screen.presented_rgb(5, 5), 0xE00000u);
}

TEST_F(display_test, nothing_is_drawn_before_the_machine_is_ready_or_after_release) {
    ASSERT_EQ(display.present(*m), 1) << "no display yet";
    ASSERT_EQ(display.setup(screen, fullscreen_display), 0);
    m->ready = 0;
    EXPECT_EQ(display.present(*m), 1);
    m->ready = 1;
    EXPECT_EQ(screen.presents(), 0);

    display.release();
    EXPECT_EQ(screen.closed(), (std::vector<std::string>{"buffer", "picture", "screen"}));
    EXPECT_EQ(display.present(*m), 1);
    EXPECT_EQ(screen.presents(), 0);
}

struct failure_row {
    const char* name;
    headless_step step;
    display_configuration config;
    const char* caption;   // null: no message
    const char* text;
    bool fatal;
};

// Set-up failures with the code 0x88760091 (+145) or, below the base, 0x80004005.
const failure_row setup_failures[] = {
    {"no screen", headless_step::open_screen, fullscreen_display, nullptr, nullptr, true},
    {"going fullscreen", headless_step::set_fullscreen, fullscreen_display, "Vorn Couldn't Set Up the Screen",
     "Couldn't switch between fullscreen and a window: refused\nResult 88760091 (+145)\n", true},
    {"the screen size", headless_step::set_screen_size, fullscreen_display, "Vorn Couldn't Set Up the Screen",
     "Couldn't set the fullscreen picture's size and depth: refused\nResult 88760091 (+145)\n", true},
    {"the picture", headless_step::create_picture, windowed_display, "Vorn Couldn't Set Up the Screen",
     "Couldn't create the picture the screen shows: refused\nResult 88760091 (+145)\n", true},
    {"the window clip", headless_step::create_window_clip, windowed_display, "Vorn Couldn't Clip the Picture to the Window",
     "Couldn't create the window's clip: refused\nResult 88760091 (+145)\n", false},
    {"binding the window clip", headless_step::bind_window_clip, windowed_display, "Vorn Couldn't Clip the Picture to the Window",
     "Couldn't bind the clip to the window: refused\nResult 88760091 (+145)\n", false},
    {"attaching the window clip", headless_step::attach_window_clip, windowed_display, "Vorn Couldn't Clip the Picture to the Window",
     "Couldn't attach the clip to the screen: refused\nResult 88760091 (+145)\n", false},
    {"bufsurf", headless_step::create_buffer, fullscreen_display, "Vorn Couldn't Set Up the Screen",
     "Couldn't create the 336x256 frame buffer: refused\nResult 88760091 (+145)\n", true},
    {"8-bit palette", headless_step::create_palette, fullscreen_8bit, "Vorn Couldn't Set Up the Screen",
     "Couldn't create the 8-bit screen palette: refused\nResult 88760091 (+145)\n", false},
    {"attaching the palette is not reported", headless_step::attach_palette, fullscreen_8bit, nullptr, nullptr,
     false},
};

TEST_F(display_test, set_up_failures_are_reported_and_the_fatal_ones_end_the_process) {
    for (const failure_row& c : setup_failures) {
        SCOPED_TRACE(c.name);
        headless_platform screen{32};
        message_target = &screen;
        screen.create_window("Vorn", initial_window);
        screen.fail(c.step, 0x88760091);
        screen.set_error_text("refused");
        EXPECT_EQ(display.setup(screen, c.config), c.fatal ? 1 : 0);
        EXPECT_EQ(screen.process_ending(), c.fatal);
        EXPECT_EQ(screen.ending_code(), c.fatal ? 1 : 0);
        if (c.caption) {
            ASSERT_EQ(screen.messages().size(), 1u);
            EXPECT_EQ(screen.messages()[0].caption, c.caption);
            EXPECT_EQ(screen.messages()[0].text, c.text);
        } else {
            EXPECT_TRUE(screen.messages().empty());
        }
        if (!c.fatal) {
            EXPECT_EQ(display.present(*m), 0) << "the program goes on";
        }
        display.release();
    }
    message_target = &screen;
}

TEST_F(display_test, a_window_clip_step_is_tried_only_after_the_one_before_it_succeeded) {
    screen.fail(headless_step::create_window_clip, 0x88760091);
    screen.fail(headless_step::bind_window_clip, 0x88760092);
    ASSERT_EQ(display.setup(screen, windowed_display), 0);
    ASSERT_EQ(screen.messages().size(), 1u);
    EXPECT_EQ(screen.messages()[0].text, "Couldn't create the window's clip: no reason given\nResult 88760091 (+145)\n")
        << "a step that says nothing is named so";
}

TEST_F(display_test, a_code_below_the_base_prints_a_negative_difference) {
    screen.fail(headless_step::set_fullscreen, 0x80004005);
    EXPECT_EQ(display.setup(screen, fullscreen_display), 1);
    ASSERT_EQ(screen.messages().size(), 1u);
    EXPECT_EQ(screen.messages()[0].text,
              "Couldn't switch between fullscreen and a window: no reason given\nResult 80004005 (-141934587)\n");
}

TEST_F(display_test, presentation_failures_end_the_process) {
    const failure_row rows[] = {
        {"surface description", headless_step::buffer_size, fullscreen_display, "Vorn Couldn't Show the Picture",
         "Couldn't read the frame buffer's size: refused\nResult 88760091 (+145)\n", true},
        {"pixel format", headless_step::buffer_bits, windowed_display, "Vorn Couldn't Show the Picture",
         "Couldn't read the frame buffer's depth: refused\nResult 88760091 (+145)\n", true},
        {"lock", headless_step::lock_buffer, fullscreen_display, "Vorn Couldn't Show the Picture",
         "Couldn't lock the frame buffer: refused\nResult 88760091 (+145)\n", true},
    };
    for (const failure_row& c : rows) {
        SCOPED_TRACE(c.name);
        headless_platform screen{32};
        message_target = &screen;
        screen.create_window("Vorn", initial_window);
        ASSERT_EQ(display.setup(screen, c.config), 0);
        screen.fail(c.step, 0x88760091);
        screen.set_error_text("refused");
        EXPECT_EQ(display.present(*m), 1);
        EXPECT_TRUE(screen.process_ending());
        EXPECT_EQ(screen.ending_code(), 1);
        EXPECT_EQ(screen.presents(), 0);
        ASSERT_EQ(screen.messages().size(), 1u);
        EXPECT_EQ(screen.messages()[0].caption, c.caption);
        EXPECT_EQ(screen.messages()[0].text, c.text);
        display.release();
    }
    message_target = &screen;
}

TEST_F(display_test, a_lost_screen_ends_a_windowed_program_silently_but_not_a_fullscreen_one) {
    ASSERT_EQ(display.setup(screen, windowed_display), 0);
    screen.set_lost(true);
    EXPECT_EQ(display.present(*m), 1);
    EXPECT_TRUE(screen.process_ending());
    EXPECT_EQ(screen.ending_code(), 1);
    EXPECT_TRUE(screen.messages().empty());
    EXPECT_EQ(screen.presents(), 0);
    display.release();

    headless_platform fullscreen{32};
    ASSERT_EQ(display.setup(fullscreen, fullscreen_display), 0);
    fullscreen.set_lost(true);
    EXPECT_EQ(display.present(*m), 0) << "the copy's result is not examined";
    EXPECT_FALSE(fullscreen.process_ending());
    display.release();
}

}  // namespace
