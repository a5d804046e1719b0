#include "frontend/display.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <new>

#include "frontend/messages.h"
#include "machine/machine.h"
#include "video/colour.h"
#include "video/render.h"

#ifndef VORN_DISPLAY_WINDOWED
#define VORN_DISPLAY_WINDOWED 0
#endif

const display_configuration display_config = VORN_DISPLAY_WINDOWED ? windowed_display : fullscreen_display;

namespace {

constexpr const char set_up_caption[] = "Vorn Couldn't Set Up the Screen";
constexpr const char screen_text[] = "Couldn't switch to %s: %s\nResult %x (%+-d)\n";
constexpr const char depth_text[] = "Couldn't draw pictures of %d bits per pixel: the depths are 8, 15, 16, 24 and 32\n";
constexpr const char buffer_text[] = "Couldn't make room for the %dx%d frame buffer\n";

bool known_depth(int32_t bits) { return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32; }

}  // namespace

void display_output::report(const char* text) { screen_->show_message_box(text, set_up_caption); }

int display_output::fatal() {
    screen_->end_process(1);
    return 1;
}

int display_output::setup(platform& screen, const display_configuration& config) {
    release();
    screen_ = &screen;
    config_ = config;
    last_config_ = config;
    const bool fullscreen = config.fullscreen != 0;
    char text[message_buffer_bytes];

    if (uint32_t code = screen.set_screen(fullscreen, config.width, config.height)) {
        const char* why = screen.error_text();
        std::snprintf(text, sizeof text, screen_text, fullscreen ? "fullscreen" : "a window",
                      why && *why ? why : "no reason given", code, static_cast<int32_t>(code - screen_error_base));
        report(text);
        return fatal();
    }
    // The frame buffer takes the fullscreen's depth, or in a window the desktop's.
    bits_ = fullscreen ? config.depth : screen.screen_depth();
    if (!known_depth(bits_)) {
        std::snprintf(text, sizeof text, depth_text, bits_);
        report(text);
        return fatal();
    }
    pitch_ = frame_buffer_width * ((bits_ + 7) / 8);
    buffer_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(pitch_) * frame_buffer_height]());
    if (!buffer_) {
        std::snprintf(text, sizeof text, buffer_text, frame_buffer_width, frame_buffer_height);
        report(text);
        return fatal();
    }
    std::fill(std::begin(palette_), std::end(palette_), palette_colour{});
    return 0;
}

int display_output::present(const machine& m) {
    if (!m.ready || !screen_ || !buffer_) return 1;
    platform& screen = *screen_;

    // 15 bits is 5-5-5 in a 16-bit pixel: only a 16-bit buffer can be told it has 15.
    const render_target target{buffer_.get(), frame_buffer_width, frame_buffer_height, pitch_,
                               settings.force_15bit && bits_ == 16 ? 15 : bits_};
    // The picture the beam drew in the last frame; before any frame, the VDP's state as it stands.
    const frame_picture* shown = m.picture.lines ? &m.picture : picture_of_state(&m.vdp, m.state_picture);
    if (!shown) return 1;
    const frame_picture& picture = *shown;
    show_picture(picture, target, settings);

    // At 8 bits a pixel is an index into the picture's own screen palette: the screen gets it.
    if (bits_ == 8) {
        palette_entry entries[screen_colours];
        picture_colours(picture, settings, entries);
        for (int i = 0; i < screen_colours; ++i) palette_[i] = {entries[i].red, entries[i].green, entries[i].blue, 0};
    }

    // The visible picture inside the frame buffer: 320 wide, 224 or 240 lines.
    const uint8_t* first = buffer_.get() + picture_margin * pitch_ + picture_margin * ((bits_ + 7) / 8);
    const screen_picture visible{first, pitch_, picture_width, picture.lines, bits_, palette_};

    if (config_.fullscreen) {
        screen.present(visible, {0, 0, picture_width, picture.lines});
        return 0;
    }
    if (screen.screen_lost()) return fatal();
    screen.present(visible, fit_window_picture(screen.window_rect(), picture.lines));
    return 0;
}

void display_output::release() {
    screen_ = nullptr;
    buffer_.reset();
    bits_ = pitch_ = 0;
}

int display_output::switch_to(const display_configuration& config) {
    platform* screen = screen_;
    if (!screen) return 0;
    return setup(*screen, config);
}

screen_rect fit_window_picture(const screen_rect& outer, int32_t lines) {
    // 64-bit arithmetic: no rectangle can overflow it.
    const int64_t left = int64_t{outer.left} + 10;
    const int64_t top = int64_t{outer.top} + 30;
    const int64_t right = int64_t{outer.right} - 10;
    const int64_t bottom = int64_t{outer.bottom} - 10;
    int64_t width = right - left;
    int64_t height = bottom - top;
    if (width >= picture_width && width < 4 * picture_width) width -= width % picture_width;
    if (lines > 0 && height >= lines && height < 4 * int64_t{lines}) height -= height % lines;
    const int64_t cx = (left + right) / 2;   // C++ division truncates toward zero
    const int64_t cy = (top + bottom) / 2;
    const int64_t dest_left = cx - width / 2;
    const int64_t dest_top = cy - height / 2;
    return {static_cast<int32_t>(dest_left), static_cast<int32_t>(dest_top), static_cast<int32_t>(dest_left + width),
            static_cast<int32_t>(dest_top + height)};
}
