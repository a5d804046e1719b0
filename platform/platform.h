// The platform layer: everything the shell and the display output need from the host, behind one
// abstract class with two backends.
//
//   sdl_platform       (platform/sdl_platform.h, library vorn_platform_sdl)  a real window: SDL2
//                      window, renderer and streaming texture, game controllers, sound; the program
//                      vorn uses it.
//   headless_platform  (platform/headless.h, library vorn_platform)  an in-memory screen, scripted
//                      keys and gamepads, a virtual clock, a message queue the caller posts to,
//                      captured message boxes and failures that can be injected into opening the
//                      window, setting the screen and opening the sound; tests and vorn-run use it.
//
// What the interface offers, in five groups:
//   The window and the screen: open_window (outer rectangle in screen coordinates) and
//     close_window; set_screen(fullscreen, width, height) puts the window in fullscreen (a logical
//     screen of width x height, scaled to the display with its aspect kept) or back to a window;
//     screen_depth is the bits per pixel of the pictures the window takes as they are (the
//     desktop's); present(picture, destination) shows a picture scaled into a rectangle, of the
//     logical screen in fullscreen, in screen coordinates in a window; window_rect is the window's
//     outer rectangle in screen coordinates; screen_lost tells that the screen can no longer show
//     anything; sync_to_refresh makes presents wait for the display's refresh; set_title names the
//     window and set_smooth_scaling chooses smooth or sharp scaling.
//   Input events: next_message returns at once, removing the next event (close: the user closes the
//     window; destroy; quit, posted by post_quit, value = exit code; paint: the window was
//     resized or uncovered; activate_app: the focus, value 1 gained, 0 lost; drop_file: a file was
//     dropped on the window, text is its path; other). key_down(key) is true while the key is held
//     at the moment of the call, or was pressed since the last input_read (which the shell calls
//     once it has read a frame's input, so no tap is lost); gamepad_count and
//     gamepad_buttons(index) give the game controllers connected now, in the order they came, with
//     the same latching; add_gamepad_mapping teaches the backend a controller.
//   Time: clock_ns (a monotonic clock) and sleep_until(time), which idles the thread to that time.
//   Sound: open_audio(rate, channels), queue_audio(interleaved 16-bit frames),
//     queued_audio_frames, close_audio.
//   Messages for the user and the end of the process: show_message_box(text, caption) waits for
//     the user's OK; error_text is what the last failing call said; end_process(code) records that
//     the process must end with that code. Nothing calls exit(): the shell sees process_ending()
//     after each step and returns the code up to main().
//
// A typical headless use (see tools/ and tests/frontend/):
//     headless_platform screen;                  // desktop depth 32
//     run_program(screen, "game.bin", &hooks);   // frontend/shell.h; hooks see every pass
//     screen.presented_rgb(x, y);                // the last picture, 320 x 224 (or 240)
//
// Left out: text input, the mouse, several windows, gamepad rumble, and axes beyond the left stick
// and the triggers.
// Tested by tests/frontend (the headless backend under every shell and display test; the SDL
// backend's sound queue and gamepads on SDL's dummy drivers and virtual joysticks) and tests/window
// (the SDL backend in a real X window under Xvfb).
//
// All calls happen on the program's one thread.
#pragma once

#include <cstdint>

// A rectangle in pixels; right and bottom are exclusive.
struct screen_rect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
    bool operator==(const screen_rect&) const = default;
};

// Failure codes are 32-bit values counted from screen_error_base; the messages print them in
// hexadecimal and, less the base, as a signed decimal, after the backend's own words (error_text).
// The SDL backend's failures all report screen_error_backend (printed as +1) with SDL's text.
constexpr uint32_t screen_error_base = 0x88760000;
constexpr uint32_t screen_error_backend = screen_error_base + 1;

// The keys the shell reads. Letters and digits are the main keyboard's; enter, shift, alt and ctrl
// are either of their keys. The first nineteen keep their places from the first version (the
// headless runner's scripts number keys by this order).
enum class platform_key : int32_t {
    up, down, left, right, s, d, a, enter,
    x, digit_5, f5, f7, v, u, c, b, shift, alt, r,
    tab, p, m, escape, space, backspace, ctrl,
    e, f, g, h, i, j, k, l, n, o, q, t, w, y, z,
    digit_0, digit_1, digit_2, digit_3, digit_4, digit_6, digit_7, digit_8, digit_9,
    f1, f2, f3, f4, f6, f8, f9, f10, f11, f12,
};
constexpr int32_t platform_key_count = 60;

// A key's name as the configuration file and the runner's scripts write it ("up", "a", "5", "f5",
// "tab", ...), and back (any case); -1 for a name that is no key.
const char* platform_key_name(platform_key key);
int32_t platform_key_by_name(const char* name);

