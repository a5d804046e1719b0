// The frame renderer: draws one finished frame from the VDP's memories into a host pixel buffer, tile
// by tile, in the fixed layer order (backdrop; plane B, plane A, window, sprites low; then the same
// high). The buffer has an 8-pixel margin on every side so that no tile is ever clipped: a tile is
// drawn whole or rejected.
//
// What it models: planes A and B (32/64/128-cell sizes, one vertical scroll per plane, horizontal
// scroll for the whole screen or per 8-line row), the window plane with its row and column split,
// the sprite chain in link order (earlier sprites on top, at most 256 in the chain), 40- and
// 32-cell modes (the 256-pixel picture drawn 32 pixels in, nothing clipped to it), tile priority
// and flips, at 8 (palette index), 15, 16, 24 and 32 bits per pixel.
// What it leaves out: line-by-line rendering and raster effects, per-line and per-column scroll,
// sprite limits and masking, shadow/highlight, interlace. Each frame is drawn from the memories as
// they stand when it is called.
// How to drive it: convert CRAM with convert_cram (and adjust_colours), lock a buffer of at least
// frame_buffer_width x frame_buffer_height pixels, describe it in a render_target, call
// render_frame. The visible picture is the picture_width x picture_height rectangle at
// (picture_margin, picture_margin); the margin receives spilled tile pixels and is never cleared.
// Every memory address is wrapped, so any VRAM, VSRAM and register contents are safe to draw.
// How it is tested: tests/video compares rendered pictures pixel by pixel with a plain per-pixel
// reference written in the tests, checks every tile drawer against its flips and widths, and
// renders random VDP states into a buffer with guard bands.
#pragma once

#include <cstdint>

#include "video/colour.h"
#include "video/vdp.h"

constexpr int32_t frame_buffer_width = 336;
constexpr int32_t frame_buffer_height = 240;
constexpr int32_t picture_width = 320;
constexpr int32_t picture_height = 224;
constexpr int32_t picture_margin = 8;   // the visible picture starts at column 8, row 8

struct render_target {
    uint8_t* pixels;          // row 0 of the buffer
    int32_t width;            // carried along, not read
    int32_t height;           // carried along, not read
    int32_t pitch;            // bytes from one row to the next
    int32_t bits_per_pixel;   // 8, 15, 16, 24 or 32
};

// Plane size in cells by 2-bit size code.
constexpr int32_t plane_sizes[4] = {32, 64, 64, 128};

// Draws one whole frame. 0; 1 (nothing drawn) when the VDP has no memories or an argument is missing.
int render_frame(const vdp* source, const render_target& target, const palette_entry* palette_rgb);

// The steps of render_frame, for callers that draw single layers or tiles. begin_frame sets the
// renderer's per-frame state (target, VDP memories, host_colours); the others draw with it.
int begin_frame(const vdp* source, const render_target& target, const palette_entry* palette_rgb);
void draw_plane(int plane, int priority);   // plane 0 = A, 1 = B, 2 = window (others: nothing); priority 0 or 1
void draw_sprites(int priority);
// One 8 x 8 tile at picture coordinates (x, y), described by a name-table entry or sprite
// pattern word: 0 when drawn, 1 when rejected (its corner lies outside the drawing area).
int draw_tile(int x, int y, uint32_t entry);

// Draws the 32 bytes of one pattern at destination, writing colours[v] for every non-zero pixel v.
using tile_drawer = void (*)(uint8_t* destination, int32_t pitch, const uint8_t* pattern, const uint32_t* colours);

// The sixteen drawers: [set][flips], set 0..3 = 1, 2, 3, 4 bytes per pixel, flips = horizontal
// (bit 0) | vertical (bit 1).
extern const tile_drawer tile_drawers[4][4];
