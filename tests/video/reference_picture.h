// A plain per-pixel model of the picture, written independently of the tile renderer: for every
// picture pixel it asks each layer, in order, what it shows there. It works in palette indices
// (what an 8-bit picture holds) and is slow on purpose: no tiles, no tables, one question per pixel.
//
// Its rules, as the picture is meant to look:
// - plane A/B: picture line y shows plane line (y + v) modulo the plane's height, picture column x
//   shows plane column (x - d - h) modulo the plane's width (d = 32 in 32-cell mode, else 0); the
//   plane covers screen columns -1 to n - 1 shifted by h modulo 8, so in 32-cell mode the side
//   strips outside them show what lies beneath;
// - horizontal scroll h is one value, or with register 11 bit 1 the value of the first line of
//   the 8-line screen row (row -1 uses line 0's);
// - the window is unscrolled and covers a cell whose row or column lies in its range;
// - sprites are searched from the head of the link chain: the first one with a visible pixel of
//   the wanted priority there wins; a flipped sprite is mirrored as a whole.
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

// Colour index of pixel (px, py) of the entry's pattern after its own flips, or -1 for transparent.
inline int pattern_pixel(const vdp& chip, uint32_t entry, int px, int py) {
    if (entry & 0x0800) px = 7 - px;
    if (entry & 0x1000) py = 7 - py;
    const uint8_t byte = chip.vram[(entry & 0x7FF) * 32 + py * 4 + px / 2];
    const int value = px % 2 ? byte & 15 : byte >> 4;
    return value ? static_cast<int>((entry >> 13) & 3) * 16 + value : -1;
}

inline bool wide(const vdp& chip) { return chip.regs[12] & 1; }

inline int plane_pixel(const vdp& chip, int plane, int x, int y, int priority) {
    const uint8_t* regs = chip.regs;
    const int d = wide(chip) ? 0 : 32, n = wide(chip) ? 40 : 32;
    const int width = plane_sizes[regs[16] & 3], height = plane_sizes[(regs[16] >> 4) & 3];
    const uint32_t base = plane == 0 ? regs[2] * 1024u : regs[4] * 8192u;
    const int v = static_cast<int>(chip.vsram[2 * plane] << 8 | chip.vsram[2 * plane + 1]);
    const int t = (65536 - v) % 65536;
    const int screen_row = floor_div(y - t % 8, 8);
    const int line = (regs[11] & 2) ? 8 * std::max(screen_row, 0) : 0;
    const int h = static_cast<int>(word(chip, regs[13] * 1024u + 4 * line + 2 * plane));
    if (x < d - 8 + h % 8 || x >= d + 8 * n + h % 8) return -1;
    const int py = modulo(y + v, height * 8), px = modulo(x - d - h, width * 8);
    const uint32_t entry = word(chip, base + 2 * ((py / 8) * width + px / 8));
    if (static_cast<int>(entry >> 15) != priority) return -1;
    return pattern_pixel(chip, entry, px % 8, py % 8);
}

inline int window_pixel(const vdp& chip, int x, int y, int priority) {
    const uint8_t* regs = chip.regs;
    const int d = wide(chip) ? 0 : 32, n = wide(chip) ? 40 : 32;
    const int q = floor_div(x - d, 8), r = y / 8;
    if (q < -1 || q > n - 1) return -1;
    const int split_row = regs[18] & 0x1F, split_column = 2 * (regs[17] & 0x1F);
    const bool row_in = (regs[18] & 0x80) ? r >= split_row : r < split_row;
    const bool column_in = (regs[17] & 0x80) ? q >= split_column : q < split_column;
    if (!row_in && !column_in) return -1;
    const int width = wide(chip) ? 64 : 32;
    const int px = modulo(x - d, width * 8), py = y % 512;
    const uint32_t entry = word(chip, regs[3] * 1024u + 2 * ((py / 8) * width + px / 8));
    if (static_cast<int>(entry >> 15) != priority) return -1;
    return pattern_pixel(chip, entry, px % 8, py % 8);
}

inline std::vector<int> sprite_chain(const vdp& chip) {
    const uint32_t table = chip.regs[5] * 512u;
    std::vector<int> chain{0};
    while (chain.size() < 256) {
        const int link = chip.vram[(table + 8 * chain.back() + 3) & 0xFFFF];
        if (link == 0) break;
        chain.push_back(link);
    }
    return chain;
}

inline int sprite_pixel(const vdp& chip, const std::vector<int>& chain, int x, int y, int priority) {
    const uint32_t table = chip.regs[5] * 512u;
    for (int s : chain) {
        const uint32_t at = table + 8 * s;
        const int sy = static_cast<int>(word(chip, at)) - 128;
        const int sx = static_cast<int>(word(chip, at + 6)) - 128 + (wide(chip) ? 0 : 32);
        const int size = chip.vram[(at + 2) & 0xFFFF];
        const int w = ((size >> 2) & 3) + 1, k = (size & 3) + 1;
        const uint32_t p = word(chip, at + 4);
        const int lx = x - sx, ly = y - sy;
        if (lx < 0 || ly < 0 || lx >= 8 * w || ly >= 8 * k) continue;
        if (static_cast<int>(p >> 15) != priority) continue;
        const int ux = (p & 0x0800) ? 8 * w - 1 - lx : lx;
        const int uy = (p & 0x1000) ? 8 * k - 1 - ly : ly;
        const int m = (ux / 8) * k + uy / 8;
        const uint32_t entry = (p & 0xE000) | (((p & 0x7FF) + m) & 0x7FF);   // mirrored already
        const int c = pattern_pixel(chip, entry, ux % 8, uy % 8);
        if (c >= 0) return c;
    }
    return -1;
}

// The visible 320 x 224 picture as palette indices, row by row.
inline std::vector<uint8_t> picture(const vdp& chip) {
    std::vector<uint8_t> out(picture_width * picture_height);
    const std::vector<int> chain = sprite_chain(chip);
    for (int y = 0; y < picture_height; ++y)
        for (int x = 0; x < picture_width; ++x) {
            int colour = chip.regs[7] & 0x3F;
            for (int priority = 0; priority <= 1; ++priority) {
                const int layers[4] = {plane_pixel(chip, 1, x, y, priority), plane_pixel(chip, 0, x, y, priority),
                                       window_pixel(chip, x, y, priority),
                                       sprite_pixel(chip, chain, x, y, priority)};
                for (int c : layers)
                    if (c >= 0) colour = c;
            }
            out[y * picture_width + x] = static_cast<uint8_t>(colour);
        }
    return out;
}

}  // namespace reference
