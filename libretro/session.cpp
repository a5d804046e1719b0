/*
 * Runs one emulated console as a libretro core: it offers options and pads, loads a cartridge and,
 * once per run(), carries input in and sound and picture out. The front end sees work RAM through
 * ram_view_, a byte-swapped copy of the machine's own. run() writes that copy back before the
 * frame and takes it again afterwards, so whatever changes work RAM by another path has to refresh
 * the copy or lose its change. The *_shown_ fields hold what the front end was last told, so that
 * a new rate or size is announced only when it differs. Until load_game() succeeds, run() and the
 * state and memory calls do nothing or answer empty.
 */
#include "libretro/session.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "frontend/rom_image.h"
#include "machine/snapshot.h"
#include "machine/clocks.h"
#include "machine/swap_bytes.h"
#include "video/vdp_regs.h"

namespace {

constexpr uint32_t work_ram_bytes = 0x10000;
constexpr uint32_t z80_ram_bytes = 0x2000;   // the console's 8 KB; 0xA00000-0xA01FFF on the 68000
constexpr int32_t sound_chunk_frames = 1024;
constexpr int32_t h32_width = 256;
// With a picture_width of 320 this is (320 - 256) / 2 = 32 columns; send_picture() skips them so
// that the narrow picture starts at its own first pixel.
constexpr int32_t h32_left = (picture_width - h32_width) / 2;   // where the renderer puts it

// Option keys and values, as the front end stores them.
constexpr const char* region_key = "vorn_region";
constexpr const char* pad_keys[session_ports] = {"vorn_pad1", "vorn_pad2"};
constexpr const char* enhance_key = "vorn_enhance";

struct region_value {
    const char* value;
    console_region region;
};
// These strings must stay equal to the values in VORN_REGION_VALUES and options_v0. A string found
// in no row leaves the earlier region in place.
constexpr region_value region_values[] = {
    {"auto", console_region::automatic},
    {"us", console_region::americas},
    {"eu", console_region::europe},
    {"jp", console_region::japan},
};

// The pad's buttons: each joypad button and the bit it clears in the active-low pad word. A, B and
// C sit on the lower face buttons (Y, B, A), X, Y and Z on the shoulders and the upper one.
struct button_bit {
    unsigned id;
    int32_t bit;
    // Such a button is read only while the console's pads are of the six-button kind; otherwise
    // its bit stays at the released level.
    bool six_only;
};
// The bits pair with the labels in VORN_PAD_DESCRIPTORS: joypad Y is labelled A and clears bit 12,
// joypad B is labelled B and clears bit 4. Change the two together, or the front end's menu will
// name the wrong button.
constexpr button_bit pad_buttons_map[] = {
    {RETRO_DEVICE_ID_JOYPAD_UP, 0, false},    {RETRO_DEVICE_ID_JOYPAD_DOWN, 1, false},
    {RETRO_DEVICE_ID_JOYPAD_LEFT, 2, false},  {RETRO_DEVICE_ID_JOYPAD_RIGHT, 3, false},
    {RETRO_DEVICE_ID_JOYPAD_B, 4, false},     {RETRO_DEVICE_ID_JOYPAD_A, 5, false},
    {RETRO_DEVICE_ID_JOYPAD_Y, 12, false},    {RETRO_DEVICE_ID_JOYPAD_START, 13, false},
    {RETRO_DEVICE_ID_JOYPAD_R, 8, true},      {RETRO_DEVICE_ID_JOYPAD_X, 9, true},
    {RETRO_DEVICE_ID_JOYPAD_L, 10, true},     {RETRO_DEVICE_ID_JOYPAD_SELECT, 11, true},
};

// The null pair ends the list, since the front end is given no count. The first string of each
// pair is what read_options() gets back; the second is only shown to the player.
#define VORN_REGION_VALUES {{"auto", "Automatic (from the cartridge)"}, {"us", "Americas (NTSC)"}, \
                            {"eu", "Europe (PAL)"}, {"jp", "Japan (NTSC)"}, {nullptr, nullptr}}
