#include "tools/vorn_run/runner.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <sys/stat.h>

#include "audio/sound.h"
#include "frontend/battery_file.h"
#include "frontend/config.h"
#include "frontend/display.h"
#include "frontend/movie.h"
#include "frontend/session.h"
#include "frontend/shell.h"
#include "frontend/state_file.h"
#include "machine/clocks.h"
#include "machine/cheats.h"
#include "machine/machine.h"
#include "platform/headless.h"
#include "tools/vorn_run/png_file.h"
#include "tools/vorn_run/wav_output.h"
#include "video/colour.h"

namespace {

// The room of a picture's RGB rows: as wide as the picture, as tall as the tallest one.
constexpr size_t rgb_room = size_t{headless_platform::picture_width} * headless_platform::max_picture_height * 3;
// That picture stored: the rows, their filter bytes and the compressor's overhead.
constexpr size_t png_room = rgb_room + headless_platform::max_picture_height + 65536;

bool parse_count(const char* text, int64_t& value) {
    if (!text || *text < '0' || *text > '9') return false;
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    if (*end != '\0' || errno == ERANGE || v <= 0) return false;
    value = v;
    return true;
}

// The state of one run, seen by the hook after every pass.
struct run_state {
    const run_options* options;
    headless_platform* screen;
    input_script script;
    std::vector<uint8_t> rgb;   // one picture, allocated before the run
    int32_t height = 0;         // its lines
    std::vector<uint8_t> png;   // its encoding, with room reserved before the run
    size_t messages_printed = 0;
    int64_t frames = 0;         // frames run so far
    int64_t pictures = 0;
    int failure = 0;            // 1 once a file could not be read or written
    bool started = false;       // the first pass (a message, before any frame) has been seen
    uint32_t failed_saves = 0;  // failed state saves before the run (F5 in the script)
};

void print_new_messages(run_state& run) {
    const auto& shown = run.screen->messages();
    for (; run.messages_printed < shown.size(); ++run.messages_printed)
        std::fprintf(stderr, "%s: %s\n", shown[run.messages_printed].caption.c_str(),
                     shown[run.messages_printed].text.c_str());
}

// The last presented picture as RGB, as tall as it was shown, into the buffer made before the run.
void convert_picture(run_state& run) {
    const headless_platform& screen = *run.screen;
    uint8_t* out = run.rgb.data();
    run.height = screen.presented_height();
    for (int32_t y = 0; y < run.height; ++y)
        for (int32_t x = 0; x < headless_platform::picture_width; ++x) {
            uint32_t c = screen.presented_rgb(x, y);
            *out++ = static_cast<uint8_t>(c >> 16);
            *out++ = static_cast<uint8_t>(c >> 8);
            *out++ = static_cast<uint8_t>(c);
        }
}

int write_picture(run_state& run, const std::string& path) {
    safe_file_error error;
    if (write_png(path.c_str(), run.rgb.data(), headless_platform::picture_width, run.height, run.png, &error)) {
        std::fprintf(stderr, "vorn-run: cannot write the picture '%s': %s\n", path.c_str(), error.text);
        return 1;
    }
    return 0;
}

int load_state_option(machine& m, const std::string& path) {
    state_problem problem = state_problem::none;
    if (load_state_from(m, path.c_str(), &problem)) {
        std::fprintf(stderr, "vorn-run: cannot load the state file '%s': %s\n", path.c_str(),
                     describe_state_problem(problem));
        return 1;
    }
    return 0;
}

int save_state_option(const machine& m, const std::string& path) {
    safe_file_error error;
    if (save_state_to(m, path.c_str(), &error)) {
        std::fprintf(stderr, "vorn-run: cannot save the state file '%s': %s\n", path.c_str(), error.text);
        return 1;
    }
    return 0;
}

// Every piece of sound the run makes goes into the WAV file, opened with the first piece (its
// destination was checked with the others); the first failure is kept.
struct wav_recording {
    std::string path;
    wav_output file;
    int failed = 0;
};

void record_sound(void* context, const int16_t* samples, int32_t frames) {
    wav_recording& r = *static_cast<wav_recording*>(context);
    if (r.failed) return;
    if (!r.file.is_open() && r.file.open(r.path.c_str(), sound_output_rate, 2)) r.failed = 1;
    else if (r.file.write(samples, frames)) r.failed = 1;
}

// What a file is, to tell two names of one file apart from two files: an existing one by its device
// and inode (links followed), one still to be made by the real path of its folder and its name.
// Character devices (/dev/null) may take any number of outputs.
struct file_identity {
    bool exists = false;
    bool device = false;
    dev_t dev = 0;
    ino_t ino = 0;
    std::string path;
};

file_identity identify(const std::string& name) {
    file_identity id;
    struct stat st{};
    if (::stat(name.c_str(), &st) == 0) {
        id.exists = true;
        id.device = S_ISCHR(st.st_mode);
        id.dev = st.st_dev;
        id.ino = st.st_ino;
        return id;
    }
    const std::filesystem::path p(name);
    const std::string parent = p.has_parent_path() ? p.parent_path().string() : ".";
    std::error_code ignored;
    const std::filesystem::path real = std::filesystem::weakly_canonical(parent, ignored);
    id.path = (real / p.filename()).string();
    return id;
}

bool same_file(const file_identity& a, const file_identity& b) {
    if (a.device || b.device || a.exists != b.exists) return false;
    return a.exists ? a.dev == b.dev && a.ino == b.ino : a.path == b.path;
}

struct named_file {
    const char* what;
    std::string name;
};

// No output may be the ROM, an input or another output: each would be written over (the cartridge
// turned into battery RAM, one output kept of two). battery is the battery RAM's file, when the
// cartridge has any. 0, or 1 after saying which.
int check_outputs_apart(const run_options& options, const std::string& battery) {
    const named_file inputs[] = {{"the ROM", options.rom},
                                 {"--load-state", options.load_state},
                                 {"--input", options.input},
                                 {"--replay", options.replay}};
    const named_file outputs[] = {{"--screenshot", options.screenshot},
                                  {"--save-state", options.save_state},
                                  {"--wav", options.wav},
                                  {options.sram.empty() ? "the battery RAM" : "--sram", battery}};
    for (size_t i = 0; i < std::size(outputs); ++i) {
        const named_file& out = outputs[i];
        if (out.name.empty()) continue;
        const file_identity id = identify(out.name);
        auto clash = [&](const named_file& other) {
            std::fprintf(stderr, "vorn-run: %s '%s' is the same file as %s '%s'; it would be written over\n", out.what,
                         printable_excerpt(out.name).c_str(), other.what, printable_excerpt(other.name).c_str());
            return 1;
        };
        for (const named_file& in : inputs)
            if (!in.name.empty() && same_file(id, identify(in.name))) return clash(in);
        for (size_t j = 0; j < i; ++j)
            if (!outputs[j].name.empty() && same_file(id, identify(outputs[j].name))) return clash(outputs[j]);
    }
    return 0;
}

// A WAV file holds at most 4 GB: a run whose sound would pass that is refused before it starts.
int check_sound_fits(const run_options& options, bool pal) {
    if (options.wav.empty()) return 0;
    const double per_frame = sound_output_rate / console_frame_rate(pal) * 2 * 2;
    // The run may end up to a pass (three frames) past the limit; a frame may carry a sample more.
    const auto bytes_for = [&](int64_t frames) { return (static_cast<double>(frames) + 3) * (per_frame + 4) + wav_header_bytes; };
    if (bytes_for(options.frames) <= static_cast<double>(wav_most_bytes)) return 0;
    int64_t most = static_cast<int64_t>((static_cast<double>(wav_most_bytes) - wav_header_bytes) / (per_frame + 4)) - 3;
    while (most > 0 && bytes_for(most) > static_cast<double>(wav_most_bytes)) --most;
    std::fprintf(stderr,
                 "vorn-run: --frames %lld would make more sound than the 4 GB a WAV file can hold; --wav takes at "
                 "most %lld frames\n",
                 static_cast<long long>(options.frames), static_cast<long long>(most));
    return 1;
}

// Every file the run will write is checked before the first frame, so that a bad destination is
// found at once rather than after the whole run. The screenshot folder is made here, once the
// cartridge has loaded.
int check_destinations(const run_options& options) {
    auto writable = [](const std::string& path, const char* what) {
        safe_file_error error;
        if (path.empty() || check_file_writable(path.c_str(), &error) == 0) return true;
        std::fprintf(stderr, "vorn-run: cannot write %s '%s': %s\n", what, path.c_str(), error.text);
        return false;
    };
    if (!writable(options.screenshot, "the picture") || !writable(options.save_state, "the state file") ||
        !writable(options.wav, "the sound") || !writable(options.sram, "the battery RAM")) {
        return 1;
    }
    if (options.shots_dir.empty()) return 0;
    // The folder is made only once everything else is known to be writable.
    std::error_code failed;
    const std::filesystem::path dir = options.shots_dir;
    if (std::filesystem::exists(dir, failed) && !std::filesystem::is_directory(dir, failed)) {
        std::fprintf(stderr, "vorn-run: cannot write pictures into '%s': it is not a folder\n", options.shots_dir.c_str());
        return 1;
    }
    std::filesystem::create_directories(dir, failed);
    if (!std::filesystem::is_directory(dir, failed)) {
        std::fprintf(stderr, "vorn-run: cannot make the folder '%s': %s\n", options.shots_dir.c_str(),
                     failed.message().c_str());
        return 1;
    }
    return writable(screenshot_name(options.shots_dir, options.every), "the picture") ? 0 : 1;
}

int after_pass(void* context, const shell_pass& pass) {
    run_state& run = *static_cast<run_state*>(context);
    const run_options& options = *run.options;
    print_new_messages(run);
    if (!pass.emulated) {
        // The message posted before the start: the ROM is loaded and no frame has run yet.
        if (!run.started) {
            run.started = true;
            session& program = *pass.program;
            machine& m = program.console();
            run.failed_saves = program.files().failed_state_saves();
            // The battery file: --sram's always, the save folder's when the cartridge has battery RAM.
            char battery[save_name_bytes] = "";
            if (!options.sram.empty() || (m.sram_bytes > 0 && !program.battery().refused()))
                program.battery().name(m, battery, sizeof battery);
            if (program.battery().refused() || check_outputs_apart(options, battery) || check_sound_fits(options, m.pal()) ||
                check_destinations(options) || (!options.load_state.empty() && load_state_option(m, options.load_state))) {
                run.failure = 1;
                return 1;
            }
            apply_jcart_pads(m, run.script.line_at(0));
        }
        return 0;
    }
    if (pass.presented == 0) ++run.pictures;
    const int64_t before = run.frames;
    run.frames = pass.frames_run;
    const bool last = run.frames >= options.frames;

    // One picture for every multiple of K that this pass reached, and the last one.
    const int64_t every = options.every;
    const int64_t first_multiple = every > 0 ? (before / every + 1) * every : 0;
    const bool shots = every > 0 && first_multiple <= run.frames;
    if (shots || (last && !options.screenshot.empty())) convert_picture(run);
    if (shots)
        for (int64_t m = first_multiple; m <= run.frames; m += every)
            if (write_picture(run, screenshot_name(options.shots_dir, m))) {
                run.failure = 1;
                if (!options.save_state.empty())
                    std::fprintf(stderr, "vorn-run: the run stopped after frame %lld; the state file '%s' was not saved\n",
                                 static_cast<long long>(run.frames), options.save_state.c_str());
                return 1;
            }
    if (last) {
        if (!options.screenshot.empty() && write_picture(run, options.screenshot)) run.failure = 1;
        if (!options.save_state.empty() && save_state_option(pass.program->console(), options.save_state)) run.failure = 1;
        return 1;
    }
    const script_line line = run.script.line_at(run.frames);
    apply_keys(*run.screen, line.keys);
    apply_jcart_pads(pass.program->console(), line);
    return 0;
}

}  // namespace

