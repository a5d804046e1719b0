// What the player is told about a cartridge: its name from its header, and what makes it doubtful
// that a file is a cartridge at all.
#pragma once

#include <string>
#include <vector>

#include "machine/machine.h"

class save_files;

// The overseas name at 0x150 (48 bytes), trimmed and with runs of spaces made one; the domestic
// name at 0x120 when that one is empty; the file's base name when both are.
std::string cartridge_name(const machine& m);

// The same for a file not loaded (the cartridge list): the name from its header, plain or
// interleaved, with the file's name; the file's name alone when it has no header.
std::string cartridge_file_name(const char* path);

// What looks wrong about the loaded image, a sentence each: no "SEGA" at 0x100, an odd size.
// Empty for a cartridge that looks like one.
std::vector<std::string> cartridge_doubts(const machine& m);

// Where screenshots go: $XDG_PICTURES_DIR/vorn (from the environment or the user's
// ~/.config/user-dirs.dirs), else the save folder's parent's "screenshots" beside it.
std::string screenshot_folder(const save_files& files);
