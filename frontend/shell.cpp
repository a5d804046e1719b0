#include "frontend/shell.h"

#include <algorithm>

#include "frontend/battery_file.h"
#include "frontend/display.h"
#include "frontend/messages.h"
#include "frontend/rom_image.h"
#include "frontend/state_file.h"
#include "machine/clocks.h"
#include "machine/machine.h"
#include "video/colour.h"

int32_t sound_muted = 0;

namespace {

constexpr float colour_step = 0.05f;

const char load_failed_caption[] = "Vorn Rom Load Failed";
const char load_failed_text[] =
    "Vorn couldn't load '%s'\nPut a valid rom name on the command-line\n(or drag and drop the rom file onto Vorn).";

// Which console button each gamepad button presses: A, B and C on the three face buttons of the
// bottom row, X, Y and Z above them (shoulders and the top face button), Mode on Back.
constexpr console_button gamepad_to_console[gamepad_button_count] = {
    console_button::up, console_button::down, console_button::left, console_button::right,
    console_button::b,  console_button::c,    console_button::a,    console_button::y,
    console_button::x,  console_button::z,    console_button::start, console_button::mode,
};

// A pass may fall this many frames behind its deadline before the schedule starts again from now
// (after a stall the loop does not race to catch up).
constexpr int64_t late_frames_allowed = 4;
// With presents waiting for the refresh, this many presents in a row that came back in under half
// a frame mean they do not wait after all: the clock takes over. So do presents that wait less than
// they should: a stretch of synced frames shorter than 95% of the console's time for them.
constexpr int32_t unsynced_presents_allowed = 3;
constexpr int64_t synced_stretch_frames = 30;

// Frames run on an exact schedule from a start; the thread sleeps to each frame's deadline.
struct frame_pacer {
    bool pal = false;
    int64_t start_ns = 0;
    int64_t frames = 0;
    bool stale = true;         // start again from now at the next paced pass
    bool synced = false;       // presents wait for the display's refresh
    int64_t last_done_ns = 0;
    int32_t quick_presents = 0;
    int64_t stretch_start_ns = 0;   // synced: the start of the stretch being measured
    int64_t stretch_frames = 0;

    void restart(int64_t now) {
        start_ns = now;
        frames = 0;
        stale = false;
        last_done_ns = now - frame_deadline_ns(pal, 1);   // as if the last frame took its time
        quick_presents = 0;
        stretch_start_ns = now;
        stretch_frames = 0;
    }

    // Synced: whether the presents really waited for the refresh, judged after every frame.
    bool presents_wait(int64_t now, int64_t period) {
        quick_presents = now - last_done_ns < period / 2 ? quick_presents + 1 : 0;
        if (quick_presents >= unsynced_presents_allowed) return false;
        if (++stretch_frames == synced_stretch_frames) {
            if ((now - stretch_start_ns) * 100 < frame_deadline_ns(pal, synced_stretch_frames) * 95) return false;
            stretch_start_ns = now;
            stretch_frames = 0;
        }
        return true;
    }

    // A paused pass idles for a frame's time; the schedule starts again when the frames do.
    void pause_frame(platform& screen) {
        screen.sleep_until(screen.clock_ns() + frame_deadline_ns(pal, 1));
        stale = true;
    }

