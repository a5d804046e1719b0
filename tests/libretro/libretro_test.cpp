// The libretro core as a front end sees it: a small front end of our own loads vorn_libretro.so,
// runs the demo cartridge and a pad script, and compares pictures and sound with vorn-run's.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <libretro.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tools/vorn_run/png_file.h"

namespace {

namespace fs = std::filesystem;

// The core's entry points.
struct core_api {
    // Null when dlopen failed. The entry pointers below are then null too, since core()
    // value-initialises the struct, so nothing may be called before this has been checked; SetUp
    // does that for every test here.
    void* handle = nullptr;
    void (*init)();
    void (*deinit)();
    void (*get_system_info)(retro_system_info*);
    void (*get_av_info)(retro_system_av_info*);
    void (*set_environment)(retro_environment_t);
    void (*set_video)(retro_video_refresh_t);
    void (*set_audio_batch)(retro_audio_sample_batch_t);
    void (*set_input_poll)(retro_input_poll_t);
    void (*set_input_state)(retro_input_state_t);
    void (*set_port_device)(unsigned, unsigned);
    bool (*load_game)(const retro_game_info*);
    void (*unload_game)();
    void (*run)();
    void (*reset)();
    size_t (*serialize_size)();
    bool (*serialize)(void*, size_t);
    bool (*unserialize)(const void*, size_t);
    void* (*memory_data)(unsigned);
    size_t (*memory_size)(unsigned);
    unsigned (*get_region)();
};

// F is deduced from the struct member itself, so the cast gives exactly the signature declared
// there and the two cannot drift apart. A missing symbol records a non-fatal failure and leaves
// the pointer null, which lets the remaining names be looked up and reported in the same run.
template <class F>
void bind(void* handle, F& f, const char* name) {
    f = reinterpret_cast<F>(dlsym(handle, name));
    if (f == nullptr) ADD_FAILURE() << "the core has no " << name;
}

// Loads the library on the first call and keeps it for the life of the process; there is no
// dlclose. Tests and sessions therefore share one core with one set of globals, and two sessions
// must not overlap.
const core_api& core() {
    static core_api api = [] {
        core_api a{};
        // RTLD_NOW resolves the core's undefined symbols here, so a broken link shows up as a load
        // error instead of stopping a test halfway through a run.
        a.handle = dlopen(VORN_CORE, RTLD_NOW | RTLD_LOCAL);
        if (a.handle == nullptr) {
            ADD_FAILURE() << "dlopen: " << dlerror();
            // The failure above belongs to whichever test called core() first. The static stays in
            // this state, so later tests are only skipped by SetUp.
            return a;
        }
        bind(a.handle, a.init, "retro_init");
        bind(a.handle, a.deinit, "retro_deinit");
        bind(a.handle, a.get_system_info, "retro_get_system_info");
        bind(a.handle, a.get_av_info, "retro_get_system_av_info");
        bind(a.handle, a.set_environment, "retro_set_environment");
        bind(a.handle, a.set_video, "retro_set_video_refresh");
        bind(a.handle, a.set_audio_batch, "retro_set_audio_sample_batch");
        bind(a.handle, a.set_input_poll, "retro_set_input_poll");
        bind(a.handle, a.set_input_state, "retro_set_input_state");
        bind(a.handle, a.set_port_device, "retro_set_controller_port_device");
        bind(a.handle, a.load_game, "retro_load_game");
        bind(a.handle, a.unload_game, "retro_unload_game");
        bind(a.handle, a.run, "retro_run");
        bind(a.handle, a.reset, "retro_reset");
        bind(a.handle, a.serialize_size, "retro_serialize_size");
        bind(a.handle, a.serialize, "retro_serialize");
        bind(a.handle, a.unserialize, "retro_unserialize");
        bind(a.handle, a.memory_data, "retro_get_memory_data");
        bind(a.handle, a.memory_size, "retro_get_memory_size");
        bind(a.handle, a.get_region, "retro_get_region");
        return a;
    }();
    return api;
}

// What the front end holds and sees. The callbacks are plain functions, so it lives at file scope.
struct front_end {
    // The option interface that environment() reports: 2 for the v2 definitions, 1 for the plain
    // definitions, 0 for the old variables. Only the reported number changes; all three set calls
    // are accepted whatever it says.
    unsigned options_version = 2;
    bool takes_xrgb8888 = true;
    // Values by option key, handed to the core as pointers into these strings. Replacing an entry
    // or the whole front_end makes pointers given out earlier dangle.
    std::map<std::string, std::string> options;
    std::vector<std::string> offered;   // option keys the core offered
    bool options_changed = false;
    retro_pixel_format format = RETRO_PIXEL_FORMAT_0RGB1555;
    unsigned memory_maps = 0;
    unsigned controller_ports = 0;
    // The last picture delivered, with no padding between rows, so pixel (x, y) is at y * width +
    // x.
    std::vector<uint32_t> picture;   // as 0x00RRGGBB
    unsigned width = 0, height = 0;
    // Left and right samples interleaved. It grows with each batch until run_for() clears it or fe
    // is replaced.
    std::vector<int16_t> sound;
    uint32_t held[2] = {};           // bit i: joypad button i
};
// State shared by the callbacks and the test bodies. Set it up before a session is made, because
// the core asks for options and the pixel format through environment() while that session is being
// built.
front_end fe;

// Answers the core's requests; cmd decides what data points to. False means the request is unknown
// or refused, and the core has to manage without it.
bool environment(unsigned cmd, void* data) {
    switch (cmd) {
    case RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION:
        *static_cast<unsigned*>(data) = fe.options_version;
        return true;
    case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2:
        // The option lists carry no count: an entry with a null key ends each of them, in all
        // three interfaces.
        for (auto* d = static_cast<const retro_core_options_v2*>(data)->definitions; d->key; ++d) fe.offered.push_back(d->key);
        return true;
    case RETRO_ENVIRONMENT_SET_CORE_OPTIONS:
        for (auto* d = static_cast<const retro_core_option_definition*>(data); d->key; ++d) fe.offered.push_back(d->key);
        return true;
    case RETRO_ENVIRONMENT_SET_VARIABLES:
        for (auto* v = static_cast<const retro_variable*>(data); v->key; ++v) fe.offered.push_back(v->key);
        return true;
    case RETRO_ENVIRONMENT_GET_VARIABLE: {
        auto* v = static_cast<retro_variable*>(data);
        auto it = fe.options.find(v->key);
        // An option the test did not set is answered with false and v->value is left alone, so the
        // core has to fall back on its own default.
        if (it == fe.options.end()) return false;
        v->value = it->second.c_str();
        return true;
    }
    case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
        *static_cast<bool*>(data) = fe.options_changed;
        // Reading the flag clears it, so one change is announced to the core once.
        fe.options_changed = false;
        return true;
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT: {
        auto f = *static_cast<const retro_pixel_format*>(data);
        // A refusal leaves fe.format as it was, and the core may then ask for another format. The
        // options test relies on this to end up with RGB565.
        if (f == RETRO_PIXEL_FORMAT_XRGB8888 && !fe.takes_xrgb8888) return false;
        fe.format = f;
        return true;
    }
    case RETRO_ENVIRONMENT_SET_MEMORY_MAPS:
        fe.memory_maps = static_cast<const retro_memory_map*>(data)->num_descriptors;
        return true;
    case RETRO_ENVIRONMENT_SET_CONTROLLER_INFO:
        // Counted from zero each time, so a repeated announcement replaces the number instead of
        // adding to it. An entry with null types ends the list.
        fe.controller_ports = 0;
        for (auto* c = static_cast<const retro_controller_info*>(data); c->types; ++c) ++fe.controller_ports;
        return true;
    // Accepted without storing anything: video() takes the size from each picture it receives.
    case RETRO_ENVIRONMENT_SET_GEOMETRY:
    case RETRO_ENVIRONMENT_SET_SYSTEM_AV_INFO:
    case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS:
        return true;
    default:
        return false;
    }
}

void video(const void* data, unsigned width, unsigned height, size_t pitch) {
    // In libretro a null picture means that the previous frame is shown again. Keeping the old
    // pixels makes fe.picture right for that frame as well.
    if (data == nullptr) return;
    fe.width = width;
    fe.height = height;
    fe.picture.resize(size_t{width} * height);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            // The pitch counts bytes and may be larger than the visible row, so each row start is
            // computed from it and not from the width.
            const uint8_t* row = static_cast<const uint8_t*>(data) + y * pitch;
            uint32_t c;
            if (fe.format == RETRO_PIXEL_FORMAT_XRGB8888) {
                // memcpy reads the pixel without any demand on the buffer's alignment. The top
                // byte carries no colour in XRGB8888 and is masked off so that it cannot upset
                // comparisons.
                std::memcpy(&c, row + 4 * x, 4);
                c &= 0xFFFFFF;
            } else {
                uint16_t p;
                std::memcpy(&p, row + 2 * x, 2);
                // Each channel moves to the top of its byte and the missing low bits stay zero:
                // 0xFFFF becomes 0xF80000 | 0x00FC00 | 0x0000F8 = 0xF8FCF8. The options test
                // compares against exactly this form, so copying high bits into the low ones would
                // break it.
                c = (p >> 11 & 0x1F) << 19 | (p >> 5 & 0x3F) << 10 | (p & 0x1F) << 3;
            }
            fe.picture[size_t{y} * width + x] = c;
        }
}

