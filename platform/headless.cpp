/*
 * Keeps a whole platform in memory, so that a program can run with no real window, input device or
 * sound output. Input goes in through the setters and the message ring, and comes out through
 * next_message, key_down and gamepad_buttons. Output is recorded: present copies the picture for
 * presented_rgb to decode, while audio is only counted. Pictures are dropped until open_window has
 * succeeded, and audio until open_audio has.
 */
#include "platform/headless.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

// Four bytes a pixel is the deepest format present accepts, so one buffer serves every depth.
constexpr int32_t picture_bytes = headless_platform::picture_width * headless_platform::max_picture_height * 4;

}  // namespace

headless_platform::headless_platform(int32_t desktop_depth)
    : desktop_depth_(desktop_depth), picture_(new uint8_t[picture_bytes]()) {}

headless_platform::~headless_platform() { delete[] picture_; }

void headless_platform::post(const platform_message& message) {
    if (queue_count_ == queue_size) return;   // a full queue drops the newest message
    // The slot wraps round: with queue_first_ on the last slot and one message waiting, the next
    // goes to slot 0.
    queue_[(queue_first_ + queue_count_) % queue_size] = message;
    ++queue_count_;
}

void headless_platform::post_drop(const char* path) {
    // Tested here as well as in post: with a full ring the slot below would be the oldest
    // message's, and its text would be overwritten.
    if (queue_count_ == queue_size) return;
    // Worked out before post, which raises queue_count_ and so moves the next free slot on.
    const int32_t at = (queue_first_ + queue_count_) % queue_size;
    post(platform_message{message_kind::drop_file, 0});
    queue_text_[at] = path ? path : "";
}

void headless_platform::set_gamepad_count(int32_t count) { gamepad_count_ = std::clamp(count, 0, max_gamepads); }

void headless_platform::set_gamepad(int32_t index, uint32_t buttons) {
    if (index >= 0 && index < max_gamepads) gamepads_[index] = buttons;
}

uint32_t headless_platform::gamepad_buttons(int32_t index) {
    // Buttons set for a pad beyond the current count are kept, but read as 0 until the count
    // covers it.
    return index >= 0 && index < gamepad_count_ ? gamepads_[index] : 0;
}

void headless_platform::sleep_until(int64_t time_ns) {
    // The clock never steps back, and a deadline already reached does not count as a sleep.
    if (time_ns <= now_) return;
    now_ = time_ns;
    ++sleeps_;
}

bool headless_platform::sync_to_refresh(double) {
    refresh_synced_ = refresh_sync_available_ && window_open_;
    return refresh_synced_;
}

void headless_platform::set_key(platform_key key, bool down) { keys_[static_cast<int32_t>(key)] = down; }

void headless_platform::release_keys() {
    std::fill(std::begin(keys_), std::end(keys_), false);
    std::fill(std::begin(tapped_), std::end(tapped_), false);
}

// set_screen returns this code itself; open_window and open_audio turn it into 1.
void headless_platform::fail(headless_step step, uint32_t code) { failures_[static_cast<int32_t>(step)] = code; }

// Ends the taps that key_down has been reporting; keys held down stay down.
void headless_platform::input_read() { std::fill(std::begin(tapped_), std::end(tapped_), false); }

int headless_platform::open_window(const char* title, const screen_rect& outer) {
    if (failure(headless_step::open_window)) return 1;
    title_ = title ? title : "";
    window_ = outer;
    window_open_ = true;
    lost_ = false;
    return 0;
}

uint32_t headless_platform::set_screen(bool fullscreen, int32_t, int32_t) {
    if (uint32_t code = failure(headless_step::set_screen)) return code;
    if (!window_open_) return screen_error_backend;
    fullscreen_ = fullscreen;
    ++screen_changes_;
    return 0;
}

bool headless_platform::next_message(platform_message& message) {
    if (queue_count_ == 0) return false;
    message = queue_[queue_first_];
    if (message.kind == message_kind::drop_file) {
        // Copied out because the slot is free for a later post_drop; the pointer handed over lasts
        // until the next drop message is taken.
        taken_text_ = queue_text_[queue_first_];
        message.text = taken_text_.c_str();
    }
    queue_first_ = (queue_first_ + 1) % queue_size;
    --queue_count_;
    return true;
}

