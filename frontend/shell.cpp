#include "frontend/shell.h"

#include <algorithm>

#include "frontend/battery_file.h"
#include "frontend/display.h"
#include "frontend/messages.h"
#include "frontend/session.h"
#include "frontend/rom_image.h"
#include "frontend/state_file.h"
#include "machine/clocks.h"
#include "machine/machine.h"
#include "video/colour.h"

namespace {

constexpr float colour_step = 0.05f;

const char load_failed_caption[] = "Vorn Rom Load Failed";
const char load_failed_text[] =
    "Vorn couldn't load '%s'\nPut a valid rom name on the command-line\n(or drag and drop the rom file onto Vorn).";

// A pass may fall this many frames behind its deadline before the schedule starts again from now
// (after a stall the loop does not race to catch up).
constexpr int64_t late_frames_allowed = 4;
// With presents waiting for the refresh, this many presents in a row that came back in under half
// a frame mean they do not wait after all: the clock takes over. So do presents that wait less than
// they should: a stretch of synced frames shorter than 95% of the console's time for them.
constexpr int32_t unsynced_presents_allowed = 3;
constexpr int64_t synced_stretch_frames = 30;

}  // namespace

// Frames run on an exact schedule from a start; the thread sleeps to each frame's deadline.
void session::frame_pacer::restart(int64_t now) {
    start_ns = now;
    frames = 0;
    stale = false;
    last_done_ns = now - frame_deadline_ns(pal, 1);   // as if the last frame took its time
    quick_presents = 0;
    stretch_start_ns = now;
    stretch_frames = 0;
}

