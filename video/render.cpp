// The line renderer. Each line is built in four layer buffers (plane B, plane A, window, sprites)
// of one byte per pixel: priority in bit 7, palette line in bits 5-4, colour in bits 3-0 (0 is
// transparent, and a transparent pixel keeps its tile's priority for shadow/highlight). The layers
// are then merged pixel by pixel into the picture's line: colour index plus 64 x intensity.
#include "video/render.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

namespace {

// Layer buffers have a margin on each side, so that a tile row is always written whole.
constexpr int layer_margin = 16;
constexpr int layer_bytes = picture_width + 2 * layer_margin;

struct layer_lines {
    uint8_t plane_b[layer_bytes];
    uint8_t plane_a[layer_bytes];
    uint8_t window[layer_bytes];
    uint8_t sprites[layer_bytes];
};

layer_lines layers;

// A big-endian VRAM word; both byte addresses wrap at 64 KB.
inline uint32_t vram_word(const uint8_t* vram, uint32_t address) {
    return static_cast<uint32_t>(vram[address & 0xFFFF]) << 8 | vram[(address + 1) & 0xFFFF];
}

// Four pattern bytes (one tile row) at a VRAM address, wrapped at 64 KB.
inline uint32_t pattern_row(const uint8_t* vram, uint32_t address) {
    address &= 0xFFFF;
    if (address <= 0xFFFC) {
        uint32_t v;
        std::memcpy(&v, vram + address, 4);
        return v;   // bytes in memory order
    }
    uint8_t b[4];
    for (uint32_t i = 0; i < 4; ++i) b[i] = vram[(address + i) & 0xFFFF];
    uint32_t v;
    std::memcpy(&v, b, 4);
    return v;
}

// Spreads a tile row (four bytes in memory order) to eight pixel bytes in screen order, the left
// pixel first in memory, and puts the attribute byte on every pixel.
inline uint64_t spread_row(uint32_t memory_order, uint32_t attribute, bool hflip) {
    uint64_t y;
    if constexpr (std::endian::native == std::endian::little) {
        y = memory_order;
    } else {
        y = __builtin_bswap32(memory_order);
    }
    y = (y | (y << 16)) & 0x0000FFFF0000FFFFull;
    y = (y | (y << 8)) & 0x00FF00FF00FF00FFull;
    y = ((y >> 4) & 0x000F000F000F000Full) | ((y & 0x000F000F000F000Full) << 8);
    if (hflip) y = __builtin_bswap64(y);
    if constexpr (std::endian::native == std::endian::big) y = __builtin_bswap64(y);
    return y | attribute * 0x0101010101010101ull;
}

inline void store8(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }
inline uint64_t load8(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// 0xFF on every byte whose colour nibble is not 0.
inline uint64_t opaque_bytes(uint64_t v) {
    const uint64_t t = ((v & 0x0F0F0F0F0F0F0F0Full) + 0x7F7F7F7F7F7F7F7Full) & 0x8080808080808080ull;
    return (t >> 7) * 0xFF;
}

// The attribute byte of a name-table entry or sprite pattern word: priority and palette line.
inline uint32_t attribute_of(uint32_t entry) { return (entry >> 8 & 0x80) | (entry >> 9 & 0x30); }

// The geometry every layer of one line shares.
struct line_geometry {
    const uint8_t* vram;
    const uint8_t* vsram;
    const uint8_t* regs;
    bool wide;             // 40 cells
    int columns;           // 40 or 32
    int start;             // picture x of screen column 0: 0, or 32 in 32-cell mode
    bool double_res;       // interlace mode 2: 8 x 16 cells
    int cell_height;       // 8 or 16
    int y;                 // the line in the field
    int raster;            // the line in cell coordinates: y, or 2y + field in double resolution
};

// Address of the pattern row `fine` (already flipped) of pattern index `index`.
inline uint32_t pattern_address(const line_geometry& g, uint32_t index, int fine) {
    return g.double_res ? (index & 0x7FE) * 32 + 4 * fine : (index & 0x7FF) * 32 + 4 * fine;
}

// Plane A (0) or B (1) into out (picture x 0 at out[0]). Screen columns -1 to n - 1 are drawn,
// shifted right by the scroll's low three bits; the rest of the line stays transparent.
void draw_plane_line(const line_geometry& g, int plane, uint8_t* out) {
    const uint8_t* regs = g.regs;
    std::memset(out - layer_margin, 0, layer_bytes);
    const int width = plane_sizes[regs[16] & 3];
    const int height = plane_sizes[(regs[16] >> 4) & 3];
    const uint32_t base = (plane == 0 ? regs[2] * 1024u : regs[4] * 8192u) & 0xFFFF;

    // Horizontal scroll: the entry of line 0, of the line's cell row, of the line itself, or (the
    // prohibited mode) of the line's place in its cell row.
    int entry_line;
    switch (regs[11] & 3) {
    case 0: entry_line = 0; break;
    case 1: entry_line = g.y & 7; break;
    case 2: entry_line = g.y & ~7; break;
    default: entry_line = g.y; break;
    }
    const uint32_t h = vram_word(g.vram, regs[13] * 1024u + 4u * static_cast<uint32_t>(entry_line) + 2u * plane);
    const int fine_x = static_cast<int>(h & 7);
    const int h_cells = static_cast<int>(h >> 3);
    const bool columns_scroll = regs[11] & 4;
    const int plane_lines = height * g.cell_height;
    const int fine_mask = g.cell_height - 1;

    auto vertical = [&](int unit) -> uint32_t {
        const int word = columns_scroll ? 2 * unit + plane : plane;
        return static_cast<uint32_t>(g.vsram[2 * word]) << 8 | g.vsram[2 * word + 1];
    };

    // Whole-plane vertical scroll: one name-table row for the whole line.
    uint32_t v = vertical(0);
    int plane_line = static_cast<int>((static_cast<uint32_t>(g.raster) + v) & static_cast<uint32_t>(plane_lines - 1));
    uint32_t row_base = base + 2u * static_cast<uint32_t>((plane_line / g.cell_height) * width);
    int fine = plane_line & fine_mask;
    const int b = static_cast<int>((h >> 3) & 1);
    int unit_now = -2;

    uint8_t* x0 = out + g.start + fine_x;
    for (int q = -1; q < g.columns; ++q) {
        if (columns_scroll) {
            // Each 2-cell column of the scrolled plane takes its own VSRAM pair; the partly shown
            // column at the left edge has none and is not scrolled.
            const int unit = (q - b) >> 1;   // floor((q - b) / 2)
            if (unit != unit_now) {
                unit_now = unit;
                v = unit < 0 ? 0 : vertical(unit);
                plane_line = static_cast<int>((static_cast<uint32_t>(g.raster) + v) & static_cast<uint32_t>(plane_lines - 1));
                row_base = base + 2u * static_cast<uint32_t>((plane_line / g.cell_height) * width);
                fine = plane_line & fine_mask;
            }
        }
        const uint32_t entry = vram_word(g.vram, row_base + 2u * static_cast<uint32_t>((q - h_cells) & (width - 1)));
        const int row = entry & 0x1000 ? fine_mask - fine : fine;
        const uint32_t bits = pattern_row(g.vram, pattern_address(g, entry, row));
        store8(x0 + 8 * q, spread_row(bits, attribute_of(entry), entry & 0x0800));
    }
}

// The window's cells on this line into out; false when it has none here.
bool draw_window_line(const line_geometry& g, uint8_t* out) {
    const uint8_t* regs = g.regs;
    const int r = g.y / 8;
    const int split_row = regs[18] & 0x1F, split_column = 2 * (regs[17] & 0x1F);
    const bool row_in = (regs[18] & 0x80) ? r >= split_row : r < split_row;
    int first = -1, last = g.columns - 1;
    if (!row_in) {
        if (regs[17] & 0x80) first = std::max(first, split_column);
        else last = std::min(last, split_column - 1);
    }
    if (first > last) return false;
    std::memset(out - layer_margin, 0, layer_bytes);
    const int width = g.wide ? 64 : 32;
    const uint32_t base = (regs[3] * 1024u) & 0xFFFF;
    const int window_line = g.raster & (64 * g.cell_height - 1);
    const int fine_mask = g.cell_height - 1;
    const int fine = window_line & fine_mask;
    const uint32_t row_base = base + 2u * static_cast<uint32_t>((window_line / g.cell_height) * width);
    for (int q = first; q <= last; ++q) {
        const uint32_t entry = vram_word(g.vram, row_base + 2u * static_cast<uint32_t>(q & (width - 1)));
        const int row = entry & 0x1000 ? fine_mask - fine : fine;
        const uint32_t bits = pattern_row(g.vram, pattern_address(g, entry, row));
        store8(out + g.start + 8 * q, spread_row(bits, attribute_of(entry), entry & 0x0800));
    }
    return true;
}

// Walks the sprite chain again unless every entry it went through still holds the same first
// four bytes, from the same table, under the same limit.
void refresh_chain(const line_geometry& g, sprite_chain_cache& chain) {
    const uint32_t table = (g.regs[5] * 512u) & 0xFFFF;
    const int limit = g.wide ? 80 : 64;
    auto header = [&](uint32_t n) {
        const uint32_t at = table + 8 * n;
        return vram_word(g.vram, at) << 16 | vram_word(g.vram, at + 2);
    };
    if (chain.table == table && chain.limit == limit) {
        bool same = true;
        for (int i = 0; i < chain.length; ++i) same &= header(chain.number[i]) == chain.header[i];
        if (same) return;
    }
    chain.table = table;
    chain.limit = limit;
    chain.length = 0;
    // Sprite 0 heads the chain; a link of 0 ends it, and so does the chain's limit.
    uint32_t n = 0;
    for (;;) {
        const uint32_t h = header(n);
        chain.number[chain.length] = static_cast<uint16_t>(n);
        chain.header[chain.length] = h;
        ++chain.length;
        n = h & 0xFF;
        if (n == 0 || chain.length == limit) break;
    }
}

// The sprites of this line into out, in link order (earlier ones on top), within the line's
// sprite and pixel limits and the masking rule; sets the status flags. With draw false, the
// pixels are worked out only as far as the collision flag needs them.
void draw_sprite_line(const line_geometry& g, frame_picture& picture, bool draw, line_status& status) {
    sprite_chain_cache& chain = picture.chain;
    refresh_chain(g, chain);
    const int per_line = g.wide ? 20 : 16;
    int budget = g.wide ? 320 : 256;
    const int cell_height = g.cell_height;

    // The sprites on this line, in chain order, up to the line's limit.
    int on_line[20];
    int found = 0;
    for (int i = 0; i < chain.length; ++i) {
        const uint32_t h = chain.header[i];
        const int y_word = static_cast<int>(h >> 16);
        const int top = g.double_res ? (y_word & 0x3FF) - 256 : y_word - 128;
        const int height = (static_cast<int>((h >> 8) & 3) + 1) * cell_height;
        if (static_cast<unsigned>(g.raster - top) >= static_cast<unsigned>(height)) continue;
        if (found == per_line) {
            status.sprite_overflow = 1;
            break;
        }
        on_line[found++] = i;
    }

    uint8_t* out = layers.sprites + layer_margin;
    const bool want_pixels = draw || (found > 1);
    if (want_pixels) std::memset(layers.sprites, 0, layer_bytes);

    bool pixel_overflow = false;
    bool seen_nonzero_x = false;
    bool masked = false;
    const bool carried = picture.pixel_overflow != 0;
    for (int s = 0; s < found; ++s) {
        const int i = on_line[s];
        const uint32_t at = chain.table + 8u * chain.number[i];
        const uint32_t h = chain.header[i];
        const int x_word = static_cast<int>(vram_word(g.vram, at + 6));
        const int w = static_cast<int>((h >> 10) & 3) + 1;
        const int k = static_cast<int>((h >> 8) & 3) + 1;
        // The pixel budget: a sprite that does not fit is cut, later ones are not shown.
        const int shown = std::min(8 * w, budget);
        budget -= 8 * w;
        if (budget < 0) pixel_overflow = true;
        // A sprite at x = 0 hides the rest of the line's sprites once an earlier one on the line
        // had another x, or when the line before ran out of sprite pixels.
        if (x_word == 0) {
            if (seen_nonzero_x || carried) masked = true;
        } else {
            seen_nonzero_x = true;
        }
        if (masked || shown <= 0 || !want_pixels) continue;
        if (!draw && status.sprite_collision) continue;

        const uint32_t pattern = vram_word(g.vram, at + 4);
        const int x = x_word - 128 + (g.wide ? 0 : 32);
        const int y_word = static_cast<int>(h >> 16);
        const int top = g.double_res ? (y_word & 0x3FF) - 256 : y_word - 128;
        int offset = g.raster - top;
        if (pattern & 0x1000) offset = k * cell_height - 1 - offset;
        const int cell_row = offset / cell_height;
        const int fine = offset % cell_height;
        const bool hflip = pattern & 0x0800;
        const uint32_t attribute = attribute_of(pattern);
        const uint32_t index = pattern & 0x7FF;
        for (int c = 0; c < w; ++c) {   // c: cell on screen, left to right
            const int cx = x + 8 * c;
            if (cx <= -8 || cx >= picture_width) continue;
            const int j = hflip ? w - 1 - c : c;   // cell of the sprite's own pattern
            const uint32_t m = static_cast<uint32_t>(j * k + cell_row);
            const uint32_t address = g.double_res ? ((((index >> 1) + m) & 0x3FF) * 64 + 4u * fine)
                                                  : (((index + m) & 0x7FF) * 32 + 4u * fine);
            const uint64_t pixels = spread_row(pattern_row(g.vram, address), attribute, hflip);
            uint64_t wanted = opaque_bytes(pixels);
            const int cut = shown - 8 * c;   // pixels of this cell within the budget
            if (cut < 8) wanted &= cut <= 0 ? 0 : ~0ull >> (64 - 8 * cut);
            if (!wanted) continue;
            uint8_t* p = out + cx;
            const uint64_t old = load8(p);
            const uint64_t taken = opaque_bytes(old);
            if (wanted & taken) {
                // Collisions count inside the picture only.
                uint64_t inside = ~0ull;
                if (cx < 0) inside <<= 8 * -cx;
                if (cx > picture_width - 8) inside >>= 8 * (cx - (picture_width - 8));
                if (wanted & taken & inside) status.sprite_collision = 1;
            }
            store8(p, old | (pixels & wanted & ~taken));
        }
    }
    picture.pixel_overflow = pixel_overflow;
}

inline bool is_opaque(uint8_t v) { return (v & 15) != 0; }

// top over under, unless under is a high-priority opaque pixel and top is not high.
inline uint8_t over(uint8_t top, uint8_t under) {
    const bool take = is_opaque(top) && ((top & 0x80) || !(is_opaque(under) && (under & 0x80)));
    return take ? top : under;
}

// Merges the layers of one line: the colour index of the topmost pixel (the backdrop where all
// are transparent), without intensities.
void merge_plain(const uint8_t* b, const uint8_t* a, const uint8_t* w, const uint8_t* s, uint8_t backdrop,
                 uint8_t* out, int from, int to) {
    for (int x = from; x < to; ++x) {
        const uint8_t planes = over(over(w[x], a[x]), b[x]);
        const uint8_t top = over(s[x], planes);
        out[x] = is_opaque(top) ? top & 0x3F : backdrop;
    }
}

// The same with shadow and highlight: a pixel is shadowed unless a plane tile of high priority
// covers it (transparent or not); a high-priority sprite pixel is normal, a low one follows the
// planes, colour 14 of palette lines 0-2 always normal; palette line 3's colours 14 and 15 are not
// drawn but highlight or shadow what lies below them, when that is of lower priority.
void merge_shadow(const uint8_t* b, const uint8_t* a, const uint8_t* w, const uint8_t* s, uint8_t backdrop,
                  uint8_t* out, int from, int to) {
    for (int x = from; x < to; ++x) {
        const uint8_t planes = over(over(w[x], a[x]), b[x]);
        const bool priority = (a[x] | b[x] | w[x]) & 0x80;
        const int base = priority ? level_normal : level_shadow;
        const uint8_t plane_colour = is_opaque(planes) ? planes & 0x3F : backdrop;
        const uint8_t sprite = s[x];
        int colour = plane_colour, level = base;
        if (is_opaque(sprite) && over(sprite, planes) == sprite) {
            const int c = sprite & 0x3F;
            if (c == 0x3E) {
                level = base == level_shadow ? level_normal : level_highlight;
            } else if (c == 0x3F) {
                level = level_shadow;
            } else {
                colour = c;
                level = (sprite & 0x80) || (c & 15) == 14 ? level_normal : base;
            }
        }
        out[x] = static_cast<uint8_t>(colour | level << 6);
    }
}

}  // namespace

void start_picture(frame_picture& picture) {
    picture.lines = 0;
    picture.palette_count = 0;
    picture.pixel_overflow = 0;
}

int draw_line(const vdp* source, frame_picture& picture, int32_t line, int32_t draw_pixels, line_status& status) {
    if (!source || !source->vram || !source->vsram || !source->cram) return 1;
    if (line < 0 || line >= max_picture_lines) return 1;
    const uint8_t* regs = source->regs;
    line_geometry g;
    g.vram = source->vram;
    g.vsram = source->vsram;
    g.regs = regs;
    g.wide = regs[12] & 1;
    g.columns = g.wide ? 40 : 32;
    g.start = g.wide ? 0 : 32;
    g.double_res = (regs[12] & 6) == 6;
    g.cell_height = g.double_res ? 16 : 8;
    g.y = line;
    g.raster = g.double_res ? 2 * line + (picture.odd_field & 1) : line;

    const bool draw = draw_pixels != 0;
    const bool display = regs[1] & 0x40;
    if (display) {
        draw_sprite_line(g, picture, draw, status);
    } else {
        picture.pixel_overflow = 0;   // no sprites are fetched while the display is off
    }
    if (!draw) return 0;

    // The line's colours: a new copy of CRAM only when it changed since the line before.
    if (picture.palette_count == 0 || line == 0 ||
        std::memcmp(picture.palettes[picture.palette_count - 1], source->cram, vdp_cram_bytes) != 0) {
        if (line == 0) picture.palette_count = 0;
        if (picture.palette_count < max_picture_lines) ++picture.palette_count;
        std::memcpy(picture.palettes[picture.palette_count - 1], source->cram, vdp_cram_bytes);
    }
    picture.palette_of_line[line] = static_cast<uint8_t>(picture.palette_count - 1);
    picture.lines = std::max(picture.lines, line + 1);

    uint8_t* out = picture.pixels[line];
    const uint8_t backdrop = regs[7] & 0x3F;
    if (!display) {   // the backdrop only
        std::memset(out, backdrop, picture_width);
        return 0;
    }
    uint8_t* b = layers.plane_b + layer_margin;
    uint8_t* a = layers.plane_a + layer_margin;
    uint8_t* w = layers.window + layer_margin;
    uint8_t* s = layers.sprites + layer_margin;
    draw_plane_line(g, 1, b);
    draw_plane_line(g, 0, a);
    if (!draw_window_line(g, w)) std::memset(layers.window, 0, layer_bytes);

    // Shadow and highlight work inside the active picture; its side strips are border.
    const int from = g.start + ((regs[0] & 0x20) ? 8 : 0), to = g.start + 8 * g.columns;
    if (regs[12] & 0x08) {
        merge_plain(b, a, w, s, backdrop, out, 0, g.start);
        merge_shadow(b, a, w, s, backdrop, out, g.start, to);
        merge_plain(b, a, w, s, backdrop, out, to, picture_width);
    } else {
        merge_plain(b, a, w, s, backdrop, out, 0, picture_width);
    }
    // The blanked left column shows the backdrop.
    if (from > g.start) std::memset(out + g.start, backdrop, static_cast<size_t>(from - g.start));
    return 0;
}

namespace {

int bytes_for_depth(int32_t bits) {
    if (bits <= 8) return 1;
    if (bits <= 16) return 2;
    if (bits <= 24) return 3;
    return 4;
}

template <int Bytes>
void pack_line(const uint8_t* pixels, const uint32_t* host, uint8_t* out) {
    for (int x = 0; x < picture_width; ++x, out += Bytes) {
        const uint32_t value = host[pixels[x]];
        if constexpr (Bytes == 1) {
            out[0] = static_cast<uint8_t>(value);
        } else if constexpr (Bytes == 2) {
            const uint16_t v = static_cast<uint16_t>(value);
            if constexpr (std::endian::native == std::endian::little) std::memcpy(out, &v, 2);
            else out[0] = static_cast<uint8_t>(v), out[1] = static_cast<uint8_t>(v >> 8);
        } else {
            for (int i = 0; i < Bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
        }
    }
}

// Writes lines 0 to lines - 1 of pixels to the target, each through the host colours that
// colours_for gives its line (entries for the 192 level indices).
template <typename Colours>
void pack_picture(const uint8_t (*pixels)[picture_width], int lines, const render_target& target, Colours colours_for) {
    const int bytes = bytes_for_depth(target.bits_per_pixel);
    for (int y = 0; y < lines; ++y) {
        uint8_t* out = target.pixels + static_cast<ptrdiff_t>(y + picture_margin) * target.pitch + picture_margin * bytes;
        const uint32_t* host = colours_for(y);
        switch (bytes) {
        case 1: pack_line<1>(pixels[y], host, out); break;
        case 2: pack_line<2>(pixels[y], host, out); break;
        case 3: pack_line<3>(pixels[y], host, out); break;
        default: pack_line<4>(pixels[y], host, out); break;
        }
    }
}

// The whole-frame renderer's own picture and the host colours of the palette being packed.
frame_picture whole_frame;
uint32_t host_colours[level_entries];
palette_entry level_colours[level_entries];

void build_host_colours(const palette_entry* levels, int bits) {
    for (int i = 0; i < level_entries; ++i) host_colours[i] = pack_host_colour(i, levels[i], bits);
}

}  // namespace

int show_picture(const frame_picture& picture, const render_target& target, const picture_settings& settings) {
    if (!target.pixels) return 1;
    const int lines = std::clamp(picture.lines, 0, max_picture_lines);
    int converted = -1;
    pack_picture(picture.pixels, lines, target, [&](int y) {
        const int p = picture.palette_of_line[y];
        if (p != converted) {
            convert_cram_levels(picture.palettes[p], level_colours);
            adjust_colours(level_colours, settings, level_entries);
            build_host_colours(level_colours, target.bits_per_pixel);
            converted = p;
        }
        return host_colours;
    });
    blend_pixels(target, settings, lines);
    return 0;
}

int picture_colours(const frame_picture& picture, const picture_settings& settings, palette_entry* levels) {
    if (!levels) return 1;
    convert_cram_levels(picture.palettes[0], levels);
    return adjust_colours(levels, settings, level_entries);
}

int draw_picture(const vdp* source, frame_picture& picture) {
    if (!source || !source->vram || !source->vsram || !source->cram) return 1;
    start_picture(picture);
    line_status status;
    for (int y = 0; y < picture_height; ++y) draw_line(source, picture, y, 1, status);
    return 0;
}

const frame_picture* picture_of_state(const vdp* source) {
    whole_frame.odd_field = 0;
    return draw_picture(source, whole_frame) ? nullptr : &whole_frame;
}

int render_frame(const vdp* source, const render_target& target, const palette_entry* palette_rgb) {
    if (!source || !source->vram || !source->vsram || !source->cram || !target.pixels || !palette_rgb) return 1;
    whole_frame.odd_field = 0;
    draw_picture(source, whole_frame);
    if (target.bits_per_pixel < 8) {   // no picture below 8 bits: the backdrop
        for (int y = 0; y < whole_frame.lines; ++y)
            std::memset(whole_frame.pixels[y], source->regs[7] & 0x3F, picture_width);
    }
    // Shadow is half of the normal level, highlight half plus 112: the intensity ladder.
    for (int i = 0; i < palette_entries; ++i) {
        const palette_entry& n = palette_rgb[i];
        level_colours[i] = n;
        level_colours[palette_entries + i] = {static_cast<uint8_t>(n.red / 2), static_cast<uint8_t>(n.green / 2),
                                              static_cast<uint8_t>(n.blue / 2), 0};
        level_colours[2 * palette_entries + i] = {static_cast<uint8_t>(n.red / 2 + 112),
                                                  static_cast<uint8_t>(n.green / 2 + 112),
                                                  static_cast<uint8_t>(n.blue / 2 + 112), 0};
    }
    build_host_colours(level_colours, target.bits_per_pixel);
    pack_picture(whole_frame.pixels, whole_frame.lines, target, [](int) { return host_colours; });
    return 0;
}
