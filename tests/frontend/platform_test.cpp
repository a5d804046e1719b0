// The platform backends' own pieces: the headless backend's kept picture, the sound queue of both
// backends, the SDL backend's gamepads.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "frontend/session.h"
#include "frontend/shell.h"
#include "machine/machine.h"
#include "platform/headless.h"
#include "platform/sdl_platform.h"
#include "test_cartridge.h"

namespace {

TEST(headless_audio, counts_queued_frames_and_drains_only_when_told) {
    headless_platform screen;
    // A frame is one sample for each of the two channels, so 800 frames need 1600 values. At 48000
    // frames a second they last a sixtieth of a second.
    const std::vector<int16_t> sound(2 * 800, 0);
    screen.queue_audio(sound.data(), 800);
    EXPECT_EQ(screen.queued_audio_frames(), 0) << "nothing is kept before the sound is open";

    ASSERT_EQ(screen.open_audio(48000, 2), 0);
    EXPECT_EQ(screen.audio_rate(), 48000);
    screen.queue_audio(sound.data(), 800);
    screen.queue_audio(sound.data(), 800);
    EXPECT_EQ(screen.queued_audio_frames(), 1600);
    screen.drain_audio(500);
    EXPECT_EQ(screen.queued_audio_frames(), 1100);
    // Draining more than is queued stops at zero and does not go negative.
    screen.drain_audio(5000);
    EXPECT_EQ(screen.queued_audio_frames(), 0);
    // The total counts what was taken in, whatever has been drained since: two blocks of 800. The
    // block sent before the sound was open is not part of it.
    EXPECT_EQ(screen.audio_frames_received(), 1600);
    // Ten blocks would be 8000 frames, but the queue stops at 48000 / 10 = 4800, which is six
    // blocks.
    for (int i = 0; i < 10; ++i) screen.queue_audio(sound.data(), 800);
    EXPECT_EQ(screen.queued_audio_frames(), 4800) << "a tenth of a second, then no more";
    screen.drain_audio(4800);

    screen.close_audio();
    EXPECT_FALSE(screen.audio_open());
    screen.fail(headless_step::open_audio, 1);
    EXPECT_EQ(screen.open_audio(48000, 2), 1);
    EXPECT_EQ(screen.open_audio(0, 2), 1);
}

// The kept picture is the picture presented, in its format, within a room of 320 x 240.
TEST(headless_picture, keeps_what_was_presented_up_to_its_room) {
    struct row {
        const char* name;
        int32_t width, height, bits;
        int32_t lines;    // kept
        uint32_t last;    // the RGB of the last kept pixel of the first row
    };
    const row rows[] = {
        {"an NTSC picture at 32 bits", 320, 224, 32, 224, 0x100u},
        {"a PAL 30-row picture at 16 bits", 320, 240, 16, 240, 0x002000u},
        {"taller and wider than the room", 336, 256, 32, 240, 0x100u},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        headless_platform screen{32};
        EXPECT_EQ(screen.presented_height(), 0) << "nothing presented yet";
        ASSERT_EQ(screen.open_window("Vorn", {80, 40, 440, 319}), 0);
        const int32_t bytes = c.bits / 8, pitch = c.width * bytes;
        std::vector<uint8_t> pixels(static_cast<size_t>(pitch) * c.height);
        for (int32_t y = 0; y < c.height; ++y)   // every pixel holds its row's number, plus 0x100
            for (int32_t x = 0; x < c.width; ++x)
                for (int32_t i = 0; i < bytes; ++i) pixels[static_cast<size_t>(y * pitch + x * bytes + i)] = static_cast<uint8_t>((0x100u + y) >> (8 * i));
        screen.present({pixels.data(), pitch, c.width, c.height, c.bits, nullptr}, {0, 0, c.width, c.height});
        ASSERT_EQ(screen.presented_height(), c.lines);
        EXPECT_EQ(screen.presented_bits(), c.bits);
        EXPECT_EQ(screen.presented_rgb(319, 0), c.last);
        EXPECT_EQ(screen.presented_rgb(0, c.lines), 0u) << "nothing below the kept picture";
    }
}

TEST(sdl_audio, queues_through_the_device_and_stops_growing_at_a_tenth_of_a_second) {
    // SDL reads the variable when its sound is started, so it is set before the device is opened.
    // The dummy driver needs no sound hardware.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    sdl_platform screen;
    EXPECT_EQ(screen.queued_audio_frames(), 0);
    ASSERT_EQ(screen.open_audio(48000, 2), 0);
    const std::vector<int16_t> sound(2 * 4800, 0);
    screen.queue_audio(sound.data(), 4800);
    // The device plays on its own while the test runs, so the count may already have dropped.
    // Limits are checked here, not exact numbers as on the headless backend.
    const int32_t queued = screen.queued_audio_frames();
    EXPECT_GT(queued, 0);
    EXPECT_LE(queued, 4800);
    for (int i = 0; i < 20; ++i) screen.queue_audio(sound.data(), 4800);
    // A block may still be taken when the queue is just short of 4800 frames, so the bound is a
    // tenth of a second plus one whole block.
    EXPECT_LE(screen.queued_audio_frames(), 4800 + 4800) << "a full queue takes no more";
    screen.close_audio();
    EXPECT_EQ(screen.queued_audio_frames(), 0);
    screen.queue_audio(sound.data(), 4800);   // closed: nothing happens
    EXPECT_EQ(screen.open_audio(48000, 0), 1);
}

}  // namespace

