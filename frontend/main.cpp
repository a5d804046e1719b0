// vorn [OPTIONS] ROM: the emulator in a real window (SDL2), at the console's own speed. See
// usage_text (frontend/config.cpp) for the options; the ROM path is the arguments from the first
// one that is not an option, joined by single spaces. The exit code is the shell's, or 2 for a
// command line that could not be read.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "audio/sound.h"
#include "frontend/config.h"
#include "frontend/session.h"
#include "frontend/shell.h"
#include "platform/sdl_platform.h"

namespace {

// Our own demo cartridge, built beside the program (build/bin/vorn-demo.bin): empty when it is not.
std::string demo_cartridge_path(const char* program) {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec && program) self = std::filesystem::absolute(program, ec);
    const std::filesystem::path demo = self.parent_path() / "vorn-demo.bin";
    return std::filesystem::is_regular_file(demo, ec) ? demo.string() : "";
}

// A hang-up (the terminal closed) ends the program as SIGTERM does: SDL turns that into a close of
// the window, which saves the state and the battery RAM before the program ends.
void hang_up_as_terminate(int) { ::kill(::getpid(), SIGTERM); }

}  // namespace

int main(int argc, char** argv) {
    const command_line line = parse_command_line(argc, argv);
    if (line.exit_code >= 0) {
        std::fputs(line.text.c_str(), line.exit_code == 0 ? stdout : stderr);
        return line.exit_code;
    }
    const program_options& o = line.options;

    shell_options options;
    options.display = o.display;
    options.scale = o.scale;
    options.paced = o.paced;
    options.pad_buttons = o.pad_buttons;
    options.region = o.region;
    options.audio_rate = sound_output_rate;
    options.player_front_end = true;
    options.config_path = key_config_path();
    std::vector<std::string> problems;
    read_config(options.config_path, options.keys, options.player, problems);
    options.play.tools.rewind = options.player.play.rewind;
    options.play.tools.run_ahead = options.player.play.run_ahead;
    options.rewind_button = options.player.play.rewind_button;
    options.play.record = o.record;
    for (const std::string& p : problems) std::fprintf(stderr, "vorn: %s\n", p.c_str());
    // --scale wins over the setting for this run.
    if (!o.scale_given) options.scale = options.player.window_scale;
    options.demo_path = demo_cartridge_path(argc > 0 ? argv[0] : nullptr);

    struct sigaction hang_up{};
    hang_up.sa_handler = hang_up_as_terminate;
    sigemptyset(&hang_up.sa_mask);
    ::sigaction(SIGHUP, &hang_up, nullptr);

    sdl_platform screen;
    session program(screen, options);
    // Config problems are shown on the picture as well, once it is up.
    for (const std::string& p : problems) program.notify(p);
    if (program.files().choose_dir(o.save_dir.empty() ? nullptr : o.save_dir.c_str())) return 1;
    return program.run(o.rom.c_str());
}
