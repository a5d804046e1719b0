// Cartridge image files: a plain image, or (a path ending in ".smd", any case) 16 KB interleaved
// blocks behind a 512-byte header. Every reader follows one protocol: with no buffer it returns the
// number of bytes the image will occupy, or -1; with a buffer of that size it fills it in 68000 byte
// order and returns 0, or -1. A caller that passes the buffer's size makes the fill fail unless the
// image still has exactly that size, so a file that changes between the two calls never writes past
// the buffer or leaves part of it unread.
#pragma once

#include <cstdint>

#include "machine/swap_bytes.h"

// The interleaved layout: a header, then blocks whose first half holds the image bytes at odd
// offsets and whose second half those at even offsets.
constexpr int32_t smd_header_bytes = 512;
constexpr int32_t smd_block_bytes = 16384;
constexpr int32_t smd_half_block = smd_block_bytes / 2;

constexpr int32_t rom_buffer_unsized = -1;

int32_t read_rom_image(const char* path, uint8_t* buffer, int32_t buffer_bytes = rom_buffer_unsized);
int32_t read_raw_image(const char* path, uint8_t* buffer, int32_t buffer_bytes = rom_buffer_unsized);
int32_t read_smd_image(const char* path, uint8_t* buffer, int32_t buffer_bytes = rom_buffer_unsized);
