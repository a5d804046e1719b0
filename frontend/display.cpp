#include "frontend/display.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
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
    scanline_buffer_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(pitch_) * 2 * max_picture_lines]());
    if (!buffer_ || !scanline_buffer_) {
        std::snprintf(text, sizeof text, buffer_text, frame_buffer_width, frame_buffer_height);
        report(text);
        return fatal();
    }
    std::fill(std::begin(palette_), std::end(palette_), palette_colour{});
    return 0;
}

int display_output::present(const machine& m) {
    if (!screen_ || !buffer_ || (!m.ready && !overlay)) return 1;
    if (!m.ready) return present_overlay_alone();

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

    return show_visible(picture.lines);
}

// With no cartridge running: black, and the overlay over it.
int display_output::present_overlay_alone() {
    std::fill_n(buffer_.get(), static_cast<size_t>(pitch_) * frame_buffer_height, uint8_t{0});
    std::fill(std::begin(palette_), std::end(palette_), palette_colour{});
    return show_visible(picture_height);
}

// The visible picture inside the frame buffer (320 wide, `lines` tall), the overlay drawn over it,
// to the screen.
int display_output::show_visible(int32_t lines) {
    platform& screen = *screen_;
    uint8_t* first = buffer_.get() + picture_margin * pitch_ + picture_margin * ((bits_ + 7) / 8);
    if (overlay) {
        overlay_canvas canvas(first, pitch_, picture_width, lines, bits_, palette_);
        overlay->draw(canvas);
    }
    screen_picture visible{first, pitch_, picture_width, lines, bits_, palette_};
    if (shape.scanlines && lines <= max_picture_lines) {
        // Each line twice, the copy darkened: the screen scales a picture of twice the lines.
        const size_t row_bytes = static_cast<size_t>(picture_width) * ((bits_ + 7) / 8);
        uint8_t* doubled = scanline_buffer_.get();
        for (int32_t y = 0; y < lines; ++y) {
            std::memcpy(doubled + static_cast<size_t>(2 * y) * pitch_, first + static_cast<size_t>(y) * pitch_, row_bytes);
            std::memcpy(doubled + static_cast<size_t>(2 * y + 1) * pitch_, first + static_cast<size_t>(y) * pitch_,
                        row_bytes);
        }
        overlay_canvas canvas(doubled, pitch_, picture_width, 2 * lines, bits_, palette_);
        for (int32_t y = 1; y < 2 * lines; y += 2) canvas.dim(0, y, picture_width, 1);
        visible = {doubled, pitch_, picture_width, 2 * lines, bits_, palette_};
    }

    if (config_.fullscreen) {
        // The logical screen is config_.height tall: a shorter picture is centred in it, or with the
        // console's aspect stretched to fill it (the screen is 4:3).
        const int32_t screen_height = std::max(config_.height, lines);
        if (shape.console_aspect) {
            screen.present(visible, {0, 0, picture_width, screen_height});
        } else {
            const int32_t top = (screen_height - lines) / 2;
            screen.present(visible, {0, top, picture_width, top + lines});
        }
        return 0;
    }
    if (screen.screen_lost()) return fatal();
    screen.present(visible, fit_window_picture(screen.window_rect(), lines, shape));
    return 0;
}

void display_output::release() {
    screen_ = nullptr;
    buffer_.reset();
    scanline_buffer_.reset();
    bits_ = pitch_ = 0;
}

int display_output::switch_to(const display_configuration& config) {
    platform* screen = screen_;
    if (!screen) return 0;
    return setup(*screen, config);
}

screen_rect fit_picture(const screen_rect& area, int32_t lines, const picture_shape& shape) {
    // 64-bit arithmetic: no rectangle can overflow it.
    const int64_t left = area.left, top = area.top, right = area.right, bottom = area.bottom;
    int64_t width = std::max<int64_t>(right - left, 0);
    int64_t height = std::max<int64_t>(bottom - top, 0);
    if (lines > 0) {
        // The picture's own size at 1:1, and the largest scale at which it fits.
        const double own_width = shape.console_aspect ? lines * 4.0 / 3.0 : picture_width;
        const double own_height = lines;
        double scale = std::min(static_cast<double>(width) / own_width, static_cast<double>(height) / own_height);
        if (shape.integer_scaling && scale >= 1) scale = std::floor(scale);
        width = std::min<int64_t>(width, std::llround(own_width * scale));
        height = std::min<int64_t>(height, std::llround(own_height * scale));
    }
    const int64_t cx = (left + right) / 2;   // C++ division truncates toward zero
    const int64_t cy = (top + bottom) / 2;
    const int64_t dest_left = cx - width / 2;
    const int64_t dest_top = cy - height / 2;
    return {static_cast<int32_t>(dest_left), static_cast<int32_t>(dest_top), static_cast<int32_t>(dest_left + width),
            static_cast<int32_t>(dest_top + height)};
}

screen_rect fit_window_picture(const screen_rect& outer, int32_t lines, const picture_shape& shape) {
    // In 64 bits, held to the 32-bit range: no rectangle overflows.
    auto held = [](int64_t v) {
        return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    };
    const screen_rect inner = {held(int64_t{outer.left} + 10), held(int64_t{outer.top} + 30),
                               held(int64_t{outer.right} - 10), held(int64_t{outer.bottom} - 10)};
    return fit_picture(inner, lines, shape);
}
