// A plain per-pixel model of the picture, written independently of the line renderer: for every
// pixel of a line it asks each layer what it shows there. It works in picture codes (colour index
// plus 64 x intensity, what the renderer's frame_picture holds) and is slow on purpose: no tile
// rows, no buffers, one question per pixel.
//
// Its rules, as the console shows a line:
// - display off (register 1 bit 6 clear): the backdrop, and no sprites are looked at;
// - plane A/B: line y shows plane line (y + v) modulo the plane's height, column x shows plane
//   column (x - d - h) modulo its width (d = 32 in 32-cell mode); the plane covers screen columns
//   -1 to n - 1 shifted by h modulo 8, so in 32-cell mode the side strips outside show beneath;
// - h is the scroll entry of line 0, of y's place in its cell row (mode 1), of y rounded down to
//   its cell row (mode 2) or of y (mode 3); v is the plane's VSRAM word, or with register 11 bit
//   2 the word of the 16-pixel column of the scrolled plane that x lies in, counted from the
//   first whole one; the partly shown column left of it has no word and v = 0; a width code of 2
//   shows the name table's first row on every line;
// - table bases come from the register bits the console decodes: A 0x38, B 0x07, window 0x3E
//   (0x3C in 40-cell mode), sprites 0x7F (0x7E in 40-cell mode), scroll 0x3F; 40-cell mode is
//   register 12 bit 0 or bit 7;
// - the window is unscrolled and covers an active cell (columns 0 to n - 1) whose row or column
//   lies in its range, and where
//   covers one it replaces plane A (its transparent pixels show what lies below plane A);
// - sprites: 9-bit x and y (10-bit y from 256 in double resolution);
//   the chain from sprite 0 by links, at most 64 / 80 entries; those covering the line in
//   chain order, at most 16 / 20 (one more sets the overflow flag), their pixels counted against
//   256 / 320 in chain order (a sprite shows only its pixels within the count), a sprite at x = 0
//   hides every later one once an earlier one on the line had another x or the line before ran
//   out of pixels; the first sprite with a shown opaque pixel wins, two of them meeting in the
//   picture set the collision flag;
// - layer order, back to front: backdrop, B low, A (or window) low, sprites low, B high, A (or
//   window) high, sprites high;
// - shadow/highlight, within the active columns: shadowed unless a high-priority plane or window
//   tile covers the pixel; a low sprite pixel follows that, a high one is normal, colour 14 of
//   palette lines 0-2 is always normal; palette line 3 colours 14 and 15 are not shown but lift
//   (shadowed to normal, normal to highlight) or shadow what is shown beneath, unless that is a
//   high plane pixel and the sprite is low;
// - register 0 bit 5: the first 8 active columns show the backdrop;
// - double resolution (register 12 bits 2-1 = 3): cells are 8 x 16, line y of a field is line
//   2y + field of the picture, patterns take 64 bytes (index bit 0 ignored), sprite y counts from
//   256 in 10 bits.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "video/render.h"
#include "video/vdp.h"

