// The colour pipeline: from CRAM words to host pixel values, and the blend of a finished picture.
//
// What it models: the console's 9-bit colours (3 bits a channel) at 8 bits a channel, each level n
// as 32n; shadow and highlight on one 15-step ladder (shadow 16n, normal 32n, highlight 16n + 112);
// the luma/chroma adjustment with its four settings (gains of U, V and luma, and a luma offset),
// worked in double precision and clamped to 0-255; packing into 8-bit indices, 5-5-5, 5-6-5 and
// 24/32-bit pixels; the 5-6-5 blend of each pixel with its right-hand neighbour.
// What it leaves out: the console's analogue output (its measured levels, the DAC's non-linearity,
// the video encoder), CRAM dots, and packing above 32 bits per pixel.
// How it is driven: the packer (video/pack.cpp) converts each line's CRAM with convert_cram_levels,
// adjusts it and packs it; the whole-frame path starts from convert_cram. The picture settings
// arrive as one record, owned by the front end, in every call that reads them; the pipeline keeps
// no state of its own.
// How it is tested: tests/video/colour_test.cpp (stated conversions at both ladders, the stated
// adjustment results and their clamping, packing at every depth, the blend's rounding and its
// conditions) and the picture tests that pack whole pictures at every depth.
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

// Intensities: a picture pixel is a colour index (0-63) plus 64 x its level.
constexpr int level_normal = 0, level_shadow = 1, level_highlight = 2;
constexpr int palette_levels = 3;
constexpr int level_entries = palette_levels * palette_entries;   // 192

// The four user-adjustable values of the colour adjustment.
struct colour_settings {
    float u_gain = 1.5f;
    float v_gain = 1.6f;
    float luma_offset = 0.1f;
    float luma_gain = 0.8f;
};

// The picture settings: stepped and toggled from the keyboard, never saved.
struct picture_settings {
    colour_settings colour_params;
    int32_t enhance_picture = 0;   // turns on the adjustment and the 16-bit blend
    int32_t force_15bit = 0;       // a 16-bit surface is reported as 15 bits per pixel
};

// The 64 CRAM colours at normal intensity (each 3-bit level n becomes 32n). 1 without a table.
int convert_cram(const vdp* source, palette_entry* palette_rgb);
// The 64 colours of a CRAM image (128 bytes) at the three intensities, on one 15-step ladder of
// 16 per step: normal 32n, shadow 16n, highlight 16n + 112. levels gets level_entries entries,
// normal first. 1 without a table.
int convert_cram_levels(const uint8_t* cram, palette_entry* levels);
// The same for entry i (0-63) alone: levels[i], levels[64 + i] and levels[128 + i].
void convert_cram_entry(const uint8_t* cram, int i, palette_entry* levels);
// Adjusts count entries in place when the settings enhance the picture. 1 without a table.
int adjust_colours(palette_entry* palette_rgb, const picture_settings& settings, int32_t count = palette_entries);
uint32_t pack_host_colour(int index, const palette_entry& entry, int bits_per_pixel);
// Averages every visible pixel with its right-hand neighbour on the first lines rows of the
// picture, when the settings enhance it. 1 unless exactly 16 bits per pixel.
int blend_pixels(const render_target& target, const picture_settings& settings, int32_t lines = 224);
