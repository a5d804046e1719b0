#include "frontend/frame_tools.h"

#include "frontend/snapshot.h"
#include "frontend/state_file.h"

int frame_tools::start(machine& m, const frame_tools_options& options) {
    options_ = options;
    set_run_ahead(options.run_ahead);
    frame = 0;
    snapshot_.assign(snapshot_bytes(m), 0);
    image_.assign(state_file_bytes, 0);
    cheats.frame_ended(m);
    rewind_.reset();
    if (!options.rewind) return 0;
    rewind_ = std::make_unique<rewind_buffer>(snapshot_.size(), options.rewind_budget, options.rewind_key_interval);
    if (rewind_->ready()) return 0;
    rewind_.reset();
    return 1;
}

void frame_tools::apply_movie(machine& m) {
    const movie_line* line = player->line_at(frame);
    if (line && line->frame == frame) {
        if (line->reset) m.reset_machine();
        if (!line->state.empty()) load_state(m, line->state.data(), line->state.size(), nullptr);
    }
    m.pad_state = line ? line->pads[0] : pad_released;
    m.pad2_state = line ? line->pads[1] : pad_released;
}

void frame_tools::run_plain(machine& m, bool picture) {
    m.picture_wanted = picture ? 1 : 0;
    cheats.frame_starting(m);
    m.run_frame();
    cheats.frame_ended(m);
    m.picture_wanted = 1;
}

void frame_tools::run_quietly(machine& m, bool picture) {
    const bool synthesis = m.sound.synthesis();
    m.sound.set_synthesis(false);
    run_plain(m, picture);
    m.sound.set_synthesis(synthesis);
}

void frame_tools::run_frame(machine& m, bool picture) {
    if (player) apply_movie(m);
    if (recorder) recorder->frame(frame, m.pad_state, m.pad2_state);
    if (rewind_ && save_snapshot(m, snapshot_.data(), snapshot_.size()) == 0) rewind_->push(snapshot_.data());
    run_plain(m, picture);
    ++frame;
}

void frame_tools::run_shown_frame(machine& m) {
    const int32_t ahead = options_.run_ahead;
    if (ahead == 0) {
        run_frame(m, true);
        return;
    }
    run_frame(m, false);
    if (save_snapshot(m, snapshot_.data(), snapshot_.size())) {
        return;   // cannot happen for a machine that ran; the frame stays undrawn
    }
    // The frames ahead use the pads of now, and make no sound; the snapshot after them undoes them
    // (the sound made by the real frame is already in the output and stays).
    for (int32_t i = 1; i <= ahead; ++i) run_quietly(m, i == ahead);
    // Synthesis was restored above, so loading the snapshot puts the sound's time line back exactly.
    load_snapshot(m, snapshot_.data(), snapshot_.size());
}

int frame_tools::rewind_step(machine& m) {
    if (!rewind_ || rewind_->peek(snapshot_.data())) return 1;
    if (load_snapshot(m, snapshot_.data(), snapshot_.size())) return 1;
    rewind_->drop_newest();
    --frame;
    if (recorder) recorder->cut(frame);
    // The picture: the frame after this point, run with no sound and undone.
    run_quietly(m, true);
    load_snapshot(m, snapshot_.data(), snapshot_.size());
    return 0;
}

void frame_tools::machine_reset() {
    if (recorder) recorder->reset(frame);
}

void frame_tools::state_loaded(machine& m) {
    if (!recorder) return;
    // The machine's own image of what was loaded: it loads into this machine just as the file did.
    save_state(m, image_.data());
    recorder->state_loaded(frame, image_.data(), image_.size());
}