// ---- Gamepads on the SDL backend, through SDL's virtual joysticks ------------------------------

#include <SDL.h>

namespace {

class sdl_gamepads : public testing::Test {
public:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        // The dummy driver's window never has the focus, and SDL ignores pads while no window has it.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(screen.open_window("Vorn test", {80, 40, 440, 319}), 0);
    }
    void TearDown() override {
        for (SDL_Joystick* stick : sticks) SDL_JoystickClose(stick);
        while (SDL_NumJoysticks() > 0 && SDL_JoystickIsVirtual(0)) SDL_JoystickDetachVirtual(0);
    }

    // Plugs in a virtual game controller; returns its joystick, through which buttons are pressed.
    SDL_Joystick* plug_in() {
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                    SDL_CONTROLLER_BUTTON_MAX, 0);
        if (index < 0) return nullptr;
        SDL_Joystick* stick = SDL_JoystickOpen(index);
        sticks.push_back(stick);
        return stick;
    }
    void unplug(SDL_Joystick* stick) {
        const SDL_JoystickID id = SDL_JoystickInstanceID(stick);
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
        SDL_JoystickClose(stick);
        sticks.erase(std::find(sticks.begin(), sticks.end(), stick));
    }
    // One frame's events; the last frame's input has been read, so its latched presses go.
    void pump() {
        platform_message message;
        screen.input_read();
        SDL_JoystickUpdate();
        while (screen.next_message(message)) {
        }
    }

    sdl_platform screen;
    std::vector<SDL_Joystick*> sticks;
};

// The button's number is its place in the mask that gamepad_buttons returns.
constexpr uint32_t bit(gamepad_button b) { return 1u << static_cast<int32_t>(b); }

TEST_F(sdl_gamepads, buttons_and_the_left_stick_show_and_pads_come_and_go) {
    EXPECT_EQ(screen.gamepad_count(), 0);
    SDL_Joystick* first = plug_in();
    ASSERT_NE(first, nullptr) << SDL_GetError();
    pump();
    ASSERT_EQ(screen.gamepad_count(), 1) << "plugging in is seen";
    EXPECT_EQ(screen.gamepad_buttons(0), 0u);

    SDL_JoystickSetVirtualButton(first, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualButton(first, SDL_CONTROLLER_BUTTON_START, 1);
    SDL_JoystickSetVirtualButton(first, SDL_CONTROLLER_BUTTON_DPAD_UP, 1);
    // Nearly the full way left. The stick reports through the same direction bits as the cross, so
    // up from the cross and left from the stick appear together.
    SDL_JoystickSetVirtualAxis(first, SDL_CONTROLLER_AXIS_LEFTX, -32767);
    pump();
    EXPECT_EQ(screen.gamepad_buttons(0), bit(gamepad_button::south) | bit(gamepad_button::start) |
                                             bit(gamepad_button::up) | bit(gamepad_button::left));
    // About a quarter of the way right, which must show neither right nor the earlier left.
    SDL_JoystickSetVirtualAxis(first, SDL_CONTROLLER_AXIS_LEFTX, 8000);   // inside the dead zone
    SDL_JoystickSetVirtualButton(first, SDL_CONTROLLER_BUTTON_A, 0);
    pump();
    EXPECT_EQ(screen.gamepad_buttons(0), bit(gamepad_button::start) | bit(gamepad_button::up));

    SDL_Joystick* second = plug_in();
    ASSERT_NE(second, nullptr) << SDL_GetError();
    SDL_JoystickSetVirtualButton(second, SDL_CONTROLLER_BUTTON_Y, 1);
    pump();
    ASSERT_EQ(screen.gamepad_count(), 2);
    EXPECT_EQ(screen.gamepad_buttons(1), bit(gamepad_button::north));

    unplug(first);
    pump();
    ASSERT_EQ(screen.gamepad_count(), 1) << "unplugging is seen";
    EXPECT_EQ(screen.gamepad_buttons(0), bit(gamepad_button::north)) << "the second pad moved up";
    // Asking for a pad beyond the count gives no buttons and is no error.
    EXPECT_EQ(screen.gamepad_buttons(1), 0u);
}

// A key or a button pressed and let go between two reads of the input still reads down until the
// input has been read: a tap shorter than a frame reaches the frame.
TEST_F(sdl_gamepads, a_tap_between_two_reads_counts_until_the_input_is_read) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.scancode = SDL_SCANCODE_RETURN;
    SDL_PushEvent(&event);
    event.type = SDL_KEYUP;
    SDL_PushEvent(&event);
    SDL_Joystick* pad = plug_in();
    ASSERT_NE(pad, nullptr) << SDL_GetError();
    pump();
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_B, 1);
    SDL_JoystickUpdate();
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_B, 0);
    platform_message message;
    while (screen.next_message(message)) {
    }
    EXPECT_TRUE(screen.key_down(platform_key::enter)) << "the tap is latched";
    EXPECT_FALSE(screen.key_down(platform_key::a));
    EXPECT_EQ(screen.gamepad_buttons(0), bit(gamepad_button::east));
    screen.input_read();
    EXPECT_FALSE(screen.key_down(platform_key::enter));
    EXPECT_EQ(screen.gamepad_buttons(0), 0u);
}

