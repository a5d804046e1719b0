// The headless backend: the platform with no display at all.
//
// The screen is memory. The off-screen buffer is what is asked, in the screen's format: the
// fullscreen mode's depth, or in a window the desktop depth given to the constructor. Every
// present keeps the picture it showed (320 wide, as tall as its source: 224 lines, or 240 in the
// PAL 30-row mode), in that same format, readable through presented_pixels / presented_rgb /
// presented_height until the next present (closing does not clear it).
//
// Driving it: post() queues messages (close, paint, activate_app, drop_file, ...), which
// next_message hands out first in, first out; set_key holds or releases a key; set_gamepad plugs in,
// presses and unplugs game controllers; fail() makes one step return a code from then on; set_lost
// and move_window change the screen; drain_audio plays queued sound (the queue only counts frames,
// and drains only when a test says so). The clock is virtual: it stands still until advance_clock
// or sleep_until moves it, so a test sees exactly when the program would have slept. Observing it: messages() holds every
// message box shown, closed() the closing steps in the order they ran, last_present() the last
// present, sleeps() the sleeps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

// The steps fail() can make fail. register_class and create_window report 1, the rest the code.
enum class headless_step : int32_t {
    register_class, create_window, open_screen, set_fullscreen, set_screen_size, create_picture,
    create_window_clip, bind_window_clip, attach_window_clip, create_buffer, create_palette,
    attach_palette, buffer_size, buffer_bits, lock_buffer, open_audio,
};
constexpr int32_t headless_step_count = 16;

struct shown_message {
    std::string text;
    std::string caption;
};

enum class present_kind : int32_t { none, corner, scaled };

struct headless_present {
    present_kind kind;
    screen_rect source;
    screen_rect destination;   // corner: the source's size at (0, 0)
};

class headless_platform final : public platform {
public:
    // desktop_depth: bits per pixel of a windowed screen (8, 15, 16, 24 or 32).
    explicit headless_platform(int32_t desktop_depth = 32);
    ~headless_platform() override;
    headless_platform(const headless_platform&) = delete;
    headless_platform& operator=(const headless_platform&) = delete;

    // Driving.
    void post(const platform_message& message);
    void post(message_kind kind, int32_t value = 0) { post(platform_message{kind, value}); }
    void post_drop(const char* path);   // a drop_file message for the path
    void set_key(platform_key key, bool down);
    void release_keys();
    void fail(headless_step step, uint32_t code);   // code 0 makes the step succeed again
    void set_error_text(const char* text) { error_text_ = text ? text : ""; }   // error_text's answer
    void set_lost(bool lost) { lost_ = lost; }
    void move_window(const screen_rect& outer) { window_ = outer; }
    // Gamepad `index` (0 to 3) holds `buttons` (bits of gamepad_button); the count of connected
    // gamepads is set apart, so that unplugging is set_gamepad_count.
    void set_gamepad_count(int32_t count);
    void set_gamepad(int32_t index, uint32_t buttons);
    void advance_clock(int64_t ns) { now_ += ns; }
    void set_refresh_sync(bool available) { refresh_sync_available_ = available; }
    // The sound device plays `frames` of what is queued (never more than is queued).
    void drain_audio(int32_t frames);

    // Observing.
    const std::vector<shown_message>& messages() const { return messages_; }
    const std::vector<std::string>& closed() const { return closed_; }
    const headless_present& last_present() const { return last_present_; }
    int32_t presents() const { return presents_; }       // presents made to the screen so far
    int64_t sleeps() const { return sleeps_; }           // sleep_until calls that waited
    bool refresh_synced() const { return refresh_synced_; }
    int32_t key_queries() const { return key_queries_; }   // key_down calls so far
    bool window_open() const { return window_open_; }
    bool fullscreen() const { return fullscreen_; }
    bool palette_attached() const { return palette_attached_; }
    const palette_colour* palette() const { return palette_; }   // 256 entries
    bool audio_open() const { return audio_rate_ != 0; }
    int32_t audio_rate() const { return audio_rate_; }
    int32_t audio_channels() const { return audio_channels_; }
    int64_t audio_frames_received() const { return audio_received_; }   // every frame ever queued

    // The last picture presented: 320 x presented_height() pixels in the buffer's format, rows of
    // presented_pitch() bytes. Empty (null, height 0) before the first present.
    const uint8_t* presented_pixels() const { return presents_ ? picture_ : nullptr; }
    int32_t presented_pitch() const { return picture_width * buffer_bytes_per_pixel(); }
    int32_t presented_bits() const { return buffer_bits_; }
    int32_t presented_height() const { return presented_height_; }
    // A presented pixel as 0xRRGGBB: 5- and 6-bit channels shifted up, palette entries at depth 8;
    // 0 outside the picture.
    uint32_t presented_rgb(int32_t x, int32_t y) const;

