// The whole machine as a block of bytes: everything a running console holds that the next frame
// depends on, so that a snapshot loaded into this machine, or into a second machine running the
// same cartridge, makes it run on frame for frame exactly as the machine it was taken from.
//
// What it holds: both processors (registers, cycle counts, the Z80's balance and interrupt state),
// work RAM and all 64 KB of the Z80's block, the VDP (memories, registers, access latch, FIFO,
// pending requests, beam timing), the scheduler's clocks, the I/O ports and pads, battery RAM or
// EEPROM bytes, the cartridge board, and both sound chips with the sound's time line.
// What it leaves out: the cartridge ROM and the memory map (the same cartridge is assumed, and
// checked: a snapshot carries the cartridge's size and checksum), the picture last drawn, and the
// sound's output stage (resampler history, band-limited tails, DC filter), which is output like
// the picture: a load keeps the output going from where it is.
// Layout: a 28-byte head ("VSNP", format, payload length, cartridge size and CRC-32, a 64-bit check
// of the payload), then the payload in one fixed order. The length depends only on the cartridge (its
// battery RAM and board), so a front end can ask for it once.
// Loading refuses, changing nothing, a block that is short, of another format or cartridge, or
// whose payload checksum fails; the values taken are bounded where the machine indexes with them.
// Tested in tests/machine (two machines side by side, a copy running on alike, refusals).
#pragma once

#include <cstddef>
#include <cstdint>

class machine;

constexpr uint32_t snapshot_format = 1;

// Bytes a snapshot of this machine takes.
size_t snapshot_bytes(const machine& m);
// Writes the snapshot into out (at least snapshot_bytes long): 0, or 1 when it does not fit.
int save_snapshot(const machine& m, uint8_t* out, size_t size);
// Applies a snapshot: 0, or 1 (nothing changed) when it is refused.
int load_snapshot(machine& m, const uint8_t* in, size_t size);
// Makes to's state that of from (the same cartridge attached to both): 0, or 1 (to unchanged).
int copy_machine_state(machine& to, const machine& from);
// The head's check of a payload of n bytes (it finds a block cut, spoilt or mixed up, not one made
// to pass: a fuzz target seals changed payloads with it).
uint64_t snapshot_payload_check(const uint8_t* data, size_t n);
// The CRC-32 (polynomial 0xEDB88320) of the cartridge in 68000 byte order; 0 with none. Worked
// out once for each attached image (the machine keeps it).
uint32_t cartridge_checksum(const machine& m);
