// The whole machine as one block of bytes, for rewinding, running ahead and checking that a run
// repeats exactly: every field a frame depends on (both processors, all RAM, the VDP, the I/O
// ports, battery RAM, both sound chips and the sound's time line). A snapshot is for the build and
// the cartridge that made it; the pad words are not in it (they are written before every frame).
//
// One pair of calls over the machine's own snapshot, so the rest of the front end never needs to
// know where it lives.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/machine.h"

// Bytes of a snapshot of the machine as it stands (its battery RAM decides).
size_t snapshot_bytes(const machine& m);

// 0, or 1 (nothing written) when size is too small.
int save_snapshot(machine& m, uint8_t* out, size_t size);

// 0, or 1 with the machine unchanged when the data is short, of another layout or another cartridge.
int load_snapshot(machine& m, const uint8_t* data, size_t size);