int parse_run_options(int argc, const char* const* argv, run_options& options, std::string& error) {
    options = run_options{};
    bool have_rom = false;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        // The option's value; an empty one names no file or folder and says no number.
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                error = printable_excerpt(arg) + " needs " + what + (i + 1 < argc ? ", not an empty word" : "");
                return nullptr;
            }
            return argv[++i];
        };
        if (arg == "--frames") {
            const char* v = value("a number of frames");
            if (!v) return 2;
            if (!parse_count(v, options.frames)) {
                error = "--frames needs a whole number above 0, not '" + printable_excerpt(v) + "'";
                return 2;
            }
            options.frames_given = true;
        } else if (arg == "--cheat") {
            const char* v = value("a cheat code (XXXX-XXXX or AAAAAA:VVVV)");
            if (!v) return 2;
            cheat code;
            std::string why;
            if (decode_cheat(v, code, why)) {
                // The reason, after the code's own quoting, with the code made printable.
                error = "--cheat: '" + printable_excerpt(v) + "' is not a cheat code" +
                        why.substr(why.rfind(" is not a cheat code") + 20);
                return 2;
            }
            options.cheats.push_back(v);
        } else if (arg == "--replay") {
            const char* v = value("a movie");
            if (!v) return 2;
            options.replay = v;
        } else if (arg == "--input" || arg == "--screenshot" || arg == "--load-state" || arg == "--save-state" ||
                   arg == "--sram") {
            const char* v = value("a file");
            if (!v) return 2;
            std::string& target = arg == "--input"        ? options.input
                                  : arg == "--screenshot" ? options.screenshot
                                  : arg == "--load-state" ? options.load_state
                                  : arg == "--sram"       ? options.sram
                                                          : options.save_state;
            target = v;
        } else if (arg == "--screenshots-every") {
            const char* k = value("a number of frames and a folder");
            if (!k) return 2;
            if (!parse_count(k, options.every)) {
                error = "--screenshots-every needs a whole number above 0, not '" + printable_excerpt(k) + "'";
                return 2;
            }
            const char* dir = value("a folder");
            if (!dir) return 2;
            options.shots_dir = dir;
        } else if (arg == "--depth") {
            const char* v = value("8, 15, 16, 24 or 32");
            if (!v) return 2;
            const std::string d = v;
            if (d != "8" && d != "15" && d != "16" && d != "24" && d != "32") {
                error = "--depth is 8, 15, 16, 24 or 32, not '" + printable_excerpt(d) + "'";
                return 2;
            }
            options.depth = std::atoi(v);
        } else if (arg == "--enhance") {
            options.enhance = true;
        } else if (arg == "--resume") {
            options.resume = true;
        } else if (arg == "--help" || arg == "-h") {
            options.help = true;
            return 0;
        } else if (arg == "--pad") {
            const char* v = value("3 or 6");
            if (!v) return 2;
            const std::string p = v;
            if (p != "3" && p != "6") {
                error = "--pad is 3 or 6, not '" + printable_excerpt(p) + "'";
                return 2;
            }
            options.pad_buttons = p == "3" ? 3 : 6;
        } else if (arg == "--wav") {
            const char* v = value("a file");
            if (!v) return 2;
            options.wav = v;
        } else if (arg == "--no-sound") {
            options.no_sound = true;
        } else if (arg == "--no-idle-skip") {
            options.no_idle_skip = true;
        } else if (arg == "--region") {
            const char* v = value("us, eu or jp");
            if (!v) return 2;
            if (region_from_name(v, options.region)) {
                error = "--region is us, eu or jp, not '" + printable_excerpt(v) + "'";
                return 2;
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown option '" + printable_excerpt(arg) + "'";
            return 2;
        } else if (have_rom) {
            error = "one ROM only: '" + printable_excerpt(options.rom) + "' and '" + printable_excerpt(arg) + "'";
            return 2;
        } else {
            options.rom = arg;
            have_rom = true;
        }
    }
    if (!have_rom || options.rom.empty()) {
        error = "no ROM given";
        return 2;
    }
    return 0;
}