// A frame is one left and one right sample, hence two values per frame. Returning the full count
// tells the core that nothing is left over to send again.
size_t audio_batch(const int16_t* data, size_t frames) {
    fe.sound.insert(fe.sound.end(), data, data + 2 * frames);
    return frames;
}

// Nothing to fetch: the tests write fe.held before each run() call.
void input_poll() {}

// The port is checked before it indexes held, which has two entries. The shift binds tighter than
// the &, so the expression picks bit id of that port's mask.
int16_t input_state(unsigned port, unsigned device, unsigned, unsigned id) {
    return port < 2 && device == RETRO_DEVICE_JOYPAD && (fe.held[port] >> id & 1) ? 1 : 0;
}

// One session of the core: init, callbacks, the cartridge; deinit at the end.
class session {
public:
    // Installs every callback before load_game(), which already makes use of environment(). A
    // refused cartridge is not an error here: it only leaves loaded false, and the test decides
    // what that means.
    explicit session(const char* path, bool from_memory = false) {
        const core_api& c = core();
        c.init();
        c.set_environment(environment);
        c.set_video(video);
        c.set_audio_batch(audio_batch);
        c.set_input_poll(input_poll);
        c.set_input_state(input_state);
        retro_game_info game{path, nullptr, 0, nullptr};
        // The path is passed along with the bytes, so the core sees both. Without from_memory,
        // data stays null and the core has to read the file itself.
        if (from_memory) {
            std::ifstream in(path, std::ios::binary);
            data_.assign(std::istreambuf_iterator<char>(in), {});
            game.data = data_.data();
            game.size = data_.size();
        }
        loaded = c.load_game(&game);
    }
    ~session() {
        // Unloading is only valid after a successful load, while deinit has to match the init in
        // the constructor in either case.
        if (loaded) core().unload_game();
        core().deinit();
    }
    // A copy would unload and deinit the same core a second time.
    session(const session&) = delete;
    session& operator=(const session&) = delete;
    bool loaded = false;

private:
    // Owns the bytes game.data points to. As a member it outlives the constructor, so the image
    // stays valid until the core has been unloaded.
    std::vector<char> data_;
};

