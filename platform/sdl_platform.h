// The SDL2 backend: one window with a renderer and a streaming texture, SDL's game controllers,
// and a sound device fed through SDL's audio queue.
//
// How the operations map onto SDL:
//   open_window            SDL_Init (video, game controllers), SDL_CreateWindow (shown),
//                          SDL_CreateRenderer (presents do not wait for the display's refresh until
//                          sync_to_refresh finds that it matches the frame rate) and the streaming
//                          texture pictures are uploaded to (320 x 480: room for either height, and doubled), in
//                          the window's own format (the upload converts)
//   set_screen             fullscreen: the window covers its display at the desktop's own mode and
//                          shows a logical screen of width x height scaled keeping its aspect (the
//                          picture at its top-left); a window: back to the size and place it had
//   screen_depth           the window's pixel format's depth (a 4-byte pixel counts as 32)
//   present                upload the picture (8 bits: through its palette), clear to black (the
//                          software renderer: only after the window changed), copy, present
//   screen_lost            true once the renderer has reported that its device was reset
//   window_rect            the window's client area grown by a frame of 10 pixels left, right and
//                          bottom and 30 pixels on top: the frame fit_window_picture takes off again
//   gamepads               every controller SDL's game-controller API knows, opened when it is
//                          plugged in (SDL reports those present at start the same way)
//   drop_file              SDL_DROPFILE
//   key_down, gamepads     the state now, or a key-down or button-down event since input_read
//   set_title              SDL_SetWindowTitle; set_smooth_scaling: the texture's scale mode
//   clock_ns, sleep_until  CLOCK_MONOTONIC, clock_nanosleep to an absolute time
//   open_audio             SDL_OpenAudioDevice (signed 16-bit, the rate and channels asked for; SDL
//                          converts if the device differs), queue_audio SDL_QueueAudio
//   error_text             SDL_GetError
// A failing SDL call reports screen_error_backend (0x88760001) and writes SDL's text to stderr.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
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

    int open_window(const char* title, const screen_rect& outer) override;
    void close_window() override;
    uint32_t set_screen(bool fullscreen, int32_t width, int32_t height) override;
    int32_t screen_depth() override;
    void present(const screen_picture& picture, const screen_rect& destination) override;
    screen_rect window_rect() override;
    bool screen_lost() override { return lost_; }
    bool sync_to_refresh(double frames_per_second) override;
    void set_title(const char* title) override;
    void set_smooth_scaling(bool smooth) override;
    void input_read() override;
    int add_gamepad_mapping(const char* mapping) override;
    bool next_message(platform_message& message) override;
    void post_quit(int32_t code) override;
    bool key_down(platform_key key) override;
    int32_t gamepad_count() override { return gamepad_count_; }
    uint32_t gamepad_buttons(int32_t index) override;
    int64_t clock_ns() override;
    void sleep_until(int64_t time_ns) override;
    int open_audio(int32_t rate, int32_t channels) override;
    void queue_audio(const int16_t* samples, int32_t frames) override;
    int32_t queued_audio_frames() override;
    void close_audio() override;
    void show_message_box(const char* text, const char* caption) override;
    const char* error_text() override;

    const char* renderer_name() const;   // the SDL renderer in use, for the record

private:
    int init();
    bool upload(const screen_picture& picture);
    void gamepad_added(int32_t device_index);
    void gamepad_removed(int32_t instance_id);
    void gamepad_button_pressed(int32_t instance_id, int32_t sdl_button);

    static constexpr int32_t max_gamepads = 8;

    bool video_ = false;
    bool controllers_ = false;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    uint32_t texture_format_ = 0;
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
    bool pressed_keys_[platform_key_count] = {};       // pressed since the last input_read
    uint32_t pressed_buttons_[max_gamepads] = {};      // the same for each gamepad's buttons
    bool smooth_ = false;
};