#define VORN_PAD_VALUES {{"3", "3 buttons"}, {"6", "6 buttons"}, {nullptr, nullptr}}
// With a null label the front end shows the value itself.
#define VORN_ENHANCE_VALUES {{"off", nullptr}, {"on", nullptr}, {nullptr, nullptr}}
constexpr const char* region_info = "The console: NTSC (60 Hz) or PAL (50 Hz). Takes effect at the next reset.";
constexpr const char* pad_info = "The pad on this port, unless the controller menu picks one. The console's two pads are of one kind: 6 buttons when either port asks for them.";
constexpr const char* enhance_info = "The luma/chroma colour adjustment (and, in RGB565, the blend of neighbouring pixels).";

// The same four options exist in three layouts, one for each generation of the libretro options
// interface. A key, value or default changed here has to be changed in options_v1 and options_v0
// too. The null entry ends the list.
retro_core_option_v2_definition options_v2[] = {
    {region_key, "Region", nullptr, region_info, nullptr, nullptr, VORN_REGION_VALUES, "auto"},
    {pad_keys[0], "Pad 1 type", nullptr, pad_info, nullptr, nullptr, VORN_PAD_VALUES, "3"},
    {pad_keys[1], "Pad 2 type", nullptr, pad_info, nullptr, nullptr, VORN_PAD_VALUES, "3"},
    {enhance_key, "Colour enhancement", nullptr, enhance_info, nullptr, nullptr, VORN_ENHANCE_VALUES, "off"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {{nullptr, nullptr}}, nullptr},
};
// The null pointer means the options have no categories, which is why the category fields of each
// entry are null as well.
retro_core_options_v2 options_v2_set = {nullptr, options_v2};

retro_core_option_definition options_v1[] = {
    {region_key, "Region", region_info, VORN_REGION_VALUES, "auto"},
    {pad_keys[0], "Pad 1 type", pad_info, VORN_PAD_VALUES, "3"},
    {pad_keys[1], "Pad 2 type", pad_info, VORN_PAD_VALUES, "3"},
    {enhance_key, "Colour enhancement", enhance_info, VORN_ENHANCE_VALUES, "off"},
    {nullptr, nullptr, nullptr, {{nullptr, nullptr}}, nullptr},
};

// The oldest layout packs label and values into one string and has no default field: the first
// value after the semicolon is the default. That is why auto, 3 and off come first.
const retro_variable options_v0[] = {
    {region_key, "Region; auto|us|eu|jp"},
    {pad_keys[0], "Pad 1 type; 3|6"},
    {pad_keys[1], "Pad 2 type; 3|6"},
    {enhance_key, "Colour enhancement; off|on"},
    {nullptr, nullptr},
};

const retro_controller_description pad_types[] = {
    {"Mega Drive pad (3 buttons)", device_pad3},
    {"Mega Drive pad (6 buttons)", device_pad6},
};
// One entry per port, in port order, closed by an empty one. The 2 is the length of pad_types and
// must follow it.
const retro_controller_info controller_info[] = {
    {pad_types, 2},
    {pad_types, 2},
    {nullptr, 0},
};

#define VORN_PAD_DESCRIPTORS(port)                                                   \
    {port, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_UP, "Up"},                 \
    {port, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_DOWN, "Down"},             \
    {port, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_LEFT, "Left"},             \
    {port, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_RIGHT, "Right"},           \
    {port, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_Y, "A"},                   \
    {port, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_B, "B"},                   \
    {port, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_A, "C"},                   \
    {port, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_L, "X"},                   \
    {port, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_X, "Y"},                   \
    {port, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_R, "Z"},                   \
    {port, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_SELECT, "Mode"},           \
    {port, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_START, "Start"}
const retro_input_descriptor input_descriptors[] = {
    VORN_PAD_DESCRIPTORS(0),
    VORN_PAD_DESCRIPTORS(1),
    {0, 0, 0, 0, nullptr},
};