    // Ends a paced pass: waits for the next frame's time.
    void frame_done(platform& screen) {
        const int64_t period = frame_deadline_ns(pal, 1);
        int64_t now = screen.clock_ns();
        if (stale) restart(now);
        if (synced) {
            // The present waited for the refresh: that was the wait. Unless it did not.
            if (presents_wait(now, period)) {
                last_done_ns = now;
                return;
            }
            synced = false;
            restart(now);
        }
        ++frames;
        const int64_t deadline = start_ns + frame_deadline_ns(pal, frames);
        if (now > deadline + late_frames_allowed * period) {
            restart(now);
            return;
        }
        screen.sleep_until(deadline);
        last_done_ns = deadline;
    }
};

// Everything the loop keeps between passes.
struct shell_state {
    int32_t app_active = 1;           // follows activate_app; while 0 the keyboard is not read at all
    int32_t action_latch = 0;         // 1 while any of the four latched keys was down at the last poll
    int32_t extra_frame_toggle = 0;   // flipped after every unpaced pass: 2, 3, 2, 3 frames
    bool paused = false;
    bool was_down[key_action_count] = {};   // the keys of pressed actions at the last poll
    shell_options options;
    frame_pacer pacer;
    double rate_adjust = 0;
    play_session play;
    bool advance = false;             // the frame-advance key was pressed while paused
};

shell_state state;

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

bool held(platform& screen, key_action action) {
    const int32_t key = state.options.keys.of(action);
    return key != no_key && screen.key_down(static_cast<platform_key>(key));
}

// True once when the action's key goes down (it must come up before it counts again).
bool pressed(platform& screen, key_action action) {
    const bool down = held(screen, action);
    bool& before = state.was_down[static_cast<int32_t>(action)];
    const bool now_pressed = down && !before;
    before = down;
    return now_pressed;
}

// The cartridge at path into main_machine, which resets with it: 0, or 1 (the machine keeps its ROM).
int load_cartridge(const char* path) {
    main_machine.region_choice = state.options.region;
    return load_rom(main_machine, path);
}

void report_load_failure(const char* path) { show_formatted_message(load_failed_caption, load_failed_text, path); }

// Sets the display up again (fullscreen or a window) and asks for presents paced by the refresh.
void use_display(platform& screen, bool fullscreen) {
    display_configuration config = state.options.display;
    config.fullscreen = fullscreen ? 1 : 0;
    state.options.display = config;
    if (switch_display(config)) return;
    present_frame();   // the new screen shows the picture at once, paused or not
    state.pacer.synced = state.options.paced && screen.sync_to_refresh(console_frame_rate(state.pacer.pal));
    state.pacer.stale = true;
}

// A dropped file replaces the running cartridge: the one left keeps its place in its state file,
// as when the window closes, and the new one resumes from its own.
void open_dropped_file(const char* path) {
    if (!path || !*path) return;
    save_state_file(main_machine, 0);
    save_battery_file(main_machine);
    if (load_cartridge(path)) {
        report_load_failure(path);
        return;
    }
    load_battery_file(main_machine);
    load_state_file(main_machine, 0);
    state.play.cartridge_changed(main_machine);
    state.pacer.pal = main_machine.pal();
    state.pacer.stale = true;
}

void write_pads(platform& screen) {
    main_machine.pad_buttons = state.options.pad_buttons;
    main_machine.pad2_connected = 1;   // the keyboard's second pad is always plugged in
    main_machine.pad_state = state.app_active ? read_pad(screen, 0) : pad_released;
    main_machine.pad2_state = state.app_active ? read_pad(screen, 1) : pad_released;
}

// The sound's resampling follows the queue. The sound feed reads state.rate_adjust.
void follow_sound_queue(platform& screen) {
    if (state.options.audio_rate <= 0) return;
    state.rate_adjust =
        audio_rate_adjust(screen.queued_audio_frames(), audio_target_frames(state.options.audio_rate));
}

// The sound feed: what the frames just made goes to the platform's queue (silence while muted), at
// the resampling adjustment the pacing asks for. Without sound open it is drained and dropped.
void feed_sound(platform& screen) {
    class sound& sound = main_machine.sound;
    sound.set_muted(sound_muted != 0);
    sound.set_rate_adjust(state.rate_adjust);
    int16_t samples[2 * 1024];
    while (const int32_t frames = sound.read_output(samples, 1024))
        if (state.options.audio_rate > 0) screen.queue_audio(samples, frames);
}

bool rewind_held(platform& screen) {
    if (!state.app_active) return false;
    const int32_t button = state.options.rewind_button;
    const bool pad = button >= 0 && ((screen.gamepad_buttons(0) | screen.gamepad_buttons(1)) >> button & 1);
    return pad || held(screen, key_action::rewind);
}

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
            if (state.app_active) poll_keyboard(screen);
            write_pads(screen);
            const bool unpaced = !state.options.paced ||
                                 (state.app_active && held(screen, key_action::fast_forward));
            if (screen.process_ending()) {
                // A display switch in the poll failed: nothing more runs.
            } else if (state.paused && !state.advance) {
                pass.paused = true;
                state.pacer.pause_frame(screen);
            } else if (state.paused || rewind_held(screen) || (!unpaced && !state.play.frame_due())) {
                // One frame forward (frame advance), one back (rewind), or none (slow motion): the
                // picture is shown and the pass takes a frame's time.
                if (state.paused) {
                    state.play.tools.run_shown_frame(main_machine);
                    ++frames;
                } else if (rewind_held(screen) && state.play.tools.rewind_step(main_machine) == 0) {
                    --frames;
                }
                state.advance = false;
                feed_sound(screen);
                pass.presented = present_frame();
                pass.emulated = true;
                state.pacer.pause_frame(screen);
            } else if (unpaced) {
                // Only the last frame of the pass is shown: the others need no picture.
                int64_t n = state.extra_frame_toggle ? 3 : 2;
                if (state.options.frame_limit > 0) n = std::clamp<int64_t>(state.options.frame_limit - frames, 1, n);
                for (int64_t i = 1; i < n; ++i) state.play.tools.run_frame(main_machine, false);
                state.play.tools.run_shown_frame(main_machine);
                frames += n;
                state.extra_frame_toggle = !state.extra_frame_toggle;
                feed_sound(screen);
                pass.presented = present_frame();
                pass.emulated = true;
                state.pacer.stale = true;
            } else {
                state.play.tools.run_shown_frame(main_machine);
                ++frames;
                feed_sound(screen);
                pass.presented = present_frame();
                pass.emulated = true;
                pass.paced = true;
                follow_sound_queue(screen);
                if (!screen.process_ending()) state.pacer.frame_done(screen);
            }
            update_battery_file(main_machine);
            pass.rate_adjust = state.rate_adjust;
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

int32_t read_pad(platform& screen, int32_t pad) {
    const bool six = state.options.pad_buttons == 6;
    int32_t word = pad_released;
    // While Alt is held the keyboard is giving the program a command (Alt+Enter, Alt+R), not playing.
    const bool keyboard = !screen.key_down(platform_key::alt);
    const uint32_t gamepad = screen.gamepad_buttons(pad);
    for (int32_t b = 0; b < console_button_count; ++b) {
        const auto button = static_cast<console_button>(b);
        if (six_button_only(button) && !six) continue;
        if (keyboard && held(screen, pad_action(pad, button))) word &= ~(1 << console_button_bit[b]);
    }
    for (int32_t g = 0; g < gamepad_button_count; ++g) {
        const console_button button = gamepad_to_console[g];
        if ((gamepad >> g & 1) && (six || !six_button_only(button)))
            word &= ~(1 << console_button_bit[static_cast<int32_t>(button)]);
    }
    return word;
}

void poll_keyboard(platform& screen) {
    if (!state.action_latch) {
        if (held(screen, key_action::enhance)) display_settings.enhance_picture = !display_settings.enhance_picture;
        if (held(screen, key_action::force_15bit)) display_settings.force_15bit = !display_settings.force_15bit;
        if (held(screen, key_action::save_state)) save_state_file(main_machine, 1);
        if (held(screen, key_action::load_state) && load_state_file(main_machine, 1) == 0)
            state.play.tools.state_loaded(main_machine);
    }
    // One latch for the four: none acts again until all four are up together at one poll.
    state.action_latch = held(screen, key_action::enhance) || held(screen, key_action::save_state) ||
                         held(screen, key_action::load_state) || held(screen, key_action::force_15bit);

    const float step = held(screen, key_action::step_down) ? -colour_step : colour_step;
    if (held(screen, key_action::v_gain)) display_settings.colour_params.v_gain += step;
    if (held(screen, key_action::u_gain)) display_settings.colour_params.u_gain += step;
    if (held(screen, key_action::luma_gain)) display_settings.colour_params.luma_gain += step;
    if (held(screen, key_action::luma_offset)) display_settings.colour_params.luma_offset += step;

    const bool alt = screen.key_down(platform_key::alt);
    if (alt && held(screen, key_action::reset)) {
        main_machine.reset_machine();
        state.play.tools.machine_reset();
    }

    // The keys that act once per press.
    if (pressed(screen, key_action::pause)) state.paused = !state.paused;
    if (pressed(screen, key_action::mute)) sound_muted = !sound_muted;
    if (pressed(screen, key_action::frame_advance) && state.paused) state.advance = true;
    if (pressed(screen, key_action::slow_motion)) state.play.next_slow_motion();
    const bool fullscreen = state.options.display.fullscreen != 0;
    const bool switch_key = pressed(screen, key_action::fullscreen) && alt;
    const bool leave_key = pressed(screen, key_action::leave_fullscreen) && fullscreen;
    if (switch_key || leave_key) use_display(screen, !fullscreen);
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
        state.app_active = message.value;
        return 0;
    case message_kind::close:
        // The default handling of a close: the window is destroyed, and learns it while it still exists.
        main_window_proc(screen, {message_kind::destroy, 0});
        screen.destroy_window();
        return 0;
    case message_kind::drop_file:
        open_dropped_file(message.text);
        return 0;
    case message_kind::other:
        return 0;
    }
    return 0;
}