// The whole program on the SDL backend: pads plugged in while it runs press the console's buttons,
// the second on port 2; unplugging the first moves the second to port 1.
TEST_F(sdl_gamepads, plugged_pads_press_the_consoles_buttons) {
    scratch_directory directory;
    write_file("cart.bin", counting_cartridge());
    // The dummy driver's window never has the focus, and SDL ignores pads while no window has it.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    struct script {
        sdl_gamepads* test;
        int pass = 0;
        SDL_Joystick* first = nullptr;
        SDL_Joystick* second = nullptr;
        std::vector<std::pair<int32_t, int32_t>> seen;   // pad_state, pad2_state after the steps
    } run{this, 0, nullptr, nullptr, {}};
    auto step = [](void* context, const shell_pass& pass) {
        auto& r = *static_cast<script*>(context);
        if (!pass.emulated) return 0;
        switch (r.pass++) {
        case 0: r.first = r.test->plug_in(); break;
        case 2:
            SDL_JoystickSetVirtualButton(r.first, SDL_CONTROLLER_BUTTON_A, 1);   // B
            SDL_JoystickSetVirtualButton(r.first, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 1);
            break;
        case 4:
            r.seen.push_back({pass.program->console().pad_state, pass.program->console().pad2_state});
            r.second = r.test->plug_in();
            break;
        case 6: SDL_JoystickSetVirtualButton(r.second, SDL_CONTROLLER_BUTTON_START, 1); break;
        case 8:
            r.seen.push_back({pass.program->console().pad_state, pass.program->console().pad2_state});
            r.test->unplug(r.first);
            break;
        case 10: r.seen.push_back({pass.program->console().pad_state, pass.program->console().pad2_state}); return 1;
        }
        return 0;
    };
    const shell_hooks hooks{&run, step};
    sdl_platform screen;
    shell_options options;
    options.display = windowed_display;
    session program(screen, options);
    ASSERT_EQ(program.run("cart.bin", &hooks), 0);
    const std::vector<std::pair<int32_t, int32_t>> expected = {
        {pad_released & ~(1 << 4 | 1 << 3), pad_released},
        {pad_released & ~(1 << 4 | 1 << 3), pad_released & ~(1 << 13)},
        {pad_released & ~(1 << 13), pad_released},
    };
    EXPECT_EQ(run.seen, expected);
    EXPECT_EQ(program.console().pad2_connected, 1);
}

}  // namespace

// ---- The program's end on a signal -------------------------------------------------------------

namespace {

// SIGTERM and SIGHUP (the terminal closed) both end vorn as a window close does: exit code 0, the
// state saved to the automatic slot. With no save/ here, the save goes to the user's data folder,
// made at the close.
TEST(vorn_program, a_hang_up_or_a_terminate_saves_as_a_close) {
    for (const int signal_number : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal_number == SIGTERM ? "SIGTERM" : "SIGHUP");
        char pattern[] = "/tmp/vorn-signal-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        const std::filesystem::path dir = pattern;
        {
            const std::vector<uint8_t> rom = counting_cartridge();
            std::ofstream(dir / "game.bin", std::ios::binary)
                .write(reinterpret_cast<const char*>(rom.data()), static_cast<std::streamsize>(rom.size()));
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::chdir(dir.c_str()) != 0) ::_exit(127);
            ::setenv("SDL_VIDEODRIVER", "dummy", 1);
            ::setenv("SDL_AUDIODRIVER", "dummy", 1);
            ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execl(VORN_PATH, VORN_PATH, "--window", "game.bin", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ASSERT_GT(pid, 0);
        // Signalled once it catches both (SDL catches SIGTERM once its video is up), and a moment on.
        const auto catches_both = [pid] {
            std::ifstream status("/proc/" + std::to_string(pid) + "/status");
            for (std::string line; std::getline(status, line);)
                if (line.rfind("SigCgt:", 0) == 0) {
                    const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
                    return (caught >> (SIGHUP - 1) & 1) && (caught >> (SIGTERM - 1) & 1);
                }
            return false;
        };
        for (int tries = 0; tries < 200 && !catches_both(); ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_EQ(::kill(pid, signal_number), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status)) << "ended by the signal itself";
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
        EXPECT_EQ(std::filesystem::file_size(dir / "data/vorn/save/game.auto.gsx"), 140408u);
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
}

}  // namespace