// A cartridge image in memory, into a new buffer in 68000 byte order: plain, or interleaved as
// rom_image's classification says. nullptr when it holds no image.
uint8_t* image_from_data(const uint8_t* data, size_t size, const char* name, int32_t& length) {
    // The upper limit exists because the length is handed on as int32_t.
    if (data == nullptr || size == 0 || size > static_cast<size_t>(INT32_MAX)) return nullptr;
    rom_file_layout layout;
    // Only the header and the first block are given to the classifier to look at; the full size
    // travels separately.
    classify_rom_bytes(data, std::min<size_t>(size, smd_header_bytes + smd_block_bytes), static_cast<long>(size),
                       name, layout);
    if (!layout.interleaved) {
        length = static_cast<int32_t>(size);
        uint8_t* image = new (std::nothrow) uint8_t[size];
        if (image != nullptr) std::memcpy(image, data, size);
        return image;
    }
    // Whole blocks only: the header is skipped, and the division drops an incomplete block at the
    // end. The length reported is therefore that of the decoded image, not of the file.
    const size_t blocks = (size - smd_header_bytes) / smd_block_bytes;
    if (blocks == 0) return nullptr;
    length = static_cast<int32_t>(blocks * smd_block_bytes);
    uint8_t* image = new (std::nothrow) uint8_t[static_cast<size_t>(length)];
    if (image == nullptr) return nullptr;
    for (size_t k = 0; k < blocks; ++k) {
        const uint8_t* block = data + smd_header_bytes + k * smd_block_bytes;
        uint8_t* out = image + k * smd_block_bytes;
        // The first half of a block holds the odd bytes and the second half the even ones. For j =
        // 1, block[1] goes to out[3] and block[smd_half_block + 1] to out[2].
        for (int32_t j = 0; j < smd_half_block; ++j) {
            out[2 * j + 1] = block[j];
            out[2 * j] = block[smd_half_block + j];
        }
    }
    return image;
}

// Work RAM between the machine's byte-exchanged words and 68000 order (the same exchange both ways).
void exchange_words(const uint8_t* from, uint8_t* to) {
    // Bytes 12 34 come out as 34 12. The two buffers must not be the same: the first store would
    // overwrite from[i] before the second one reads it.
    for (uint32_t i = 0; i < work_ram_bytes; i += 2) {
        to[i] = from[i + 1];
        to[i + 1] = from[i];
    }
}

}  // namespace

// The allocations do not throw; a failed one leaves a null pointer, which load_game() tests before
// anything else. Sound needs two samples per stereo frame, and its buffer may start uninitialised
// because only frames just written to it are passed on.
core_session::core_session()
    : frame_(new (std::nothrow) uint32_t[size_t{frame_buffer_width} * frame_buffer_height]()),
      sound_(new (std::nothrow) int16_t[2 * sound_chunk_frames]),
      ram_view_(new (std::nothrow) uint8_t[work_ram_bytes]()) {}

// The text is formatted here first because the front end's callback takes variable arguments and
// cannot be given a va_list. It is then passed as an argument to "%s\n", so a percent sign in a
// file name is not read as a format. Text beyond 511 characters is cut off.
void core_session::log(retro_log_level level, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (callbacks.log != nullptr) callbacks.log(level, "%s\n", text);
    else std::fprintf(stderr, "vorn: %s\n", text);
}

void core_session::announce() {
    retro_environment_t env = callbacks.environment;
    if (env == nullptr) return;
    retro_log_callback logging{};
    if (env(RETRO_ENVIRONMENT_GET_LOG_INTERFACE, &logging)) callbacks.log = logging.log;
    unsigned version = 0;
    // A front end that does not know the question counts as version 0 and gets the oldest layout.
    if (!env(RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION, &version)) version = 0;
    if (version >= 2) env(RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2, &options_v2_set);
    else if (version >= 1) env(RETRO_ENVIRONMENT_SET_CORE_OPTIONS, options_v1);
    else env(RETRO_ENVIRONMENT_SET_VARIABLES, const_cast<retro_variable*>(options_v0));
    env(RETRO_ENVIRONMENT_SET_CONTROLLER_INFO, const_cast<retro_controller_info*>(controller_info));
}

