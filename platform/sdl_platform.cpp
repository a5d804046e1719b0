/*
 * Shows pictures, reads input, keeps time and plays sound through SDL2 and the POSIX monotonic
 * clock. open_window starts SDL and builds the window, renderer and texture; present then copies
 * each picture into the texture and scales it to its destination. next_message must be called
 * regularly: it pumps SDL's events, notes short presses, and opens and closes controllers as they
 * come and go. key_down and gamepad_buttons combine the noted presses with the state at the
 * moment, until input_read forgets the noted ones. Sound has its own SDL subsystem, started by
 * open_audio and stopped by close_audio.
 */
#include "platform/sdl_platform.h"

#include <SDL.h>

#include <time.h>

#include <algorithm>
#include <iterator>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <utility>

namespace {

// Room for the tallest picture (the PAL 30-row mode's 240 lines, doubled by the scanline filter);
// each present uploads and shows only the rows of its source.
constexpr int32_t texture_width = 320;
constexpr int32_t texture_height = 480;

// A failed SDL call: its text goes to standard error, the caller gets the stand-in code.
uint32_t sdl_failure(const char* call) {
    // SDL_GetError holds the latest error, so this has to run before another SDL call can replace
    // the text.
    std::fprintf(stderr, "vorn: %s: %s\n", call, SDL_GetError());
    return screen_error_backend;
}

// The screen format for a depth, and back. Zero for a depth with no format.
uint32_t format_for_depth(int32_t depth) {
    switch (depth) {
    case 8: return SDL_PIXELFORMAT_INDEX8;
    case 15: return SDL_PIXELFORMAT_RGB555;
    case 16: return SDL_PIXELFORMAT_RGB565;
    case 24: return SDL_PIXELFORMAT_BGR24;   // bytes B, G, R: the renderer's 24-bit pixel
    case 32: return SDL_PIXELFORMAT_XRGB8888;
    default: return 0;
    }
}

// The desktop's depth as the renderer counts it: a 4-byte pixel is 32 bits even when 8 are unused.
int32_t depth_of_format(uint32_t format) {
    switch (SDL_BYTESPERPIXEL(format)) {
    case 1: return 8;
    // Both depths take two bytes per pixel, so the count of used bits decides: RGB555 gives 15,
    // RGB565 gives 16.
    case 2: return SDL_BITSPERPIXEL(format) == 15 ? 15 : 16;
    case 3: return 24;
    default: return 32;
    }
}

// The right and bottom edges are exclusive, so the size is a plain difference: {10, 20, 330, 244}
// becomes x 10, y 20, 320 wide, 224 high.
SDL_Rect to_sdl(const screen_rect& r) { return SDL_Rect{r.left, r.top, r.right - r.left, r.bottom - r.top}; }

}  // namespace

// SDL keeps its last error text even after later calls succeed, so this is meaningful just after a
// failure.
const char* sdl_platform::error_text() { return SDL_GetError(); }

