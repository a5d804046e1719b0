// The headless backend: the platform with no display at all.
//
// The screen is memory. Every present keeps the picture it showed (at most 320 x 240, as tall as
// the picture: 224 lines, or 240 in the PAL 30-row mode), in the picture's own format, readable
// through presented_pixels / presented_rgb / presented_height until the next present; an 8-bit
// picture's palette is kept with it. screen_depth is the desktop depth given to the constructor.
//
// Driving it: post() queues messages (close, paint, activate_app, drop_file, ...), which
// next_message hands out first in, first out; set_key holds or releases a key; set_gamepad plugs in,
// presses and unplugs game controllers; fail() makes one step return a code from then on (and
// set_error_text gives the words error_text answers with); set_lost and move_window change the
// screen; drain_audio plays queued sound (the queue only counts frames, and drains only when a test
// says so). The clock is virtual: it stands still until advance_clock or sleep_until moves it, so a
// test sees exactly when the program would have slept. Observing it: messages() holds every message
// box shown, last_present() the last present, screen_changes() the set_screen calls, sleeps() the
// sleeps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

// The steps fail() can make fail. open_window and open_audio report 1, set_screen the code.
enum class headless_step : int32_t { open_window, set_screen, open_audio };
constexpr int32_t headless_step_count = 3;

struct shown_message {
    std::string text;
    std::string caption;
};

// Where a present went: to the fullscreen's logical screen or into the window.
enum class present_kind : int32_t { none, fullscreen, window };

struct headless_present {
    present_kind kind;
    int32_t width;             // the picture's size
    int32_t height;
    screen_rect destination;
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
    // A press and release between two reads of the input: key_down sees it until input_read.
    void tap(platform_key key) { tapped_[static_cast<int32_t>(key)] = true; }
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
    const headless_present& last_present() const { return last_present_; }
    int32_t presents() const { return presents_; }       // presents made to the screen so far
    int32_t screen_changes() const { return screen_changes_; }   // set_screen calls that succeeded
    int64_t sleeps() const { return sleeps_; }           // sleep_until calls that waited
    bool refresh_synced() const { return refresh_synced_; }
    int32_t key_queries() const { return key_queries_; }   // key_down calls so far
    bool window_open() const { return window_open_; }
    const std::string& title() const { return title_; }
    bool smooth_scaling() const { return smooth_; }
    bool fullscreen() const { return fullscreen_; }
    const palette_colour* palette() const { return palette_; }   // the last 8-bit picture's, 256 entries
    bool audio_open() const { return audio_rate_ != 0; }
    int32_t audio_rate() const { return audio_rate_; }
    int32_t audio_channels() const { return audio_channels_; }
    int64_t audio_frames_received() const { return audio_received_; }   // every frame ever queued

    // The last picture presented: 320 x presented_height() pixels in its format, rows of
    // presented_pitch() bytes. Empty (null, height 0) before the first present.
    const uint8_t* presented_pixels() const { return presents_ ? picture_ : nullptr; }
    int32_t presented_pitch() const { return picture_width * bytes_per_pixel(); }
    int32_t presented_bits() const { return presented_bits_; }
    int32_t presented_height() const { return presented_height_; }
    // A presented pixel as 0xRRGGBB: 5- and 6-bit channels shifted up, palette entries at depth 8;
    // 0 outside the picture.
    uint32_t presented_rgb(int32_t x, int32_t y) const;

    // The room kept for a picture: the tallest one is the PAL 30-row mode's.
    static constexpr int32_t picture_width = 320;
    static constexpr int32_t max_picture_height = 240;

    // platform
    int open_window(const char* title, const screen_rect& outer) override;
    void close_window() override { window_open_ = false; }
    uint32_t set_screen(bool fullscreen, int32_t width, int32_t height) override;
    int32_t screen_depth() override { return desktop_depth_; }
    void present(const screen_picture& picture, const screen_rect& destination) override;
    screen_rect window_rect() override { return window_; }
    bool screen_lost() override { return lost_; }
    bool sync_to_refresh(double frames_per_second) override;
    void set_title(const char* title) override { title_ = title ? title : ""; }
    void set_smooth_scaling(bool smooth) override { smooth_ = smooth; }
    void input_read() override;
    bool next_message(platform_message& message) override;
    void post_quit(int32_t code) override { post(message_kind::quit, code); }
    bool key_down(platform_key key) override;
    int32_t gamepad_count() override { return gamepad_count_; }
    uint32_t gamepad_buttons(int32_t index) override;
    int64_t clock_ns() override { return now_; }
    void sleep_until(int64_t time_ns) override;
    int open_audio(int32_t rate, int32_t channels) override;
    void queue_audio(const int16_t* samples, int32_t frames) override;
    int32_t queued_audio_frames() override { return audio_queued_; }
    void close_audio() override;
    void show_message_box(const char* text, const char* caption) override;
    const char* error_text() override { return error_text_.c_str(); }

private:
    uint32_t failure(headless_step step) const { return failures_[static_cast<int32_t>(step)]; }
    int32_t bytes_per_pixel() const { return (presented_bits_ + 7) / 8; }

    static constexpr int32_t queue_size = 64;

    int32_t desktop_depth_;
    std::string error_text_;
    uint32_t failures_[headless_step_count] = {};
    bool keys_[platform_key_count] = {};
    bool tapped_[platform_key_count] = {};
    std::string title_;
    bool smooth_ = false;
    int32_t key_queries_ = 0;
    platform_message queue_[queue_size] = {};
    std::string queue_text_[queue_size];   // the paths of drop_file messages
    std::string taken_text_;               // the path of the last one handed out
    int32_t queue_first_ = 0;
    int32_t queue_count_ = 0;
    std::vector<shown_message> messages_;
    static constexpr int32_t max_gamepads = 4;
    int32_t gamepad_count_ = 0;
    uint32_t gamepads_[max_gamepads] = {};
    int64_t now_ = 0;
    int64_t sleeps_ = 0;
    bool refresh_sync_available_ = false;
    bool refresh_synced_ = false;

    bool window_open_ = false;
    screen_rect window_ = {};
    bool fullscreen_ = false;
    int32_t screen_changes_ = 0;
    bool lost_ = false;
    palette_colour palette_[screen_palette_entries] = {};

    int32_t audio_rate_ = 0;       // 0: closed
    int32_t audio_channels_ = 0;
    int32_t audio_queued_ = 0;     // frames waiting; the samples themselves are dropped
    int64_t audio_received_ = 0;

    uint8_t* picture_ = nullptr;   // the last presented picture, 320 x 240 x 4 bytes of room
    int32_t presented_bits_ = 0;
    int32_t presented_height_ = 0;
    int32_t presents_ = 0;
    headless_present last_present_ = {};
};