    // The room kept for a picture: the tallest one is the PAL 30-row mode's.
    static constexpr int32_t picture_width = 320;
    static constexpr int32_t max_picture_height = 240;

    // platform
    int register_window_class() override;
    int create_window(const char* title, const screen_rect& outer) override;
    void destroy_window() override { window_open_ = false; }
    bool next_message(platform_message& message) override;
    void post_quit(int32_t code) override { post(message_kind::quit, code); }
    bool key_down(platform_key key) override;
    int32_t gamepad_count() override { return gamepad_count_; }
    uint32_t gamepad_buttons(int32_t index) override;
    int64_t clock_ns() override { return now_; }
    void sleep_until(int64_t time_ns) override;
    void show_message_box(const char* text, const char* caption) override;
    const char* error_text() override { return error_text_.c_str(); }
    uint32_t open_screen() override;
    uint32_t set_fullscreen(bool on) override;
    uint32_t set_screen_size(int32_t width, int32_t height, int32_t depth) override;
    uint32_t create_picture() override;
    uint32_t create_window_clip() override { return failure(headless_step::create_window_clip); }
    uint32_t bind_window_clip() override { return failure(headless_step::bind_window_clip); }
    uint32_t attach_window_clip() override { return failure(headless_step::attach_window_clip); }
    uint32_t create_buffer(int32_t width, int32_t height) override;
    uint32_t create_palette(const palette_colour* entries) override;
    uint32_t attach_palette() override;
    uint32_t buffer_size(int32_t& width, int32_t& height) override;
    uint32_t buffer_bits(int32_t& bits_per_pixel) override;
    uint32_t lock_buffer(uint8_t*& pixels, int32_t& pitch) override;
    void unlock_buffer() override { locked_ = false; }
    void present_at_corner(const screen_rect& source) override;
    void present_scaled(const screen_rect& source, const screen_rect& destination) override;
    bool screen_lost() override { return lost_; }
    screen_rect window_rect() override { return window_; }
    void set_palette_colours(int32_t first, int32_t count, const palette_colour* colours) override;
    bool sync_to_refresh(double frames_per_second) override;
    void close_buffer() override;
    void close_picture() override;
    void close_screen() override;
    int open_audio(int32_t rate, int32_t channels) override;
    void queue_audio(const int16_t* samples, int32_t frames) override;
    int32_t queued_audio_frames() override { return audio_queued_; }
    void close_audio() override;

private:
    uint32_t failure(headless_step step) const { return failures_[static_cast<int32_t>(step)]; }
    int32_t buffer_bytes_per_pixel() const { return (buffer_bits_ + 7) / 8; }
    void keep_picture(const screen_rect& source);

    static constexpr int32_t queue_size = 64;

    int32_t desktop_depth_;
    std::string error_text_;
    uint32_t failures_[headless_step_count] = {};
    bool keys_[platform_key_count] = {};
    int32_t key_queries_ = 0;
    platform_message queue_[queue_size] = {};
    std::string queue_text_[queue_size];   // the paths of drop_file messages
    std::string taken_text_;               // the path of the last one handed out
    int32_t queue_first_ = 0;
    int32_t queue_count_ = 0;
    std::vector<shown_message> messages_;
    std::vector<std::string> closed_;
    static constexpr int32_t max_gamepads = 4;
    int32_t gamepad_count_ = 0;
    uint32_t gamepads_[max_gamepads] = {};
    int64_t now_ = 0;
    int64_t sleeps_ = 0;
    bool refresh_sync_available_ = false;
    bool refresh_synced_ = false;

    bool window_open_ = false;
    screen_rect window_ = {};
    bool screen_open_ = false;
    bool fullscreen_ = false;
    int32_t mode_depth_ = 0;
    bool picture_made_ = false;
    bool lost_ = false;
    bool palette_created_ = false;
    bool palette_attached_ = false;
    palette_colour palette_[screen_palette_entries] = {};

    uint8_t* buffer_ = nullptr;   // the off-screen buffer
    int32_t buffer_width_ = 0;
    int32_t buffer_height_ = 0;
    int32_t buffer_pitch_ = 0;
    int32_t buffer_bits_ = 0;
    bool locked_ = false;

    int32_t audio_rate_ = 0;       // 0: closed
    int32_t audio_channels_ = 0;
    int32_t audio_queued_ = 0;     // frames waiting; the samples themselves are dropped
    int64_t audio_received_ = 0;

    uint8_t* picture_ = nullptr;   // the last presented picture, 320 x 240 x 4 bytes of room
    int32_t presented_height_ = 0;
    int32_t presents_ = 0;
    headless_present last_present_ = {};
};
