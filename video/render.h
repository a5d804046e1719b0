// The frame renderer: draws one finished frame from the VDP's memories into a host pixel buffer, tile
// by tile, in the fixed layer order (backdrop; plane B, plane A, window, sprites low; then the same
// high). The buffer has an 8-pixel margin on every side so that no tile is ever clipped: a tile is
// drawn whole or rejected.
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

int render_frame(const vdp* source, const render_target& target, const palette_entry* palette_rgb);