// Devices and windows go before the subsystems they belong to. Each quit is made only if the
// matching start succeeded, because SDL counts the starts and quits of a subsystem.
sdl_platform::~sdl_platform() {
    close_audio();
    close_window();
    for (int32_t i = 0; i < gamepad_count_; ++i) SDL_GameControllerClose(gamepads_[i]);
    gamepad_count_ = 0;
    if (controllers_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    if (video_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// SDL's video and game controllers, and the keys' scancodes: 0, or 1 when there is no video.
int sdl_platform::init() {
    // Both open_window and add_gamepad_mapping come through here, so a repeated call must neither
    // start SDL again nor rebuild the scancodes.
    if (video_) return 0;
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");   // whole multiples stay sharp
    // With SDL's default, closing the only window would also raise SDL_QUIT, and next_message
    // would report a second close.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");    // closing is the window's own event
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        sdl_failure("SDL_InitSubSystem");
        return 1;
    }
    video_ = true;
    // Without game controllers the keyboard still plays.
    controllers_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    if (!controllers_) sdl_failure("SDL_InitSubSystem(game controllers)");

    // Letters and digits follow the keyboard layout (the key that types 'a' is a); the other keys
    // are positions.
    auto both = [](SDL_Scancode first, SDL_Scancode second) {
        return std::pair<int32_t, int32_t>{first, second};
    };
    // Asks the current layout, which is why video is started first: on a French AZERTY keyboard
    // SDLK_a gives the position marked Q on a US one. A character that no key types gives
    // SDL_SCANCODE_UNKNOWN, and that entry then matches no key.
    auto key = [](SDL_Keycode code) {
        return std::pair<int32_t, int32_t>{SDL_GetScancodeFromKey(code), SDL_SCANCODE_UNKNOWN};
    };
    // Rows follow the order of platform_key, since the row number is the key's value. A row holds
    // two alternatives, either of which counts as the key: enter is the main Return or the
    // keypad's Enter.
    const std::pair<int32_t, int32_t> table[platform_key_count] = {
        both(SDL_SCANCODE_UP, SDL_SCANCODE_UNKNOWN),   both(SDL_SCANCODE_DOWN, SDL_SCANCODE_UNKNOWN),
        both(SDL_SCANCODE_LEFT, SDL_SCANCODE_UNKNOWN), both(SDL_SCANCODE_RIGHT, SDL_SCANCODE_UNKNOWN),
        key(SDLK_s), key(SDLK_d), key(SDLK_a),         both(SDL_SCANCODE_RETURN, SDL_SCANCODE_KP_ENTER),
        key(SDLK_x), key(SDLK_5),
        both(SDL_SCANCODE_F5, SDL_SCANCODE_UNKNOWN),   both(SDL_SCANCODE_F7, SDL_SCANCODE_UNKNOWN),
        key(SDLK_v), key(SDLK_u), key(SDLK_c), key(SDLK_b),
        both(SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RSHIFT), both(SDL_SCANCODE_LALT, SDL_SCANCODE_RALT),
        key(SDLK_r),
        both(SDL_SCANCODE_TAB, SDL_SCANCODE_UNKNOWN),  key(SDLK_p), key(SDLK_m),
        both(SDL_SCANCODE_ESCAPE, SDL_SCANCODE_UNKNOWN), both(SDL_SCANCODE_SPACE, SDL_SCANCODE_UNKNOWN),
        both(SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_UNKNOWN), both(SDL_SCANCODE_LCTRL, SDL_SCANCODE_RCTRL),
        key(SDLK_e), key(SDLK_f), key(SDLK_g), key(SDLK_h), key(SDLK_i), key(SDLK_j), key(SDLK_k),
        key(SDLK_l), key(SDLK_n), key(SDLK_o), key(SDLK_q), key(SDLK_t), key(SDLK_w), key(SDLK_y),
        key(SDLK_z),
        key(SDLK_0), key(SDLK_1), key(SDLK_2), key(SDLK_3), key(SDLK_4), key(SDLK_6), key(SDLK_7),
        key(SDLK_8), key(SDLK_9),
        both(SDL_SCANCODE_F1, SDL_SCANCODE_UNKNOWN), both(SDL_SCANCODE_F2, SDL_SCANCODE_UNKNOWN),
        both(SDL_SCANCODE_F3, SDL_SCANCODE_UNKNOWN), both(SDL_SCANCODE_F4, SDL_SCANCODE_UNKNOWN),
        both(SDL_SCANCODE_F6, SDL_SCANCODE_UNKNOWN), both(SDL_SCANCODE_F8, SDL_SCANCODE_UNKNOWN),
        both(SDL_SCANCODE_F9, SDL_SCANCODE_UNKNOWN), both(SDL_SCANCODE_F10, SDL_SCANCODE_UNKNOWN),
        both(SDL_SCANCODE_F11, SDL_SCANCODE_UNKNOWN), both(SDL_SCANCODE_F12, SDL_SCANCODE_UNKNOWN),
    };
    for (int32_t i = 0; i < platform_key_count; ++i) {
        scancodes_[i][0] = table[i].first;
        scancodes_[i][1] = table[i].second;
    }
    return 0;
}

int sdl_platform::open_window(const char* title, const screen_rect& outer) {
    // SDL must be running before a window can be made. An earlier window is then closed, so
    // opening again replaces it.
    if (init()) return 1;
    close_window();
    // SDL places and sizes the inside of a window, while outer includes the frame. If the left and
    // right frames were 4 pixels each, an outer width of 328 would leave 320 inside. A rectangle
    // smaller than its frame still gets a window of at least 1 x 1.
    int32_t width = outer.right - outer.left - window_frame_left - window_frame_right;
    int32_t height = outer.bottom - outer.top - window_frame_top - window_frame_bottom;
    window_ = SDL_CreateWindow(title, outer.left + window_frame_left, outer.top + window_frame_top,
                               std::max(width, 1), std::max(height, 1), SDL_WINDOW_RESIZABLE);
    if (!window_) {
        sdl_failure("SDL_CreateWindow");
        return 1;
    }
    fullscreen_ = false;
    renderer_ = SDL_CreateRenderer(window_, -1, 0);   // presents wait for nothing until sync_to_refresh
    if (!renderer_) {
        sdl_failure("SDL_CreateRenderer");
        // Undoes the half-built window, so that a failed open leaves all three pointers null.
        close_window();
        return 1;
    }
    lost_ = false;
    // The software renderer draws into the window's own surface, which keeps what it holds between
    // presents: the black around the picture needs drawing only after the window changed. Other
    // renderers flip buffers whose contents are undefined, so they clear every time (cheaply).
    SDL_RendererInfo info;
    clear_every_present_ = SDL_GetRendererInfo(renderer_, &info) != 0 || !(info.flags & SDL_RENDERER_SOFTWARE);
    clear_pending_ = true;
    // The texture takes the window's own 4-byte format where it has one, so that the renderer
    // copies (and scales) without converting; the upload converts from the picture's format.
    const uint32_t desktop = SDL_GetWindowPixelFormat(window_);
    texture_format_ = SDL_BYTESPERPIXEL(desktop) == 4 && !SDL_ISPIXELFORMAT_ALPHA(desktop)
                          ? desktop
                          : uint32_t{SDL_PIXELFORMAT_XRGB8888};
    texture_ = SDL_CreateTexture(renderer_, texture_format_, SDL_TEXTUREACCESS_STREAMING, texture_width,
                                 texture_height);
    if (!texture_) {
        sdl_failure("SDL_CreateTexture");
        close_window();
        return 1;
    }
    // A new texture doesn't know the mode chosen earlier, perhaps before there was a window, so
    // the remembered one is applied again.
    set_smooth_scaling(smooth_);
    return 0;
}

// Frees in the reverse order of creation, as the texture belongs to the renderer and the renderer
// to the window. The pointers are set to null because the other methods test them, and so that
// calling this twice does no harm. SDL's video stays up for the next open_window.
void sdl_platform::close_window() {
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = nullptr;
    if (renderer_) SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
}

bool sdl_platform::next_message(platform_message& message) {
    // A posted quit goes ahead of the waiting SDL events and is handed out once. There is a single
    // slot, so a second post_quit before this point replaces the first code.
    if (quit_posted_) {
        quit_posted_ = false;
        message = {message_kind::quit, quit_code_};
        return true;
    }
    SDL_Event event;
    if (!SDL_PollEvent(&event)) return false;
    // An event with no meaning for the program still returns true, as other; false means the queue
    // is empty, so a caller's loop doesn't stop early at an event it can ignore.
    message = {message_kind::other, 0};
    switch (event.type) {
    case SDL_QUIT:
        // With no window there is nothing to close, and the event stays other.
        if (window_) message.kind = message_kind::close;
        break;
    case SDL_WINDOWEVENT:
        clear_pending_ = true;   // resized, exposed, moved: the area around the picture is drawn again
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE: message.kind = message_kind::close; break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED: message.kind = message_kind::paint; break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: message = {message_kind::activate_app, 1}; break;
        case SDL_WINDOWEVENT_FOCUS_LOST: message = {message_kind::activate_app, 0}; break;
        default: break;
        }
        break;
    case SDL_RENDER_DEVICE_RESET:
        // From now on upload refuses pictures, until open_window builds a new renderer and texture
        // and clears the flag.
        lost_ = true;
        break;
    case SDL_DROPFILE:
        if (event.drop.file) {
            // SDL leaves the freeing of the path to the receiver, so it is copied first. The
            // message points into dropped_, which the next dropped file overwrites.
            dropped_ = event.drop.file;
            SDL_free(event.drop.file);
            message = {message_kind::drop_file, 0, dropped_.c_str()};
        }
        break;
    case SDL_KEYDOWN:
        // Notes the press so that a key released again before the input is read still counts. Keys
        // with one scancode hold SDL_SCANCODE_UNKNOWN in their second place, and SDL gives the
        // same value to a key it can't identify; without the first test, such a key would press
        // all of them at once.
        for (int32_t k = 0; k < platform_key_count; ++k)
            if (event.key.keysym.scancode != SDL_SCANCODE_UNKNOWN &&
                (scancodes_[k][0] == event.key.keysym.scancode || scancodes_[k][1] == event.key.keysym.scancode))
                pressed_keys_[k] = true;
        break;
    case SDL_CONTROLLERBUTTONDOWN:
        gamepad_button_pressed(event.cbutton.which, event.cbutton.button);
        break;
    case SDL_CONTROLLERDEVICEADDED:
        // For an added controller, which is a device index, good for opening it; for a button
        // press or a removal it is the instance id of an opened one. The two must not be mixed.
        gamepad_added(event.cdevice.which);
        break;
    case SDL_CONTROLLERDEVICEREMOVED:
        gamepad_removed(event.cdevice.which);
        break;
    default:
        break;
    }
    return true;
}

void sdl_platform::post_quit(int32_t code) {
    quit_posted_ = true;
    quit_code_ = code;
}

bool sdl_platform::key_down(platform_key key) {
    // SDL's own array, brought up to date when events are pumped, so it is as fresh as the last
    // next_message. The key must be a real enumerator, because it indexes the tables unchecked.
    const Uint8* state = SDL_GetKeyboardState(nullptr);
    const int32_t* codes = scancodes_[static_cast<int32_t>(key)];
    return pressed_keys_[static_cast<int32_t>(key)] || (codes[0] != SDL_SCANCODE_UNKNOWN && state[codes[0]]) ||
           (codes[1] != SDL_SCANCODE_UNKNOWN && state[codes[1]]);
}

void sdl_platform::show_message_box(const char* text, const char* caption) {
    // The text goes to standard error as well, so it is still readable when no box can be shown. A
    // null window_ gives a box without a parent.
    std::fprintf(stderr, "%s: %s\n", caption, text);
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption, text, window_) != 0)
        sdl_failure("SDL_ShowSimpleMessageBox");
}

