/*
 * Plays the platform from plain memory: driving calls fill the message queue, key and gamepad
 * states, forced failures and clock, and the overriding methods answer from those fields. Each
 * step that can be made to fail looks up its code first, so a forced failure leaves the earlier
 * state as it was. A picture travels from create_buffer through lock_buffer to a present, which
 * copies it out of the buffer, so later drawing cannot change what was shown. Presents keep pixels
 * only while a buffer exists and create_picture has succeeded.
 */
#include "platform/headless.h"

#include <algorithm>
#include <cstring>

namespace {

// Four bytes per pixel is the widest format, so one allocation of 320 x 240 x 4 = 307200 bytes
// serves every depth.
constexpr int32_t picture_bytes = headless_platform::picture_width * headless_platform::max_picture_height * 4;

}  // namespace

headless_platform::headless_platform(int32_t desktop_depth)
    : desktop_depth_(desktop_depth), picture_(new uint8_t[picture_bytes]()) {}

headless_platform::~headless_platform() {
    delete[] buffer_;
    delete[] picture_;
}

// The queue is a ring: with the first message in slot 60 and 10 waiting, the next goes to slot (60
// + 10) % 64 = 6.
void headless_platform::post(const platform_message& message) {
    if (queue_count_ == queue_size) return;   // a full queue drops the newest message
    queue_[(queue_first_ + queue_count_) % queue_size] = message;
    ++queue_count_;
}

void headless_platform::post_drop(const char* path) {
    // Must be tested here as well as in post: on a full queue the computed slot is the oldest
    // message's, and its path would be overwritten.
    if (queue_count_ == queue_size) return;
    const int32_t at = (queue_first_ + queue_count_) % queue_size;
    post(platform_message{message_kind::drop_file, 0});
    queue_text_[at] = path ? path : "";
}

void headless_platform::set_gamepad_count(int32_t count) { gamepad_count_ = std::clamp(count, 0, max_gamepads); }

// Buttons are stored even for a gamepad beyond the connected count; gamepad_buttons reports 0 for
// it until the count covers it.
void headless_platform::set_gamepad(int32_t index, uint32_t buttons) {
    if (index >= 0 && index < max_gamepads) gamepads_[index] = buttons;
}

uint32_t headless_platform::gamepad_buttons(int32_t index) {
    return index >= 0 && index < gamepad_count_ ? gamepads_[index] : 0;
}

void headless_platform::sleep_until(int64_t time_ns) {
    // A time already reached neither moves the clock back nor counts as a sleep.
    if (time_ns <= now_) return;
    now_ = time_ns;
    ++sleeps_;
}

// Succeeds only if sync was made available and the screen is open at this call; the frame rate
// plays no part.
bool headless_platform::sync_to_refresh(double) {
    refresh_synced_ = refresh_sync_available_ && screen_open_;
    return refresh_synced_;
}

void headless_platform::set_key(platform_key key, bool down) { keys_[static_cast<int32_t>(key)] = down; }

void headless_platform::release_keys() { std::fill(std::begin(keys_), std::end(keys_), false); }

void headless_platform::fail(headless_step step, uint32_t code) { failures_[static_cast<int32_t>(step)] = code; }

int headless_platform::register_window_class() { return failure(headless_step::register_class) ? 1 : 0; }

int headless_platform::create_window(const char*, const screen_rect& outer) {
    if (failure(headless_step::create_window)) return 1;
    window_ = outer;
    window_open_ = true;
    return 0;
}

bool headless_platform::next_message(platform_message& message) {
    if (queue_count_ == 0) return false;
    message = queue_[queue_first_];
    if (message.kind == message_kind::drop_file) {
        // The path is copied out because the slot can be reused by a later post; message.text
        // stays valid until the next drop_file message is taken.
        taken_text_ = queue_text_[queue_first_];
        message.text = taken_text_.c_str();
    }
    queue_first_ = (queue_first_ + 1) % queue_size;
    --queue_count_;
    return true;
}

bool headless_platform::key_down(platform_key key) {
    ++key_queries_;
    return keys_[static_cast<int32_t>(key)];
}