const char* const run_help =
    "Runs the cartridge headless for a number of frames through the program's own main loop.\n"
    "  --frames N               stop after the pass that reaches N frames (default 600)\n"
    "  --input FILE             a pad script: lines of \"FRAME KEY...\" (pad3.up ... pad4.start for the J-Cart's pads)\n"
    "  --screenshot FILE.png    the last picture\n"
    "  --screenshots-every K DIR  a picture every K frames, as DIR/frame-NNNNNN.png\n"
    "  --load-state FILE        start from this state file\n"
    "  --resume                 start from save/<name>.gsx when there is one\n"
    "                           (without it, and without --load-state, the run starts from power-on)\n"
    "  --save-state FILE        save the state after the last frame\n"
    "  --sram FILE              the battery RAM file (default save/<name>.srm)\n"
    "  --depth 8|15|16|24|32    the picture's depth (default 16)\n"
    "  --enhance                the picture enhancement on\n"
    "  --wav FILE               the run's sound as a WAV file (48 kHz, 16-bit stereo, at most 4 GB)\n"
    "  --no-sound               skip the sound synthesis\n"
    "  --region us|eu|jp        the console's region (default: from the cartridge)\n"
    "  --pad 3|6                three- or six-button pads (default 3)\n"
    "  --help                   show this text\n"
    "No output may be the ROM, an input or another output. Exit codes: 0, 1 when a file cannot be read or\n"
    "written (or the ROM loaded), 2 for bad arguments.\n";