uint32_t sdl_platform::set_screen(bool on, int32_t width, int32_t height) {
    if (!window_ || !renderer_) return screen_error_backend;
    // Fullscreen shows a logical screen scaled to the display; a window shows its own pixels.
    if (SDL_RenderSetLogicalSize(renderer_, on ? width : 0, on ? height : 0) != 0)
        return sdl_failure("SDL_RenderSetLogicalSize");
    clear_pending_ = true;
    if (on == fullscreen_) return 0;
    if (!on) {
        // Fullscreen ends first, since SDL doesn't change the border of a fullscreen window. The
        // saved place was filled on the way in, and fullscreen_ being true is what shows that it
        // was.
        if (SDL_SetWindowFullscreen(window_, 0) != 0) return sdl_failure("SDL_SetWindowFullscreen");
        SDL_SetWindowBordered(window_, SDL_TRUE);
        SDL_SetWindowSize(window_, windowed_place_[2], windowed_place_[3]);
        SDL_SetWindowPosition(window_, windowed_place_[0], windowed_place_[1]);
        fullscreen_ = false;
        clear_pending_ = true;
        return 0;
    }
    // The place must be saved before the window is stretched over the display, or leaving
    // fullscreen would bring back the stretched size.
    SDL_GetWindowPosition(window_, &windowed_place_[0], &windowed_place_[1]);
    SDL_GetWindowSize(window_, &windowed_place_[2], &windowed_place_[3]);
    // Cover the display first: with no window manager to honour the fullscreen state, the window
    // is fullscreen all the same.
    SDL_Rect bounds;
    // SDL_GetWindowDisplayIndex is negative on failure; the first display is used then.
    if (SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(window_), 0), &bounds) == 0) {
        SDL_SetWindowBordered(window_, SDL_FALSE);
        SDL_SetWindowPosition(window_, bounds.x, bounds.y);
        SDL_SetWindowSize(window_, bounds.w, bounds.h);
    }
    if (SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
        return sdl_failure("SDL_SetWindowFullscreen");
    fullscreen_ = true;
    clear_pending_ = true;
    return 0;
}

