#include "frontend/shell.h"

#include "frontend/battery_file.h"
#include "frontend/display.h"
#include "frontend/messages.h"
#include "frontend/rom_image.h"
#include "frontend/state_file.h"
#include "machine/machine.h"
#include "video/colour.h"

namespace {

// The keys that press pad buttons: a held key clears its bit of the active-low pad word.
struct pad_key {
    platform_key key;
    int32_t bit;
};

constexpr pad_key key_to_pad[] = {
    {platform_key::up, 0},  {platform_key::down, 1}, {platform_key::left, 2}, {platform_key::right, 3},
    {platform_key::s, 4},   {platform_key::d, 5},    {platform_key::a, 12},   {platform_key::enter, 13},
};

constexpr float colour_step = 0.05f;

constexpr screen_rect initial_window = {80, 40, 80 + 360, 40 + 279};

const char load_failed_caption[] = "Vorn Rom Load Failed";

int32_t app_active = 1;           // follows activate_app; while 0 the keyboard is not read at all
int32_t action_latch = 0;         // 1 while any of X, 5, F5 and F7 was down at the last poll
int32_t extra_frame_toggle = 0;   // flipped after every emulation pass: 2, 3, 2, 3 frames

// Message boxes go to the running program's platform.
platform* message_screen = nullptr;

void show_on_screen(const char* text, const char* caption) {
    if (message_screen) message_screen->show_message_box(text, caption);
}

// Points the messages at a platform for as long as the program runs.
struct message_route {
    explicit message_route(platform& screen) {
        message_screen = &screen;
        set_message_sink(show_on_screen);
    }
    ~message_route() {
        set_message_sink(nullptr);
        message_screen = nullptr;
    }
};

int main_loop(platform& screen, const shell_hooks* hooks) {
    int32_t last_value = 0;
    int64_t passes = 0;
    int64_t frames = 0;
    bool leave = false;
    while (!leave) {
        shell_pass pass{++passes, false, 0, 0, &screen};
        platform_message message;
        if (screen.next_message(message)) {
            last_value = message.value;
            if (message.kind == message_kind::quit || message.kind == message_kind::destroy)
                leave = true;
            else
                main_window_proc(screen, message);
        } else {
            if (app_active) poll_keyboard(screen);
            main_machine.pad_state = app_active ? read_pad(screen) : pad_released;
            main_machine.run_frame();
            main_machine.run_frame();
            frames += 2;
            if (extra_frame_toggle) {
                main_machine.run_frame();
                ++frames;
            }
            extra_frame_toggle = !extra_frame_toggle;
            update_battery_file(main_machine);
            pass.presented = present_frame();
            pass.emulated = true;
        }
        if (screen.process_ending()) return screen.ending_code();
        pass.frames_run = frames;
        if (hooks && hooks->after_pass && hooks->after_pass(hooks->context, pass)) {
            release_display();
            return 0;
        }
    }
    return last_value;
}

}  // namespace

int32_t read_pad(platform& screen) {
    int32_t pad = pad_released;
    for (const pad_key& k : key_to_pad)
        if (screen.key_down(k.key)) pad &= ~(1 << k.bit);
    return pad;
}

void poll_keyboard(platform& screen) {
    if (!action_latch) {
        if (screen.key_down(platform_key::x)) enhance_picture = !enhance_picture;
        if (screen.key_down(platform_key::digit_5)) force_15bit = !force_15bit;
        if (screen.key_down(platform_key::f5)) save_state_file(main_machine, 1);
        if (screen.key_down(platform_key::f7)) load_state_file(main_machine, 1);
    }
    // One latch for the four: none acts again until all four are up together at one poll.
    action_latch = screen.key_down(platform_key::x) || screen.key_down(platform_key::f5) ||
                   screen.key_down(platform_key::f7) || screen.key_down(platform_key::digit_5);

    const float step = screen.key_down(platform_key::shift) ? -colour_step : colour_step;
    if (screen.key_down(platform_key::v)) colour_params.v_gain += step;
    if (screen.key_down(platform_key::u)) colour_params.u_gain += step;
    if (screen.key_down(platform_key::c)) colour_params.luma_gain += step;
    if (screen.key_down(platform_key::b)) colour_params.luma_offset += step;

    if (screen.key_down(platform_key::alt) && screen.key_down(platform_key::r)) main_machine.reset_machine();
}

int main_window_proc(platform& screen, const platform_message& message) {
    switch (message.kind) {
    case message_kind::destroy:
    case message_kind::quit:
        release_display();
        save_state_file(main_machine, 0);
        save_battery_file(main_machine);
        screen.post_quit(0);
        return 0;
    case message_kind::paint:
        present_frame();
        return 0;
    case message_kind::activate_app:
        app_active = message.value;
        return 0;
    case message_kind::close:
        // The default handling of a close: the window is destroyed, and learns it while it still exists.
        main_window_proc(screen, {message_kind::destroy, 0});
        screen.destroy_window();
        return 0;
    case message_kind::other:
        return 0;
    }
    return 0;
}

int run_program(platform& screen, const char* command_line, const shell_hooks* hooks) {
    return run_program(screen, command_line, hooks, display_config);
}

int run_program(platform& screen, const char* command_line, const shell_hooks* hooks,
                const display_configuration& config) {
    char default_path[32] = "sonic1.smd";
    app_active = 1;
    action_latch = 0;
    extra_frame_toggle = 0;

    if (screen.register_window_class()) return 0;
    if (screen.create_window("Vorn", initial_window)) return 0;
    message_route route(screen);

    if (setup_display(screen, config)) return screen.ending_code();

    const char* path = command_line && *command_line ? command_line : default_path;
    if (load_rom(main_machine, path)) {
        show_formatted_message(load_failed_caption,
                               "Vorn couldn't load '%s'\nPut a valid rom name on the command-line\n"
                               "(or drag and drop the rom file onto Vorn).",
                               path);
        screen.end_process(1);
        return screen.ending_code();
    }
    load_battery_file(main_machine);
    load_state_file(main_machine, 0);
    return main_loop(screen, hooks);
}

std::string join_arguments(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    return line;
}
