// The libretro core's session: one machine of its own and what the core adds to it for a libretro
// front end (the callbacks, the picture and sound handed out each frame, the pads, the options and
// the 68000-order view of work RAM). The retro_* functions in libretro.cpp reach it through one
// pointer; everything here is plain C++ and testable on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <libretro.h>

#include "machine/machine.h"
#include "video/colour.h"
#include "video/render.h"

// The device ids of the two pads, as subclasses of the joypad.
constexpr unsigned device_pad3 = RETRO_DEVICE_SUBCLASS(RETRO_DEVICE_JOYPAD, 0);
constexpr unsigned device_pad6 = RETRO_DEVICE_SUBCLASS(RETRO_DEVICE_JOYPAD, 1);
constexpr unsigned session_ports = 2;

struct session_callbacks {
    retro_environment_t environment = nullptr;
    retro_video_refresh_t video = nullptr;
    retro_audio_sample_batch_t audio_batch = nullptr;
    retro_input_poll_t input_poll = nullptr;
    retro_input_state_t input_state = nullptr;
    retro_log_printf_t log = nullptr;
};

// The options as the front end last gave them.
struct session_options {
    console_region region = console_region::automatic;
    int32_t pad_buttons[session_ports] = {3, 3};
    bool enhance = false;
};

class core_session {
public:
    core_session();
    core_session(const core_session&) = delete;
    core_session& operator=(const core_session&) = delete;

    session_callbacks callbacks;
    machine console;

    // Offers the options and the controller types to the front end (from retro_set_environment).
    void announce();
    // Loads a cartridge from the front end's data or, without data, from its path: true on success.
    bool load_game(const retro_game_info* game);
    void unload_game();
    bool loaded() const { return loaded_; }
    void reset();
    // One frame: pads in, the frame, its sound and its picture out.
    void run();
    void fill_av_info(retro_system_av_info* info) const;
    void set_port_device(unsigned port, unsigned device);

    size_t state_size() const;
    bool serialize(void* data, size_t size);
    bool unserialize(const void* data, size_t size);

    void* memory_data(unsigned id);
    size_t memory_size(unsigned id) const;

    // The picture last handed out (for tests of the core itself): its pixels and format.
    bool xrgb8888() const { return xrgb8888_; }

private:
    void log(retro_log_level level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void read_options();
    void apply_pads();
    int32_t read_pad(unsigned port) const;
    void send_sound();
    void send_picture();
    void announce_memory_maps();
    void refresh_ram_view();
    void apply_ram_view();
    double frame_rate() const;

    bool loaded_ = false;
    bool xrgb8888_ = true;
    bool pal_shown_ = false;            // the frame rate the front end was told
    int32_t width_shown_ = picture_width, height_shown_ = picture_height;
    session_options options_;
    unsigned devices_[session_ports] = {RETRO_DEVICE_JOYPAD, RETRO_DEVICE_JOYPAD};
    picture_settings settings_;
    std::unique_ptr<uint32_t[]> frame_;   // frame_buffer_width x frame_buffer_height pixels
    std::unique_ptr<int16_t[]> sound_;    // stereo frames drained from the machine
    std::unique_ptr<uint8_t[]> ram_view_; // work RAM in 68000 order
};
