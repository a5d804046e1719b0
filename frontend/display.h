// Display output: puts each emulated picture on the screen through the platform layer.
//
// display_output::setup puts the window in the configuration's mode (fullscreen: a logical
// 320 x 240 screen scaled to the whole display with its aspect kept, the frame buffer at the
// configuration's depth; or a window, the frame buffer at the desktop's depth) and makes the frame
// buffer bufsurf of 336 x 256 pixels. present converts the palette, draws the frame into bufsurf,
// blends it when the picture is enhanced, and hands the platform the visible rectangle, 320 x 224
// (240 lines in the PAL 30-row mode): unscaled at the logical screen's top-left corner in
// fullscreen, centred on both axes (or, with the console's aspect, filling the 4:3 screen), and in a
// window the largest picture that keeps its shape (whole multiples when integer scaling is on),
// centred, with black around it. An overlay (the player's messages and menu) is drawn over the
// host's copy of the picture just before it goes to the screen; with no cartridge running the
// overlay is drawn on black. switch_to sets it all up again in another configuration while the program runs; release frees
// it. A fatal failure shows its message and ends the process with code 1 through the platform.
//
// Left out: filters and shaders beyond the enhancement; the picture is always 320 wide (the
// renderer places narrower modes inside it). Tested in tests/frontend/display_test.cpp (every
// step and failure on the headless platform) and tests/window (the screen itself).
#pragma once

#include <cstdint>
#include <memory>

#include "frontend/osd.h"
#include "machine/machine.h"
#include "platform/platform.h"
#include "video/colour.h"
#include "video/render.h"

struct display_configuration {
    int32_t fullscreen;   // 1: fullscreen; 0: a normal window
    int32_t width;        // the fullscreen mode
    int32_t height;
    int32_t depth;        // bits per pixel
};

constexpr display_configuration fullscreen_display = {1, 320, 240, 16};
constexpr display_configuration windowed_display = {0, 320, 240, 16};

// The built-in configuration: fullscreen, or windowed when the build is configured with
// -DVORN_WINDOWED=ON (which defines VORN_DISPLAY_WINDOWED=1 for the front end). It is the default
// of the program's --fullscreen and --window.
extern const display_configuration display_config;

// How the picture fills the room it has: whole multiples of its size or any size; square pixels or
// the console's own (a 4:3 picture); sharp or smooth scaling; a scanline filter (the screen gets a
// picture of twice the lines, each line followed by a darkened copy, scaled like any other).
struct picture_shape {
    bool integer_scaling = true;
    bool console_aspect = false;
    bool smooth = false;
    bool scanlines = false;   // every line shown twice, the second half as bright
};

// The display output of one program: the screen objects it set up on its platform, the
// configuration in force and the picture settings (stepped and toggled by the shell from the
// keyboard, handed to the colour pipeline; they start at their defaults and are never saved).
class display_output {
public:
    picture_settings settings;
    picture_shape shape;
    picture_overlay* overlay = nullptr;   // drawn over every picture when set

    // Creates the screen objects; returns 0, or 1 after a fatal failure (the platform is then
    // ending the process with code 1).
    int setup(platform& screen, const display_configuration& config = display_config);

    // Draws and shows one picture of the machine: 0 when a picture was drawn and copied, 1 when
    // nothing was done (the machine is not ready and there is no overlay to show on black, there
    // is no display, or a fatal failure ended it).
    int present(const machine& m);

    // Releases bufsurf, the picture and the screen; afterwards present does nothing.
    void release();

    // Releases the display and sets it up again on the same platform in `config`: 0, or 1 after a
    // fatal failure (as setup). Does nothing (0) when there is no display.
    int switch_to(const display_configuration& config);

    // The configuration in force (the one set up last).
    const display_configuration& config() const { return last_config_; }

    ~display_output() = default;

private:
    int fatal();
    void report(const char* text);
    int show_visible(int32_t lines);
    int present_overlay_alone();

    platform* screen_ = nullptr;
    display_configuration config_ = {};
    display_configuration last_config_ = display_config;
    std::unique_ptr<uint8_t[]> buffer_;   // bufsurf: the frame buffer the renderer draws into
    std::unique_ptr<uint8_t[]> scanline_buffer_;   // the picture with its lines doubled
    int32_t bits_ = 0;                    // its bits per pixel
    int32_t pitch_ = 0;
    palette_colour palette_[screen_palette_entries] = {};   // 8 bits: the picture's colours
};

// The largest picture of 320 x `lines` (or, with the console's aspect, a 4:3 picture `lines` tall)
// that fits in area keeping its shape, centred in it; with integer scaling a whole multiple of its
// size when at least one fits. No lines: the whole area.
screen_rect fit_picture(const screen_rect& area, int32_t lines, const picture_shape& shape);

// The destination of the windowed copy of a picture of `lines` lines for the window's outer
// rectangle: fit_picture in the inner area, the outer rectangle less a frame of 10/30/10/10 pixels.
screen_rect fit_window_picture(const screen_rect& outer, int32_t lines = picture_height,
                               const picture_shape& shape = {});