int32_t sdl_platform::screen_depth() { return window_ ? depth_of_format(SDL_GetWindowPixelFormat(window_)) : 32; }

// Moves the picture into the texture, converting it to the texture's format; false when there is
// nothing to move.
bool sdl_platform::upload(const screen_picture& picture) {
    if (!texture_ || lost_ || !picture.pixels) return false;
    const uint32_t format = format_for_depth(picture.bits_per_pixel);
    // A picture larger than the texture is cut, not shrunk: from one 640 wide, the left 320
    // columns are taken. present limits its source rectangle the same way, so it shows just what
    // was uploaded.
    const int32_t width = std::clamp(picture.width, 0, texture_width);
    const int32_t height = std::clamp(picture.height, 0, texture_height);
    if (!format || width == 0 || height == 0) return false;
    SDL_Rect area{0, 0, width, height};
    void* locked = nullptr;
    int locked_pitch = 0;
    // Locking gives memory to write, not the old picture, so the whole area has to be filled. Its
    // rows may be longer than the pixels need, hence the separate locked_pitch.
    if (SDL_LockTexture(texture_, &area, &locked, &locked_pitch) != 0) return false;
    bool done = true;
    if (format != SDL_PIXELFORMAT_INDEX8) {
        // SDL_ConvertPixels takes no palette, which is why 8-bit pictures have a loop of their
        // own.
        done = SDL_ConvertPixels(width, height, format, picture.pixels, picture.pitch, texture_format_, locked,
                                 locked_pitch) == 0;
    } else {
        // 8 bits per pixel: through the picture's palette (none: the index as a grey level).
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* row = picture.pixels + static_cast<ptrdiff_t>(y) * picture.pitch;
            uint32_t* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked) + y * locked_pitch);
            for (int32_t x = 0; x < width; ++x) {
                const uint32_t index = row[x];
                if (picture.palette) {
                    const palette_colour& c = picture.palette[index];
                    out[x] = uint32_t{c.red} << 16 | uint32_t{c.green} << 8 | c.blue;
                } else {
                    out[x] = index << 16 | index << 8 | index;
                }
            }
        }
    }
    // The lock is released even when the conversion failed; the false result then keeps present
    // from showing the texture.
    SDL_UnlockTexture(texture_);
    return done;
}

