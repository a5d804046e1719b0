// The platform layer: everything the shell and the display output need from the host, behind one
// abstract class with two backends.
//
//   sdl_platform       (platform/sdl_platform.h, library vorn_platform_sdl)  a real window: SDL2
//                      window, renderer and streaming texture; the program vorn uses it.
//   headless_platform  (platform/headless.h, library vorn_platform)  an in-memory screen, scripted
//                      keys, a message queue the caller posts to, captured message boxes and
//                      failures that can be injected into any screen step; tests and vorn-run use it.
//
// What the interface offers, in four groups:
//   Window and messages: register_window_class, create_window (outer rectangle in screen
//     coordinates), destroy_window, next_message (returns at once, removing the message), post_quit.
//     Messages: close (the user closes the window), destroy, quit (posted by post_quit, value = exit
//     code), paint (the window needs repainting), activate_app (value 1 active, 0 inactive), other.
//   Keyboard: key_down(key) is true while the key is held at the moment of the call.
//   Sound: open_audio(rate, channels), queue_audio(interleaved 16-bit frames), queued_audio_frames,
//     close_audio.
//   Messages for the user and the end of the process: show_message_box(text, caption) waits for the
//     user's OK; end_process(code) records that the process must end with that code. Nothing calls
//     exit(): the shell sees process_ending() after each step and returns the code up to main().
//   Screen, in the order the display output uses it: open_device, set_cooperation(fullscreen),
//     set_display_mode(width, height, depth), create_primary, create_clipper, bind_clipper,
//     attach_clipper, create_buffer(width, height) (the off-screen buffer, bufsurf, in the
//     screen's pixel format), create_palette(256 entries) and attach_palette (depth 8 only),
//     buffer_size, buffer_bits, lock_buffer / unlock_buffer, copy_to_corner(source) (unscaled, to
//     the screen's top-left corner), copy_scaled(source, destination in screen coordinates),
//     screen_lost, window_rect (the window's outer rectangle in screen coordinates),
//     set_palette_colours, and release_buffer, release_primary, release_device.
//     Every screen step returns a result code: 0 for success, otherwise the code the display
//     output prints in its failure messages.
//
// A typical headless use (see tools/ and tests/frontend/):
//     headless_platform screen;                  // desktop depth 32; fullscreen mode 320x240x16
//     run_program(screen, "game.bin", &hooks);   // frontend/shell.h; hooks see every pass
//     screen.presented_rgb(x, y);                // the last picture, 320 x 224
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

// Failure codes are DirectDraw-style 32-bit values; the messages print them in hexadecimal and,
// less screen_error_base, as a signed decimal. A failure of the SDL backend has no such code of its
// own and reports screen_error_backend (printed as +1), with SDL's own text on standard error.
constexpr uint32_t screen_error_base = 0x88760000;
constexpr uint32_t screen_error_backend = screen_error_base + 1;

// The keys the shell reads. Letters and the digit are the main keyboard's; enter, shift and alt
// are either of their keys.
enum class platform_key : int32_t {
    up, down, left, right, s, d, a, enter,
    x, digit_5, f5, f7, v, u, c, b, shift, alt, r,
};
constexpr int32_t platform_key_count = 19;

enum class message_kind : int32_t { close, destroy, quit, paint, activate_app, other };

struct platform_message {
    message_kind kind;
    int32_t value;   // quit: the exit code; activate_app: 1 active, 0 inactive
};

// One entry of the 8-bit screen palette.
struct palette_colour {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint8_t flags;
};
constexpr int32_t screen_palette_entries = 256;

class platform {
public:
    virtual ~platform() = default;

    // Window and messages. register_window_class and create_window: 0, or 1 on failure.
    virtual int register_window_class() = 0;
    virtual int create_window(const char* title, const screen_rect& outer) = 0;
    virtual void destroy_window() = 0;
    virtual bool next_message(platform_message& message) = 0;
    virtual void post_quit(int32_t code) = 0;

    // Keyboard.
    virtual bool key_down(platform_key key) = 0;

    // A text under a caption with an OK button, owned by the window.
    virtual void show_message_box(const char* text, const char* caption) = 0;

    // The end of the process: recorded here, acted on by the shell returning the code.
    void end_process(int code) {
        if (!ending_) ending_code_ = code;
        ending_ = true;
    }
    bool process_ending() const { return ending_; }
    int ending_code() const { return ending_code_; }

    // Screen set-up, each step a result code (0 success).
    virtual uint32_t open_device() = 0;
    virtual uint32_t set_cooperation(bool fullscreen) = 0;
    virtual uint32_t set_display_mode(int32_t width, int32_t height, int32_t depth) = 0;
    virtual uint32_t create_primary() = 0;
    virtual uint32_t create_clipper() = 0;
    virtual uint32_t bind_clipper() = 0;
    virtual uint32_t attach_clipper() = 0;
    virtual uint32_t create_buffer(int32_t width, int32_t height) = 0;
    virtual uint32_t create_palette(const palette_colour* entries) = 0;   // 256 entries
    virtual uint32_t attach_palette() = 0;

    // The off-screen buffer.
    virtual uint32_t buffer_size(int32_t& width, int32_t& height) = 0;
    virtual uint32_t buffer_bits(int32_t& bits_per_pixel) = 0;
    virtual uint32_t lock_buffer(uint8_t*& pixels, int32_t& pitch) = 0;
    virtual void unlock_buffer() = 0;

    // Presentation. The copies' results are not examined by the display output, so they have none.
    virtual void copy_to_corner(const screen_rect& source) = 0;
    virtual void copy_scaled(const screen_rect& source, const screen_rect& destination) = 0;
    virtual bool screen_lost() = 0;
    virtual screen_rect window_rect() = 0;
    virtual void set_palette_colours(int32_t first, int32_t count, const palette_colour* colours) = 0;

    // Releasing, in this order.
    virtual void release_buffer() = 0;
    virtual void release_primary() = 0;
    virtual void release_device() = 0;

    // Sound output: interleaved signed 16-bit frames at `rate` frames a second. open_audio returns
    // 0, or 1 when there is no sound (the program then runs silent and queue_audio does nothing).
    // queued_audio_frames is what waits to be played; pacing keeps it near its target.
    virtual int open_audio(int32_t rate, int32_t channels) = 0;
    virtual void queue_audio(const int16_t* samples, int32_t frames) = 0;   // interleaved
    virtual int32_t queued_audio_frames() = 0;
    virtual void close_audio() = 0;

private:
    bool ending_ = false;
    int ending_code_ = 0;
};
