/*
 * Runs each frame of play with its tools around it and sets those tools up for one run of a
 * cartridge. A played frame takes the movie's pads, is noted by the recorder, leaves a snapshot
 * for rewinding and then runs between the two cheat hooks. Running ahead and rewinding share one
 * snapshot buffer and draw on a second machine, or on the running one when there is none. start
 * has to come first, because it sizes that buffer. The session fills in the cheats, the movie and
 * the recorder after it, and writes the recording when it ends.
 */
#include "frontend/frame_tools.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "frontend/messages.h"
#include "frontend/safe_file.h"
#include "machine/snapshot.h"
#include "frontend/state_file.h"
#include "machine/swap_bytes.h"

int frame_tools::start(machine& m, const frame_tools_options& options) {
    options_ = options;
    set_run_ahead(options.run_ahead);
    frame = 0;
    snapshot_.assign(snapshot_bytes(m), 0);
    image_.assign(state_file_bytes, 0);
    // The second machine is of this cartridge: made again now, so that no frame has to.
    shadow_.reset();
    shadow_failed_ = false;
    if (options_.run_ahead > 0 || options.rewind) shadow_of(m);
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
    // Written after the reset and the load, so the frame runs with the movie's pads whatever those
    // two left there. Before the first line both pads are released.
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
    // The former setting comes back rather than a plain 'on', so a machine that was already silent
    // stays silent.
    m.sound.set_synthesis(synthesis);
}

// The order matters. The movie sets the pads before the recorder notes them, and the snapshot is
// taken before the frame runs, so it holds the machine as it was before the frame that ++frame
// then counts.
void frame_tools::run_frame(machine& m, bool picture) {
    if (player) apply_movie(m);
    if (recorder) recorder->frame(frame, m.pad_state, m.pad2_state);
    if (rewind_ && save_snapshot(m, snapshot_.data(), snapshot_.size()) == 0) rewind_->push(snapshot_.data());
    run_plain(m, picture);
    ++frame;
}

machine* frame_tools::shadow_of(const machine& m) {
    if (shadow_) return shadow_.get();
    // A failed attempt is remembered, so the image is not allocated and copied again for each
    // frame. A machine without a cartridge does not count as a failure and can be tried again
    // later.
    if (shadow_failed_ || m.rom == nullptr || m.rom_size <= 0) return nullptr;
    auto shadow = std::make_unique<machine>();
    uint8_t* image = new (std::nothrow) uint8_t[static_cast<size_t>(m.rom_size)];
    if (shadow->ready == 0 || image == nullptr) {
        delete[] image;
        shadow_failed_ = true;
        return nullptr;
    }
    // The machine holds its image with the bytes of every word exchanged; attach_rom takes it in
    // the file's order.
    std::memcpy(image, m.rom, static_cast<size_t>(m.rom_size));
    swap_bytes(image, m.rom_size);
    shadow->region_choice = m.region_choice;
    if (shadow->attach_rom(image, m.rom_size)) {
        delete[] image;
        shadow_failed_ = true;
        return nullptr;
    }
    shadow->sound.set_synthesis(false);   // its frames are only looked at
    shadow_ = std::move(shadow);
    return shadow_.get();
}

void frame_tools::show_picture_of(machine& to, const machine& from) {
    frame_picture& p = to.picture;
    const frame_picture& q = from.picture;
    p.lines = q.lines;
    p.palette_count = q.palette_count;
    p.odd_field = q.odd_field;
    p.pixel_overflow = q.pixel_overflow;
    std::memcpy(p.palette_of_line, q.palette_of_line, sizeof p.palette_of_line);
    std::memcpy(p.palettes, q.palettes, sizeof p.palettes);
    std::memcpy(p.pixels, q.pixels, sizeof p.pixels);
}

// With run_ahead 2, the real frame n goes through run_frame undrawn, then n + 1 runs undrawn and n
// + 2 drawn. The frames ahead use run_plain or run_quietly, so they are not counted, recorded or
// put in the rewind buffer.
void frame_tools::run_shown_frame(machine& m) {
    const int32_t ahead = options_.run_ahead;
    if (ahead == 0) {
        run_frame(m, true);
        return;
    }
    run_frame(m, false);
    if (save_snapshot(m, snapshot_.data(), snapshot_.size())) return;
    machine* shadow = shadow_of(m);
    if (shadow && load_snapshot(*shadow, snapshot_.data(), snapshot_.size()) == 0) {
        // The frames ahead use the pads of now.
        shadow->pad_state = m.pad_state;
        shadow->pad2_state = m.pad2_state;
        for (int32_t i = 1; i <= ahead; ++i) run_plain(*shadow, i == ahead);
        show_picture_of(m, *shadow);
        return;
    }
    // No second machine: ahead on this one, undone by the snapshot (the sound made by the real
    // frame is already in the output and stays; synthesis is back on before the load, so the load
    // puts the sound's time line back exactly).
    for (int32_t i = 1; i <= ahead; ++i) run_quietly(m, i == ahead);
    load_snapshot(m, snapshot_.data(), snapshot_.size());
}

