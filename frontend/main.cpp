// vorn [ROM image path]: the emulator in a real window (SDL2). The path is all the arguments joined
// by single spaces; with none, "sonic1.smd" in the current directory. The exit code is the shell's.
#include "frontend/display.h"
#include "frontend/shell.h"
#include "platform/sdl_platform.h"

#ifndef VORN_DISPLAY_WINDOWED
#define VORN_DISPLAY_WINDOWED 0
#endif

int main(int argc, char** argv) {
    const std::string command_line = join_arguments(argc, argv);
    sdl_platform screen;
    return run_program(screen, command_line.c_str(), nullptr,
                       VORN_DISPLAY_WINDOWED ? windowed_display : fullscreen_display);
}
