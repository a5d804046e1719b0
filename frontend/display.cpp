#include "frontend/display.h"

#include <iterator>

#include "frontend/messages.h"
#include "machine/machine.h"
#include "video/colour.h"
#include "video/render.h"

#ifndef VORN_DISPLAY_WINDOWED
#define VORN_DISPLAY_WINDOWED 0
#endif

const display_configuration display_config = VORN_DISPLAY_WINDOWED ? windowed_display : fullscreen_display;
picture_settings display_settings;

namespace {

// The description bufsurf is created from, as its failure message prints it.
constexpr uint32_t ddsd_caps = 0x1;
constexpr uint32_t ddsd_height = 0x2;
constexpr uint32_t ddsd_width = 0x4;
constexpr uint32_t ddscaps_offscreenplain = 0x40;
constexpr uint32_t ddscaps_systemmemory = 0x800;

// Every failure the display output reports: the caption and the text, by step. Most texts take the
// result code and its distance from screen_error_base; the buffer's and the lock's take more.
enum class failure : int32_t {
    fullscreen, screen_size, picture, window_clip, bind_clip, attach_clip, buffer, palette,
    buffer_size, buffer_bits, lock,
};
struct failure_text {
    const char* caption;
    const char* text;
};
constexpr failure_text failure_texts[] = {
    {"SetCooperativeLevel() failed", "Return value was %x (%+-d)\n"},
    {"SetDisplayMode() failed", "Return value was %x (%+-d)\n"},
    {"CreateSurface() failed", "Return value was %x (%+-d)\n"},
    {"CreateClipper() failed", "Ret was %x (%+-d)\n"},
    {"SethWnd failed", "Ret was %x (%+-d)\n"},
    {"SetClipper(clp); failed", "Ret was %x (%+-d)\n"},
    {"DirectDrawSurface bufsurf",
     "ret was %x (%+-d) dwFlags is %.8x\nddsCaps.dwCaps is %.8x\n%dx%d\nlpSurface %p\n"
     "lPitch %d\ndepth (dwRGBBitCount) %d\nddpfPixelFormat.dwFlags is %.8x\n"},
    {"make_ddraw_pal(lpdd) results", "Return value was %x (%+-d)\n"},
    {"GetSurfaceDesc(&sd) fail", "ret is %x (%+-d)\n"},
    {"GetPixelFormat(&pf); fail", "ret is %x (%+-d)\n"},
    {"bufsurf->Lock() Fail", "bufsurf->Lock returned %.8x\n(%.8x)\n sd is %p"},
};
static_assert(std::size(failure_texts) == static_cast<size_t>(failure::lock) + 1);

const failure_text& text_of(failure f) { return failure_texts[static_cast<int32_t>(f)]; }

struct display_state {
    platform* screen = nullptr;
    display_configuration config = {};
    bool screen_open = false;
    bool picture = false;
    bool bufsurf = false;
    bool palette = false;   // the 8-bit palette is attached to the screen
};

display_state display;
display_configuration last_config = display_config;
const palette_colour ddraw_palette_table[screen_palette_entries] = {};   // all zero

// The failure code's distance from the base, as the messages print it.
int difference(uint32_t code) { return static_cast<int32_t>(code - screen_error_base); }

// Shows the failure of a step whose text takes the code and its distance.
void report(failure f, uint32_t code) {
    const failure_text& t = text_of(f);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    show_formatted_message(t.caption, t.text, code, difference(code));
#pragma GCC diagnostic pop
}

int fatal() {
    display.screen->end_process(1);
    return 1;
}

}  // namespace

uint32_t make_ddraw_pal(platform& screen) { return screen.create_palette(ddraw_palette_table); }

int setup_display(platform& screen, const display_configuration& config) {
    display = {};
    display.screen = &screen;
    display.config = config;
    last_config = config;
    const bool fullscreen = config.fullscreen != 0;

    if (screen.open_screen()) return fatal();
    display.screen_open = true;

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
    display.picture = true;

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
        // The message shows the description passed to the creation: it comes back unfilled.
        const failure_text& t = text_of(failure::buffer);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        show_formatted_message(t.caption, t.text, code, difference(code), ddsd_caps | ddsd_height | ddsd_width,
                               ddscaps_offscreenplain | ddscaps_systemmemory, frame_buffer_width,
                               frame_buffer_height, static_cast<void*>(nullptr), 0, 0, 0u);
#pragma GCC diagnostic pop
        return fatal();
    }
    display.bufsurf = true;

    if (fullscreen && config.depth == 8) {
        if (uint32_t code = make_ddraw_pal(screen)) report(failure::palette, code);
        display.palette = screen.attach_palette() == 0;   // attached whatever the outcome, not reported
    }
    return 0;
}

int present_frame() {
    if (!main_machine.ready || !display.screen || !display.picture || !display.bufsurf) return 1;
    platform& screen = *display.screen;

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
    target.bits_per_pixel = display_settings.force_15bit && bits == 16 ? 15 : bits;

    uint8_t* pixels = nullptr;
    int32_t pitch = 0;
    if (uint32_t code = screen.lock_buffer(pixels, pitch)) {
        const failure_text& t = text_of(failure::lock);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        show_formatted_message(t.caption, t.text, code, screen_error_base, static_cast<void*>(pixels));
#pragma GCC diagnostic pop
        return fatal();
    }
    target.pixels = pixels;
    target.pitch = pitch;
    // The picture the beam drew in the last frame; before any frame, the VDP's state as it stands.
    const frame_picture* shown =
        main_machine.picture.lines ? &main_machine.picture
                                   : picture_of_state(&main_machine.vdp, main_machine.state_picture);
    if (!shown) {
        screen.unlock_buffer();
        return 1;
    }
    const frame_picture& picture = *shown;
    show_picture(picture, target, display_settings);
    screen.unlock_buffer();

    // At 8 bits a pixel is an index into the picture's own screen palette: the screen gets it.
    if (display.palette && bits == 8) {
        palette_entry entries[screen_colours];
        picture_colours(picture, display_settings, entries);
        palette_colour colours[screen_colours];
        for (int i = 0; i < screen_colours; ++i) colours[i] = {entries[i].red, entries[i].green, entries[i].blue, 0};
        screen.set_palette_colours(0, screen_colours, colours);
    }

    // The visible picture inside bufsurf (224 or 240 lines); right and bottom exclusive.
    const screen_rect source_rect = {picture_margin, picture_margin, picture_margin + picture_width,
                                     picture_margin + picture.lines};

    if (display.config.fullscreen) {
        screen.present_at_corner(source_rect);
        return 0;
    }
    if (screen.screen_lost()) return fatal();
    screen.present_scaled(source_rect, fit_window_picture(screen.window_rect(), picture.lines));
    return 0;
}

void release_display() {
    if (!display.screen) return;
    platform& screen = *display.screen;
    if (display.bufsurf) screen.close_buffer();
    if (display.picture) screen.close_picture();
    if (display.screen_open) screen.close_screen();
    display = {};
}

int switch_display(const display_configuration& config) {
    platform* screen = display.screen;
    if (!screen) return 0;
    release_display();
    return setup_display(*screen, config);
}

const display_configuration& current_display() { return last_config; }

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