double console_frame_rate(bool pal) {
    const int32_t lines = pal ? pal_lines_per_frame : ntsc_lines_per_frame;
    const int64_t master = pal ? pal_master_clock_hz : ntsc_master_clock_hz;
    return static_cast<double>(master) / static_cast<double>(master_clocks_per_frame(lines));
}

int64_t frame_deadline_ns(bool pal, int64_t n) {
    const int32_t lines = pal ? pal_lines_per_frame : ntsc_lines_per_frame;
    const int64_t master = pal ? pal_master_clock_hz : ntsc_master_clock_hz;
    // n frames of master_clocks_per_frame clocks at master Hz; 128 bits hold any n of a run.
    const __int128 clocks = static_cast<__int128>(n) * master_clocks_per_frame(lines);
    return static_cast<int64_t>(clocks * 1000000000 / master);
}

double audio_rate_adjust(int32_t queued_frames, int32_t target_frames) {
    constexpr double most = 0.005;
    if (target_frames <= 0) return 0;
    const double off = static_cast<double>(target_frames - queued_frames) / target_frames;
    return std::clamp(most * off, -most, most);
}

int32_t audio_target_frames(int32_t rate) { return rate > 0 ? rate / 20 : 0; }

screen_rect initial_window_rect(int32_t scale) {
    scale = std::clamp(scale, 1, 6);
    // The classic window keeps a margin around the picture; where the margin would stop the
    // picture snapping to its size (from 4 times up), the window is the picture's size.
    const int32_t frame_width = 20, frame_height = 40;   // the outer frame fit_window_picture takes off
    for (const int32_t margin_x : {20, 0}) {
        const int32_t margin_y = margin_x ? 15 : 0;
        const screen_rect outer = {80, 40, 80 + scale * 320 + margin_x + frame_width,
                                   40 + scale * 224 + margin_y + frame_height};
        const screen_rect picture = fit_window_picture(outer);
        if (picture.right - picture.left == scale * 320 && picture.bottom - picture.top == scale * 224)
            return outer;
    }
    return {80, 40, 80 + scale * 320 + frame_width, 40 + scale * 224 + frame_height};
}