void sdl_platform::present(const screen_picture& picture, const screen_rect& destination) {
    // When nothing was uploaded, the screen keeps what it showed before.
    if (!window_ || !upload(picture)) return;
    SDL_Rect from{0, 0, std::min(picture.width, texture_width), std::min(picture.height, texture_height)};
    // A window's destination is in screen coordinates: into the window's own.
    int x = 0, y = 0;
    if (!fullscreen_) SDL_GetWindowPosition(window_, &x, &y);
    // With the window's inside at (100, 50), a destination of {110, 60, 430, 284} becomes x 10, y
    // 10, 320 x 224. In fullscreen x and y stay 0, as the destination is already in the logical
    // screen.
    SDL_Rect to = to_sdl({destination.left - x, destination.top - y, destination.right - x, destination.bottom - y});
    if (clear_every_present_ || clear_pending_) {
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        clear_pending_ = false;
    }
    SDL_RenderCopy(renderer_, texture_, &from, &to);
    SDL_RenderPresent(renderer_);
}

// The reverse of the sum in open_window: the same frame sizes are added back around the window's
// inside. With no window, all four edges are 0.
screen_rect sdl_platform::window_rect() {
    if (!window_) return {};
    int x = 0, y = 0, width = 0, height = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    SDL_GetWindowSize(window_, &width, &height);
    return {x - window_frame_left, y - window_frame_top, x + width + window_frame_right,
            y + height + window_frame_bottom};
}