void headless_platform::show_message_box(const char* text, const char* caption) {
    messages_.push_back({text ? text : "", caption ? caption : ""});
}

uint32_t headless_platform::open_screen() {
    if (uint32_t code = failure(headless_step::open_screen)) return code;
    screen_open_ = true;
    return 0;
}

uint32_t headless_platform::set_fullscreen(bool on) {
    if (uint32_t code = failure(headless_step::set_fullscreen)) return code;
    fullscreen_ = on;
    return 0;
}

uint32_t headless_platform::set_screen_size(int32_t, int32_t, int32_t depth) {
    if (uint32_t code = failure(headless_step::set_screen_size)) return code;
    // Only the depth matters here; create_buffer uses it while fullscreen is on.
    mode_depth_ = depth;
    return 0;
}

uint32_t headless_platform::create_picture() {
    if (uint32_t code = failure(headless_step::create_picture)) return code;
    picture_made_ = true;
    // Making the picture again also ends a lost screen.
    lost_ = false;
    return 0;
}

uint32_t headless_platform::create_buffer(int32_t width, int32_t height) {
    if (uint32_t code = failure(headless_step::create_buffer)) return code;
    if (width <= 0 || height <= 0) return screen_error_backend;
    // A fullscreen screen whose mode was never set falls back to the desktop depth.
    int32_t bits = fullscreen_ && mode_depth_ ? mode_depth_ : desktop_depth_;
    // Bits round up to whole bytes: depth 15 gives (15 + 7) / 8 = 2, so a 320-pixel row takes 640
    // bytes.
    int32_t pitch = width * ((bits + 7) / 8);
    // Freed only after the checks, so a refused call keeps the old buffer; pointers from an
    // earlier lock_buffer end here.
    delete[] buffer_;
    buffer_ = new uint8_t[static_cast<size_t>(pitch) * height]();
    buffer_width_ = width;
    buffer_height_ = height;
    buffer_pitch_ = pitch;
    buffer_bits_ = bits;
    return 0;
}

uint32_t headless_platform::create_palette(const palette_colour* entries) {
    if (uint32_t code = failure(headless_step::create_palette)) return code;
    std::memcpy(palette_, entries, sizeof palette_);
    palette_created_ = true;
    return 0;
}

uint32_t headless_platform::attach_palette() {
    if (uint32_t code = failure(headless_step::attach_palette)) return code;
    if (!palette_created_) return screen_error_backend;
    palette_attached_ = true;
    return 0;
}

uint32_t headless_platform::buffer_size(int32_t& width, int32_t& height) {
    if (uint32_t code = failure(headless_step::buffer_size)) return code;
    width = buffer_width_;
    height = buffer_height_;
    return 0;
}

uint32_t headless_platform::buffer_bits(int32_t& bits_per_pixel) {
    if (uint32_t code = failure(headless_step::buffer_bits)) return code;
    bits_per_pixel = buffer_bits_;
    return 0;
}

uint32_t headless_platform::lock_buffer(uint8_t*& pixels, int32_t& pitch) {
    if (uint32_t code = failure(headless_step::lock_buffer)) return code;
    if (!buffer_) return screen_error_backend;
    locked_ = true;
    pixels = buffer_;
    pitch = buffer_pitch_;
    return 0;
}

// Keeps the source rectangle (clipped to the buffer and the picture's room) as the presented picture.
void headless_platform::keep_picture(const screen_rect& source) {
    // Such a present is not counted, though its caller still records it in last_present_.
    if (!buffer_ || !picture_made_) return;
    int32_t bytes = buffer_bytes_per_pixel();
    int32_t left = std::clamp(source.left, 0, buffer_width_);
    int32_t top = std::clamp(source.top, 0, buffer_height_);
    // In a buffer 400 wide with left at 100, at most min(320, 300) = 300 pixels are copied; a
    // reversed rectangle gives 0.
    int32_t width = std::clamp(source.right - left, 0, std::min(picture_width, buffer_width_ - left));
    int32_t height = std::clamp(source.bottom - top, 0, std::min(max_picture_height, buffer_height_ - top));
    // Rows stay a full picture width apart, matching presented_pitch, even when fewer pixels are
    // copied.
    int32_t row_bytes = picture_width * bytes;
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(picture_ + y * row_bytes, buffer_ + (top + y) * buffer_pitch_ + left * bytes,
                    static_cast<size_t>(width) * bytes);
    presented_height_ = height;
    ++presents_;
}

