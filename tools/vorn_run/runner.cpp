#include "tools/vorn_run/runner.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "audio/wav_writer.h"
#include "frontend/battery_file.h"
#include "frontend/config.h"
#include "frontend/display.h"
#include "frontend/session.h"
#include "frontend/shell.h"
#include "frontend/state_file.h"
#include "machine/clocks.h"
#include "machine/machine.h"
#include "platform/headless.h"
#include "tools/vorn_run/png_file.h"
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
    wav_writer file;
    int failed = 0;
};

void record_sound(void* context, const int16_t* samples, int32_t frames) {
    wav_recording& r = *static_cast<wav_recording*>(context);
    if (r.failed) return;
    if (!r.file.is_open() && r.file.open(r.path.c_str(), sound_output_rate, 2)) r.failed = 1;
    else if (r.file.write(samples, frames)) r.failed = 1;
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
        !writable(options.wav, "the sound")) {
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
            run.failed_saves = pass.program->files().failed_state_saves();
            if (check_destinations(options) || (!options.load_state.empty() && load_state_option(pass.program->console(), options.load_state))) {
                run.failure = 1;
                return 1;
            }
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
    apply_keys(*run.screen, run.script.keys_at(run.frames));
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
    headless_platform screen;
    run.screen = &screen;
    run.rgb.assign(rgb_room, 0);
    shell_options shell;
    shell.display = display_configuration{1, 320, 240, options.depth};
    shell.region = options.region;
    session program(screen, shell);
    machine& m = program.console();
    program.display().settings.enhance_picture = options.enhance ? 1 : 0;
    run.png.reserve(png_room);
    apply_keys(screen, run.script.keys_at(0));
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
            std::fprintf(stderr, "vorn-run: %s\n", recording.file.error());
            run.failure = 1;
        }
    }

    result.exit_code = run.failure ? 1 : code;
    result.frames = run.frames;
    result.pictures = run.pictures;
    return result;
}
