#include "tools/vorn_run/runner.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "frontend/display.h"
#include "frontend/shell.h"
#include "frontend/state_file.h"
#include "machine/machine.h"
#include "platform/headless.h"
#include "audio/wav_writer.h"
#include "tools/vorn_run/png_file.h"
#include "video/colour.h"

namespace {

constexpr double frames_per_second = 60.0;

bool parse_count(const char* text, int64_t& value) {
    if (!text || *text < '0' || *text > '9') return false;
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    if (*end != '\0' || errno == ERANGE || v <= 0) return false;
    value = v;
    return true;
}

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_handle = std::unique_ptr<std::FILE, file_closer>;

// The state of one run, seen by the hook after every pass.
struct run_state {
    const run_options* options;
    headless_platform* screen;
    input_script script;
    std::vector<uint8_t> rgb;   // one picture, allocated before the run
    size_t messages_printed = 0;
    int64_t frames = 0;         // frames run so far
    int64_t pictures = 0;
    int failure = 0;            // 1 once a file could not be read or written
    bool state_loaded = false;
};

void print_new_messages(run_state& run) {
    const auto& shown = run.screen->messages();
    for (; run.messages_printed < shown.size(); ++run.messages_printed)
        std::fprintf(stderr, "%s: %s\n", shown[run.messages_printed].caption.c_str(),
                     shown[run.messages_printed].text.c_str());
}

// The last presented picture as RGB, into the buffer made before the run.
void convert_picture(run_state& run) {
    const headless_platform& screen = *run.screen;
    uint8_t* out = run.rgb.data();
    for (int32_t y = 0; y < headless_platform::picture_height; ++y)
        for (int32_t x = 0; x < headless_platform::picture_width; ++x) {
            uint32_t c = screen.presented_rgb(x, y);
            *out++ = static_cast<uint8_t>(c >> 16);
            *out++ = static_cast<uint8_t>(c >> 8);
            *out++ = static_cast<uint8_t>(c);
        }
}

int write_picture(run_state& run, const std::string& path) {
    if (write_png(path.c_str(), run.rgb.data(), headless_platform::picture_width, headless_platform::picture_height)) {
        std::fprintf(stderr, "vorn-run: cannot write the picture '%s'\n", path.c_str());
        return 1;
    }
    return 0;
}

int load_state_from(const std::string& path) {
    file_handle file(std::fopen(path.c_str(), "rb"));
    if (!file || load_state(file.get(), main_machine)) {
        std::fprintf(stderr, "vorn-run: cannot load the state file '%s'\n", path.c_str());
        return 1;
    }
    return 0;
}

bool write_whole(const std::string& path, const std::vector<uint8_t>& data) {
    file_handle file(std::fopen(path.c_str(), "wb"));
    bool ok = file && std::fwrite(data.data(), 1, data.size(), file.get()) == data.size();
    if (file) ok = std::fclose(file.release()) == 0 && ok;
    return ok;
}

// Saves the state. A new file or an existing regular one (through a symbolic link: its target) is
// written next to itself and renamed over it only when complete, so a failed save never spoils an
// earlier state of that name. Anything else (a device, a pipe) is written in place: renaming over
// it would replace it.
int save_state_to(const std::string& path) {
    std::vector<uint8_t> image(state_file_bytes);
    save_state(image.data(), main_machine);
    std::error_code ignored;
    std::filesystem::path target = path;
    if (std::filesystem::is_symlink(target, ignored)) {
        std::filesystem::path resolved = std::filesystem::canonical(target, ignored);
        if (!ignored) target = resolved;
    }
    const std::filesystem::file_status status = std::filesystem::status(target, ignored);
    bool ok;
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        ok = write_whole(path, image);
    } else {
        const std::string temporary = target.string() + ".tmp";
        ok = write_whole(temporary, image) && std::rename(temporary.c_str(), target.c_str()) == 0;
        if (!ok) std::remove(temporary.c_str());
    }
    if (!ok) {
        std::fprintf(stderr, "vorn-run: cannot save the state file '%s'\n", path.c_str());
        return 1;
    }
    return 0;
}