class libretro_test : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so no test calls through a null
        // entry point.
        if (core().handle == nullptr) GTEST_SKIP() << "the core did not load";
        fe = front_end{};
    }
};

// The pad script both front ends follow: Right from frame 10, Right and B from 25, nothing from 40
// (frames at which vorn-run's passes begin, so both hold the same keys for the same frames).
constexpr const char* pad_script = "10 right\n25 right s\n40\n";
// Tested from the latest change backwards, so the first match wins: frame 24 gives Right alone,
// frame 25 gives Right | B = 0x81, and frame 40 gives 0. It must stay in step with pad_script,
// which vorn-run reads.
uint32_t keys_at(int64_t frame) {
    constexpr uint32_t right = 1u << RETRO_DEVICE_ID_JOYPAD_RIGHT, b = 1u << RETRO_DEVICE_ID_JOYPAD_B;
    return frame >= 40 ? 0 : frame >= 25 ? right | b : frame >= 10 ? right : 0;
}
// Runs past frame 40, so the release of the keys is compared as well. It is a multiple of
// shot_every, which gives 60 / 5 = 12 comparisons with the last one on the final frame.
constexpr int64_t run_frames = 60;
constexpr int64_t shot_every = 5;

struct temp_dir {
    fs::path path;
    temp_dir() {
        char name[] = "/tmp/vorn-libretro-XXXXXX";
        path = mkdtemp(name);
    }
    ~temp_dir() {
        // The error_code overload keeps a failed removal from throwing out of a destructor.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// Walks the RIFF chunks until it meets "data". The first 12 bytes are the RIFF tag, the size and
// the WAVE tag; after them each chunk has a 4-byte tag and a 4-byte size. Without a data chunk the
// result is empty, which the caller asserts against.
std::vector<int16_t> read_wav_samples(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    for (size_t at = 12; at + 8 <= bytes.size();) {
        uint32_t size;
        std::memcpy(&size, &bytes[at + 4], 4);
        if (std::memcmp(&bytes[at], "data", 4) == 0) {
            // The size is limited to the bytes really present, so a header that claims more than
            // the file holds cannot cause a read past the end.
            std::vector<int16_t> samples(std::min<size_t>(size, bytes.size() - at - 8) / 2);
            std::memcpy(samples.data(), &bytes[at + 8], samples.size() * 2);
            return samples;
        }
        // Chunks are padded to an even length and the padding is not part of size: a 5-byte chunk
        // advances by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return {};
}

TEST_F(libretro_test, pictures_and_sound_equal_vorn_runs_for_the_same_pad_script) {
    temp_dir dir;
    std::ofstream(dir.path / "pad.txt") << pad_script;
    const std::string command = "cd '" + dir.path.string() + "' && '" VORN_RUN "' '" VORN_DEMO "' --frames " +
                                std::to_string(run_frames) + " --screenshots-every " + std::to_string(shot_every) +
                                " shots --depth 32 --wav out.wav --input pad.txt > run.log 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << "vorn-run failed";

    session s(VORN_DEMO);
    ASSERT_TRUE(s.loaded);
    int compared = 0;
    std::vector<uint32_t> first;
    for (int64_t frame = 0; frame < run_frames; ++frame) {
        // Set before run(), because the core asks for the buttons while the frame is running.
        fe.held[0] = keys_at(frame);
        core().run();
        if ((frame + 1) % shot_every != 0) continue;
        char name[32];
        // Screenshot names count finished frames from 1, so the picture left after loop index 4 is
        // compared with frame-000005.png.
        std::snprintf(name, sizeof name, "frame-%06lld.png", static_cast<long long>(frame + 1));
        std::vector<uint8_t> rgb;
        int32_t width = 0, height = 0;
        std::string error;
        ASSERT_EQ(read_png((dir.path / "shots" / name).c_str(), rgb, width, height, error), 0) << error;
        ASSERT_EQ(fe.width, static_cast<unsigned>(width));
        ASSERT_EQ(fe.height, static_cast<unsigned>(height));
        for (size_t i = 0; i < fe.picture.size(); ++i) {
            const uint32_t expected = uint32_t{rgb[3 * i]} << 16 | uint32_t{rgb[3 * i + 1]} << 8 | rgb[3 * i + 2];
            ASSERT_EQ(fe.picture[i], expected) << "frame " << frame + 1 << ", pixel " << i % width << ", " << i / width;
        }
        if (first.empty()) first = fe.picture;
        ++compared;
    }
    EXPECT_EQ(compared, run_frames / shot_every);
    EXPECT_NE(first, fe.picture) << "the run shows one picture only: the comparison proves little";
    const std::vector<int16_t> wav = read_wav_samples(dir.path / "out.wav");
    ASSERT_FALSE(wav.empty());
    EXPECT_EQ(fe.sound.size(), wav.size());
    // Compared as a single truth value, so a mismatch does not print the whole sample array; the
    // size check above gives the more useful detail.
    EXPECT_TRUE(fe.sound == wav) << "the sound differs from vorn-run --wav";
    bool audible = false;
    for (int16_t v : wav) audible = audible || v != 0;
    EXPECT_TRUE(audible) << "the demo made no sound: the comparison proves little";
}

// What one run of frames hands out, and the state it ends in.
struct run_record {
    std::vector<std::vector<uint32_t>> pictures;
    std::vector<int16_t> sound;
    std::vector<uint8_t> state;
};

// Runs on from whatever state the core is in; from only selects the keys, so the caller must pass
// the frame the machine has really reached. Sound is cleared first and covers just these frames.
// The state is saved after the last one.
run_record run_for(int64_t from, int64_t frames) {
    run_record r;
    fe.sound.clear();
    for (int64_t f = from; f < from + frames; ++f) {
        fe.held[0] = keys_at(f);
        core().run();
        r.pictures.push_back(fe.picture);
    }
    r.sound = fe.sound;
    r.state.resize(core().serialize_size());
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(core().serialize(r.state.data(), r.state.size()));
    return r;
}

std::vector<uint8_t> save_now() {
    std::vector<uint8_t> state(core().serialize_size());
    EXPECT_TRUE(core().serialize(state.data(), state.size()));
    return state;
}

TEST_F(libretro_test, states_round_trip_without_changing_what_follows) {
    run_record straight;
    {
        // The inner block ends this session before the next one starts, since both use the same
        // loaded core.
        session s(VORN_DEMO);
        ASSERT_TRUE(s.loaded);
        run_for(0, 30);
        straight = run_for(30, 30);
    }
    session s(VORN_DEMO);
    ASSERT_TRUE(s.loaded);
    run_for(0, 30);
    const std::vector<uint8_t> at_30 = save_now();
    // Loads the state of the very moment the machine is in, so the frames, the sound and the final
    // state must all match the run that never loaded one.
    ASSERT_TRUE(core().unserialize(at_30.data(), at_30.size()));
    const run_record round_trip = run_for(30, 30);
    EXPECT_TRUE(round_trip.pictures == straight.pictures);
    EXPECT_TRUE(round_trip.sound == straight.sound);
    EXPECT_TRUE(round_trip.state == straight.state);

    // Rewinding to frame 30 from frame 60 gives the same frames and the same state again (the
    // 48 kHz output's resampling phase is not part of a state, so its samples are not compared).
    ASSERT_TRUE(core().unserialize(at_30.data(), at_30.size()));
    const run_record rewound = run_for(30, 30);
    EXPECT_TRUE(rewound.pictures == straight.pictures);
    EXPECT_TRUE(rewound.state == straight.state);
    EXPECT_EQ(rewound.sound.size(), straight.sound.size());
}

TEST_F(libretro_test, states_that_do_not_fit_are_refused_and_change_nothing) {
    session s(VORN_DEMO);
    ASSERT_TRUE(s.loaded);
    run_for(0, 10);
    const std::vector<uint8_t> good = save_now();
    // One byte less than the core asks for; the last check of this test also uses it as a buffer
    // too small to save into.
    std::vector<uint8_t> short_state(good.begin(), good.end() - 1);
    std::vector<uint8_t> other_version = good;
    other_version[140408] ^= 0xFF;   // the block's version word follows the state-file image
    std::vector<uint8_t> other_cartridge = good;
    other_cartridge[64 + 8] ^= 0xFF;   // the cartridge mark's CRC
    // Moves the machine on from the saved point. A bad state that was applied even in part could
    // then show up as a difference from before.
    run_for(10, 5);
    const std::vector<uint8_t> before = save_now();
    for (const auto* bad : {&short_state, &other_version, &other_cartridge}) {
        EXPECT_FALSE(core().unserialize(bad->data(), bad->size()));
        EXPECT_EQ(save_now(), before);
    }
    EXPECT_FALSE(core().serialize(short_state.data(), short_state.size()));
}

TEST_F(libretro_test, battery_ram_and_work_ram_show_through_the_memory_calls) {
    session s(VORN_SRAM_CART);
    ASSERT_TRUE(s.loaded);
    EXPECT_EQ(fe.memory_maps, 3u) << "work RAM, Z80 RAM and battery RAM";
    // One byte is kept per odd address, so address a is at index (a - 0x200001) / 2 and the last
    // one, 0x203FFF, is at 0x1FFF.
    ASSERT_EQ(core().memory_size(RETRO_MEMORY_SAVE_RAM), 0x2000u) << "odd bytes of 0x200001-0x203FFF";
    for (int i = 0; i < 10; ++i) core().run();
    const auto* sram = static_cast<const uint8_t*>(core().memory_data(RETRO_MEMORY_SAVE_RAM));
    ASSERT_NE(sram, nullptr);
    EXPECT_EQ(sram[0], 0x12) << "written at 0x200001";
    EXPECT_EQ(sram[1], 0x34) << "written at 0x200003";
    ASSERT_EQ(core().memory_size(RETRO_MEMORY_SYSTEM_RAM), 0x10000u);
    const auto* ram = static_cast<const uint8_t*>(core().memory_data(RETRO_MEMORY_SYSTEM_RAM));
    ASSERT_NE(ram, nullptr);
    // The cartridge's verdict word at 0xFF0000, in 68000 order: 1, every check passed.
    EXPECT_EQ(ram[0], 0x00);
    EXPECT_EQ(ram[1], 0x01);
    // A front end's write (a cheat) reaches the machine and survives the next frame.
    auto* writable = static_cast<uint8_t*>(core().memory_data(RETRO_MEMORY_SYSTEM_RAM));
    writable[0xFFF0] = 0x5A;
    core().run();
    // Read through the pointer fetched before the frame ran, so this also needs the core to keep
    // work RAM at one address.
    EXPECT_EQ(ram[0xFFF0], 0x5A);
}

TEST_F(libretro_test, data_and_path_and_interleaved_images_load_as_the_same_cartridge) {
    std::vector<std::vector<uint32_t>> pictures;
    // Swaps the last four characters, a dot and a three-letter extension, for .smd. The string has
    // to outlive the loop, which holds pointers into it.
    const std::string smd = std::string(VORN_DEMO).substr(0, std::strlen(VORN_DEMO) - 4) + ".smd";
    for (auto [path, from_memory] : {std::pair{VORN_DEMO, false}, std::pair{VORN_DEMO, true},
                                    std::pair{smd.c_str(), true}, std::pair{smd.c_str(), false}}) {
        // Clears the picture of the previous load, which would otherwise remain and compare equal
        // if this one delivered nothing.
        fe = front_end{};
        session s(path, from_memory);
        ASSERT_TRUE(s.loaded) << path << (from_memory ? " from memory" : "");
        for (int i = 0; i < 20; ++i) core().run();
        pictures.push_back(fe.picture);
    }
    for (size_t i = 1; i < pictures.size(); ++i) EXPECT_TRUE(pictures[i] == pictures[0]) << "load " << i;
}

TEST_F(libretro_test, images_that_hold_no_cartridge_are_refused) {
    // Calls the core directly, because a session cannot pass a null game or data with a size of
    // zero.
    const core_api& c = core();
    c.init();
    c.set_environment(environment);
    // An interleaved header (its marks at bytes 8 and 9) with no whole block after it.
    std::vector<uint8_t> header_only(600, 0);
    // 600 bytes are the 512-byte header and 88 more, far short of one 16 KB block.
    header_only[8] = 0xAA;
    header_only[9] = 0xBB;
    const retro_game_info missing{"/nonexistent/cart.bin", nullptr, 0, nullptr};
    const retro_game_info empty{"/nonexistent/cart.bin", header_only.data(), 0, nullptr};
    const retro_game_info short_smd{"cart.smd", header_only.data(), header_only.size(), nullptr};
    for (const retro_game_info* g : {&missing, &empty, &short_smd, static_cast<const retro_game_info*>(nullptr)})
        EXPECT_FALSE(c.load_game(g));
    EXPECT_EQ(c.serialize_size(), 0u);
    c.run();   // nothing loaded: nothing runs, nothing breaks
    c.deinit();
}

TEST_F(libretro_test, options_and_formats_reach_the_machine) {
    struct row {
        const char* why;
        unsigned options_version;
        bool takes_xrgb8888;
        const char* region;
        double fps;
        unsigned region_id;
    };
    const row rows[] = {
        {"v2 options, NTSC from the header", 2, true, "auto", 59.92, RETRO_REGION_NTSC},
        {"v1 options, a PAL console", 1, true, "eu", 49.70, RETRO_REGION_PAL},
        {"variables, RGB565 where XRGB8888 is refused", 0, false, "jp", 59.92, RETRO_REGION_NTSC},
    };
    std::vector<uint32_t> reference;
    for (const row& r : rows) {
        fe = front_end{};
        // The answers must be in place before the session is built, as loading is when the core
        // reads them.
        fe.options_version = r.options_version;
        fe.takes_xrgb8888 = r.takes_xrgb8888;
        fe.options["vorn_region"] = r.region;
        session s(VORN_DEMO);
        ASSERT_TRUE(s.loaded) << r.why;
        EXPECT_EQ(fe.offered.size(), 4u) << r.why;
        EXPECT_EQ(fe.controller_ports, 2u) << r.why;
        EXPECT_EQ(fe.format, r.takes_xrgb8888 ? RETRO_PIXEL_FORMAT_XRGB8888 : RETRO_PIXEL_FORMAT_RGB565) << r.why;
        retro_system_av_info av;
        core().get_av_info(&av);
        EXPECT_NEAR(av.timing.fps, r.fps, 0.005) << r.why;
        EXPECT_EQ(av.timing.sample_rate, 48000.0) << r.why;
        EXPECT_EQ(core().get_region(), r.region_id) << r.why;
        for (int i = 0; i < 20; ++i) core().run();
        EXPECT_EQ(fe.width, 320u) << r.why;
        EXPECT_EQ(fe.height, 224u) << r.why;
        // Taken from the first row, which runs at NTSC speed with full colour. Only the RGB565 row
        // is compared with it, and that row is NTSC too, so 20 frames bring both to the same
        // point.
        if (reference.empty()) reference = fe.picture;
        if (!r.takes_xrgb8888) {
            // 5-6-5 keeps the top bits of each channel.
            ASSERT_EQ(fe.picture.size(), reference.size());
            // The mask drops what RGB565 cannot hold: 0x123456 would be expected as 0x103450.
            for (size_t i = 0; i < reference.size(); ++i)
                ASSERT_EQ(fe.picture[i], reference[i] & 0xF8FCF8) << r.why << ", pixel " << i;
        }
    }

    // The colour enhancement changes the picture from the next frame on.
    fe = front_end{};
    session s(VORN_DEMO);
    ASSERT_TRUE(s.loaded);
    for (int i = 0; i < 20; ++i) core().run();
    const std::vector<uint32_t> plain = fe.picture;
    fe.options["vorn_enhance"] = "on";
    // Changing the map alone tells the core nothing; this flag is what it gets when it asks
    // whether options have changed.
    fe.options_changed = true;
    core().run();
    EXPECT_NE(fe.picture, plain);
}

// Debian's RetroArch runs the core under a private Xvfb server and a private configuration for a
// fixed number of frames and saves a screenshot at the end.
TEST_F(libretro_test, retroarch_loads_the_core_and_runs_frames) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer build of the core loads only into a sanitizer build of its host";
#endif
    if (std::system("command -v retroarch > /dev/null 2>&1") != 0) GTEST_SKIP() << "retroarch is not installed";
    if (std::system("command -v Xvfb > /dev/null 2>&1") != 0) GTEST_SKIP() << "Xvfb is not installed";
    temp_dir dir;
    // A free display number: the first without a lock file.
    int display = 90;
    while (fs::exists("/tmp/.X" + std::to_string(display) + "-lock") && display < 200) ++display;
    const std::string xvfb_log = (dir.path / "xvfb.log").string();
    const pid_t xvfb = fork();
    ASSERT_GE(xvfb, 0);
    if (xvfb == 0) {
        std::freopen(xvfb_log.c_str(), "w", stderr);
        const std::string name = ":" + std::to_string(display);
        // Returns only if Xvfb could not be started.
        execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp", static_cast<char*>(nullptr));
        // _exit skips the exit handlers and stdio buffers copied from the test process, which
        // would otherwise run or be written a second time.
        _exit(127);
    }
    // Waits for the server's socket, at most 100 times 0.1 s = 10 s, because a client started
    // earlier would find no display. If it never appears the test goes on, and RetroArch's result
    // and log tell the story.
    for (int i = 0; i < 100 && !fs::exists("/tmp/.X11-unix/X" + std::to_string(display)); ++i) usleep(100000);

    const fs::path config = dir.path / "retroarch.cfg";
    std::ofstream(config) << "audio_driver = \"null\"\naudio_enable = \"false\"\nvideo_driver = \"gl\"\n"
                             "menu_driver = \"rgui\"\nsavefile_directory = \"" << (dir.path / "saves").string()
                          << "\"\nsavestate_directory = \"" << (dir.path / "states").string()
                          << "\"\nsystem_directory = \"" << dir.path.string()
                          << "\"\nconfig_save_on_exit = \"false\"\nvideo_threaded = \"false\"\n"
                             "pause_nonactive = \"false\"\ngamemode_enable = \"false\"\n";
    fs::create_directories(dir.path / "saves");
    fs::create_directories(dir.path / "states");
    const fs::path shot = dir.path / "shot.png";
    const fs::path log = dir.path / "retroarch.log";
    // RetroArch's GameMode client aborts without a session bus: it gets one of its own when it can.
    const bool bus = std::system("command -v dbus-run-session > /dev/null 2>&1") == 0;
    // HOME and XDG_CONFIG_HOME point into the scratch directory, which keeps the user's own
    // RetroArch settings out of the run. A hang ends after 60 s with a non-zero status from
    // timeout, so it fails the result check.
    const std::string command = "cd '" + dir.path.string() + "' && HOME='" + dir.path.string() + "' XDG_CONFIG_HOME='" +
                                dir.path.string() + "' DISPLAY=:" + std::to_string(display) +
                                " timeout 60 " + std::string(bus ? "dbus-run-session -- " : "") + "retroarch --verbose --config='" + config.string() + "' -L '" VORN_CORE "' --max-frames=120"
                                " --max-frames-ss --max-frames-ss-path='" + shot.string() + "' '" VORN_DEMO "' > '" +
                                log.string() + "' 2>&1";
    const int result = std::system(command.c_str());
    // The server is stopped and reaped before anything is checked: a failing ASSERT returns from
    // the test at once and would leave it running.
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);

    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(result, 0) << text;
    EXPECT_NE(text.find("Vorn"), std::string::npos) << text;
    EXPECT_NE(text.find("loaded '"), std::string::npos) << "the core's own log line: " << text;
    EXPECT_NE(text.find("Taking a screenshot"), std::string::npos) << "the 120 frames did not end: " << text;
    ASSERT_TRUE(fs::exists(shot)) << "no screenshot after 120 frames: " << text;
    std::vector<uint8_t> rgb;
    int32_t width = 0, height = 0;
    std::string error;
    ASSERT_EQ(read_png(shot.c_str(), rgb, width, height, error), 0) << error;
    bool varied = false;
    // Compares each byte with the same channel of the first pixel, for example byte 7 with byte 1,
    // both green. It starts at 3 because the first pixel would only be compared with itself.
    for (size_t i = 3; i < rgb.size() && !varied; ++i) varied = rgb[i] != rgb[i % 3];
    EXPECT_TRUE(varied) << "the screenshot is one colour";
}

}  // namespace
