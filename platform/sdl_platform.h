// The SDL2 backend: one window with a renderer and a streaming texture, SDL's game controllers,
// and a sound device fed through SDL's audio queue.
//
// How the steps map onto SDL:
//   register_window_class  SDL_Init(video, game controllers)   create_window  SDL_CreateWindow, shown
//   open_screen            SDL_CreateRenderer (presents do not wait for the display's refresh
//                          until sync_to_refresh finds that it matches the frame rate)
//   set_fullscreen         on: the window covers its display at the desktop's own mode; off: it
//                          goes back to the size and place it had
//   set_screen_size        a logical screen of width x height scaled to the display keeping its
//                          aspect (the picture at its top-left), pixels of that depth
//   create_picture         the streaming texture the picture is uploaded to (320 x 240: room for
//                          either height), in the window's own format (the upload converts)
//   window clip steps      nothing to do: the renderer always clips to its window
//   create_buffer          an SDL surface in the screen's format: 16 bits 5-6-5, 15 bits 5-5-5,
//                          24 bits B,G,R bytes, 32 bits X,R,G,B (reported as 32), 8 bits indexed
//   create_palette         the 8-bit screen palette, used to expand indices when uploading
//   present_*              upload the source rectangle, clear to black (the software renderer: only
//                          after the window changed), copy, present
//   screen_lost            true once the renderer has reported that its device was reset
//   window_rect            the window's client area grown by a frame of 10 pixels left, right and
//                          bottom and 30 pixels on top: the frame fit_window_picture takes off again
//   gamepads               every controller SDL's game-controller API knows, opened when it is
//                          plugged in (SDL reports those present at start the same way)
//   drop_file              SDL_DROPFILE
//   clock_ns, sleep_until  CLOCK_MONOTONIC, clock_nanosleep to an absolute time
//   open_audio             SDL_OpenAudioDevice (signed 16-bit, the rate and channels asked for; SDL
//                          converts if the device differs), queue_audio SDL_QueueAudio
// A failing SDL call reports screen_error_backend (0x88760001) and writes SDL's text to stderr.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;
struct SDL_Palette;
struct _SDL_GameController;

// The frame the window rectangle adds around the client area.
constexpr int32_t window_frame_left = 10;
constexpr int32_t window_frame_top = 30;
constexpr int32_t window_frame_right = 10;
constexpr int32_t window_frame_bottom = 10;

class sdl_platform final : public platform {
public:
    sdl_platform() = default;
    ~sdl_platform() override;
    sdl_platform(const sdl_platform&) = delete;
    sdl_platform& operator=(const sdl_platform&) = delete;

    int register_window_class() override;
    int create_window(const char* title, const screen_rect& outer) override;
    void destroy_window() override;
    bool next_message(platform_message& message) override;
    void post_quit(int32_t code) override;
    bool key_down(platform_key key) override;
    int32_t gamepad_count() override { return gamepad_count_; }
    uint32_t gamepad_buttons(int32_t index) override;
    int64_t clock_ns() override;
    void sleep_until(int64_t time_ns) override;
    void show_message_box(const char* text, const char* caption) override;
    const char* error_text() override { return sdl_error_text(); }
    uint32_t open_screen() override;
    uint32_t set_fullscreen(bool on) override;
    uint32_t set_screen_size(int32_t width, int32_t height, int32_t depth) override;
    uint32_t create_picture() override;
    uint32_t create_window_clip() override { return 0; }
    uint32_t bind_window_clip() override { return 0; }
    uint32_t attach_window_clip() override { return 0; }
    uint32_t create_buffer(int32_t width, int32_t height) override;
    uint32_t create_palette(const palette_colour* entries) override;
    uint32_t attach_palette() override;
    uint32_t buffer_size(int32_t& width, int32_t& height) override;
    uint32_t buffer_bits(int32_t& bits_per_pixel) override;
    uint32_t lock_buffer(uint8_t*& pixels, int32_t& pitch) override;
    void unlock_buffer() override;
    void present_at_corner(const screen_rect& source) override;
    void present_scaled(const screen_rect& source, const screen_rect& destination) override;
    bool screen_lost() override { return lost_; }
    const char* renderer_name() const;   // the SDL renderer in use, for the record
    screen_rect window_rect() override;
    void set_palette_colours(int32_t first, int32_t count, const palette_colour* colours) override;
    bool sync_to_refresh(double frames_per_second) override;
    void close_buffer() override;
    void close_picture() override;
    void close_screen() override;
    int open_audio(int32_t rate, int32_t channels) override;
    void queue_audio(const int16_t* samples, int32_t frames) override;
    int32_t queued_audio_frames() override;
    void close_audio() override;

private:
    static const char* sdl_error_text();
    void present(const screen_rect& source, const screen_rect& destination);
    bool upload(const screen_rect& source);
    void gamepad_added(int32_t device_index);
    void gamepad_removed(int32_t instance_id);

    static constexpr int32_t max_gamepads = 8;

    bool video_ = false;
    bool controllers_ = false;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    SDL_Surface* buffer_ = nullptr;
    SDL_Palette* palette_ = nullptr;
    bool palette_attached_ = false;
    uint32_t format_ = 0;            // the buffer's pixel format (SDL_PIXELFORMAT_...)
    uint32_t texture_format_ = 0;
    int32_t bits_ = 0;               // its bits per pixel as the renderer counts them
    bool lost_ = false;
    bool clear_every_present_ = true;   // false for the software renderer, whose surface persists
    bool clear_pending_ = true;         // the window changed since the last clear
    bool fullscreen_ = false;
    int32_t windowed_place_[4] = {};    // x, y, width, height before going fullscreen
    bool quit_posted_ = false;
    int32_t quit_code_ = 0;
    std::string dropped_;               // the path of the last drop_file message
    _SDL_GameController* gamepads_[max_gamepads] = {};   // in the order they came
    int32_t gamepad_count_ = 0;
    uint32_t audio_device_ = 0;      // SDL_AudioDeviceID; 0: no sound
    int32_t audio_channels_ = 0;
    int32_t audio_limit_ = 0;        // frames: a queue this long takes no more
    int32_t scancodes_[platform_key_count][2] = {};   // each key's one or two scancodes
};