int run_program(platform& screen, const char* command_line, const shell_hooks* hooks) {
    return run_program(screen, command_line, hooks, display_config);
}

int run_program(platform& screen, const char* command_line, const shell_hooks* hooks,
                const display_configuration& config) {
    shell_options options;
    options.display = config;
    return run_program(screen, command_line, hooks, options);
}

int run_program(platform& screen, const char* command_line, const shell_hooks* hooks,
                const shell_options& options) {
    char default_path[32] = "sonic1.smd";
    state = shell_state();
    state.options = options;
    state.options.pad_buttons = options.pad_buttons == 6 ? 6 : 3;
    sound_muted = 0;

    if (screen.register_window_class()) return 0;
    if (screen.create_window("Vorn", initial_window_rect(options.scale))) return 0;
    message_route route(screen);

    if (setup_display(screen, options.display)) return screen.ending_code();

    const char* path = command_line && *command_line ? command_line : default_path;
    if (load_cartridge(path)) {
        report_load_failure(path);
        screen.end_process(1);
        return screen.ending_code();
    }
    load_battery_file(main_machine);
    const bool resumed = load_state_file(main_machine, 0) == 0;
    if (state.play.begin(main_machine, options.play, resumed)) {
        screen.end_process(1);
        return screen.ending_code();
    }
    state.pacer.pal = main_machine.pal();
    if (options.paced) state.pacer.synced = screen.sync_to_refresh(console_frame_rate(state.pacer.pal));
    if (options.audio_rate > 0 && screen.open_audio(options.audio_rate, 2)) state.options.audio_rate = 0;
    const int code = main_loop(screen, hooks);
    if (state.options.audio_rate > 0) screen.close_audio();
    state.play.end();
    return code;
}

std::string join_arguments(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    return line;
}
