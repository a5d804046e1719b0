// The core's save states: one fixed-size block of the whole machine, for the front end's save
// slots, rewind and run-ahead.
//
// Layout: the state-file image of frontend/state_file.h (140,408 bytes: registers, VDP memories,
// work RAM, the first 8 KB of Z80 RAM, the cartridge mark), then a block of our own for what that
// image leaves out: a version word and the block's length, then every other field a frame depends
// on (the rest of both processors' contexts, all of Z80 RAM, the VDP's access state, FIFO, pending
// interrupts and timing, the scheduler's clocks, the I/O ports' registers and the six-button pads'
// counters, the battery RAM, both sound chips and the sound's time line, then the cartridge board's
// banks and bus state when it has them). Numbers are in the
// host's byte order: a state is for the build that wrote it (the version word and the length
// refuse another layout). The size depends only on the cartridge (its battery RAM and board).
//
// Not kept: the pad words (the front end writes them before every frame), the options (region
// choice, pad types) and the resampler's sub-sample phase: after a load into another instance the
// 48 kHz output follows the restored chips from that instance's phase.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/machine.h"

constexpr uint32_t core_state_version = 1;

// Bytes of a state of the machine as it stands (its battery RAM decides).
size_t core_state_bytes(const machine& m);

// Writes the state into out (size bytes): 0, or 1 (nothing written) when size is too small.
int save_core_state(machine& m, uint8_t* out, size_t size);

// Applies a state: 0, or 1 with the machine unchanged when the data is short, of another version
// or layout, or marked for another cartridge.
int load_core_state(machine& m, const uint8_t* data, size_t size);