// The buttons of a game controller, by position (south is the bottom face button); the triggers
// count as buttons once pressed half way.
enum class gamepad_button : int32_t {
    up, down, left, right, south, east, west, north, left_shoulder, right_shoulder, start, back, guide,
    left_trigger, right_trigger,
};
constexpr int32_t gamepad_button_count = 15;

// A gamepad button's name as vorn.conf writes it ("south", "left_trigger"), and back in any case
// (-1 for none).
const char* gamepad_button_name(gamepad_button button);
int32_t gamepad_button_by_name(const char* name);

enum class message_kind : int32_t { close, destroy, quit, paint, activate_app, drop_file, other };

struct platform_message {
    message_kind kind;
    int32_t value;              // quit: the exit code; activate_app: 1 active, 0 inactive
    const char* text = nullptr; // drop_file: the path, valid until the next next_message
};

// One entry of the 8-bit screen palette.
struct palette_colour {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint8_t flags;
};
constexpr int32_t screen_palette_entries = 256;

// A picture to show: rows of pixels of one of the depths the renderer packs (8: indices into the
// palette's 256 entries; 15 and 16: 5-5-5 and 5-6-5 in 16-bit words; 24: bytes B, G, R; 32: X, R,
// G, B in a 32-bit word), each row `pitch` bytes after the one before.
struct screen_picture {
    const uint8_t* pixels;
    int32_t pitch;
    int32_t width;
    int32_t height;
    int32_t bits_per_pixel;
    const palette_colour* palette;   // 8 bits per pixel: 256 entries; otherwise unused
};

// The most sound the queue holds: a tenth of a second.
constexpr int32_t audio_queue_limit(int32_t rate) { return rate / 10; }

class platform {
public:
    virtual ~platform() = default;

    // The window and the screen. open_window: 0, or 1 on failure; set_screen: 0, or the failure's
    // code (error_text says more).
    virtual int open_window(const char* title, const screen_rect& outer) = 0;
    virtual void close_window() = 0;
    virtual uint32_t set_screen(bool fullscreen, int32_t width, int32_t height) = 0;
    virtual int32_t screen_depth() = 0;
    // The presents' results are not examined by the display output, so they have none.
    virtual void present(const screen_picture& picture, const screen_rect& destination) = 0;
    virtual screen_rect window_rect() = 0;
    virtual bool screen_lost() = 0;
    // Makes every present wait for the display's refresh when the display refreshes at
    // frames_per_second (within 1%): true when it now does, false when presents do not wait.
    virtual bool sync_to_refresh(double frames_per_second) = 0;
    // The window's title; pictures scaled smoothly (true) or sharply, pixel for pixel (false).
    virtual void set_title(const char* title) { (void)title; }
    virtual void set_smooth_scaling(bool smooth) { (void)smooth; }

    // Input events and input. gamepad_buttons: bit i set while gamepad_button i is held (the left
    // stick counts as the direction buttons); 0 for an index with no gamepad. add_gamepad_mapping
    // gives the backend an SDL game controller mapping ("GUID,name,a:b0,..."): 0, or 1 when refused.
    virtual bool next_message(platform_message& message) = 0;
    virtual void post_quit(int32_t code) = 0;
    // key_down and gamepad_buttons also count a press that came and went since the last
    // input_read, so that a tap shorter than a frame reaches the frame; input_read says the frame's
    // input has been read and those presses are forgotten.
    virtual bool key_down(platform_key key) = 0;
    virtual int32_t gamepad_count() = 0;
    virtual uint32_t gamepad_buttons(int32_t index) = 0;
    virtual void input_read() {}
    virtual int add_gamepad_mapping(const char* mapping) { return mapping ? 0 : 1; }

    // Time, in nanoseconds of a monotonic clock. sleep_until returns at once for a time passed.
    virtual int64_t clock_ns() = 0;
    virtual void sleep_until(int64_t time_ns) = 0;

    // Sound output: interleaved signed 16-bit frames at `rate` frames a second. open_audio returns
    // 0, or 1 when there is no sound (the program then runs silent and queue_audio does nothing).
    // queued_audio_frames is what waits to be played; pacing keeps it near its target. A queue of
    // audio_queue_limit frames takes no more: what comes then (fast-forward) is dropped.
    virtual int open_audio(int32_t rate, int32_t channels) = 0;
    virtual void queue_audio(const int16_t* samples, int32_t frames) = 0;   // interleaved
    virtual int32_t queued_audio_frames() = 0;
    virtual void close_audio() = 0;

    // A text under a caption with an OK button, owned by the window.
    virtual void show_message_box(const char* text, const char* caption) = 0;
    // What the last failing call said about its failure, in the backend's words ("" when it said
    // nothing); valid until the next call.
    virtual const char* error_text() = 0;

    // The end of the process: recorded here, acted on by the shell returning the code.
    void end_process(int code) {
        if (!ending_) ending_code_ = code;
        ending_ = true;
    }
    bool process_ending() const { return ending_; }
    int ending_code() const { return ending_code_; }

private:
    bool ending_ = false;
    int ending_code_ = 0;
};
