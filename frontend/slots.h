// State slots: ten per cartridge, and one the program keeps for itself when the window closes.
//
// Slot 0 is the cartridge's state file of old, <save folder>/<base name>.gsx, so older saves load
// into it; slot N (1 to 9) is <base name>.N.gsx, and the automatic slot <base name>.auto.gsx,
// which only closing the window (and dropping another cartridge on it) writes and only the menu
// loads. Beside each state file a picture of the moment, a quarter of the size (80 x 56, or 80 x
// 60), as a binary PPM: the state file's name with ".ppm" added. A slot's time is its state file's
// modification time.
//
// Tested in tests/frontend/player_test.cpp (names, saving and loading through the keys and the
// menu, thumbnails).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/state_file.h"
#include "machine/machine.h"

constexpr int32_t state_slot_count = 10;
constexpr int32_t automatic_slot = -1;
constexpr int32_t thumbnail_width = 80;

std::string slot_file_name(const save_files& files, const char* rom_path, int32_t slot);
std::string slot_thumbnail_name(const save_files& files, const char* rom_path, int32_t slot);
// "slot 3", "the automatic slot".
std::string slot_title(int32_t slot);

struct slot_info {
    bool exists = false;
    std::string when;                // "2027-01-03 04:05"
    int32_t thumbnail_height = 0;    // 0: no thumbnail
    std::vector<uint8_t> thumbnail;  // RGB, thumbnail_width x thumbnail_height
};
slot_info read_slot(const save_files& files, const char* rom_path, int32_t slot);

// Saves the machine to a slot (the save folder made when missing) with its thumbnail: 0, or 1;
// what happened, for the player, in outcome ("Saved to slot 3", "Couldn't save slot 3: ...").
int save_to_slot(const machine& m, save_files& files, int32_t slot, std::string& outcome);
// Loads a slot: 0, or 1 with the machine left as it was; outcome as above.
int load_from_slot(machine& m, const save_files& files, int32_t slot, std::string& outcome);

// The machine's last picture at a quarter of its size, RGB: its height (56 or 60), 0 with none.
int32_t make_thumbnail(const machine& m, std::vector<uint8_t>& rgb);