// Each option keeps its earlier value when the front end has none for it. The region is only
// stored here; load_game() and reset() hand it to the console, so a change during play waits for
// one of them. The picture setting is used from the next picture on.
void core_session::read_options() {
    retro_environment_t env = callbacks.environment;
    if (env == nullptr) return;
    auto value_of = [env](const char* key) -> const char* {
        retro_variable v{key, nullptr};
        return env(RETRO_ENVIRONMENT_GET_VARIABLE, &v) ? v.value : nullptr;
    };
    if (const char* v = value_of(region_key))
        for (const region_value& r : region_values)
            if (std::strcmp(v, r.value) == 0) options_.region = r.region;
    // Any value other than "6" means three buttons.
    for (unsigned port = 0; port < session_ports; ++port)
        if (const char* v = value_of(pad_keys[port])) options_.pad_buttons[port] = std::strcmp(v, "6") == 0 ? 6 : 3;
    if (const char* v = value_of(enhance_key)) options_.enhance = std::strcmp(v, "on") == 0;
    settings_.enhance_picture = options_.enhance ? 1 : 0;
}

// The order matters: the pixel format is agreed first, then the options are read so that the
// region is in place before the power-on reset, and only then are the rate, the RAM view and the
// memory maps taken from the finished machine. A false return comes before loaded_ is set.
bool core_session::load_game(const retro_game_info* game) {
    if (!frame_ || !sound_ || !ram_view_ || !console.ready) {
        log(RETRO_LOG_ERROR, "the machine could not be set up");
        return false;
    }
    if (game == nullptr || (game->data == nullptr && game->path == nullptr)) {
        log(RETRO_LOG_ERROR, "no cartridge given");
        return false;
    }
    if (callbacks.environment != nullptr) {
        retro_pixel_format format = RETRO_PIXEL_FORMAT_XRGB8888;
        xrgb8888_ = callbacks.environment(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format);
        // XRGB8888 is tried first. Without it the core sends RGB565 even if that is refused too,
        // so loading goes on with a warning.
        if (!xrgb8888_) {
            format = RETRO_PIXEL_FORMAT_RGB565;
            if (!callbacks.environment(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format))
                log(RETRO_LOG_WARN, "the front end takes neither XRGB8888 nor RGB565; sending RGB565");
        }
        callbacks.environment(RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS, const_cast<retro_input_descriptor*>(input_descriptors));
    }
    read_options();
    console.region_choice = options_.region;
    const char* name = game->path != nullptr ? game->path : "";
    if (game->data != nullptr && game->size > 0) {
        int32_t length = 0;
        uint8_t* image = image_from_data(static_cast<const uint8_t*>(game->data), game->size, game->path, length);
        // When attach_rom() reports failure the buffer still belongs to this function and is freed
        // here; after success it is left to the console. Deleting a null image does nothing.
        if (image == nullptr || console.attach_rom(image, length) != 0) {
            delete[] image;
            log(RETRO_LOG_ERROR, "'%s' holds no cartridge image", name);
            return false;
        }
        std::strncpy(console.rom_path, name, sizeof console.rom_path - 1);
        // strncpy writes no terminator when the name fills the space it is given.
        console.rom_path[sizeof console.rom_path - 1] = '\0';
    } else if (load_rom(console, name) != 0) {
        log(RETRO_LOG_ERROR, "cannot load the cartridge '%s'", name);
        return false;
    }
    // A game is loaded with the power off: nothing of an earlier game stays in the VDP.
    console.reset_machine(machine::reset_kind::power);
    loaded_ = true;
    // Recorded here so that run() announces a new frame rate only if the console later changes
    // between PAL and NTSC.
    pal_shown_ = console.pal();
    width_shown_ = picture_width;
    height_shown_ = picture_height;
    // The first run() copies the view into work RAM, so the view has to match the freshly reset
    // machine or an earlier game's bytes would come back.
    refresh_ram_view();
    announce_memory_maps();
    log(RETRO_LOG_INFO, "loaded '%s': %d bytes, %s console, battery RAM %u bytes", name, console.rom_size,
        console.pal() ? "PAL" : "NTSC", console.sram_bytes);
    return true;
}

