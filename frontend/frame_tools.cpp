#include "frontend/frame_tools.h"

#include <algorithm>
#include <cstdio>

#include "frontend/messages.h"
#include "frontend/safe_file.h"
#include "frontend/snapshot.h"
#include "frontend/state_file.h"

int frame_tools::start(machine& m, const frame_tools_options& options) {
    options_ = options;
    set_run_ahead(options.run_ahead);
    frame = 0;
    snapshot_.assign(snapshot_bytes(m), 0);
    image_.assign(state_file_bytes, 0);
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

namespace {

const char cheat_caption[] = "Vorn Cheat Codes";
const char movie_caption[] = "Vorn Movie";

std::string read_text(const char* path, bool& found) {
    found = false;
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return "";
    found = true;
    std::string text;
    char chunk[4096];
    size_t got;
    // A cheat file is short; a huge one is cut rather than read without end.
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0 && text.size() < (1u << 20)) text.append(chunk, got);
    std::fclose(file);
    return text;
}

void show_problems(const std::vector<std::string>& problems, const char* where) {
    if (problems.empty()) return;
    std::string text;
    for (const std::string& p : problems) text += std::string(where) + p + "\n";
    show_message(text.c_str(), cheat_caption);
}

}  // namespace

int play_session::begin(machine& m, const play_options& options, bool resumed) {
    options_ = options;
    tools.start(m, options.tools);
    tools.cheats.codes.clear();
    tools.player = nullptr;
    tools.recorder = nullptr;
    recording_ = false;

    // The cartridge's file, then the command line's codes.
    char name[save_name_bytes];
    save_file_name(m.rom_path, ".cht", name, sizeof name);
    bool found = false;
    const std::string text = read_text(name, found);
    std::vector<std::string> problems;
    if (found) parse_cheat_file(text, tools.cheats.codes, problems);
    show_problems(problems, (std::string(name) + ", ").c_str());
    problems.clear();
    std::vector<std::string> codes = options.cheats;
    if (options.replay) codes.insert(codes.end(), options.replay->cheats.begin(), options.replay->cheats.end());
    for (const std::string& code : codes) {
        cheat c;
        std::string error;
        if (decode_cheat(code, c, error)) problems.push_back(error);
        else tools.cheats.codes.push_back(c);
    }
    tools.cheats.check(m, problems);
    show_problems(problems, "");

    if (const movie* replay = options.replay) {
        std::string error;
        if (check_movie_cartridge(*replay, m, error)) {
            show_message(error.c_str(), movie_caption);
            return 1;
        }
        if (!replay->sram.empty() && m.sram && replay->sram.size() == m.sram_bytes)
            std::copy(replay->sram.begin(), replay->sram.end(), m.sram);
        if (!replay->start_state.empty())
            load_state(m, replay->start_state.data(), replay->start_state.size(), nullptr);
        tools.player = replay;
    }
    safe_file_error unwritable;
    if (!options.record.empty() && check_file_writable(options.record.c_str(), &unwritable)) {
        const std::string text = "cannot write the movie '" + options.record + "': " + unwritable.text +
                                 "; the session is not recorded";
        show_message(text.c_str(), movie_caption);
    } else if (!options.record.empty()) {
        std::vector<std::string> on;
        for (const cheat& c : tools.cheats.codes)
            if (c.enabled) on.push_back(c.code);
        if (resumed) {
            save_state(m, image_of_start_.data());
            recorder.start(m, image_of_start_.data(), image_of_start_.size(), on);
        } else {
            recorder.start(m, nullptr, 0, on);
        }
        tools.recorder = &recorder;
        recording_ = true;
    }
    return 0;
}

int play_session::end() {
    if (!recording_) return 0;
    recording_ = false;
    tools.recorder = nullptr;
    std::string error;
    if (write_movie(options_.record.c_str(), recorder.finish(), error)) {
        show_message(error.c_str(), movie_caption);
        return 1;
    }
    return 0;
}

void play_session::cartridge_changed(machine& m) {
    end();
    play_options options = options_;
    options.record.clear();
    options.replay = nullptr;
    begin(m, options, false);
}