int frame_tools::rewind_step(machine& m) {
    // peek leaves the snapshot in the buffer and it is dropped after the load has succeeded, so a
    // failed step changes neither the buffer nor frame.
    if (!rewind_ || rewind_->peek(snapshot_.data())) return 1;
    if (load_snapshot(m, snapshot_.data(), snapshot_.size())) return 1;
    rewind_->drop_newest();
    // After frames 0 to 9, frame is 10 and the newest snapshot dates from before frame 9. So frame
    // becomes 9, and the recorder forgets frame 9, which will be played anew.
    --frame;
    if (recorder) recorder->cut(frame);
    // The picture: the frame after this point, run on the second machine (or on this one, undone).
    machine* shadow = shadow_of(m);
    if (shadow && load_snapshot(*shadow, snapshot_.data(), snapshot_.size()) == 0) {
        shadow->pad_state = m.pad_state;
        shadow->pad2_state = m.pad2_state;
        run_plain(*shadow, true);
        show_picture_of(m, *shadow);
        return 0;
    }
    run_quietly(m, true);
    load_snapshot(m, snapshot_.data(), snapshot_.size());
    return 0;
}

void frame_tools::machine_reset() {
    // frame is the number of the next frame to run, so a replay makes the reset just before that
    // frame.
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

void show_problems(message_output& messages, const std::vector<std::string>& problems, const std::string& where) {
    if (problems.empty()) return;
    std::string text;
    for (const std::string& p : problems) text += where + p + "\n";
    messages.show(text.c_str(), cheat_caption);
}

}  // namespace

int play_session::begin(machine& m, const play_options& options, bool resumed, message_output& messages,
                        const save_files& files) {
    options_ = options;
    // Kept as pointers for end and cartridge_changed, so both objects must still exist when those
    // are called.
    messages_ = &messages;
    files_ = &files;
    tools.start(m, options.tools);
    tools.cheats.codes.clear();
    tools.player = nullptr;
    tools.recorder = nullptr;
    recording_ = false;

    // The cartridge's file, then the command line's codes.
    char name[save_name_bytes];
    files.save_file_name(m.rom_path, ".cht", name, sizeof name);
    bool found = false;
    const std::string text = read_text(name, found);
    std::vector<std::string> problems;
    if (found) parse_cheat_file(text, tools.cheats.codes, problems);
    show_problems(messages, problems, std::string(name) + ", ");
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
    show_problems(messages, problems, "");

    if (const movie* replay = options.replay) {
        std::string error;
        if (check_movie_cartridge(*replay, m, error)) {
            messages.show(error.c_str(), movie_caption);
            return 1;
        }
        // Battery RAM of another size than this machine's is left out, which keeps the copy within
        // bounds.
        if (!replay->sram.empty() && m.sram && replay->sram.size() == m.sram_bytes)
            std::copy(replay->sram.begin(), replay->sram.end(), m.sram);
        if (!replay->start_state.empty())
            load_state(m, replay->start_state.data(), replay->start_state.size(), nullptr);
        // Set after the cartridge check, so a refused movie does not drive the pads. It is not
        // copied: the caller keeps it alive during the run.
        tools.player = replay;
    }
    safe_file_error unwritable;
    // Tried before play, so a path that cannot be written is reported now and not after a long
    // session.
    if (!options.record.empty() && check_file_writable(options.record.c_str(), &unwritable)) {
        const std::string text = "cannot write the movie '" + options.record + "': " + unwritable.text +
                                 "; the session is not recorded";
        messages.show(text.c_str(), movie_caption);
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
    // Cleared before the write, so a second call returns 0 and writes nothing, even when the first
    // one failed.
    recording_ = false;
    tools.recorder = nullptr;
    std::string error;
    if (write_movie(options_.record.c_str(), recorder.finish(), error)) {
        if (messages_) messages_->show(error.c_str(), movie_caption);
        return 1;
    }
    return 0;
}

void play_session::cartridge_changed(machine& m) {
    end();
    // Changed on a copy, which begin then stores as options_. With the record path kept, the new
    // cartridge's recording would replace the movie just written, and the movie being replayed
    // belongs to the cartridge that is gone.
    play_options options = options_;
    options.record.clear();
    options.replay = nullptr;
    if (messages_ && files_) begin(m, options, false, *messages_, *files_);
}