void core_session::unload_game() {
    if (loaded_) console.detach_rom();
    loaded_ = false;
}

void core_session::announce_memory_maps() {
    if (callbacks.environment == nullptr) return;
    retro_memory_descriptor d[3] = {};
    unsigned n = 0;
    // Work RAM at 0xFF0000 (its mirrors below are left out), in 68000 order.
    d[n].flags = RETRO_MEMDESC_SYSTEM_RAM | RETRO_MEMDESC_BIGENDIAN;
    d[n].ptr = ram_view_.get();
    d[n].start = 0xFF0000;
    // The bits set in select must equal those of start: 0xFF1234 belongs to this block, 0xFE1234
    // does not.
    d[n].select = 0xFF0000;
    d[n].len = work_ram_bytes;
    ++n;
    // Z80 RAM as the 68000 sees it through its window.
    d[n].ptr = console.z80_ram;
    d[n].start = 0xA00000;
    // This mask leaves 13 bits free, which is exactly 8 KB: 0xA01FFF matches and 0xA02000 does
    // not.
    d[n].select = 0xFFE000;
    d[n].len = z80_ram_bytes;
    ++n;
    if (console.sram != nullptr && console.sram_bytes > 0) {
        // Battery RAM on one byte of every two addresses leaves bit 0 unconnected.
        d[n].flags = RETRO_MEMDESC_SAVE_RAM;
        d[n].ptr = console.sram;
        // With a first address of 0x200001 the block starts at 0x200000. Dropping bit 0 then turns
        // 0x200001 into offset 0 and 0x200003 into offset 1, the packed layout of the buffer.
        d[n].start = console.sram_odd_only ? console.sram_first & ~1u : console.sram_first;
        d[n].disconnect = console.sram_odd_only ? 1 : 0;
        d[n].len = console.sram_bytes;
        ++n;
    }
    retro_memory_map map{d, n};
    callbacks.environment(RETRO_ENVIRONMENT_SET_MEMORY_MAPS, &map);
}

void core_session::reset() {
    if (!loaded_) return;
    console.region_choice = options_.region;
    console.reset_machine();
}

// Ports beyond the two are ignored. The choice is only stored, and apply_pads() acts on it at the
// next frame.
void core_session::set_port_device(unsigned port, unsigned device) {
    if (port < session_ports) devices_[port] = device;
}

// Starts from the all-released word and clears one bit per held button; Up and B together clear
// bits 0 and 4, mask 0x11. An unplugged port reads as released. It depends on console.pad_buttons,
// so apply_pads() has to set that first.
int32_t core_session::read_pad(unsigned port) const {
    int32_t word = pad_released;
    if (callbacks.input_state == nullptr || devices_[port] == RETRO_DEVICE_NONE) return word;
    const bool six = console.pad_buttons == 6;
    for (const button_bit& b : pad_buttons_map)
        if ((six || !b.six_only) && callbacks.input_state(port, RETRO_DEVICE_JOYPAD, 0, b.id) != 0)
            word &= ~(1 << b.bit);
    return word;
}

