// Save-state files: a snapshot of the machine (both processors' registers, the VDP's registers and
// memories, work RAM and the first 8 KB of Z80 RAM) at fixed offsets in a file of 140,408 bytes
// that begins with "GST", in the common GST layout. The file of a cartridge is
// <save folder>/<base name>.gsx (the ROM's file name less its last extension); a program's
// save_files (its session holds one) knows the save folder, chosen once by choose_dir (save/ here
// when there is one, else the user's data folder), and shows the failures through the program's
// message_output. A name held by another cartridge's file is never written over: the cartridge's
// file then has its CRC in its name (state_file_for).
//
// Layout (little-endian unless noted; the ranges not listed are zero when written, ignored when read):
//      0    8  "GST", 0, 0, 0, 0xE0, 0x40 (other programs look for exactly these)
//     64   16  the cartridge mark: "VORN", format 1, Z80 flags (bit 0 halted, bit 1 interrupt in
//              service, bit 2 interrupts enabled), Z80 R, 0, the cartridge's CRC-32 and its size
//    128   32  D0-D7             160  32  A0-A7 (A7 the active stack pointer)
//    200    4  pc                208   2  sr     210  1  stopped     211  1  the spare byte
//    250   24  VDP registers 0-23
//    274  128  CRAM, words low byte first        402  80  VSRAM words 0-39, low byte first
//   1028   52  Z80 AF BC DE HL IX IY PC SP AF' BC' DE' HL' (32 bits each), then I (byte 1076) and
//              the interrupt mode (byte 1079)
//   1080    1  Z80 IFF1             1081  1  Z80 running (1) or held (0)     1084  4  Z80 bank
//   1140 8192  Z80 RAM 0-0x1FFF, plain bytes
//   9336 65536 work RAM, 68000 order             74872 65536 VRAM, 68000 order
// After the layout, a cartridge with a board (bank switching, a serial EEPROM, the J-Cart) adds its
// block: "VBRD", the length of what follows (32 bits), the board's bytes (machine/cartridge_board.h):
// the bank registers, the EEPROM's bus state and contents, the J-Cart's TH. Readers of the layout
// alone stop before it; a file without it leaves the board as it is.
// Not held, so a load leaves it alone: other_sp and cycle_count of the 68000, the ROM and the map,
// the rest of Z80 RAM and VSRAM, VDP registers 24-31 and the access latch, the command latch, the
// pad latches and the status bytes. A file whose Z80 area (1028-1087) is all zero (one written
// before the Z80 was kept) leaves the Z80, its bank and its running state alone too.
//
// The mark ties a file to its cartridge: a file marked for another cartridge is refused and the
// machine left as it was; a file without a mark (older files, other programs) loads as before.
//
// Files are written whole through write_file_safely (frontend/safe_file.h), so a failed save never
// spoils the last good file. A load reads the first 140,408 bytes whole before it changes anything;
// a shorter file leaves the machine as it was. Longer files load from their first 140,408 bytes.
//
// All of it runs between frames: the 68000's registers go to and from its core (context,
// set_context), the Z80's to and from its engine's register record.
//
// Tested in tests/state (layout, round trips, names, every failure), tests/badinput (files of
// every awkward size at start-up, on F7 and F5) and tests/e2e (the Z80 across a restore in a new
// process).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "frontend/safe_file.h"
#include "machine/machine.h"

constexpr size_t state_file_bytes = 140408;

// Room for a save folder and a file name in it.
constexpr size_t save_name_bytes = 4608;

// Why a state could not be loaded.
enum class state_problem { none, unreadable, too_short, other_cartridge, not_a_file };

class message_output;

// The save folder of one program, its state files and what their failures say.
class save_files {
public:
    explicit save_files(message_output& messages);

    // Chooses the folder that state files and battery files go to: explicit_dir when it is given
    // (not null, not empty); otherwise "save" under the current directory when there is one, and
    // $XDG_DATA_HOME/vorn/save when there is not (~/.local/share/vorn/save without the variable;
    // save/ here without a home either). That folder is made on the first save, the close-save
    // included. Until this is called the folder is save/ here (the headless runner keeps it). 0,
    // or 1 when the given folder's name is too long: "save" is chosen then.
    int choose_dir(const char* explicit_dir);
    const char* dir() const { return dir_; }   // the chosen folder, without a trailing '/'