// Every piece of sound the run makes goes into the WAV file; the first failure is kept.
struct wav_recording {
    wav_writer file;
    int failed = 0;
};

void record_sound(void* context, const int16_t* samples, int32_t frames) {
    wav_recording& r = *static_cast<wav_recording*>(context);
    if (!r.failed && r.file.write(samples, frames)) r.failed = 1;
}

int after_pass(void* context, const shell_pass& pass) {
    run_state& run = *static_cast<run_state*>(context);
    const run_options& options = *run.options;
    print_new_messages(run);
    if (!pass.emulated) {
        // The message posted before the start: the ROM is loaded and no frame has run yet.
        if (!run.state_loaded && !options.load_state.empty()) {
            run.state_loaded = true;
            if (load_state_from(options.load_state)) {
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
                return 1;
            }
    if (last) {
        if (!options.screenshot.empty() && write_picture(run, options.screenshot)) run.failure = 1;
        if (!options.save_state.empty() && save_state_to(options.save_state)) run.failure = 1;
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
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= argc) {
                error = arg + " needs " + what;
                return nullptr;
            }
            return argv[++i];
        };
        if (arg == "--frames") {
            const char* v = value("a number of frames");
            if (!v) return 2;
            if (!parse_count(v, options.frames)) {
                error = std::string("--frames needs a whole number above 0, not '") + v + "'";
                return 2;
            }
        } else if (arg == "--input" || arg == "--screenshot" || arg == "--load-state" || arg == "--save-state") {
            const char* v = value("a file");
            if (!v) return 2;
            std::string& target = arg == "--input"        ? options.input
                                  : arg == "--screenshot" ? options.screenshot
                                  : arg == "--load-state" ? options.load_state
                                                          : options.save_state;
            target = v;
        } else if (arg == "--screenshots-every") {
            const char* k = value("a number of frames and a folder");
            if (!k) return 2;
            if (!parse_count(k, options.every)) {
                error = std::string("--screenshots-every needs a whole number above 0, not '") + k + "'";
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
                error = "--depth is 8, 15, 16, 24 or 32, not '" + d + "'";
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
        } else if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown option '" + arg + "'";
            return 2;
        } else if (have_rom) {
            error = "one ROM only: '" + options.rom + "' and '" + arg + "'";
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
    const double emulated = static_cast<double>(result.frames) / frames_per_second;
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
    if (!options.shots_dir.empty()) {
        std::error_code failed;
        std::filesystem::create_directories(options.shots_dir, failed);
        if (!std::filesystem::is_directory(options.shots_dir, failed)) {
            std::fprintf(stderr, "vorn-run: cannot make the folder '%s'\n", options.shots_dir.c_str());
            result.exit_code = 1;
            return result;
        }
    }

    headless_platform screen;
    run.screen = &screen;
    run.rgb.assign(static_cast<size_t>(headless_platform::picture_width) * headless_platform::picture_height * 3, 0);
    display_settings.enhance_picture = options.enhance ? 1 : 0;
    apply_keys(screen, run.script.keys_at(0));
    // A first pass with a message and no frames, after which the hook loads the state.
    if (!options.load_state.empty()) screen.post(message_kind::other);

    wav_recording recording;
    if (!options.wav.empty()) {
        if (recording.file.open(options.wav.c_str(), sound_output_rate, 2)) {
            std::fprintf(stderr, "vorn-run: %s\n", recording.file.error());
            result.exit_code = 1;
            return result;
        }
        main_machine.sound.set_tap(record_sound, &recording);
    }
    main_machine.sound.set_synthesis(!options.no_sound);

    const shell_hooks hooks{&run, after_pass};
    shell_options shell;
    shell.display = display_configuration{1, 320, 240, options.depth};
    const auto start = std::chrono::steady_clock::now();
    const int code = run_program(screen, options.rom.c_str(), &hooks, shell);
    result.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    print_new_messages(run);
    main_machine.sound.set_tap(nullptr, nullptr);
    main_machine.sound.set_synthesis(true);
    if (!options.wav.empty()) {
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
