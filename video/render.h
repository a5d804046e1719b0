// The line renderer: draws the picture one line at a time from the VDP's state as it stands when
// the beam reaches the line, into a frame_picture of colour indices and intensities, and packs a
// finished picture into a host pixel buffer.
//
// What it models: planes A and B (32/64/128-cell sizes; vertical scroll for the whole plane or per
// 2-cell column, the partly shown column at the left edge unscrolled; horizontal scroll for the
// whole screen, per 8-line cell row, per line, or the eight-entry pattern of the prohibited mode),
// the window (in its cells it replaces plane A; never scrolled), sprites in link order (earlier
// on top; 9-bit positions, 10-bit y in double resolution) with the console's limits: 64 / 80 in
// the chain, 16 / 20 and 256 / 320 pixels per line in 32- / 40-cell mode, a sprite cut where the
// pixel budget ends, the masking rule of a
// sprite at x = 0, the overflow and collision flags; shadow and highlight with the palette-3
// operators; display enable and the blanked left column (backdrop); double-resolution interlace
// (8 x 16 cells, alternate fields) and 224 or 240 lines. In 32-cell mode the 256-pixel picture is
// drawn 32 pixels in, and edge tiles and sprites spill into the side strips as a whole-frame tile
// renderer would draw them.
// What it leaves out: timing within a line (a change shows from the next line), mode 4, the
// 128 KB VRAM mode, the window's column-fetch fault, the internal sprite-attribute cache.
// How to drive it: start_picture at the top of a frame, draw_line for every line as the beam
// reaches it (with draw_pixels 0 only the sprite flags are worked out), then show_picture into a
// locked buffer of at least frame_buffer_width x frame_buffer_height pixels; the picture lands at
// (picture_margin, picture_margin). render_frame does all of it at once from the state as it
// stands. Every memory address is wrapped, so any VRAM, VSRAM and register contents are safe. All
// working state lives in the frame_picture being drawn (or, for packing, in the call): pictures,
// and the machines that own them, share nothing. Packing is in pack.cpp.
// How it is tested: tests/video compares pictures with a plain per-pixel reference written in the
// tests, on random scenes whose state changes at random lines, on stated pixels and on the
// sprite, shadow/highlight, scroll and blanking rules; random states run under the sanitizer.
#pragma once

#include <cstdint>

#include "video/colour.h"
#include "video/vdp.h"

constexpr int32_t picture_width = 320;
constexpr int32_t picture_height = 224;        // lines of a picture; 240 in the PAL 30-row mode
constexpr int32_t max_picture_lines = 240;
constexpr int32_t picture_margin = 8;          // the picture starts at column 8, row 8 of the buffer
constexpr int32_t frame_buffer_width = picture_width + 2 * picture_margin;        // 336
constexpr int32_t frame_buffer_height = max_picture_lines + 2 * picture_margin;   // 256

struct render_target {
    uint8_t* pixels;          // row 0 of the buffer
    int32_t width;            // carried along, not read
    int32_t height;           // carried along, not read
    int32_t pitch;            // bytes from one row to the next
    int32_t bits_per_pixel;   // 8, 15, 16, 24 or 32
};

// Plane size in cells by 2-bit size code.
constexpr int32_t plane_sizes[4] = {32, 64, 64, 128};

// The sprite chain as last walked, with the chain entries on every line: each line compares the
// part of the sprite table the chain went through with a copy taken then (only when VRAM has been
// written since it last did, or on a frame's first line), and walks it again only when a byte of it
// (or the table base, or the mode) changed.
struct sprite_chain_cache {
    static constexpr int max_lines = 2 * max_picture_lines;   // double resolution counts both fields
    uint32_t table = 0xFFFFFFFF;   // base the chain was walked from; none yet
    uint32_t vram_generation = 0;  // the VDP's when the table bytes were last seen as copied
    int32_t limit = 0;             // entries allowed in the chain (64 or 80)
    int32_t double_res = 0;        // the lines below count double-resolution lines
    int32_t length = 0;
    uint32_t span_from = 0, span_bytes = 0;   // the table bytes the chain read (from the base)
    uint8_t copy[2048] = {};                   // and what they held
    uint32_t address[80] = {};                 // VRAM address of each entry, in link order
    uint64_t on_line[max_lines][2] = {};       // bit i: chain entry i covers the line
};

