// vorn [OPTIONS] ROM: the emulator in a real window (SDL2), at the console's own speed. See
// usage_text (frontend/config.cpp) for the options; the ROM path is the arguments from the first
// one that is not an option, joined by single spaces. The exit code is the shell's, or 2 for a
// command line that could not be read.
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "audio/sound.h"
#include "frontend/config.h"
#include "frontend/session.h"
#include "frontend/shell.h"
#include "platform/sdl_platform.h"

namespace {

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
    std::vector<std::string> problems;
    read_key_config(key_config_path(), options.keys, problems);
    for (const std::string& p : problems) std::fprintf(stderr, "vorn: %s\n", p.c_str());

    struct sigaction hang_up{};
    hang_up.sa_handler = hang_up_as_terminate;
    sigemptyset(&hang_up.sa_mask);
    ::sigaction(SIGHUP, &hang_up, nullptr);

    sdl_platform screen;
    session program(screen, options);
    if (program.files().choose_dir(o.save_dir.empty() ? nullptr : o.save_dir.c_str())) return 1;
    return program.run(o.rom.c_str());
}
