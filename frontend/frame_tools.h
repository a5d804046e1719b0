// What the front ends add around each emulated frame: cheats, rewinding, running ahead, and
// recording or replaying a movie. The shell and vorn-run run every frame through run_frame (or
// run_shown_frame for the one a pass shows), so each of these sees every frame once.
//
//   cheats     applied around every frame (machine/cheats.h).
//   rewind     a snapshot before every frame goes into a rewind_buffer (frontend/rewind.h);
//              rewind_step goes back one frame: the newest snapshot is loaded and forgotten, and the
//              picture shown is the frame that follows it, drawn by a second machine.
//   run-ahead  run_shown_frame with run_ahead N > 0 runs the frame, copies the machine into a
//              second machine of the same cartridge, runs N frames there with no sound (only the
//              last drawn) and shows that picture: the picture is N frames ahead of the game, whose
//              own state, and sound, stay exactly those of a plain run.
// The second machine is made when first needed (a copy of the cartridge image and about a
// megabyte besides); were it not to be had, the frames ahead run on the machine itself and are
// undone by a snapshot, which keeps the game exact but starts the sound's output stage again.
//   movies     a recorder notes every frame's pads, resets and state loads (a rewind cuts it back);
//              a player sets the pads of every frame, and makes the resets and state loads, from a
//              movie.
//
// frame counts the frames run since the start (rewinding takes it back).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frontend/movie.h"
#include "frontend/rewind.h"
#include "frontend/state_file.h"
#include "machine/cheats.h"
#include "machine/machine.h"

struct frame_tools_options {
    int32_t run_ahead = 0;                 // 0, 1 or 2 frames
    bool rewind = false;
    size_t rewind_budget = size_t{48} << 20;   // bytes of compressed snapshots
    int32_t rewind_key_interval = 30;
};

class frame_tools {
public:
    cheat_list cheats;
    movie_recorder* recorder = nullptr;   // not owned; null: no recording
    const movie* player = nullptr;        // not owned; null: the pads stay as written
    int64_t frame = 0;

    // Sets up for the machine's cartridge as it stands now (the rewind buffer is allocated here,
    // once). 0, or 1 when the rewind buffer could not be had (rewinding is then off).
    int start(machine& m, const frame_tools_options& options);
    const frame_tools_options& options() const { return options_; }
    void set_run_ahead(int32_t frames) { options_.run_ahead = frames < 0 ? 0 : frames > 2 ? 2 : frames; }

    // One frame of play, drawn or not.
    void run_frame(machine& m, bool picture);
    // The frame a pass shows: with run-ahead, the picture is of the frame run_ahead frames later.
    void run_shown_frame(machine& m);
    // Goes one frame back: 0, or 1 when there is nothing left to go back to.
    int rewind_step(machine& m);
    size_t rewind_frames() const { return rewind_ ? rewind_->count() : 0; }
    const rewind_buffer* rewind() const { return rewind_.get(); }

    // The session reset the machine, or loaded a state file, before the next frame (the movie notes it).
    void machine_reset();
    void state_loaded(machine& m);

private:
    void apply_movie(machine& m);
    machine* shadow_of(const machine& m);       // the second machine, with m's cartridge
    void show_picture_of(machine& to, const machine& from);
    void run_plain(machine& m, bool picture);   // cheats around one frame, nothing else
    void run_quietly(machine& m, bool picture); // the same with no sound made

    frame_tools_options options_;
    std::unique_ptr<rewind_buffer> rewind_;
    std::vector<uint8_t> snapshot_;   // one snapshot, made at start
    std::vector<uint8_t> image_;      // one state file image
    std::unique_ptr<machine> shadow_;
    bool shadow_failed_ = false;
};

// What a front end asks of the tools for a run.
struct play_options {
    frame_tools_options tools;
    std::vector<std::string> cheats;   // codes given on the command line, besides the .cht file's
    std::string record;                // the movie to write at the end; empty: none
    const movie* replay = nullptr;     // the movie whose pads, resets and state loads drive the run
};

// The tools of one run of a front end, over main_machine or another: set up once the cartridge
// (and its battery RAM and state file) is loaded, ended when the run ends.
//
// begin reads the cartridge's cheat file, <save folder>/<base name>.cht: one code a line
// (parse_cheat_file), '-' before a code keeps it off. Bad codes are shown under "Vorn Cheat Codes",
// naming them, and left out. A movie to replay must be of this cartridge; it brings its own cheats,
// start state and battery RAM.
class play_session {
public:
    frame_tools tools;
    movie_recorder recorder;

    // 0, or 1 after showing why (under "Vorn Movie") when the movie to replay is for another
    // cartridge: the run must not go on. resumed: the run starts from a state file just loaded.
    int begin(machine& m, const play_options& options, bool resumed, message_output& messages,
              const save_files& files);
    // Writes the movie being recorded (once): 0, or 1 after showing why under "Vorn Movie".
    int end();
    // Another cartridge replaces the running one: the movie ends, the tools start again without it.
    void cartridge_changed(machine& m);

    // Slow motion: 1 (full speed), 2 or 4: a paced pass runs a frame only every that many passes.
    int32_t slow_motion = 1;
    void next_slow_motion() {
        slow_motion = slow_motion >= 4 ? 1 : slow_motion * 2;
        slow_phase_ = 0;
    }
    // Whether this paced pass runs a frame.
    bool frame_due() { return slow_motion <= 1 || ++slow_phase_ % slow_motion == 0; }

private:
    play_options options_;
    message_output* messages_ = nullptr;
    const save_files* files_ = nullptr;
    bool recording_ = false;
    std::vector<uint8_t> image_of_start_ = std::vector<uint8_t>(state_file_bytes);
    int32_t slow_phase_ = 0;
};