std::string screenshot_name(const std::string& dir, int64_t frame) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06lld.png", static_cast<long long>(frame));
    return (std::filesystem::path(dir) / name).string();
}

std::string summary_line(const run_result& result) {
    const double emulated = static_cast<double>(result.frames) * result.frame_seconds;
    const double factor = result.wall_seconds > 0 ? emulated / result.wall_seconds : 0.0;
    char line[160];
    std::snprintf(line, sizeof line, "frames %lld, pictures %lld, emulated %.2f s, wall %.3f s, speed factor %.1f",
                  static_cast<long long>(result.frames), static_cast<long long>(result.pictures), emulated,
                  result.wall_seconds, factor);
    return line;
}

run_result run_headless(const run_options& options) {
    run_result result;
    run_state run{};
    run.options = &options;
    if (!options.input.empty()) {
        std::string error;
        if (read_input_script(options.input.c_str(), run.script, error)) {
            std::fprintf(stderr, "vorn-run: %s\n", error.c_str());
            result.exit_code = 1;
            return result;
        }
    }
    movie replay;
    if (!options.replay.empty()) {
        std::string error;
        if (read_movie(options.replay.c_str(), replay, error)) {
            std::fprintf(stderr, "vorn-run: %s\n", error.c_str());
            result.exit_code = 1;
            return result;
        }
    }
    headless_platform screen;
    run.screen = &screen;
    run.rgb.assign(rgb_room, 0);
    shell_options shell;
    shell.display = display_configuration{1, 320, 240, options.depth};
    shell.region = options.region;
    shell.pad_buttons = options.pad_buttons;
    shell.resume = options.resume;
    shell.play.cheats = options.cheats;
    run_options replay_options = options;
    if (!options.replay.empty()) {
        shell.play.replay = &replay;
        shell.region = replay.region;
        shell.pad_buttons = replay.pad_buttons;
        if (!options.frames_given) replay_options.frames = replay.frames > 0 ? replay.frames : 1;
        shell.frame_limit = replay_options.frames;
        run.options = &replay_options;
    }
    session program(screen, shell);
    machine& m = program.console();
    program.display().settings.enhance_picture = options.enhance ? 1 : 0;
    run.png.reserve(png_room);
    apply_keys(screen, run.script.keys_at(0));
    apply_jcart_pads(m, run.script.line_at(0));
    program.battery().set_path(options.sram.c_str());
    // A first pass with a message and no frames, after which the hook checks the destinations and
    // loads the state.
    screen.post(message_kind::other);

    wav_recording recording;
    recording.path = options.wav;
    if (!options.wav.empty()) m.sound.set_tap(record_sound, &recording);
    // Sound is synthesised only when the run writes it; the chips' timers and status behave the same
    // either way, so a run without --wav goes at the speed of --no-sound.
    m.sound.set_synthesis(!options.no_sound && !options.wav.empty());
    const char* no_skip = std::getenv("VORN_NO_IDLE_SKIP");
    const bool skip_off = options.no_idle_skip || (no_skip != nullptr && *no_skip != '\0' && std::strcmp(no_skip, "0") != 0);
    m.skip_idle_loops = skip_off ? 0 : 1;

    const shell_hooks hooks{&run, after_pass};
    const auto start = std::chrono::steady_clock::now();
    const int code = program.run(options.rom.c_str(), &hooks);
    result.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int64_t master_hz = m.pal() ? pal_master_clock_hz : ntsc_master_clock_hz;
    result.frame_seconds =
        static_cast<double>(master_clocks_per_frame(m.lines_in_frame)) / static_cast<double>(master_hz);
    // The end of the run closes the cartridge: its battery RAM is written as on a window close.
    if (run.started && program.battery().save(m)) run.failure = 1;
    // A save asked for by the script (F5) that failed fails the run.
    if (run.started && program.files().failed_state_saves() != run.failed_saves) run.failure = 1;
    print_new_messages(run);
    m.sound.set_tap(nullptr, nullptr);
    m.sound.set_synthesis(true);
    if (!options.wav.empty() && run.started && !run.failure) {
        // A run that made no sound (--no-sound) still leaves a WAV file, with no samples.
        if (!recording.failed && !recording.file.is_open())
            recording.failed = recording.file.open(options.wav.c_str(), sound_output_rate, 2);
        if (!recording.failed && recording.file.close()) recording.failed = 1;
        if (recording.failed) {
            std::fprintf(stderr, "vorn-run: %s\n", recording.file.error().c_str());
            run.failure = 1;
        }
    }

    result.exit_code = run.failure ? 1 : code;
    result.frames = run.frames;
    result.pictures = run.pictures;
    return result;
}
