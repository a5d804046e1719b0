// The whole-frame renderer: backdrop, planes, window and sprites drawn tile by tile into a buffer
// with an 8-pixel margin, so that every tile is drawn whole or not at all.
#include "video/render.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <utility>

namespace {

constexpr int margin = picture_margin;

constexpr int plane_rows = 29, plane_columns = 41;   // screen rows -1..27, columns -1..39

// A plane tile waiting to be drawn: picture position and name-table entry.
struct placed_tile {
    int16_t x, y;
    uint32_t entry;
};

// The one renderer's per-frame state, set by begin_frame.
struct renderer {
    uint8_t* pixels = nullptr;
    ptrdiff_t pitch = 0;
    int32_t bits_per_pixel = 0;
    int32_t bytes_per_pixel = 1;
    const uint8_t* vram = nullptr;
    const uint8_t* vsram = nullptr;
    const uint8_t* regs = nullptr;
    const tile_drawer* drawers = nullptr;   // the set for this depth; none below 8 bits
    uint32_t host_colours[palette_entries] = {};
    uint32_t sprite_chain[256] = {};
    // One plane layer's tiles, sorted by their flips so that each drawer runs on a batch.
    placed_tile plane_tiles[4][plane_rows * plane_columns] = {};
};

renderer state;

// A big-endian VRAM word; both byte addresses wrap at 64 KB.
inline uint32_t vram_word(uint32_t address) {
    return static_cast<uint32_t>(state.vram[address & 0xFFFF]) << 8 | state.vram[(address + 1) & 0xFFFF];
}

// Writes the low Bytes bytes of value, least significant first.
template <int Bytes>
[[gnu::always_inline]] inline void put_pixel(uint8_t* p, uint32_t value) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &value, Bytes);
    } else {
        for (int i = 0; i < Bytes; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Pattern row I's pixel J lands at destination row I' and column J' (flipped as asked). A
// transparent pixel is written to a scratch slot instead, so that the step has no branch.
template <int Bytes, bool HFlip, int J>
[[gnu::always_inline]] inline void pixel_step(uint8_t* row, uint64_t bits, const uint32_t* colours, uint8_t* discard) {
    constexpr int column = HFlip ? 7 - J : J;
    const uint64_t v = (bits >> (28 - 4 * J)) & 15;   // J = 0 is the high nibble of the first byte
    uint8_t* p = v ? row + column * Bytes : discard;
    put_pixel<Bytes>(p, colours[v]);
}

template <int Bytes, bool HFlip, int... J>
[[gnu::always_inline]] inline void row_pixels(uint8_t* row, uint64_t bits, const uint32_t* colours,
                                             std::integer_sequence<int, J...>) {
    uint8_t discard[4];
    (pixel_step<Bytes, HFlip, J>(row, bits, colours, discard), ...);
}

template <int Bytes, bool HFlip, bool VFlip, int I>
[[gnu::always_inline]] inline void row_step(uint8_t* destination, ptrdiff_t pitch, const uint8_t* pattern,
                                            const uint32_t* colours) {
    const uint32_t bits = static_cast<uint32_t>(pattern[4 * I]) << 24 | static_cast<uint32_t>(pattern[4 * I + 1]) << 16 |
                          static_cast<uint32_t>(pattern[4 * I + 2]) << 8 | pattern[4 * I + 3];
    if (!bits) return;   // a transparent row costs one test
    uint8_t* row = destination + (VFlip ? 7 - I : I) * pitch;
    row_pixels<Bytes, HFlip>(row, bits, colours, std::make_integer_sequence<int, 8>{});
}

template <int Bytes, bool HFlip, bool VFlip, int... I>
[[gnu::always_inline]] inline void all_rows(uint8_t* destination, ptrdiff_t pitch, const uint8_t* pattern,
                                            const uint32_t* colours, std::integer_sequence<int, I...>) {
    (row_step<Bytes, HFlip, VFlip, I>(destination, pitch, pattern, colours), ...);
}

// One drawer: eight rows of eight pixel steps, written out by the compiler, no loop, no clipping.
template <int Bytes, bool HFlip, bool VFlip>
void draw_pattern(uint8_t* destination, int32_t pitch, const uint8_t* pattern, const uint32_t* colours) {
    all_rows<Bytes, HFlip, VFlip>(destination, pitch, pattern, colours, std::make_integer_sequence<int, 8>{});
}

int bytes_for_depth(int32_t bits) {
    if (bits <= 8) return 1;
    if (bits <= 16) return 2;
    if (bits <= 24) return 3;
    return 4;
}

// The drawer set for a depth: by pixel width, never wider than bytes_for_depth gives.
const tile_drawer* drawers_for_depth(int32_t bits) {
    if (bits >= 32) return tile_drawers[3];
    if (bits >= 24) return tile_drawers[2];
    if (bits >= 15) return tile_drawers[1];
    if (bits >= 8) return tile_drawers[0];
    return nullptr;
}

// The visible picture in one colour: the first row pixel by pixel, the others copied from it.
void fill_backdrop(uint32_t colour) {
    const int bytes = state.bytes_per_pixel;
    uint8_t* first = state.pixels + margin * state.pitch + margin * bytes;
    for (int x = 0; x < picture_width; ++x) {
        uint8_t* p = first + x * bytes;
        switch (bytes) {
        case 1: put_pixel<1>(p, colour); break;
        case 2: put_pixel<2>(p, colour); break;
        case 3: put_pixel<3>(p, colour); break;
        default: put_pixel<4>(p, colour); break;
        }
    }
    for (int y = 1; y < picture_height; ++y)
        std::memcpy(first + y * state.pitch, first, static_cast<size_t>(picture_width * bytes));
}

}  // namespace

const tile_drawer tile_drawers[4][4] = {
    {draw_pattern<1, false, false>, draw_pattern<1, true, false>, draw_pattern<1, false, true>,
     draw_pattern<1, true, true>},
    {draw_pattern<2, false, false>, draw_pattern<2, true, false>, draw_pattern<2, false, true>,
     draw_pattern<2, true, true>},
    {draw_pattern<3, false, false>, draw_pattern<3, true, false>, draw_pattern<3, false, true>,
     draw_pattern<3, true, true>},
    {draw_pattern<4, false, false>, draw_pattern<4, true, false>, draw_pattern<4, false, true>,
     draw_pattern<4, true, true>},
};

int begin_frame(const vdp* source, const render_target& target, const palette_entry* palette_rgb) {
    if (!source || !source->vram || !source->vsram || !target.pixels || !palette_rgb) return 1;
    state.pixels = target.pixels;
    state.pitch = target.pitch;
    state.bits_per_pixel = target.bits_per_pixel;
    state.bytes_per_pixel = bytes_for_depth(target.bits_per_pixel);
    state.vram = source->vram;
    state.vsram = source->vsram;
    state.regs = source->regs;
    state.drawers = drawers_for_depth(target.bits_per_pixel);
    for (int i = 0; i < palette_entries; ++i)
        state.host_colours[i] = pack_host_colour(i, palette_rgb[i], target.bits_per_pixel);
    return 0;
}

int draw_tile(int x, int y, uint32_t entry) {
    // Compared before adding the margin, so that no coordinate can overflow.
    if (x < -margin || y < -margin || x >= picture_width || y >= picture_height) return 1;
    if (!state.drawers) return 0;   // below 8 bits per pixel nothing is drawn
    uint8_t* destination = state.pixels + (y + margin) * state.pitch + (x + margin) * state.bytes_per_pixel;
    const uint8_t* pattern = state.vram + (entry & 0x7FF) * 32;
    const uint32_t* colours = state.host_colours + ((entry >> 13) & 3) * 16;
    state.drawers[(entry >> 11) & 3](destination, static_cast<int32_t>(state.pitch), pattern, colours);
    return 0;
}

void draw_plane(int plane, int priority) {
    if (plane < 0 || plane > 2 || !state.regs) return;
    const uint8_t* regs = state.regs;
    const bool wide = regs[12] & 1;
    const bool window = plane == 2;
    int width, height;
    uint32_t base;
    if (window) {
        width = wide ? 64 : 32;
        height = 64;
        base = regs[3] * 1024u;
    } else {
        width = plane_sizes[regs[16] & 3];
        height = plane_sizes[(regs[16] >> 4) & 3];
        base = plane == 0 ? regs[2] * 1024u : regs[4] * 8192u;
    }
    base &= 0xFFFF;
    const int columns = wide ? 40 : 32;
    const int start = wide ? 0 : 32;
    const uint32_t wanted = priority ? 0x8000 : 0;

    // The window's split: rows at or beyond (or before) register 18's, columns likewise by 17.
    const int split_row = regs[18] & 0x1F, split_column = 2 * (regs[17] & 0x1F);
    const bool below = regs[18] & 0x80, right = regs[17] & 0x80;

    const uint32_t v = window ? 0 : static_cast<uint32_t>(state.vsram[2 * plane]) << 8 | state.vsram[2 * plane + 1];
    const uint32_t t = (0x10000 - v) & 0xFFFF;
    const uint32_t scroll_table = regs[13] * 1024u + 2 * plane;
    const bool per_row = regs[11] & 2;

    // Collect the layer's tiles by flips first. Tiles of one layer never overlap, so drawing them
    // batch by batch gives the same picture, and neither the priority test nor the choice of
    // drawer is a branch that changes from tile to tile. The four counts share one register.
    const uint8_t* vram = state.vram;
    uint64_t counts = 0;
    for (int r = -1; r <= 27; ++r) {
        const uint32_t h = window ? 0 : vram_word(scroll_table + (per_row && r > 0 ? 32u * r : 0));
        const int name_row = (r - static_cast<int>(t >> 3)) & (height - 1);
        const int y = 8 * r + static_cast<int>(t & 7);
        const uint32_t row_base = base + 2u * name_row * width;
        const int x_offset = start + static_cast<int>(h & 7);
        const int h_cells = static_cast<int>(h >> 3);
        // Outside the window's rows, only the window's columns are drawn.
        int first = -1, last = columns - 1;
        if (window && !(below ? r >= split_row : r < split_row)) {
            if (right) first = std::max(first, split_column);
            else last = std::min(last, split_column - 1);
        }
        for (int q = first; q <= last; ++q) {
            const uint32_t at = row_base + 2u * ((q - h_cells) & (width - 1));
            const uint32_t entry = static_cast<uint32_t>(vram[at & 0xFFFF]) << 8 | vram[(at + 1) & 0xFFFF];
            const uint32_t flips = (entry >> 11) & 3, shift = 16 * flips;
            state.plane_tiles[flips][(counts >> shift) & 0xFFFF] = {static_cast<int16_t>(8 * q + x_offset),
                                                                    static_cast<int16_t>(y), entry};
            counts += static_cast<uint64_t>((entry & 0x8000) == wanted) << shift;
        }
    }
    int count[4];
    for (int flips = 0; flips < 4; ++flips) count[flips] = static_cast<int>((counts >> (16 * flips)) & 0xFFFF);
    for (int flips = 0; flips < 4; ++flips)
        for (int i = 0; i < count[flips]; ++i) {
            const placed_tile& tile = state.plane_tiles[flips][i];
            draw_tile(tile.x, tile.y, tile.entry);
        }
}

void draw_sprites(int priority) {
    if (!state.regs) return;
    const uint32_t table = state.regs[5] * 512u;
    const bool wide = state.regs[12] & 1;
    const uint32_t wanted = priority ? 0x8000 : 0;

    // Sprite 0 heads the chain; a link of 0 ends it, and 256 entries end a loop.
    uint32_t* chain = state.sprite_chain;
    int length = 1;
    chain[0] = 0;
    for (;;) {
        const uint32_t link = state.vram[(table + 8 * chain[length - 1] + 3) & 0xFFFF];
        if (link == 0 || length == 256) break;
        chain[length++] = link;
    }

    // From the tail back to the head, so that earlier sprites end up on top.
    for (int n = length - 1; n >= 0; --n) {
        const uint32_t at = table + 8 * chain[n];
        const uint32_t pattern = vram_word(at + 4);
        if ((pattern & 0x8000) != wanted) continue;
        const int y = static_cast<int>(vram_word(at)) - 128;
        const int x = static_cast<int>(vram_word(at + 6)) - 128 + (wide ? 0 : 32);
        const uint32_t size = state.vram[(at + 2) & 0xFFFF];
        const int w = static_cast<int>((size >> 2) & 3) + 1;
        const int k = static_cast<int>(size & 3) + 1;
        const bool hflip = pattern & 0x0800, vflip = pattern & 0x1000;
        const uint32_t index = pattern & 0x7FF, attributes = pattern & 0xF800;
        for (int j = 0; j < w; ++j) {
            const int tile_x = x + 8 * (hflip ? w - 1 - j : j);
            for (int i = 0; i < k; ++i) {
                const int tile_y = y + 8 * (vflip ? k - 1 - i : i);
                draw_tile(tile_x, tile_y, attributes | ((index + j * k + i) & 0x7FF));
            }
        }
    }
}

int render_frame(const vdp* source, const render_target& target, const palette_entry* palette_rgb) {
    if (begin_frame(source, target, palette_rgb)) return 1;
    fill_backdrop(state.host_colours[state.regs[7] & 0x3F]);
    for (int priority = 0; priority <= 1; ++priority) {
        draw_plane(1, priority);
        draw_plane(0, priority);
        draw_plane(2, priority);
        draw_sprites(priority);
    }
    return 0;
}
