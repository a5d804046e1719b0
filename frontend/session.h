// A session: what one running program has, held as one object. It owns its machine, its display
// output, its messages (to the platform's message box), its save folder with the state and battery
// files, and the main loop's state (the keys' latches, the pacing, the pause and the mute), and it
// runs on a platform that it is given (the window, the input, the clock, the sound output and the
// message boxes). The program (frontend/main.cpp), the headless runner and the tests each build a
// session the same way; two sessions never share anything but the platform they may be given in
// turn.
//
//     headless_platform screen;
//     session program(screen, options);
//     program.run("game.bin", &hooks);   // the whole program; hooks see every pass
//     program.console().pad_state;       // its machine, during the run and after it
//
// Tested in tests/frontend/shell_test.cpp on the headless platform.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frontend/battery_file.h"
#include "frontend/display.h"
#include "frontend/frame_tools.h"
#include "frontend/messages.h"
#include "frontend/osd.h"
#include "frontend/shell.h"
#include "frontend/slots.h"
#include "frontend/state_file.h"
#include "machine/machine.h"
#include "platform/platform.h"

class session {
public:
    explicit session(platform& screen, const shell_options& options = {});
    ~session();
    session(const session&) = delete;
    session& operator=(const session&) = delete;

    // The program: start-up, the main loop and its end, as run_program (frontend/shell.h).
    int run(const char* command_line, const shell_hooks* hooks = nullptr);

    machine& console() { return *console_; }
    const machine& console() const { return *console_; }
    display_output& display() { return display_; }
    message_output& messages() { return messages_; }
    save_files& files() { return files_; }
    battery_file& battery() { return battery_; }
    platform& screen() { return screen_; }
    const shell_options& options() const { return options_; }
    play_session& play() { return play_; }

    // The window procedure: destroy and quit release the display, save the state and post the quit
    // message; paint presents a picture; activate_app sets app_active; close destroys the window
    // (the default handling); drop_file loads the dropped cartridge; other messages need nothing.
    // Returns 0.
    int window_proc(const platform_message& message);

    // Applies the program's keys for one pass, reading the keys through key_down.
    void poll_keyboard();

    // The word of pad 0 or 1 for the keys and the gamepad held now: pad_released less the bit of
    // every held button (X, Y, Z and Mode only with six-button pads; no keyboard button while Alt
    // is held).
    int32_t read_pad(int32_t pad);

    // The player's front end (frontend/player.cpp; only with shell_options::player_front_end):
    // messages on the picture, state slots, the menu and the start screen.
    void notify(const std::string& text);   // a message on the picture, for a few seconds
    const on_screen_messages& notices() const { return notices_; }
    int32_t slot() const { return slot_; }
    bool menu_showing() const { return menu_.open || !cartridge_loaded(); }
    bool cartridge_loaded() const { return console_->rom != nullptr; }
    const player_settings& settings() const { return options_.player; }

    // The pacing of the paced loop, kept between passes.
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

        void restart(int64_t now);
        bool presents_wait(int64_t now, int64_t period);
        void pause_frame(platform& screen);
        void frame_done(platform& screen);
    };

private:
    bool held(key_action action);
    bool pressed(key_action action);
    int load_cartridge(const char* path);
    void report_load_failure(const char* path);
    void use_display(bool fullscreen);
    void open_dropped_file(const char* path);
    void write_pads();
    void follow_sound_queue();
    void feed_sound();
    int main_loop(const shell_hooks* hooks);
    bool rewind_held();

    // frontend/player.cpp
    struct overlay_hook final : picture_overlay {
        session* program = nullptr;
        void draw(overlay_canvas& canvas) override { program->draw_overlay(canvas); }
    };
    struct menu_state {
        bool open = false;
        int32_t page = 0;
        int32_t row = 0;
        int32_t first_row = 0;               // the file list's first row shown
        int32_t binding = -1;                // the controls page: the action waiting for a key, or -1
        bool was_down[platform_key_count] = {};
        uint32_t pad_was_down = 0;
        std::vector<std::string> files;      // the cartridge list: paths
        std::vector<std::string> file_names; // and what their headers call them
        int32_t shown_slot = -2;             // the slot whose time and picture are in shown_info
        slot_info shown_info;
    };
    void start_player_front_end();
    void cartridge_started();
    void draw_overlay(overlay_canvas& canvas);
    void draw_menu(overlay_canvas& canvas);
    void save_key();
    void load_key();
    int restore_slot(int32_t slot);
    void reset_console();
    void save_on_close();
    void player_keys(bool escape_in_window);
    void menu_pass();
    void open_menu(int32_t page);
    void close_menu();
    void menu_choose(int32_t direction);     // 0: the row's action; -1, +1: its value left or right
    void apply_settings();
    void keep_setting(int32_t index);
    void list_cartridges();
    int open_cartridge(const char* path);
    void take_screenshot();
    void apply_turbo();
    bool menu_pressed(platform_key key);
    bool menu_pad_pressed(gamepad_button button);
    bool focus_paused() const {
        return options_.player_front_end && focus_lost_ && options_.player.pause_on_focus_loss;
    }

    platform& screen_;
    std::unique_ptr<machine> console_;
    display_output display_;
    message_output messages_;
    save_files files_;
    battery_file battery_;
    shell_options options_;
    int32_t app_active_ = 1;           // follows activate_app; while 0 the keyboard is not read at all
    int32_t action_latch_ = 0;         // 1 while any of the four latched keys was down at the last poll
    int32_t extra_frame_toggle_ = 0;   // flipped after every unpaced pass: 2, 3, 2, 3 frames
    bool paused_ = false;
    bool sound_muted_ = false;         // the mute key: the sound feed queues silence
    bool was_down_[key_action_count] = {};   // the keys of pressed actions at the last poll
    frame_pacer pacer_;
    double rate_adjust_ = 0;
    play_session play_;
    bool advance_ = false;             // the frame-advance key was pressed while paused

    // The player's front end.
    on_screen_messages notices_;
    overlay_hook overlay_;
    menu_state menu_;
    int32_t slot_ = 0;
    bool focus_lost_ = false;
    bool fast_forward_on_ = false;           // the fast-forward toggle
    int64_t turbo_frames_ = 0;
};