// Synced: whether the presents really waited for the refresh, judged after every frame.
bool session::frame_pacer::presents_wait(int64_t now, int64_t period) {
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
void session::frame_pacer::pause_frame(platform& screen) {
    screen.sleep_until(screen.clock_ns() + frame_deadline_ns(pal, 1));
    stale = true;
}

// Ends a paced pass: waits for the next frame's time.
void session::frame_pacer::frame_done(platform& screen) {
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

session::session(platform& screen, const shell_options& options)
    : screen_(screen),
      console_(std::make_unique<machine>()),
      messages_(screen),
      files_(messages_),
      battery_(files_),
      options_(options) {
    options_.pad_buttons = options.pad_buttons == 6 ? 6 : 3;
}

session::~session() = default;

bool session::held(key_action action) {
    const int32_t key = options_.keys.of(action);
    return key != no_key && screen_.key_down(static_cast<platform_key>(key));
}

// True once when the action's key goes down (it must come up before it counts again).
bool session::pressed(key_action action) {
    const bool down = held(action);
    bool& before = was_down_[static_cast<int32_t>(action)];
    const bool now_pressed = down && !before;
    before = down;
    return now_pressed;
}

// The cartridge at path into the machine, which resets with it: 0, or 1 (the machine keeps its ROM).
int session::load_cartridge(const char* path) {
    console_->region_choice = options_.region;
    return load_rom(*console_, path, &messages_);
}

void session::report_load_failure(const char* path) { messages_.show_formatted(load_failed_caption, load_failed_text, path); }

// Sets the display up again (fullscreen or a window) and asks for presents paced by the refresh.
void session::use_display(bool fullscreen) {
    display_configuration config = options_.display;
    config.fullscreen = fullscreen ? 1 : 0;
    options_.display = config;
    if (display_.switch_to(config)) return;
    display_.present(*console_);   // the new screen shows the picture at once, paused or not
    pacer_.synced = options_.paced && options_.player.vsync && screen_.sync_to_refresh(console_frame_rate(pacer_.pal));
    pacer_.stale = true;
}

// A dropped file replaces the running cartridge: the one left keeps its place in its state file,
// as when the window closes, and the new one resumes from its own.
void session::open_dropped_file(const char* path) {
    if (!path || !*path) return;
    files_.save_state_file(*console_, 0);
    battery_.save(*console_);
    if (load_cartridge(path)) {
        report_load_failure(path);
        return;
    }
    battery_.load(*console_);
    files_.load_state_file(*console_, 0);
    play_.cartridge_changed(*console_);
    pacer_.pal = console_->pal();
    pacer_.stale = true;
}

void session::write_pads() {
    machine& m = *console_;
    m.pad_buttons = options_.pad_buttons;
    m.pad2_connected = 1;   // the keyboard's second pad is always plugged in
    m.pad_state = app_active_ ? read_pad(0) : pad_released;
    m.pad2_state = app_active_ ? read_pad(1) : pad_released;
    // The J-Cart's two pads: their keys and the third and fourth gamepads.
    if (m.board.kind.jcart) {
        m.board.pad3_state = app_active_ ? read_pad(2) : pad_released;
        m.board.pad4_state = app_active_ ? read_pad(3) : pad_released;
    }
    apply_turbo();
    screen_.input_read();   // presses that came and went have counted for this frame
}

// The sound's resampling follows the queue. The sound feed reads rate_adjust_.
void session::follow_sound_queue() {
    if (options_.audio_rate <= 0) return;
    rate_adjust_ = audio_rate_adjust(screen_.queued_audio_frames(),
                                     audio_target_frames(options_.audio_rate, options_.player.latency_ms));
}

// The sound feed: what the frames just made goes to the platform's queue (silence while muted), at
// the resampling adjustment the pacing asks for. Without sound open it is drained and dropped.
void session::feed_sound() {
    class sound& sound = console_->sound;
    sound.set_muted(sound_muted_);
    sound.set_rate_adjust(rate_adjust_);
    int16_t samples[2 * 1024];
    const int32_t volume = std::clamp(options_.player.volume, 0, 100);
    while (const int32_t frames = sound.read_output(samples, 1024)) {
        if (options_.audio_rate <= 0) continue;
        if (volume < 100)
            for (int32_t i = 0; i < 2 * frames; ++i) samples[i] = static_cast<int16_t>(samples[i] * volume / 100);
        screen_.queue_audio(samples, frames);
    }
}

bool session::rewind_held() {
    if (!app_active_) return false;
    const int32_t button = options_.rewind_button;
    const bool pad = button >= 0 && ((screen_.gamepad_buttons(0) | screen_.gamepad_buttons(1)) >> button & 1);
    return pad || held(key_action::rewind);
}

int session::main_loop(const shell_hooks* hooks) {
    platform& screen = screen_;
    machine& m = *console_;
    int32_t last_value = 0;
    int64_t passes = 0;
    int64_t frames = 0;
    bool leave = false;
    while (!leave) {
        shell_pass pass{++passes, false, 0, 0, &screen, this};
        platform_message message;
        if (screen.next_message(message)) {
            last_value = message.value;
            if (message.kind == message_kind::quit || message.kind == message_kind::destroy)
                leave = true;
            else
                window_proc(message);
        } else if (menu_showing() && options_.player_front_end) {
            menu_pass();
            pass.paused = true;
        } else {
            if (app_active_) poll_keyboard();
            write_pads();
            const bool unpaced =
                !options_.paced || fast_forward_on_ || (app_active_ && held(key_action::fast_forward));
            if (screen.process_ending() || menu_showing()) {
                // A display switch in the poll failed, or the menu just opened: nothing more runs.
            } else if ((paused_ && !advance_) || focus_paused()) {
                pass.paused = true;
                // The player's messages come and go over the paused picture.
                if (options_.player_front_end) pass.presented = display_.present(m);
                pacer_.pause_frame(screen);
            } else if (paused_ || rewind_held() || (!unpaced && !play_.frame_due())) {
                // One frame forward (frame advance), one back (rewind), or none (slow motion): the
                // picture is shown and the pass takes a frame's time.
                if (paused_) {
                    play_.tools.run_shown_frame(m);
                    ++frames;
                } else if (rewind_held() && play_.tools.rewind_step(m) == 0) {
                    --frames;
                }
                advance_ = false;
                feed_sound();
                pass.presented = display_.present(m);
                pass.emulated = true;
                pacer_.pause_frame(screen);
            } else if (unpaced) {
                // Only the last frame of the pass is shown: the others need no picture.
                int64_t n = extra_frame_toggle_ ? 3 : 2;
                if (options_.frame_limit > 0) n = std::clamp<int64_t>(options_.frame_limit - frames, 1, n);
                for (int64_t i = 1; i < n; ++i) play_.tools.run_frame(m, false);
                play_.tools.run_shown_frame(m);
                frames += n;
                extra_frame_toggle_ = !extra_frame_toggle_;
                feed_sound();
                pass.presented = display_.present(m);
                pass.emulated = true;
                pacer_.stale = true;
            } else {
                play_.tools.run_shown_frame(m);
                ++frames;
                feed_sound();
                pass.presented = display_.present(m);
                pass.emulated = true;
                pass.paced = true;
                follow_sound_queue();
                if (!screen.process_ending()) pacer_.frame_done(screen);
            }
            battery_.update(m);
            pass.rate_adjust = rate_adjust_;
        }
        if (screen.process_ending()) return screen.ending_code();
        pass.frames_run = frames;
        if (hooks && hooks->after_pass && hooks->after_pass(hooks->context, pass)) {
            display_.release();
            return 0;
        }
    }
    return last_value;
}

int32_t session::read_pad(int32_t pad) {
    platform& screen = screen_;
    const bool six = options_.pad_buttons == 6;
    int32_t word = pad_released;
    // While Alt is held the keyboard is giving the program a command (Alt+Enter, Alt+R), not playing.
    const bool keyboard = !screen.key_down(platform_key::alt);
    const uint32_t gamepad = screen.gamepad_buttons(pad);
    for (int32_t b = 0; b < console_button_count; ++b) {
        const auto button = static_cast<console_button>(b);
        if (six_button_only(button) && !six) continue;
        if (keyboard && held(pad_action(pad, button))) word &= ~(1 << console_button_bit[b]);
    }
    // Each pad button's gamepad button (vorn.conf's padN.BUTTON.gamepad, by default by position).
    const int32_t* buttons = options_.player.gamepad[std::clamp(pad, 0, 3)];
    for (int32_t b = 0; b < console_button_count; ++b) {
        const int32_t g = buttons[b];
        if (g < 0 || g >= gamepad_button_count || !(gamepad >> g & 1)) continue;
        if (six || !six_button_only(static_cast<console_button>(b))) word &= ~(1 << console_button_bit[b]);
    }
    return word;
}

void session::poll_keyboard() {
    platform& screen = screen_;
    if (!action_latch_) {
        if (held(key_action::enhance)) display_.settings.enhance_picture = !display_.settings.enhance_picture;
        if (held(key_action::force_15bit)) display_.settings.force_15bit = !display_.settings.force_15bit;
        if (held(key_action::save_state)) save_key();
        if (held(key_action::load_state)) load_key();
    }
    // One latch for the four: none acts again until all four are up together at one poll.
    action_latch_ = held(key_action::enhance) || held(key_action::save_state) ||
                         held(key_action::load_state) || held(key_action::force_15bit);

    const float step = held(key_action::step_down) ? -colour_step : colour_step;
    if (held(key_action::v_gain)) display_.settings.colour_params.v_gain += step;
    if (held(key_action::u_gain)) display_.settings.colour_params.u_gain += step;
    if (held(key_action::luma_gain)) display_.settings.colour_params.luma_gain += step;
    if (held(key_action::luma_offset)) display_.settings.colour_params.luma_offset += step;

    const bool alt = screen.key_down(platform_key::alt);
    if (alt && held(key_action::reset)) reset_console();

    // The keys that act once per press.
    if (pressed(key_action::pause)) {
        paused_ = !paused_;
        notify(paused_ ? "Paused" : "Going on");
    }
    if (pressed(key_action::mute)) {
        sound_muted_ = !sound_muted_;
        notify(sound_muted_ ? "Sound off" : "Sound on");
    }
    if (pressed(key_action::frame_advance) && paused_) advance_ = true;
    if (pressed(key_action::slow_motion)) play_.next_slow_motion();
    const bool fullscreen = options_.display.fullscreen != 0;
    const bool switch_key = pressed(key_action::fullscreen) && alt;
    const bool escape = pressed(key_action::leave_fullscreen);
    const bool leave_key = escape && fullscreen;
    if (switch_key || leave_key) use_display(!fullscreen);
    if (options_.player_front_end) player_keys(escape && !fullscreen);
}

int session::window_proc(const platform_message& message) {
    platform& screen = screen_;
    switch (message.kind) {
    case message_kind::destroy:
    case message_kind::quit:
        display_.release();
        save_on_close();
        battery_.save(*console_);
        screen.post_quit(0);
        return 0;
    case message_kind::paint:
        display_.present(*console_);
        return 0;
    case message_kind::activate_app:
        app_active_ = message.value;
        focus_lost_ = message.value == 0;
        return 0;
    case message_kind::close:
        // The default handling of a close: the window is destroyed, and learns it while it still exists.
        window_proc({message_kind::destroy, 0});
        screen.close_window();
        return 0;
    case message_kind::drop_file:
        if (options_.player_front_end)
            open_cartridge(message.text);
        else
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

int32_t audio_target_frames(int32_t rate, int32_t latency_ms) {
    return rate > 0 && latency_ms > 0 ? static_cast<int32_t>(int64_t{rate} * latency_ms / 1000) : 0;
}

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
    session program(screen, options);
    return program.run(command_line, hooks);
}

int session::run(const char* command_line, const shell_hooks* hooks) {
    char default_path[32] = "sonic1.smd";
    platform& screen = screen_;
    if (screen.open_window("Vorn", initial_window_rect(options_.scale))) return 0;

    if (display_.setup(screen, options_.display)) return screen.ending_code();

    bool resumed = false;
    if (options_.player_front_end) {
        // No cartridge named: the start screen. One that does not load: the start screen too, saying so.
        start_player_front_end();
        if (command_line && *command_line) open_cartridge(command_line);
    } else {
        const char* path = command_line && *command_line ? command_line : default_path;
        if (load_cartridge(path)) {
            report_load_failure(path);
            screen.end_process(1);
            return screen.ending_code();
        }
        battery_.load(*console_);
        resumed = options_.resume && files_.load_state_file(*console_, 0) == 0;
    }
    machine& m = *console_;
    if (play_.begin(m, options_.play, resumed, messages_, files_)) {
        screen.end_process(1);
        return screen.ending_code();
    }

    pacer_.pal = m.pal();
    if (options_.paced && options_.player.vsync)
        pacer_.synced = screen.sync_to_refresh(console_frame_rate(pacer_.pal));
    if (options_.audio_rate > 0 && screen.open_audio(options_.audio_rate, 2)) options_.audio_rate = 0;
    const int code = main_loop(hooks);
    if (options_.audio_rate > 0) screen.close_audio();
    play_.end();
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