namespace reference {

inline uint32_t word(const vdp& chip, uint32_t address) {
    return static_cast<uint32_t>(chip.vram[address & 0xFFFF]) << 8 | chip.vram[(address + 1) & 0xFFFF];
}

inline int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
inline int modulo(int a, int m) { return ((a % m) + m) % m; }

inline bool wide(const vdp& chip) { return chip.regs[12] & 0x81; }
inline bool double_res(const vdp& chip) { return (chip.regs[12] & 6) == 6; }
inline int cell_height(const vdp& chip) { return double_res(chip) ? 16 : 8; }

// A pixel of a layer: whether a tile or sprite covers it, its priority, its colour index or -1.
struct layer_pixel {
    bool covered = false;
    int priority = 0;
    int colour = -1;
};

// Colour value (0-15) at column px, row py of a pattern at a VRAM address, unflipped.
inline int pattern_value(const vdp& chip, uint32_t address, int px, int py) {
    const uint8_t byte = chip.vram[(address + py * 4 + px / 2) & 0xFFFF];
    return px % 2 ? byte & 15 : byte >> 4;
}

// Pixel (px, py) of a name-table entry's cell, with its flips.
inline layer_pixel tile_pixel(const vdp& chip, uint32_t entry, int px, int py) {
    const int h = cell_height(chip);
    if (entry & 0x0800) px = 7 - px;
    if (entry & 0x1000) py = h - 1 - py;
    const uint32_t address = double_res(chip) ? (entry & 0x7FE) * 32 : (entry & 0x7FF) * 32;
    const int value = pattern_value(chip, address, px, py);
    layer_pixel p;
    p.covered = true;
    p.priority = static_cast<int>(entry >> 15);
    p.colour = value ? static_cast<int>((entry >> 13) & 3) * 16 + value : -1;
    return p;
}

inline int raster(const vdp& chip, int y, int field) { return double_res(chip) ? 2 * y + field : y; }

inline layer_pixel plane_pixel(const vdp& chip, int plane, int x, int y, int field) {
    const uint8_t* regs = chip.regs;
    const int d = wide(chip) ? 0 : 32, n = wide(chip) ? 40 : 32, ch = cell_height(chip);
    const int width = plane_sizes[regs[16] & 3], height = plane_sizes[(regs[16] >> 4) & 3];
    const uint32_t base = plane == 0 ? (regs[2] & 0x38u) << 10 : (regs[4] & 0x07u) << 13;
    const int modes[4] = {0, y % 8, y - y % 8, y};
    const int entry_line = modes[regs[11] & 3];
    const int h = static_cast<int>(word(chip, ((regs[13] & 0x3Fu) << 10) + 4 * entry_line + 2 * plane));
    if (x < d - 8 + h % 8 || x >= d + 8 * n + h % 8) return {};
    int vword = plane;
    if (regs[11] & 4) {
        const int column = floor_div(x - d - h % 16, 16);
        vword = column < 0 ? -1 : 2 * column + plane;
    }
    const int v = vword < 0 ? 0 : static_cast<int>(chip.vsram[2 * vword] << 8 | chip.vsram[2 * vword + 1]);
    const int py = modulo(raster(chip, y, field) + v, height * ch), px = modulo(x - d - h, width * 8);
    const int row = (regs[16] & 3) == 2 ? 0 : py / ch;
    const uint32_t entry = word(chip, base + 2 * (row * width + px / 8));
    return tile_pixel(chip, entry, px % 8, py % ch);
}

inline layer_pixel window_pixel(const vdp& chip, int x, int y, int field) {
    const uint8_t* regs = chip.regs;
    const int d = wide(chip) ? 0 : 32, n = wide(chip) ? 40 : 32, ch = cell_height(chip);
    const int q = floor_div(x - d, 8), r = y / 8;
    if (q < 0 || q > n - 1) return {};
    const int split_row = regs[18] & 0x1F, split_column = 2 * (regs[17] & 0x1F);
    const bool row_in = (regs[18] & 0x80) ? r >= split_row : r < split_row;
    const bool column_in = (regs[17] & 0x80) ? q >= split_column : q < split_column;
    if (!row_in && !column_in) return {};
    const int width = wide(chip) ? 64 : 32;
    const int px = modulo(x - d, width * 8), py = raster(chip, y, field) % (64 * ch);
    const uint32_t base = (regs[3] & (wide(chip) ? 0x3Cu : 0x3Eu)) << 10;
    const uint32_t entry = word(chip, base + 2 * ((py / ch) * width + px / 8));
    return tile_pixel(chip, entry, px % 8, py % ch);
}

struct sprite {
    int x, y, w, k, shown;   // position, size in cells, pixels shown from the left
    uint32_t pattern;
};

// What the lines before this one leave for it.
struct carry {
    bool pixel_overflow = false;
};

struct line_result {
    std::vector<uint8_t> codes = std::vector<uint8_t>(picture_width);
    bool sprite_overflow = false, sprite_collision = false;
};

// The sprites whose pixels can show on the line, in chain order, after the limits and masking.
inline std::vector<sprite> line_sprites(const vdp& chip, int y, int field, carry& c, line_result& result) {
    const uint32_t table = (chip.regs[5] & (wide(chip) ? 0x7Eu : 0x7Fu)) << 9;
    const int limit = wide(chip) ? 80 : 64, per_line = wide(chip) ? 20 : 16;
    int budget = wide(chip) ? 320 : 256;
    const int ch = cell_height(chip), line = raster(chip, y, field);
    std::vector<int> chain{0};
    while (static_cast<int>(chain.size()) < limit) {
        const int link = chip.vram[(table + 8 * chain.back() + 3) & 0xFFFF];
        if (link == 0) break;
        chain.push_back(link);
    }
    std::vector<sprite> shown;
    int on_line = 0;
    bool earlier_x = false, masked = false, overflow = false;
    for (int n : chain) {
        const uint32_t at = table + 8 * n;
        const int y_word = static_cast<int>(word(chip, at));
        const int top = double_res(chip) ? (y_word & 0x3FF) - 256 : (y_word & 0x1FF) - 128;
        const int size = chip.vram[(at + 2) & 0xFFFF];
        const int w = ((size >> 2) & 3) + 1, k = (size & 3) + 1;
        if (line < top || line >= top + ch * k) continue;
        if (++on_line > per_line) {
            result.sprite_overflow = true;
            break;
        }
        const int x_word = static_cast<int>(word(chip, at + 6) & 0x1FF);
        if (x_word == 0 && (earlier_x || c.pixel_overflow)) masked = true;
        if (x_word != 0) earlier_x = true;
        const int pixels = std::max(0, std::min(8 * w, budget));
        if (8 * w > budget) overflow = true;
        budget -= 8 * w;
        if (!masked && pixels > 0)
            shown.push_back({x_word - 128 + (wide(chip) ? 0 : 32), top, w, k, pixels, word(chip, at + 4)});
    }
    c.pixel_overflow = overflow;
    return shown;
}

inline layer_pixel sprite_pixel(const vdp& chip, const sprite& s, int x, int line) {
    const int ch = cell_height(chip);
    const int lx = x - s.x, ly = line - s.y;
    if (lx < 0 || lx >= s.shown || ly < 0 || ly >= ch * s.k) return {};
    const uint32_t p = s.pattern;
    const int ux = (p & 0x0800) ? 8 * s.w - 1 - lx : lx;
    const int uy = (p & 0x1000) ? ch * s.k - 1 - ly : ly;
    const int m = (ux / 8) * s.k + uy / ch;
    const uint32_t address = double_res(chip) ? ((((p & 0x7FF) >> 1) + m) & 0x3FF) * 64
                                              : (((p & 0x7FF) + m) & 0x7FF) * 32;
    const int value = pattern_value(chip, address, ux % 8, uy % ch);
    layer_pixel out;
    out.covered = true;
    out.priority = static_cast<int>(p >> 15);
    out.colour = value ? static_cast<int>((p >> 13) & 3) * 16 + value : -1;
    return out;
}

// Line y (in the field `field`) as picture codes, with the flags it sets.
inline line_result line(const vdp& chip, int y, carry& c, int field = 0) {
    line_result result;
    const uint8_t* regs = chip.regs;
    const int backdrop = regs[7] & 0x3F;
    if (!(regs[1] & 0x40)) {
        c.pixel_overflow = false;
        std::fill(result.codes.begin(), result.codes.end(), static_cast<uint8_t>(backdrop));
        return result;
    }
    const std::vector<sprite> sprites = line_sprites(chip, y, field, c, result);
    const int d = wide(chip) ? 0 : 32, n = wide(chip) ? 40 : 32;
    const bool shadow_highlight = regs[12] & 8;
    const int line_in_cells = raster(chip, y, field);
    for (int x = 0; x < picture_width; ++x) {
        // The first sprite with an opaque pixel here; a second one is a collision.
        layer_pixel s;
        for (const sprite& sp : sprites) {
            const layer_pixel p = sprite_pixel(chip, sp, x, line_in_cells);
            if (p.colour < 0) continue;
            if (s.colour < 0) s = p;
            else result.sprite_collision = true;
        }
        const layer_pixel b = plane_pixel(chip, 1, x, y, field), w = window_pixel(chip, x, y, field);
        const layer_pixel a = w.covered ? w : plane_pixel(chip, 0, x, y, field);
        // The planes alone, back to front, then the sprite at its place among them.
        int planes = -1, planes_rank = -1;
        const layer_pixel order[2] = {b, a};
        for (int i = 0; i < 2; ++i) {
            const int rank = order[i].priority * 4 + i;
            if (order[i].colour >= 0 && rank > planes_rank) planes = order[i].colour, planes_rank = rank;
        }
        const int sprite_rank = s.priority * 4 + 3;
        const bool sprite_on_top = s.colour >= 0 && sprite_rank > planes_rank;
        int colour = planes >= 0 ? planes : backdrop;
        int level = 0;
        const bool active = x >= d && x < d + 8 * n;
        if (shadow_highlight && active) {
            const bool high = (b.covered && b.priority) || (a.covered && a.priority);
            level = high ? 0 : 1;
            if (sprite_on_top && (s.colour == 62 || s.colour == 63)) {
                level = s.colour == 63 ? 1 : level == 1 ? 0 : 2;
            } else if (sprite_on_top) {
                colour = s.colour;
                if (s.priority || s.colour % 16 == 14) level = 0;
            }
        } else if (sprite_on_top) {
            colour = s.colour;
        }
        if ((regs[0] & 0x20) && x >= d && x < d + 8) colour = backdrop, level = 0;
        result.codes[x] = static_cast<uint8_t>(colour | level << 6);
    }
    return result;
}

// The 320 x 224 picture of a state that does not change while it is drawn, row by row.
inline std::vector<uint8_t> picture(const vdp& chip) {
    std::vector<uint8_t> out;
    carry c;
    for (int y = 0; y < picture_height; ++y) {
        const line_result r = line(chip, y, c);
        out.insert(out.end(), r.codes.begin(), r.codes.end());
    }
    return out;
}

}  // namespace reference