// The working lines of the renderer, one byte per pixel with margins: the plane B and plane A
// layers (the window's cells replace plane A's where it is shown) and the sprite layer, which is
// cleared only over the span sprites last wrote.
struct line_layers {
    static constexpr int margin = 16;
    static constexpr int bytes = picture_width + 2 * margin;
    uint8_t plane_b[bytes] = {};
    uint8_t plane_a[bytes] = {};
    uint8_t sprites[bytes] = {};
    int32_t sprite_dirty_from = picture_width + margin;   // picture x; empty while from >= to
    int32_t sprite_dirty_to = -margin;
};

// One frame's picture. A pixel is a colour index (palette line x 16 + colour) plus 64 x its
// intensity level (level_normal, level_shadow, level_highlight); every line carries the CRAM it
// was drawn with, kept once for each change.
struct frame_picture {
    int32_t lines = 0;            // lines drawn in this frame; 0 until a frame has been drawn
    int32_t palette_count = 0;
    int32_t odd_field = 0;        // the field of a double-resolution picture: 1 shows the odd lines
    int32_t pixel_overflow = 0;   // the last line ran out of sprite pixels (sprite masking)
    uint32_t cram_generation = 0; // the VDP's when CRAM was last seen as the last palette kept
    uint8_t palette_of_line[max_picture_lines] = {};
    uint8_t palettes[max_picture_lines][vdp_cram_bytes] = {};
    uint8_t pixels[max_picture_lines][picture_width] = {};
    sprite_chain_cache chain;
    line_layers layers;
};

// The sprite flags of the status register: draw_line sets them (to 1) and never clears them; once
// the collision flag is set a line not drawn skips looking for collisions.
struct line_status {
    int32_t sprite_overflow = 0;    // more sprites on the line than allowed
    int32_t sprite_collision = 0;   // two opaque sprite pixels met in the picture
};

// Begins a frame: no lines drawn, no palettes kept, no pixel overflow carried.
void start_picture(frame_picture& picture);

// Draws line `line` (0 to max_picture_lines - 1) from the VDP's state as it stands: its pixels and
// palette when draw_pixels is not 0, the sprite flags always. 0, or 1 (nothing done) for a line
// out of range or a VDP without memories.
int draw_line(const vdp* source, frame_picture& picture, int32_t line, int32_t draw_pixels, line_status& status);

// Draws every line of a picture_height-line frame at once from the VDP's state as it stands.
// 0, or 1 for a VDP without memories.
int draw_picture(const vdp* source, frame_picture& picture);
// The state as it stands drawn into picture (its even field), which it returns; nullptr for a VDP
// without memories.
const frame_picture* picture_of_state(const vdp* source, frame_picture& picture);

// Packs the picture's lines into the target, each with the colours of its own CRAM at three
// intensities, adjusted and then blended as the settings ask. 0; 1 (nothing drawn) without pixels.
// At 8 bits per pixel and below a pixel is an index into the screen palette that picture_colours
// gives: indices 0-191 are the first line's colours at the three levels (a picture of one palette
// is its own level indices), and colours of later palettes that differ take entries 192-255 (the
// nearest entry once those run out).
int show_picture(const frame_picture& picture, const render_target& target, const picture_settings& settings);

// The 8-bit screen palette for show_picture's indices: screen_colours entries.
constexpr int screen_colours = 256;
int picture_colours(const frame_picture& picture, const picture_settings& settings, palette_entry* colours);

// Draws one whole frame at once from the VDP's state as it stands, through picture (which it
// overwrites), each pixel packed from palette_rgb (shadow and highlight derived from it on the
// intensity ladder). Below 8 bits per pixel only the backdrop is drawn. 0; 1 (nothing drawn) when
// the VDP has no memories or an argument is missing.
int render_frame(const vdp* source, frame_picture& picture, const render_target& target,
                 const palette_entry* palette_rgb);
