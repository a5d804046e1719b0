#include "frontend/display.h"

#include <cstdio>
#include <iterator>

#include "frontend/messages.h"
#include "machine/machine.h"
#include "video/colour.h"
#include "video/render.h"

#ifndef VORN_DISPLAY_WINDOWED
#define VORN_DISPLAY_WINDOWED 0
#endif

const display_configuration display_config = VORN_DISPLAY_WINDOWED ? windowed_display : fullscreen_display;

namespace {

// Every failure the display output reports, by step: the caption, and the text, which takes what
// failed in the platform's own words, the result code and its distance from screen_error_base.
enum failure : int32_t {
    fullscreen, screen_size, picture, window_clip, bind_clip, attach_clip, buffer, palette,
    buffer_size, buffer_bits, lock,
};
struct failure_text {
    const char* caption;
    const char* text;
};
constexpr const char set_up_caption[] = "Vorn Couldn't Set Up the Screen";
constexpr const char window_clip_caption[] = "Vorn Couldn't Clip the Picture to the Window";
constexpr const char present_caption[] = "Vorn Couldn't Show the Picture";
constexpr failure_text failure_texts[] = {
    {set_up_caption, "Couldn't switch between fullscreen and a window: %s\nResult %x (%+-d)\n"},
    {set_up_caption, "Couldn't set the fullscreen picture's size and depth: %s\nResult %x (%+-d)\n"},
    {set_up_caption, "Couldn't create the picture the screen shows: %s\nResult %x (%+-d)\n"},
    {window_clip_caption, "Couldn't create the window's clip: %s\nResult %x (%+-d)\n"},
    {window_clip_caption, "Couldn't bind the clip to the window: %s\nResult %x (%+-d)\n"},
    {window_clip_caption, "Couldn't attach the clip to the screen: %s\nResult %x (%+-d)\n"},
    {set_up_caption, "Couldn't create the 336x256 frame buffer: %s\nResult %x (%+-d)\n"},
    {set_up_caption, "Couldn't create the 8-bit screen palette: %s\nResult %x (%+-d)\n"},
    {present_caption, "Couldn't read the frame buffer's size: %s\nResult %x (%+-d)\n"},
    {present_caption, "Couldn't read the frame buffer's depth: %s\nResult %x (%+-d)\n"},
    {present_caption, "Couldn't lock the frame buffer: %s\nResult %x (%+-d)\n"},
};
static_assert(std::size(failure_texts) == static_cast<size_t>(failure::lock) + 1);

const palette_colour screen_palette_table[screen_palette_entries] = {};   // all zero

// The failure code's distance from the base, as the messages print it.
int difference(uint32_t code) { return static_cast<int32_t>(code - screen_error_base); }

}  // namespace

uint32_t make_screen_palette(platform& screen) { return screen.create_palette(screen_palette_table); }

// Shows the failure of a step on the platform's message box.
void display_output::report(int32_t f, uint32_t code) {
    const failure_text& t = failure_texts[f];
    char text[message_buffer_bytes];
    const char* why = screen_->error_text();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(text, sizeof text, t.text, why && *why ? why : "no reason given", code, difference(code));
#pragma GCC diagnostic pop
    screen_->show_message_box(text, t.caption);
}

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

    if (screen.open_screen()) return fatal();
    screen_open_ = true;

    if (uint32_t code = screen.set_fullscreen(fullscreen)) {
        report(failure::fullscreen, code);
        return fatal();
    }
    if (fullscreen) {
        if (uint32_t code = screen.set_screen_size(config.width, config.height, config.depth)) {
            report(failure::screen_size, code);
            return fatal();
        }
    }
    if (uint32_t code = screen.create_picture()) {
        report(failure::picture, code);
        return fatal();
    }
    picture_ = true;

    // The window clip's failures are reported, and each of its steps needs the one before it.
    if (!fullscreen) {
        if (uint32_t code = screen.create_window_clip()) {
            report(failure::window_clip, code);
        } else if (uint32_t code = screen.bind_window_clip()) {
            report(failure::bind_clip, code);
        } else if (uint32_t code = screen.attach_window_clip()) {
            report(failure::attach_clip, code);
        }
    }

    if (uint32_t code = screen.create_buffer(frame_buffer_width, frame_buffer_height)) {
        report(failure::buffer, code);
        return fatal();
    }
    bufsurf_ = true;

    if (fullscreen && config.depth == 8) {
        if (uint32_t code = make_screen_palette(screen)) report(failure::palette, code);
        palette_ = screen.attach_palette() == 0;   // attached whatever the outcome, not reported
    }
    return 0;
}

int display_output::present(const machine& m) {
    if (!m.ready || !screen_ || !picture_ || !bufsurf_) return 1;
    platform& screen = *screen_;

    render_target target{};
    if (uint32_t code = screen.buffer_size(target.width, target.height)) {
        report(failure::buffer_size, code);
        return fatal();
    }
    int32_t bits = 0;
    if (uint32_t code = screen.buffer_bits(bits)) {
        report(failure::buffer_bits, code);
        return fatal();
    }
    // The renderer never writes past a 336 x 240 frame; a smaller buffer or an unknown depth is not drawn.
    if (target.width < frame_buffer_width || target.height < frame_buffer_height || bits < 1 || bits > 32)
        return 1;
    // 15 bits is 5-5-5 in a 16-bit pixel: only a 16-bit buffer can be told it has 15.
    target.bits_per_pixel = settings.force_15bit && bits == 16 ? 15 : bits;

    uint8_t* pixels = nullptr;
    int32_t pitch = 0;
    if (uint32_t code = screen.lock_buffer(pixels, pitch)) {
        report(failure::lock, code);
        return fatal();
    }
    target.pixels = pixels;
    target.pitch = pitch;
    // The picture the beam drew in the last frame; before any frame, the VDP's state as it stands.
    const frame_picture* shown = m.picture.lines ? &m.picture : picture_of_state(&m.vdp);
    if (!shown) {
        screen.unlock_buffer();
        return 1;
    }
    const frame_picture& picture = *shown;
    show_picture(picture, target, settings);
    screen.unlock_buffer();

    // At 8 bits a pixel is an index into the picture's own screen palette: the screen gets it.
    if (palette_ && bits == 8) {
        palette_entry entries[screen_colours];
        picture_colours(picture, settings, entries);
        palette_colour colours[screen_colours];
        for (int i = 0; i < screen_colours; ++i) colours[i] = {entries[i].red, entries[i].green, entries[i].blue, 0};
        screen.set_palette_colours(0, screen_colours, colours);
    }

    // The visible picture inside bufsurf (224 or 240 lines); right and bottom exclusive.
    const screen_rect source_rect = {picture_margin, picture_margin, picture_margin + picture_width,
                                     picture_margin + picture.lines};

    if (config_.fullscreen) {
        screen.present_at_corner(source_rect);
        return 0;
    }
    if (screen.screen_lost()) return fatal();
    screen.present_scaled(source_rect, fit_window_picture(screen.window_rect(), picture.lines));
    return 0;
}

void display_output::release() {
    if (!screen_) return;
    platform& screen = *screen_;
    if (bufsurf_) screen.close_buffer();
    if (picture_) screen.close_picture();
    if (screen_open_) screen.close_screen();
    screen_ = nullptr;
    screen_open_ = picture_ = bufsurf_ = palette_ = false;
}

int display_output::switch_to(const display_configuration& config) {
    platform* screen = screen_;
    if (!screen) return 0;
    release();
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
