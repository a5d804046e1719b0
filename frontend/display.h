// Display output: puts each emulated picture on the screen through the platform layer.
//
// display_output::setup puts the window in the configuration's mode (fullscreen: a logical
// 320 x 240 screen scaled to the whole display with its aspect kept, the frame buffer at the
// configuration's depth; or a window, the frame buffer at the desktop's depth) and makes the frame
// buffer bufsurf of 336 x 256 pixels. present converts the palette, draws the frame into bufsurf,
// blends it when the picture is enhanced, and hands the platform the visible rectangle, 320 x 224
// (240 lines in the PAL 30-row mode): unscaled at the logical screen's top-left corner in
// fullscreen, scaled into a rectangle snapped to whole multiples of the picture in a window.
// switch_to sets it all up again in another configuration while the program runs; release frees
// it. A fatal failure shows its message and ends the process with code 1 through the platform.
//
// Left out: filters and shaders beyond the enhancement; the picture is always 320 wide (the
// renderer places narrower modes inside it). Tested in tests/frontend/display_test.cpp (every
// step and failure on the headless platform) and tests/window (the screen itself).
#pragma once

#include <cstdint>
#include <memory>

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

// The display output of one program: the screen objects it set up on its platform, the
// configuration in force and the picture settings (stepped and toggled by the shell from the
// keyboard, handed to the colour pipeline; they start at their defaults and are never saved).
class display_output {
public:
    picture_settings settings;

    // Creates the screen objects; returns 0, or 1 after a fatal failure (the platform is then
    // ending the process with code 1).
    int setup(platform& screen, const display_configuration& config = display_config);

    // Draws and shows one picture of the machine: 0 when a picture was drawn and copied, 1 when
    // nothing was done (the machine is not ready, there is no display, or a fatal failure ended it).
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

    platform* screen_ = nullptr;
    display_configuration config_ = {};
    display_configuration last_config_ = display_config;
    std::unique_ptr<uint8_t[]> buffer_;   // bufsurf: the frame buffer the renderer draws into
    int32_t bits_ = 0;                    // its bits per pixel
    int32_t pitch_ = 0;
    palette_colour palette_[screen_palette_entries] = {};   // 8 bits: the picture's colours
};

// The destination of the windowed copy of a picture of `lines` lines for the window's outer
// rectangle: the inner area less a frame of 10/30/10/10 pixels, its size snapped to 1, 2 or 3 times
// 320 x lines in each direction independently, centred.
screen_rect fit_window_picture(const screen_rect& outer, int32_t lines = picture_height);

