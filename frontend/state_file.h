// Save-state files: a snapshot of the machine (the 68000's registers, the VDP's registers and
// memories, work RAM and the first 8 KB of Z80 RAM) at fixed offsets in a file of 140,408 bytes
// that begins with "GST". The file of a ROM is save/<base name>.gsx under the current directory;
// the save directory is never created.
//
// Layout (little-endian unless noted; the ranges not listed are zero when written, ignored when read):
//      0  128  header: "GST", 0, 0, 0, 0xE0, 0x40, then zeros (never examined on reading)
//    128   32  D0-D7             160  32  A0-A7 (A7 the active stack pointer)
//    200    4  pc                208   2  sr     210  1  stopped     211  1  the spare byte
//    250   24  VDP registers 0-23
//    274  128  CRAM, words low byte first        402  80  VSRAM words 0-39, low byte first
//   1140 8192  Z80 RAM 0-0x1FFF, plain bytes
//   9336 65536 work RAM, 68000 order             74872 65536 VRAM, 68000 order
// Not held, so a load leaves it alone: the Z80 context, z80_bank, z80_running, other_sp and
// cycle_count, the ROM and the map, the rest of Z80 RAM and VSRAM, VDP registers 24-31 and the
// access latch, the command latch, the pad latches and the status bytes.
//
// A save never loses the last good file: the whole image is built in memory from copies (the
// machine is never altered), written to save/<name>.gsx.tmp, flushed to the disk and renamed over
// the old file only when every byte is written. A load reads the first 140,408 bytes whole before
// it changes anything; a shorter file leaves the machine as it was. Longer files load from their
// first 140,408 bytes.
//
// All of it runs between frames, with the machine swapped out: the registers go to and from the
// stored m68k_ctx, and the next swap_in hands them to the 68000.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "machine/machine.h"

constexpr size_t state_file_bytes = 140408;

// Writes size bytes to the file and returns how many were written; save_state's way out, replaced
// in tests to make a write fail part-way.
using state_writer = size_t (*)(const void* data, size_t size, std::FILE* file);
size_t write_state_bytes(const void* data, size_t size, std::FILE* file);   // std::fwrite

// Saves the machine to its state file. 0, or 1 after showing "Couldn't save to '<name>'..." under
// "Vorn Couldn't Save State"; a failure leaves the previous file as it was.
int save_state_file(const machine& m = main_machine, state_writer writer = write_state_bytes);

// Restores the machine from its state file. 0, or 1 when the file cannot be opened or holds fewer
// than 140,408 bytes (the machine then stays as it was); with show_errors set, a failure shows
// "Couldn't load from '<name>'" under "Vorn Couldn't Load State".
int load_state_file(int show_errors, machine& m = main_machine);

// Writes the machine's image to an open file: 0, or 1 when fewer bytes were written.
int save_state(std::FILE* file, const machine& m = main_machine, state_writer writer = write_state_bytes);
// Fills image (state_file_bytes long) with the machine's state. Returns 0.
int save_state(uint8_t* image, const machine& m = main_machine);

// Reads the first 140,408 bytes of an open file and applies them: 0, or 1 (nothing changed) when
// fewer arrive.
int load_state(std::FILE* file, machine& m = main_machine);
// Applies an image: 0, or 1 (nothing changed) when length is less than state_file_bytes.
int load_state(const uint8_t* image, size_t length, machine& m = main_machine);

// The base name of a ROM path: after the last '/' or '\' (one in the first position does not
// count), up to the first dot after that. In a buffer that the next call reuses.
const char* state_base_name(const char* path);

// Formats "save/%.8s.gsx" with the base name of rom_path into name (always terminated). Returns 0.
int state_file_name(const char* rom_path, char* name, size_t size);