const char* sdl_platform::renderer_name() const {
    SDL_RendererInfo info;
    if (!renderer_ || SDL_GetRendererInfo(renderer_, &info) != 0) return "none";
    // info is local, but name points to a string that SDL owns, so it can be returned.
    return info.name;
}

int sdl_platform::open_audio(int32_t rate, int32_t channels) {
    close_audio();
    if (rate <= 0 || channels <= 0) return 1;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        sdl_failure("SDL_InitSubSystem(audio)");
        return 1;
    }
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(channels);
    want.samples = 512;   // about 10 ms at 48 kHz: the device asks often, the queue stays short
    SDL_AudioSpec have{};
    // The last 0 allows no changes, so SDL converts to the hardware's format itself, and the frame
    // size worked out from channels stays right. want has no callback, which is what lets
    // SDL_QueueAudio feed the device.
    audio_device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (audio_device_ == 0) {
        sdl_failure("SDL_OpenAudioDevice");
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return 1;
    }
    audio_channels_ = channels;
    // 4800 frames at a rate of 48000.
    audio_limit_ = audio_queue_limit(rate);
    // SDL opens a device paused; without this the queue would fill and nothing would play.
    SDL_PauseAudioDevice(audio_device_, 0);
    return 0;
}

void sdl_platform::queue_audio(const int16_t* samples, int32_t frames) {
    if (!audio_device_ || !samples || frames <= 0) return;
    // A full queue (fast-forward, a stalled device) drops the new sound rather than delaying all
    // that follows.
    if (queued_audio_frames() >= audio_limit_) return;
    // 800 stereo frames are 800 * 2 * 2 = 3200 bytes; queued_audio_frames divides by the same
    // frame size.
    const Uint32 bytes = static_cast<Uint32>(frames) * static_cast<Uint32>(audio_channels_) * sizeof(int16_t);
    if (SDL_QueueAudio(audio_device_, samples, bytes) != 0) sdl_failure("SDL_QueueAudio");
}

int32_t sdl_platform::queued_audio_frames() {
    // Also guards the division, as audio_channels_ is 0 while the device is closed.
    if (!audio_device_) return 0;
    return static_cast<int32_t>(SDL_GetQueuedAudioSize(audio_device_) / (audio_channels_ * sizeof(int16_t)));
}

