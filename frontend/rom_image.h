// Cartridge image files, and loading one into a machine.
//
// Two layouts: a plain image (the file itself, 68000 byte order), and the interleaved ".smd" layout
// of 16 KB blocks behind a 512-byte header, each block holding the odd bytes of its 16 KB of image
// in its first half and the even bytes in its second. The layout is read from the content, whatever
// the name: a file is interleaved when its header carries the marks (0xAA, 0xBB at bytes 8 and 9),
// or when "SEGA" stands at 0x100 (or 0x101) only once the first block is de-interleaved; it is plain
// when "SEGA" stands there as it is. A file that says neither is interleaved only when it is named
// ".smd" (any case) and is 512 bytes plus whole blocks long.
//
// Every reader follows one protocol: with no buffer it returns the number of bytes the image will
// occupy, or -1; with a buffer of that size it fills it in 68000 byte order and returns 0, or -1. A
// caller that passes the buffer's size makes the fill fail unless the image still has exactly that
// size, so a file that changes between the two calls never writes past the buffer or leaves part of
// it unread. An interleaved file's last part that is not a whole block is not read (the
// classification says how many bytes that was).
//
// Tested in tests/rom (the layout table, both readers, load_rom) and fuzzed by fuzz/rom_fuzz.cpp
// against a reference of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/machine.h"
#include "machine/swap_bytes.h"

// The interleaved layout: a header, then blocks whose first half holds the image bytes at odd
// offsets and whose second half those at even offsets.
constexpr int32_t smd_header_bytes = 512;
constexpr int32_t smd_block_bytes = 16384;
constexpr int32_t smd_half_block = smd_block_bytes / 2;

constexpr int32_t rom_buffer_unsized = -1;

// What a file's content says about it.
struct rom_file_layout {
    bool interleaved = false;
    int32_t ignored_bytes = 0;   // interleaved: the bytes after the last whole block
};

// 0 with the layout, or -1 when the file cannot be opened or measured.
int classify_rom_image(const char* path, rom_file_layout& layout);
// The same from the first `got` bytes of a file of `length` bytes (the header and the first block
// are all it looks at) and its name (null: none), for an image already in memory.
void classify_rom_bytes(const uint8_t* head, size_t got, long length, const char* name, rom_file_layout& layout);

int32_t read_rom_image(const char* path, uint8_t* buffer, int32_t buffer_bytes = rom_buffer_unsized);
int32_t read_raw_image(const char* path, uint8_t* buffer, int32_t buffer_bytes = rom_buffer_unsized);
int32_t read_smd_image(const char* path, uint8_t* buffer, int32_t buffer_bytes = rom_buffer_unsized);

// Reads the image at path and attaches it to the machine (which resets), keeping the whole path
// in rom_path. 0, or 1 when the image cannot be read or is empty: the
// machine then keeps the ROM it had. An interleaved file with an incomplete last block loads
// without it and says so ("Vorn Rom Load Warning") through messages (standard error without).
class message_output;
int load_rom(machine& m, const char* path, message_output* messages = nullptr);