void core_session::apply_pads() {
    bool six = false;
    for (unsigned port = 0; port < session_ports; ++port) {
        const unsigned d = devices_[port];
        // A pad picked in the controller menu wins over the option. The plain joypad id equals
        // neither subclass id and falls back to the option.
        const int32_t buttons = d == device_pad6 ? 6 : d == device_pad3 ? 3 : options_.pad_buttons[port];
        // An unplugged port has no say, even if its option asks for six buttons. With a 3-button
        // pad on port 0 and a 6-button pad on port 1, both are read as 6.
        if (d != RETRO_DEVICE_NONE && buttons == 6) six = true;
    }
    console.pad_buttons = six ? 6 : 3;
    console.pad2_connected = devices_[1] != RETRO_DEVICE_NONE ? 1 : 0;
    // libretro wants the poll before the buttons are queried, once per frame.
    if (callbacks.input_poll != nullptr) callbacks.input_poll();
    console.pad_state = read_pad(0);
    console.pad2_state = read_pad(1);
}

void core_session::refresh_ram_view() { exchange_words(console.m68k_ram, ram_view_.get()); }
// Overwrites the whole of work RAM, so it may only follow a view that was current before the front
// end wrote to it.
void core_session::apply_ram_view() { exchange_words(ram_view_.get(), console.m68k_ram); }

// Master clocks per second divided by master clocks per frame, which keeps the exact fraction
// instead of a rounded 50 or 60.
double core_session::frame_rate() const {
    const bool pal = console.pal();
    return static_cast<double>(pal ? pal_master_clock_hz : ntsc_master_clock_hz) /
           static_cast<double>(master_clocks_per_frame(pal ? pal_lines_per_frame : ntsc_lines_per_frame));
}

void core_session::fill_av_info(retro_system_av_info* info) const {
    *info = retro_system_av_info{};
    // The base size is that of the last picture announced, while the maximum covers the widest and
    // tallest one, so a later change of size needs only a geometry call.
    info->geometry.base_width = static_cast<unsigned>(width_shown_);
    info->geometry.base_height = static_cast<unsigned>(height_shown_);
    info->geometry.max_width = picture_width;
    info->geometry.max_height = max_picture_lines;
    info->geometry.aspect_ratio = 4.0f / 3.0f;
    info->timing.fps = frame_rate();
    info->timing.sample_rate = sound_output_rate;
}

void core_session::run() {
    if (!loaded_) return;
    bool updated = false;
    // The options are read again only when the front end reports a change.
    if (callbacks.environment != nullptr && callbacks.environment(RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE, &updated) &&
        updated)
        read_options();
    apply_pads();
    // What the front end wrote into the view (cheats) reaches the machine before the frame.
    apply_ram_view();
    console.picture_wanted = 1;
    console.run_frame();
    // Taken before any output callback, so the front end finds the RAM of the frame it is being
    // given.
    refresh_ram_view();
    if (console.pal() != pal_shown_ && callbacks.environment != nullptr) {
        // A reset on another region changed the frame rate.
        pal_shown_ = console.pal();
        retro_system_av_info info;
        fill_av_info(&info);
        callbacks.environment(RETRO_ENVIRONMENT_SET_SYSTEM_AV_INFO, &info);
    }
    send_sound();
    send_picture();
}

// Drains the machine in chunks of up to 1024 stereo frames until it returns none. Without a
// callback the sound is still read and dropped, so it does not pile up.
void core_session::send_sound() {
    while (const int32_t frames = console.sound.read_output(sound_.get(), sound_chunk_frames)) {
        if (callbacks.audio_batch == nullptr) continue;
        const int16_t* at = sound_.get();
        size_t left = static_cast<size_t>(frames);
        // A front end may take less than it is given; what it leaves is offered again.
        for (int tries = 0; left > 0 && tries < 64; ++tries) {
            // The min keeps a callback that claims more than it was offered from taking left below
            // zero. The pointer moves by two samples per frame, and after 64 calls the rest of the
            // chunk is dropped, so a front end that takes nothing cannot hang the core.
            const size_t taken = std::min(left, callbacks.audio_batch(at, left));
            at += 2 * taken;
            left -= taken;
        }
    }
}