void sdl_platform::close_audio() {
    // Makes a second close harmless, and keeps the subsystem's quit paired with the start in
    // open_audio. Sound still waiting is dropped with the device.
    if (!audio_device_) return;
    SDL_CloseAudioDevice(audio_device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    audio_device_ = 0;
    audio_channels_ = 0;
}

bool sdl_platform::sync_to_refresh(double frames_per_second) {
    if (!renderer_ || !window_) return false;
    SDL_DisplayMode mode;
    // SDL gives the rate in whole hertz, and 0 when unknown, so an exact match would be too
    // strict. For 59.92 frames a second, a 60 Hz display is 0.08 off and within the 0.599 allowed;
    // for 50 it is 10 off and refused.
    const bool matches = SDL_GetCurrentDisplayMode(std::max(SDL_GetWindowDisplayIndex(window_), 0), &mode) == 0 &&
                         mode.refresh_rate > 0 &&
                         std::fabs(mode.refresh_rate - frames_per_second) <= 0.01 * frames_per_second;
    if (matches && SDL_RenderSetVSync(renderer_, 1) == 0) return true;
    // Waiting left on from an earlier call would hold presents to the wrong rate, so it is
    // switched off.
    SDL_RenderSetVSync(renderer_, 0);
    return false;
}

int64_t sdl_platform::clock_ns() {
    timespec now{};
    // sleep_until uses this same clock, so a time computed from clock_ns can be passed to it
    // directly.
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

void sdl_platform::sleep_until(int64_t time_ns) {
    if (time_ns <= 0) return;
    timespec until{};
    // 1500000000 splits into 1 second and 500000000 nanoseconds.
    until.tv_sec = time_ns / 1000000000;
    until.tv_nsec = time_ns % 1000000000;
    // The deadline is absolute, so a sleep cut short by a signal resumes with the same value and
    // doesn't grow longer. The error comes back as the result, not in errno.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

void sdl_platform::gamepad_added(int32_t device_index) {
    if (gamepad_count_ == max_gamepads) return;
    SDL_GameController* pad = SDL_GameControllerOpen(device_index);
    if (!pad) {
        sdl_failure("SDL_GameControllerOpen");
        return;
    }
    // Opening a controller a second time returns the same pointer and raises SDL's count of users;
    // the close gives that extra count back.
    for (int32_t i = 0; i < gamepad_count_; ++i)
        if (gamepads_[i] == pad) {   // SDL hands out the same controller once per device
            SDL_GameControllerClose(pad);
            return;
        }
    gamepads_[gamepad_count_++] = pad;
}

void sdl_platform::gamepad_removed(int32_t instance_id) {
    for (int32_t i = 0; i < gamepad_count_; ++i) {
        SDL_Joystick* stick = SDL_GameControllerGetJoystick(gamepads_[i]);
        if (SDL_JoystickInstanceID(stick) != instance_id) continue;
        SDL_GameControllerClose(gamepads_[i]);
        // The list stays without gaps and in order of arrival: when the first of three goes, the
        // other two become 0 and 1. The noted presses move along, because both arrays share the
        // index.
        std::move(gamepads_ + i + 1, gamepads_ + gamepad_count_, gamepads_ + i);   // the rest move up
        std::move(pressed_buttons_ + i + 1, pressed_buttons_ + gamepad_count_, pressed_buttons_ + i);
        // Clears the freed last place, so that a controller added later doesn't start with
        // another's presses. It uses the old count and so must come before the decrement.
        pressed_buttons_[gamepad_count_ - 1] = 0;
        gamepads_[--gamepad_count_] = nullptr;
        return;
    }
}

namespace {

struct button_of {
    gamepad_button button;
    SDL_GameControllerButton sdl;
};
// Shared by the noted presses and the live reading, so both set the same bits. The triggers are
// absent because SDL reports them as axes; gamepad_buttons handles them.
constexpr button_of gamepad_buttons_of[] = {
    {gamepad_button::up, SDL_CONTROLLER_BUTTON_DPAD_UP},
    {gamepad_button::down, SDL_CONTROLLER_BUTTON_DPAD_DOWN},
    {gamepad_button::left, SDL_CONTROLLER_BUTTON_DPAD_LEFT},
    {gamepad_button::right, SDL_CONTROLLER_BUTTON_DPAD_RIGHT},
    {gamepad_button::south, SDL_CONTROLLER_BUTTON_A},
    {gamepad_button::east, SDL_CONTROLLER_BUTTON_B},
    {gamepad_button::west, SDL_CONTROLLER_BUTTON_X},
    {gamepad_button::north, SDL_CONTROLLER_BUTTON_Y},
    {gamepad_button::left_shoulder, SDL_CONTROLLER_BUTTON_LEFTSHOULDER},
    {gamepad_button::right_shoulder, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER},
    {gamepad_button::start, SDL_CONTROLLER_BUTTON_START},
    {gamepad_button::back, SDL_CONTROLLER_BUTTON_BACK},
    {gamepad_button::guide, SDL_CONTROLLER_BUTTON_GUIDE},
};

}  // namespace

void sdl_platform::gamepad_button_pressed(int32_t instance_id, int32_t sdl_button) {
    for (int32_t i = 0; i < gamepad_count_; ++i) {
        if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(gamepads_[i])) != instance_id) continue;
        // The bit is the enumerator's value: south is 4, so it sets 0x10.
        for (const button_of& b : gamepad_buttons_of)
            if (b.sdl == sdl_button) pressed_buttons_[i] |= 1u << static_cast<int32_t>(b.button);
    }
}

void sdl_platform::input_read() {
    // Forgets the noted presses; a key still held goes on counting through the live state. Calling
    // this before the frame's input is read would lose the taps.
    std::fill(std::begin(pressed_keys_), std::end(pressed_keys_), false);
    std::fill(std::begin(pressed_buttons_), std::end(pressed_buttons_), 0u);
}

int sdl_platform::add_gamepad_mapping(const char* mapping) {
    if (!mapping || init()) return 1;
    // SDL returns 1 for a new mapping and 0 for one that updates a known controller, so only a
    // negative result is a refusal.
    if (SDL_GameControllerAddMapping(mapping) < 0) {
        sdl_failure("SDL_GameControllerAddMapping");
        return 1;
    }
    return 0;
}

void sdl_platform::set_title(const char* title) {
    if (window_) SDL_SetWindowTitle(window_, title ? title : "");
}

void sdl_platform::set_smooth_scaling(bool smooth) {
    smooth_ = smooth;
    if (texture_) SDL_SetTextureScaleMode(texture_, smooth ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
}

uint32_t sdl_platform::gamepad_buttons(int32_t index) {
    if (index < 0 || index >= gamepad_count_) return 0;
    SDL_GameController* pad = gamepads_[index];
    // Starts from the presses noted since the last input_read, then adds what is held now.
    uint32_t held = pressed_buttons_[index];
    for (const button_of& b : gamepad_buttons_of)
        if (SDL_GameControllerGetButton(pad, b.sdl)) held |= 1u << static_cast<int32_t>(b.button);
    // The left stick past 40% of its travel presses the direction it points to.
    constexpr int32_t dead_zone = 13107;
    // The threshold is 40% of 32767, and y grows downwards. The axes are tested apart, so a
    // diagonal presses two directions: x 20000 with y -20000 sets right and up, bits 3 and 0.
    const int32_t x = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX);
    const int32_t y = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY);
    if (x < -dead_zone) held |= 1u << static_cast<int32_t>(gamepad_button::left);
    if (x > dead_zone) held |= 1u << static_cast<int32_t>(gamepad_button::right);
    if (y < -dead_zone) held |= 1u << static_cast<int32_t>(gamepad_button::up);
    if (y > dead_zone) held |= 1u << static_cast<int32_t>(gamepad_button::down);
    // A trigger half way down is pressed.
    constexpr int32_t trigger_pressed = 16384;
    // Trigger axes run from 0 at rest to 32767, unlike the stick, so one comparison is enough.
    if (SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT) > trigger_pressed)
        held |= 1u << static_cast<int32_t>(gamepad_button::left_trigger);
    if (SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) > trigger_pressed)
        held |= 1u << static_cast<int32_t>(gamepad_button::right_trigger);
    return held;
}
