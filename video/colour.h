// The colour pipeline: CRAM to 8-bit-per-channel entries, the optional luma/chroma adjustment,
// packing into host pixels, and the horizontal blend of a finished 16-bit picture.
#pragma once

#include <cstdint>

#include "video/vdp.h"

struct render_target;

// One converted colour: red, green, blue, and a spare byte the pipeline never touches.
struct palette_entry {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint8_t spare;
};

constexpr int palette_entries = 64;

// The four user-adjustable values of the colour adjustment.
struct colour_settings {
    float u_gain = 1.5f;
    float v_gain = 1.6f;
    float luma_offset = 0.1f;
    float luma_gain = 0.8f;
};

// Process-wide picture settings: stepped and toggled from the keyboard, never saved.
extern colour_settings colour_params;
extern int32_t enhance_picture;   // turns on the adjustment and the 16-bit blend
extern int32_t force_15bit;       // a 16-bit surface is reported as 15 bits per pixel

int convert_cram(const vdp* source, palette_entry* palette_rgb);   // 1 when there is no table
int adjust_colours(palette_entry* palette_rgb);                   // 1 when there is no table
uint32_t pack_host_colour(int index, const palette_entry& entry, int bits_per_pixel);
int blend_pixels(const render_target& target);   // 1 unless exactly 16 bits per pixel