void core_session::send_picture() {
    // A captured picture is used when it has lines; otherwise one is derived from the VDP's
    // present state, which may also yield none.
    const frame_picture* shown = console.picture.lines ? &console.picture : picture_of_state(&console.vdp, console.state_picture);
    if (shown == nullptr || callbacks.video == nullptr) {
        // A null picture tells the front end to repeat the last one, so the size goes unchanged
        // and the pitch is 0.
        if (callbacks.video != nullptr) callbacks.video(nullptr, static_cast<unsigned>(width_shown_),
                                                         static_cast<unsigned>(height_shown_), 0);
        return;
    }
    const int32_t bytes = xrgb8888_ ? 4 : 2;
    // The buffer is allocated for 4-byte pixels; RGB565 uses the same memory with rows half as
    // long.
    render_target target{reinterpret_cast<uint8_t*>(frame_.get()), frame_buffer_width, frame_buffer_height,
                         frame_buffer_width * bytes, xrgb8888_ ? 32 : 16};
    show_picture(*shown, target, settings_);
    const bool h40 = vdp_h40(console.vdp.regs);
    const int32_t width = h40 ? picture_width : h32_width;
    const int32_t height = shown->lines;
    // The new size is announced before the picture that has it.
    if ((width != width_shown_ || height != height_shown_) && callbacks.environment != nullptr) {
        width_shown_ = width;
        height_shown_ = height;
        retro_game_geometry geometry{static_cast<unsigned>(width), static_cast<unsigned>(height), picture_width,
                                     max_picture_lines, 4.0f / 3.0f};
        callbacks.environment(RETRO_ENVIRONMENT_SET_GEOMETRY, &geometry);
    }
    const int32_t left = picture_margin + (h40 ? 0 : h32_left);
    // Skips the margin rows above and the margin columns to the left, so the front end gets a
    // pointer into the middle of the buffer. It has to step by the full buffer pitch, not by width
    // times bytes per pixel.
    const uint8_t* first = target.pixels + static_cast<size_t>(picture_margin) * target.pitch + left * bytes;
    callbacks.video(first, static_cast<unsigned>(width), static_cast<unsigned>(height),
                    static_cast<size_t>(target.pitch));
}

size_t core_session::state_size() const { return loaded_ ? snapshot_bytes(console) : 0; }

bool core_session::serialize(void* data, size_t size) {
    if (!loaded_) return false;
    // Brings in what the front end wrote to the view since the last frame, which the state would
    // otherwise lack.
    apply_ram_view();
    return save_snapshot(console, static_cast<uint8_t*>(data), size) == 0;
}

bool core_session::unserialize(const void* data, size_t size) {
    if (!loaded_) return false;
    if (load_snapshot(console, static_cast<const uint8_t*>(data), size) != 0) {
        log(RETRO_LOG_WARN, "the state was refused (another version, size or cartridge)");
        return false;
    }
    // Without this the next run() would write the old view over the work RAM just restored.
    refresh_ram_view();
    return true;
}

// The work RAM pointer leads to the view, so writes through it reach the machine at the next run()
// or serialize(). Save RAM and video RAM are the machine's own buffers and change at once.
void* core_session::memory_data(unsigned id) {
    if (!loaded_) return nullptr;
    switch (id) {
    case RETRO_MEMORY_SAVE_RAM: return console.sram_bytes > 0 ? console.sram : nullptr;
    case RETRO_MEMORY_SYSTEM_RAM: return ram_view_.get();
    case RETRO_MEMORY_VIDEO_RAM: return console.vdp.vram;
    default: return nullptr;
    }
}

// Answers for the same ids as memory_data(); each of the two tests the half of the save RAM
// condition that it does not return, so a null pointer goes with a size of 0.
size_t core_session::memory_size(unsigned id) const {
    if (!loaded_) return 0;
    switch (id) {
    case RETRO_MEMORY_SAVE_RAM: return console.sram != nullptr ? console.sram_bytes : 0;
    case RETRO_MEMORY_SYSTEM_RAM: return work_ram_bytes;
    case RETRO_MEMORY_VIDEO_RAM: return vdp_vram_bytes;
    default: return 0;
    }
}