    // Makes the chosen folder (and its parents) when it is missing. 0, or 1 with the cause in error.
    int make_dir(safe_file_error* error) const;

    // Saves the machine to its state file (state_file_for), making the save folder first when it
    // is missing; from_key is 1 for F5 and 0 for the close, which save alike. 0, or 1 after showing
    // "Couldn't save to '<name>'" under "Vorn Couldn't Save State", with the cause (or, when the
    // folder cannot be made, the hint to make one); the last good file stays.
    int save_state_file(const machine& m, int from_key);
    // How many calls of save_state_file have failed (vorn-run fails a run whose scripted F5 did
    // not save).
    uint32_t failed_state_saves() const { return failures_; }

    // Restores the machine from its state file (state_file_for: from a name of older versions when
    // only that one exists). 0, or 1 when the file cannot be read, is short or belongs to another
    // cartridge (the machine then stays as it was); with show_errors set, a failure shows
    // "Couldn't load from '<name>'" under "Vorn Couldn't Load State".
    int load_state_file(machine& m, int show_errors);

    // "<save folder>/<base name>.gsx" of rom_path into name (always terminated). 0.
    int state_file_name(const char* rom_path, char* name, size_t size) const;
    // The names older versions used: the name up to its first dot, and that cut to 8 characters.
    int short_state_file_name(const char* rom_path, char* name, size_t size) const;
    int old_save_file_name(const char* rom_path, const char* extension, char* name, size_t size) const;
    // "<save folder>/<base name><extension>" (the battery file uses ".srm").
    int save_file_name(const char* rom_path, const char* extension, char* name, size_t size) const;
    // "<save folder>/<base name>-<CRC-32 in hex><extension>": the name a cartridge takes when its
    // own is held by another cartridge's file.
    int own_save_file_name(const machine& m, const char* extension, char* name, size_t size) const;

    // The state file of the machine's cartridge: its own name, or, when a file marked for another
    // cartridge holds that name, the name with its CRC in it (that file is never written over).
    // for_loading: when neither exists, the older names (first dot, then 8 characters) in turn
    // where one of them does. 0.
    int state_file_for(const machine& m, int for_loading, char* name, size_t size) const;

    message_output& messages() { return *messages_; }

private:
    void show_save_failure(const char* name, const safe_file_error& error);

    message_output* messages_;
    char dir_[save_name_bytes - 300] = {};
    uint32_t failures_ = 0;
};

// The same two with a path of the caller's choosing (vorn-run's --save-state and --load-state).
int save_state_to(const machine& m, const char* path, safe_file_error* error);
int load_state_from(machine& m, const char* path, state_problem* problem);

// A few words for a problem ("it was saved from another cartridge").
const char* describe_state_problem(state_problem problem);

// Fills image (state_file_bytes long) with the machine's state, marked with its cartridge. 0.
int save_state(const machine& m, uint8_t* image);

// Reads the first 140,408 bytes of an open file and applies them: 0, or 1 (nothing changed) when
// fewer arrive or the file is marked for another cartridge.
int load_state(machine& m, std::FILE* file);
// Applies an image: 0, or 1 (nothing changed) when length is less than state_file_bytes or the
// image is marked for another cartridge; the reason goes to problem when it is given.
int load_state(machine& m, const uint8_t* image, size_t length, state_problem* problem);

// The base name of a ROM path: its file name (after the last '/' or '\'; one in the first position
// does not count) less its last extension, whole: "g.v1.bin" gives "g.v1".
std::string state_base_name(const char* path);
// The base name older versions used: the file name up to its first dot ("g.v1.bin" gives "g").
std::string first_dot_base_name(const char* path);

// True when the file at path is a state file marked for another cartridge than the machine's.
bool state_file_marked_for_other(const machine& m, const char* path);

// The CRC-32 (the common polynomial 0xEDB88320) of the cartridge in 68000 byte order; 0 with none.
uint32_t cartridge_crc(const machine& m);