void headless_platform::present_at_corner(const screen_rect& source) {
    keep_picture(source);
    last_present_ = {present_kind::corner, source,
                     {0, 0, source.right - source.left, source.bottom - source.top}};
}

void headless_platform::present_scaled(const screen_rect& source, const screen_rect& destination) {
    keep_picture(source);
    last_present_ = {present_kind::scaled, source, destination};
}

uint32_t headless_platform::presented_rgb(int32_t x, int32_t y) const {
    if (!presents_ || x < 0 || y < 0 || x >= picture_width || y >= presented_height_) return 0;
    int32_t bytes = buffer_bytes_per_pixel();
    const uint8_t* at = picture_ + y * presented_pitch() + x * bytes;
    uint32_t value = 0;
    for (int32_t i = 0; i < bytes; ++i) value |= static_cast<uint32_t>(at[i]) << (8 * i);
    // Full red at depth 16, 0xF800, becomes 31 << 19 = 0xF80000. Depth 8 looks up the current
    // palette, so changing colours also recolours a picture already presented.
    switch (buffer_bits_) {
    case 8: {
        const palette_colour& c = palette_[value];
        return c.red << 16 | c.green << 8 | c.blue;
    }
    case 15:
        return ((value >> 10) & 31) << 19 | ((value >> 5) & 31) << 11 | (value & 31) << 3;
    case 16:
        return ((value >> 11) & 31) << 19 | ((value >> 5) & 63) << 10 | (value & 31) << 3;
    default:
        return value & 0xFFFFFF;
    }
}

void headless_platform::set_palette_colours(int32_t first, int32_t count, const palette_colour* colours) {
    if (first < 0 || count <= 0 || first >= screen_palette_entries) return;
    // With 256 entries, 10 colours from entry 250 are cut to 6.
    count = std::min(count, screen_palette_entries - first);
    std::memcpy(palette_ + first, colours, sizeof(palette_colour) * count);
}

void headless_platform::close_buffer() {
    closed_.push_back("buffer");
    delete[] buffer_;
    buffer_ = nullptr;
    // The depth is left alone because presented_rgb still needs it to decode the kept picture.
    buffer_width_ = buffer_height_ = buffer_pitch_ = 0;
}

void headless_platform::close_picture() {
    closed_.push_back("picture");
    picture_made_ = false;
    // The attachment goes with the picture, but the created palette lasts until close_screen, so a
    // new picture needs only attach_palette again.
    palette_attached_ = false;
}

void headless_platform::close_screen() {
    closed_.push_back("screen");
    screen_open_ = false;
    refresh_synced_ = false;
    palette_created_ = false;
}

int headless_platform::open_audio(int32_t rate, int32_t channels) {
    if (failure(headless_step::open_audio) || rate <= 0 || channels <= 0) return 1;
    audio_rate_ = rate;
    audio_channels_ = channels;
    // Reopening empties the queue, while the total of frames received carries on.
    audio_queued_ = 0;
    return 0;
}

void headless_platform::queue_audio(const int16_t* samples, int32_t frames) {
    // The limit is tested before adding, so a block arriving just below it is taken whole and one
    // arriving at it is dropped whole.
    if (!audio_rate_ || !samples || frames <= 0 || audio_queued_ >= audio_queue_limit(audio_rate_)) return;
    audio_queued_ += frames;
    audio_received_ += frames;
}

void headless_platform::drain_audio(int32_t frames) {
    if (frames > 0) audio_queued_ -= std::min(frames, audio_queued_);
}

void headless_platform::close_audio() {
    // Rate 0 marks the device closed, and queue_audio then ignores whatever it is given.
    audio_rate_ = 0;
    audio_channels_ = 0;
    audio_queued_ = 0;
}