bool headless_platform::key_down(platform_key key) {
    ++key_queries_;
    return keys_[static_cast<int32_t>(key)] || tapped_[static_cast<int32_t>(key)];
}

void headless_platform::show_message_box(const char* text, const char* caption) {
    messages_.push_back({text ? text : "", caption ? caption : ""});
}

// Keeps the picture (at most 320 x 240 of it) as the presented one.
void headless_platform::present(const screen_picture& picture, const screen_rect& destination) {
    if (!window_open_ || !picture.pixels || picture.width <= 0 || picture.height <= 0) return;
    const int32_t bits = picture.bits_per_pixel;
    if (bits != 8 && bits != 15 && bits != 16 && bits != 24 && bits != 32) return;
    presented_bits_ = bits;
    const int32_t bytes = bytes_per_pixel();
    const int32_t width = std::min(picture.width, picture_width);
    const int32_t height = std::min(picture.height, max_picture_height);
    // Rows are stored at full width whatever the source's: a 256-pixel row at 16 bits fills 512 of
    // 640 bytes, and the rest stays zero.
    const int32_t row_bytes = picture_width * bytes;
    std::memset(picture_, 0, picture_bytes);
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(picture_ + y * row_bytes, picture.pixels + static_cast<ptrdiff_t>(y) * picture.pitch,
                    static_cast<size_t>(width) * bytes);
    // An 8-bit picture without a palette keeps the colours of the last one given.
    if (bits == 8 && picture.palette) std::memcpy(palette_, picture.palette, sizeof palette_);
    presented_height_ = height;
    ++presents_;
    last_present_ = {fullscreen_ ? present_kind::fullscreen : present_kind::window, picture.width, picture.height,
                     destination};
}

uint32_t headless_platform::presented_rgb(int32_t x, int32_t y) const {
    if (!presents_ || x < 0 || y < 0 || x >= picture_width || y >= presented_height_) return 0;
    int32_t bytes = bytes_per_pixel();
    const uint8_t* at = picture_ + y * presented_pitch() + x * bytes;
    uint32_t value = 0;
    for (int32_t i = 0; i < bytes; ++i) value |= static_cast<uint32_t>(at[i]) << (8 * i);
    switch (presented_bits_) {
    case 8: {
        const palette_colour& c = palette_[value];
        return c.red << 16 | c.green << 8 | c.blue;
    }
    case 15:
        // Each 5-bit part is shifted up without filling its low bits, so white, 0x7FFF, gives
        // 0xF8F8F8.
        return ((value >> 10) & 31) << 19 | ((value >> 5) & 31) << 11 | (value & 31) << 3;
    case 16:
        // Green has six bits here, so 0xFFFF gives 0xF8FCF8.
        return ((value >> 11) & 31) << 19 | ((value >> 5) & 63) << 10 | (value & 31) << 3;
    default:
        return value & 0xFFFFFF;
    }
}

int headless_platform::open_audio(int32_t rate, int32_t channels) {
    if (failure(headless_step::open_audio) || rate <= 0 || channels <= 0) return 1;
    audio_rate_ = rate;
    audio_channels_ = channels;
    audio_queued_ = 0;
    return 0;
}

void headless_platform::queue_audio(const int16_t* samples, int32_t frames) {
    // The limit is tested before adding, so a block is taken whole or dropped whole, and the last
    // one taken may pass the limit.
    if (!audio_rate_ || !samples || frames <= 0 || audio_queued_ >= audio_queue_limit(audio_rate_)) return;
    audio_queued_ += frames;
    audio_received_ += frames;
}

void headless_platform::drain_audio(int32_t frames) {
    // Draining 300 frames from a queue of 100 leaves 0, not a negative count.
    if (frames > 0) audio_queued_ -= std::min(frames, audio_queued_);
}

void headless_platform::close_audio() {
    // A zero rate makes queue_audio drop what it is given; the total in audio_received_ is kept.
    audio_rate_ = 0;
    audio_channels_ = 0;
    audio_queued_ = 0;
}
