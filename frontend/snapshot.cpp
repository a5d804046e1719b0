/*
 * Forwards size, save and load straight to the core_state functions, so a layout change there
 * changes these snapshots too.
 */
#include "frontend/snapshot.h"

#include "libretro/core_state.h"

size_t snapshot_bytes(const machine& m) { return core_state_bytes(m); }

int save_snapshot(machine& m, uint8_t* out, size_t size) { return save_core_state(m, out, size); }

int load_snapshot(machine& m, const uint8_t* data, size_t size) { return load_core_state(m, data, size); }
