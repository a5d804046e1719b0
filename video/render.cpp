// The line renderer. Each line is built in three layer buffers (plane B, plane A with the window's
// cells in place of its own, sprites) of one byte per pixel: priority in bit 7, palette line in
// bits 5-4, colour in bits 3-0 (0 is transparent, and a transparent pixel keeps its tile's priority
// for shadow/highlight). The layers are then merged pixel by pixel into the picture's line: colour
// index plus 64 x intensity.
#include "video/render.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

// Two cells at a time through 128-bit registers on x86-64; elsewhere one 64-bit word at a time.
#if defined(__SSE2__) && defined(__x86_64__)
#define VORN_RENDER_SSE2 1
#include <emmintrin.h>
#endif

namespace {

// Layer buffers have a margin on each side, so that a tile row is always written whole.
constexpr int layer_margin = line_layers::margin;

// A big-endian VRAM word; both byte addresses wrap at 64 KB.
inline uint32_t vram_word(const uint8_t* vram, uint32_t address) {
    return static_cast<uint32_t>(vram[address & 0xFFFF]) << 8 | vram[(address + 1) & 0xFFFF];
}

// Four bytes in memory order at a VRAM address that is a multiple of 4 (a pattern row), so that
// they never wrap.
inline uint32_t load4(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline uint32_t pattern_row(const uint8_t* vram, uint32_t address) { return load4(vram + (address & 0xFFFC)); }

// A name-table entry: at an even address, so its two bytes never wrap.
inline uint32_t name_entry(const uint8_t* vram, uint32_t address) {
    const uint8_t* p = vram + (address & 0xFFFE);
    return static_cast<uint32_t>(p[0]) << 8 | p[1];
}

// Spreads a tile row (four bytes in memory order) to eight pixel bytes, the left pixel first in
// memory, with the attribute bytes (one per pixel) over them.
inline uint64_t spread_row(uint32_t memory_order, uint64_t attributes) {
    uint64_t y;
    if constexpr (std::endian::native == std::endian::little) {
        y = memory_order;
    } else {
        y = __builtin_bswap32(memory_order);
    }
    y = (y | (y << 16)) & 0x0000FFFF0000FFFFull;
    y = (y | (y << 8)) & 0x00FF00FF00FF00FFull;
    y = ((y >> 4) & 0x000F000F000F000Full) | ((y & 0x000F000F000F000Full) << 8);
    if constexpr (std::endian::native == std::endian::big) y = __builtin_bswap64(y);
    return y | attributes;
}

inline void store8(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

#if !defined(VORN_RENDER_SSE2)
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
#endif

// The attribute byte of a name-table entry or sprite pattern word: priority and palette line.
constexpr uint32_t attribute_of(uint32_t entry) { return (entry >> 8 & 0x80) | (entry >> 9 & 0x30); }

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
    uint32_t vram_generation;   // the VDP's, now
};

// A pattern row (memory order) with its eight pixels in the opposite order.
inline uint32_t reversed_pixels(uint32_t bits) {
    uint32_t reversed = bits;
    if constexpr (std::endian::native == std::endian::little) reversed = __builtin_bswap32(bits);
    reversed = ((reversed >> 4) & 0x0F0F0F0Fu) | ((reversed & 0x0F0F0F0Fu) << 4);
    if constexpr (std::endian::native == std::endian::big) reversed = __builtin_bswap32(reversed);
    return reversed;
}

// The byte offsets within a pattern of a cell's row `fine` (0 to fine_mask, counted before the
// entry's vertical flip): [0] unflipped, [1] flipped. Worked out once for all the cells that share
// the row, so that a cell picks its offset with its flip bit.
struct row_offsets {
    uint32_t of[2];
};
inline row_offsets offsets_of_row(int fine, int fine_mask) {
    return {{4u * static_cast<uint32_t>(fine), 4u * static_cast<uint32_t>(fine ^ fine_mask)}};
}

// The pattern row of a name-table entry's cell on the line, in memory order, its pixels in screen
// order: a horizontally flipped cell has its eight nibbles reversed.
inline uint32_t cell_row_bits(const uint8_t* vram, uint32_t entry, const row_offsets& rows, uint32_t index_mask) {
    const uint32_t bits = pattern_row(vram, (entry & index_mask) * 32 + rows.of[entry >> 12 & 1]);
    return (entry & 0x0800) ? reversed_pixels(bits) : bits;
}

// A cell's attribute byte on all eight of its pixels, by the entry's top five bits.
constexpr auto cell_attributes = [] {
    std::array<uint64_t, 32> table{};
    for (uint32_t i = 0; i < 32; ++i) table[i] = attribute_of(i << 11) * 0x0101010101010101ull;
    return table;
}();
inline uint64_t attribute_bytes(uint32_t entry) { return cell_attributes[entry >> 11 & 31]; }

#if defined(VORN_RENDER_SSE2)
// Two cells' rows (from cell_row_bits) spread to sixteen pixel bytes, the colours alone.
inline __m128i spread_two_rows(uint32_t bits0, uint32_t bits1) {
    const uint64_t both = static_cast<uint64_t>(bits0) | static_cast<uint64_t>(bits1) << 32;
    // Every pattern byte to a 16-bit lane, then its high nibble (the left pixel) to the low byte.
    const __m128i lanes = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(both)), _mm_setzero_si128());
    const __m128i low_nibbles = _mm_and_si128(lanes, _mm_set1_epi16(0x0F));
    return _mm_or_si128(_mm_srli_epi16(lanes, 4), _mm_slli_epi16(low_nibbles, 8));
}
#endif

// Two cells' rows (from cell_row_bits) with their attributes, sixteen pixels at p.
inline void store_two_cells(uint8_t* p, uint32_t bits0, uint32_t bits1, uint64_t attribute0, uint64_t attribute1) {
#if defined(VORN_RENDER_SSE2)
    const __m128i pixels = spread_two_rows(bits0, bits1);
    const __m128i attributes = _mm_set_epi64x(static_cast<long long>(attribute1), static_cast<long long>(attribute0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_or_si128(pixels, attributes));
#else
    store8(p, spread_row(bits0, attribute0));
    store8(p + 8, spread_row(bits1, attribute1));
#endif
}

#if defined(VORN_RENDER_SSE2)
// Sixteen 0xFF bytes, then sixteen 0 bytes: from leading_bytes + 16 - n, n leading 0xFF bytes.
alignas(16) constexpr uint8_t leading_bytes[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
#endif

// Puts the opaque pixels among the first `count` (0-16) of two sprite cells' rows (from
// cell_row_bits' layout) at p, where no earlier sprite left a pixel (the sprite layer holds 0
// wherever it has none). True when an opaque pixel met an earlier one at a byte whose bit is set
// in `inside`.
inline bool put_sprite_cells(uint8_t* p, uint32_t bits0, uint32_t bits1, uint64_t attribute, int count,
                             uint32_t inside) {
#if defined(VORN_RENDER_SSE2)
    const __m128i zero = _mm_setzero_si128();
    const __m128i colours = spread_two_rows(bits0, bits1);
    const __m128i pixels = _mm_or_si128(colours, _mm_set1_epi64x(static_cast<long long>(attribute)));
    const __m128i budget = _mm_loadu_si128(reinterpret_cast<const __m128i*>(leading_bytes + 16 - count));
    const __m128i wanted = _mm_andnot_si128(_mm_cmpeq_epi8(colours, zero), budget);
    const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i free_bytes = _mm_cmpeq_epi8(old, zero);
    const uint32_t clash = static_cast<uint32_t>(_mm_movemask_epi8(_mm_andnot_si128(free_bytes, wanted)));
    const __m128i added = _mm_and_si128(_mm_and_si128(pixels, wanted), free_bytes);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_or_si128(old, added));
    return (clash & inside) != 0;
#else
    bool clash = false;
    const uint32_t rows[2] = {bits0, bits1};
    for (int half = 0; half < 2; ++half) {
        const uint64_t pixels = spread_row(rows[half], attribute);
        uint64_t wanted = opaque_bytes(pixels);
        const int cut = count - 8 * half;
        if (cut < 8) wanted &= cut <= 0 ? 0 : ~0ull >> (64 - 8 * cut);
        const uint64_t old = load8(p + 8 * half);
        const uint64_t taken = opaque_bytes(old);
        for (int b = 0; b < 8; ++b)
            if ((wanted & taken) >> (8 * b) & 1 && (inside >> (8 * half + b) & 1)) clash = true;
        store8(p + 8 * half, old | (pixels & wanted & ~taken));
    }
    return clash;
#endif
}

// Plane A (0) or B (1) into out (picture x 0 at out[0]). Screen columns -1 to n - 1 are drawn,
// shifted right by the scroll's low three bits; the rest of the line stays transparent.
void draw_plane_line(const line_geometry& g, int plane, uint8_t* out) {
    const uint8_t* regs = g.regs;
    const int width = plane_sizes[vdp_plane_width_code(regs)];
    const int height = plane_sizes[vdp_plane_height_code(regs)];
    const uint32_t base = plane == 0 ? vdp_plane_a_base(regs) : vdp_plane_b_base(regs);
    // A width code of 2 (prohibited) shows the name table's first row on every line.
    const bool first_row_only = vdp_plane_width_code(regs) == 2;

    // Horizontal scroll: the entry of line 0, of the line's cell row, of the line itself, or (the
    // prohibited mode) of the line's place in its cell row.
    int entry_line;
    switch (vdp_hscroll_mode(regs)) {
    case 0: entry_line = 0; break;
    case 1: entry_line = g.y & 7; break;
    case 2: entry_line = g.y & ~7; break;
    default: entry_line = g.y; break;
    }
    const uint32_t h = vram_word(g.vram, vdp_hscroll_base(regs) + 4u * static_cast<uint32_t>(entry_line) + 2u * plane);
    const int fine_x = static_cast<int>(h & 7);
    const int h_cells = static_cast<int>(h >> 3);
    const bool columns_scroll = vdp_column_vscroll(regs);
    const int plane_lines = height * g.cell_height;
    const int fine_mask = g.cell_height - 1;

    auto vertical = [&](int unit) -> uint32_t {
        const int word = columns_scroll ? 2 * unit + plane : plane;
        return static_cast<uint32_t>(g.vsram[2 * word]) << 8 | g.vsram[2 * word + 1];
    };

    // Whole-plane vertical scroll: one name-table row for the whole line.
    uint32_t v = vertical(0);
    const uint32_t line_mask = static_cast<uint32_t>(plane_lines - 1);
    int plane_line = static_cast<int>((static_cast<uint32_t>(g.raster) + v) & line_mask);
    auto row_base_of = [&](int line_in_plane) {
        return first_row_only ? base : base + 2u * static_cast<uint32_t>((line_in_plane / g.cell_height) * width);
    };
    uint32_t row_base = row_base_of(plane_line);
    row_offsets rows = offsets_of_row(plane_line & fine_mask, fine_mask);
    const int b = static_cast<int>((h >> 3) & 1);
    int unit_now = -2;

    // Outside screen columns -1 to n - 1 (the side strips in 32-cell mode) nothing is drawn.
    const int covered_from = g.start - 8 + fine_x, covered_to = g.start + 8 * g.columns + fine_x;
    if (covered_from > 0) std::memset(out, 0, static_cast<size_t>(covered_from));
    if (covered_to < picture_width) std::memset(out + covered_to, 0, static_cast<size_t>(picture_width - covered_to));
    uint8_t* x0 = out + g.start + fine_x;
    const uint32_t index_mask = g.double_res ? 0x7FE : 0x7FF;
    const uint32_t column_mask = static_cast<uint32_t>(width - 1);
    uint32_t column = static_cast<uint32_t>(-1 - h_cells) & column_mask;
    // Locals: the stores into the layer (bytes) could otherwise alias the geometry.
    const uint8_t* const vram = g.vram;
    const int columns = g.columns;
    if (!columns_scroll) {
        // Two cells at a time, the last one alone when the count is odd.
        int q = -1;
        for (; q + 1 < columns; q += 2) {
            const uint32_t entry0 = name_entry(vram, row_base + 2u * column);
            column = (column + 1) & column_mask;
            const uint32_t entry1 = name_entry(vram, row_base + 2u * column);
            column = (column + 1) & column_mask;
            store_two_cells(x0 + 8 * q, cell_row_bits(vram, entry0, rows, index_mask),
                            cell_row_bits(vram, entry1, rows, index_mask), attribute_bytes(entry0),
                            attribute_bytes(entry1));
        }
        if (q < columns) {
            const uint32_t entry = name_entry(vram, row_base + 2u * column);
            const uint32_t bits = cell_row_bits(vram, entry, rows, index_mask);
            store8(x0 + 8 * q, spread_row(bits, attribute_bytes(entry)));
        }
        return;
    }
    for (int q = -1; q < columns; ++q, column = (column + 1) & column_mask) {
        // Each 2-cell column of the scrolled plane takes its own VSRAM pair; the partly shown
        // column at the left edge has none and is not scrolled.
        const int unit = (q - b) >> 1;   // floor((q - b) / 2)
        if (unit != unit_now) {
            unit_now = unit;
            v = unit < 0 ? 0 : vertical(unit);
            plane_line = static_cast<int>((static_cast<uint32_t>(g.raster) + v) & line_mask);
            row_base = row_base_of(plane_line);
            rows = offsets_of_row(plane_line & fine_mask, fine_mask);
        }
        const uint32_t entry = name_entry(vram, row_base + 2u * column);
        store8(x0 + 8 * q, spread_row(cell_row_bits(vram, entry, rows, index_mask), attribute_bytes(entry)));
    }
}

// The window's cells on this line over plane A's layer (out), replacing plane A's pixels there,
// transparent ones included: where the window is shown, plane A is not.
void draw_window_line(const line_geometry& g, uint8_t* out) {
    const uint8_t* regs = g.regs;
    const int r = g.y / 8;
    const int split_row = vdp_window_split_row(regs), split_column = vdp_window_split_column(regs);
    const bool row_in = vdp_window_down(regs) ? r >= split_row : r < split_row;
    // The window lies within the active columns: it has no partly shown column -1.
    int first = 0, last = g.columns - 1;
    if (!row_in) {
        if (vdp_window_right(regs)) first = std::max(first, split_column);
        else last = std::min(last, split_column - 1);
    }
    if (first > last) return;
    const int width = g.wide ? 64 : 32;
    const uint32_t base = vdp_window_base(regs);
    const int window_line = g.raster & (64 * g.cell_height - 1);
    const int fine_mask = g.cell_height - 1;
    const row_offsets rows = offsets_of_row(window_line & fine_mask, fine_mask);
    const uint32_t row_base = base + 2u * static_cast<uint32_t>((window_line / g.cell_height) * width);
    const uint32_t index_mask = g.double_res ? 0x7FE : 0x7FF;
    const uint8_t* const vram = g.vram;
    uint8_t* const x0 = out + g.start;
    int q = first;
    for (; q < last; q += 2) {
        const uint32_t entry0 = name_entry(vram, row_base + 2u * static_cast<uint32_t>(q & (width - 1)));
        const uint32_t entry1 = name_entry(vram, row_base + 2u * static_cast<uint32_t>((q + 1) & (width - 1)));
        store_two_cells(x0 + 8 * q, cell_row_bits(vram, entry0, rows, index_mask),
                        cell_row_bits(vram, entry1, rows, index_mask), attribute_bytes(entry0),
                        attribute_bytes(entry1));
    }
    if (q == last) {
        const uint32_t entry = name_entry(vram, row_base + 2u * static_cast<uint32_t>(q & (width - 1)));
        store8(x0 + 8 * q, spread_row(cell_row_bits(vram, entry, rows, index_mask), attribute_bytes(entry)));
    }
}

// A sprite's position in picture coordinates (cell lines for y) from its attribute words: 9 bits
// of each, 10 bits of y in double resolution, counted from 128 (y from 256 in double resolution).
inline int sprite_top(int y_word, bool double_res) {
    return double_res ? (y_word & 0x3FF) - 256 : (y_word & 0x1FF) - 128;
}
inline int sprite_x_bits(int x_word) { return x_word & 0x1FF; }

// Bytes from to from + bytes of the sprite table, wrapped at 64 KB.
void copy_table(const uint8_t* vram, uint32_t table, uint32_t from, uint32_t bytes, uint8_t* out) {
    const uint32_t start = (table + from) & 0xFFFF;
    const uint32_t first = std::min(bytes, 0x10000 - start);
    std::memcpy(out, vram + start, first);
    std::memcpy(out + first, vram, bytes - first);
}

bool table_unchanged(const uint8_t* vram, const sprite_chain_cache& chain) {
    const uint32_t start = (chain.table + chain.span_from) & 0xFFFF;
    const uint32_t first = std::min(chain.span_bytes, 0x10000 - start);
    return std::memcmp(chain.copy, vram + start, first) == 0 &&
           std::memcmp(chain.copy + first, vram, chain.span_bytes - first) == 0;
}

// Walks the sprite chain again unless the table bytes it read, the table base, the limit and the
// resolution are all as they were; then marks the lines every chain entry covers.
void refresh_chain(const line_geometry& g, sprite_chain_cache& chain) {
    const uint32_t table = vdp_sprite_base(g.regs);
    const int limit = g.wide ? 80 : 64;
    if (chain.table == table && chain.limit == limit && chain.double_res == g.double_res &&
        ((g.y != 0 && chain.vram_generation == g.vram_generation) || table_unchanged(g.vram, chain))) {
        chain.vram_generation = g.vram_generation;
        return;
    }
    chain.vram_generation = g.vram_generation;
    chain.table = table;
    chain.limit = limit;
    chain.double_res = g.double_res;
    chain.length = 0;
    std::memset(chain.on_line, 0, sizeof chain.on_line);
    // Sprite 0 heads the chain; a link of 0 ends it, and so does the chain's limit.
    uint32_t n = 0, lowest = 255, highest = 0;
    for (;;) {
        const uint32_t at = (table + 8 * n) & 0xFFFF;   // a multiple of 8: an entry never wraps
        const uint8_t* entry = g.vram + at;
        const int y_word = entry[0] << 8 | entry[1];
        const int i = chain.length++;
        chain.address[i] = at;
        lowest = std::min(lowest, n);
        highest = std::max(highest, n);
        const int top = sprite_top(y_word, g.double_res);
        const int bottom = std::min(top + ((entry[2] & 3) + 1) * g.cell_height, sprite_chain_cache::max_lines);
        for (int line = std::max(top, 0); line < bottom; ++line) chain.on_line[line][i >> 6] |= uint64_t{1} << (i & 63);
        n = entry[3];
        if (n == 0 || chain.length == limit) break;
    }
    // Only the first four bytes of an entry decide the chain and its lines.
    chain.span_from = 8 * lowest;
    chain.span_bytes = 8 * (highest - lowest) + 4;
    copy_table(g.vram, table, chain.span_from, chain.span_bytes, chain.copy);
}

// The sprites of this line into the sprite layer, in link order (earlier ones on top), within the
// line's sprite and pixel limits and the masking rule; sets the status flags. With draw false, the
// pixels are worked out only as far as the collision flag needs them. False when the layer is
// left empty.
bool draw_sprite_line(const line_geometry& g, frame_picture& picture, bool draw, line_status& status) {
    sprite_chain_cache& chain = picture.chain;
    line_layers& layers = picture.layers;
    refresh_chain(g, chain);
    const int per_line = g.wide ? 20 : 16;
    int budget = g.wide ? 320 : 256;
    const int cell_height = g.cell_height;

    // The sprites on this line, in chain order; one more than the line allows sets the overflow.
    int on_line[21];
    int found = 0;
    if (g.raster < sprite_chain_cache::max_lines) {
        for (int half = 0; half < 2 && found <= per_line; ++half) {
            for (uint64_t bits = chain.on_line[g.raster][half]; bits && found <= per_line; bits &= bits - 1)
                on_line[found++] = 64 * half + std::countr_zero(bits);
        }
    }
    if (found > per_line) {
        status.sprite_overflow = 1;
        found = per_line;
    }

    uint8_t* out = layers.sprites + layer_margin;
    const bool want_pixels = draw || (found > 1);
    if (want_pixels && layers.sprite_dirty_from < layers.sprite_dirty_to) {
        std::memset(out + layers.sprite_dirty_from, 0,
                    static_cast<size_t>(layers.sprite_dirty_to - layers.sprite_dirty_from));
        layers.sprite_dirty_from = picture_width + layer_margin;
        layers.sprite_dirty_to = -layer_margin;
    }

    bool pixel_overflow = false;
    bool seen_nonzero_x = false;
    bool masked = false;
    const bool carried = picture.pixel_overflow != 0;
    const uint32_t index_mask = g.double_res ? 0x3FF : 0x7FF;
    const int cell_shift = g.double_res ? 6 : 5;   // 64- or 32-byte patterns
    for (int s = 0; s < found; ++s) {
        const int i = on_line[s];
        const uint8_t* entry = g.vram + chain.address[i];
        const int x_word = sprite_x_bits(entry[6] << 8 | entry[7]);
        const int w = ((entry[2] >> 2) & 3) + 1;
        const int k = (entry[2] & 3) + 1;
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

        const uint32_t pattern = static_cast<uint32_t>(entry[4] << 8 | entry[5]);
        const int x = x_word - 128 + (g.wide ? 0 : 32);
        const int y_word = entry[0] << 8 | entry[1];
        int offset = g.raster - sprite_top(y_word, g.double_res);
        if (pattern & 0x1000) offset = k * cell_height - 1 - offset;
        const int cell_row = offset / cell_height;
        const uint32_t row_offset = 4u * static_cast<uint32_t>(offset % cell_height);
        const bool hflip = pattern & 0x0800;
        const uint64_t attribute = attribute_bytes(pattern);
        const uint32_t index = g.double_res ? (pattern & 0x7FF) >> 1 : pattern & 0x7FF;
        // The row of the sprite's cell c on screen (left to right); its pattern is cell j of the
        // sprite's own, counted column by column.
        auto cell_bits = [&](int c) -> uint32_t {
            if (c >= w) return 0;
            const int j = hflip ? w - 1 - c : c;
            const uint32_t m = static_cast<uint32_t>(j * k + cell_row);
            const uint32_t bits = pattern_row(g.vram, ((index + m) & index_mask) << cell_shift | row_offset);
            return hflip ? reversed_pixels(bits) : bits;
        };
        for (int c = 0; c < w; c += 2) {   // two cells at a time
            const int cx = x + 8 * c;
            if (cx >= picture_width) break;
            if (cx + 16 <= 0) continue;
            const int count = std::min({shown - 8 * c, 16, 8 * (w - c)});
            if (count <= 0) break;
            // Collisions count inside the picture only.
            const int inside_from = std::max(0, -cx), inside_to = std::min(16, picture_width - cx);
            const uint32_t inside = ((1u << inside_to) - 1) & ~((1u << inside_from) - 1);
            if (put_sprite_cells(out + cx, cell_bits(c), cell_bits(c + 1), attribute, count, inside))
                status.sprite_collision = 1;
            layers.sprite_dirty_from = std::min(layers.sprite_dirty_from, cx);
            layers.sprite_dirty_to = std::max(layers.sprite_dirty_to, cx + 16);
        }
    }
    picture.pixel_overflow = pixel_overflow;
    return layers.sprite_dirty_from < layers.sprite_dirty_to;
}

// 0xFF when v is an opaque pixel, else 0.
inline uint8_t opaque_mask(uint8_t v) { return static_cast<uint8_t>(-static_cast<int>((v & 15) != 0)); }

// top over under, unless under is a high-priority opaque pixel and top is not high. Written as
// masks so that the merge loops run without branches, many pixels at a time.
inline uint8_t over(uint8_t top, uint8_t under) {
    const uint8_t top_high = static_cast<uint8_t>(-static_cast<int>(top >> 7));
    const uint8_t under_high = static_cast<uint8_t>(-static_cast<int>((under & 0x8F) > 0x80));
    const uint8_t take = opaque_mask(top) & (top_high | static_cast<uint8_t>(~under_high));
    return static_cast<uint8_t>((top & take) | (under & ~take));
}

// Merges the layers of one line: the colour index of the topmost pixel (the backdrop where all
// are transparent), without intensities. A line without sprites skips their layer.
template <bool Sprites>
[[gnu::noinline]] void merge_plain(const uint8_t* __restrict b, const uint8_t* __restrict a,
                                   const uint8_t* __restrict s, uint8_t backdrop, uint8_t* __restrict out, int from,
                                   int to) {
    for (int x = from; x < to; ++x) {
        uint8_t top = over(a[x], b[x]);
        if constexpr (Sprites) top = over(s[x], top);
        const uint8_t shown = opaque_mask(top);
        out[x] = static_cast<uint8_t>(((top & 0x3F) & shown) | (backdrop & ~shown));
    }
}

using plain_merge = void (*)(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t, uint8_t*, int, int);
constexpr plain_merge plain_merges[2] = {merge_plain<false>, merge_plain<true>};

// The same with shadow and highlight: a pixel is shadowed unless a plane tile of high priority
// covers it (transparent or not); a high-priority sprite pixel is normal, a low one follows the
// planes, colour 14 of palette lines 0-2 always normal; palette line 3's colours 14 and 15 are not
// drawn but highlight or shadow what lies below them, when that is of lower priority.
[[gnu::noinline]] void merge_shadow(const uint8_t* __restrict b, const uint8_t* __restrict a,
                                    const uint8_t* __restrict s, uint8_t backdrop, uint8_t* __restrict out, int from,
                                    int to) {
    for (int x = from; x < to; ++x) {
        const uint8_t planes = over(a[x], b[x]);
        const uint8_t priority = static_cast<uint8_t>((a[x] | b[x]) >> 7);   // 1: normal, 0: shadowed
        const uint8_t plane_shown = opaque_mask(planes);
        const uint8_t plane_colour = static_cast<uint8_t>(((planes & 0x3F) & plane_shown) | (backdrop & ~plane_shown));
        const uint8_t sprite = s[x];
        // The sprite is on top when it is opaque and the planes do not cover it.
        const uint8_t covers = static_cast<uint8_t>(-static_cast<int>(over(sprite, planes) == sprite));
        const uint8_t on_top = static_cast<uint8_t>(opaque_mask(sprite) & covers);
        const uint8_t c = sprite & 0x3F;
        const uint8_t highlight_op = static_cast<uint8_t>(on_top & -static_cast<int>(c == 0x3E));
        const uint8_t shadow_op = static_cast<uint8_t>(on_top & -static_cast<int>(c == 0x3F));
        const uint8_t drawn = static_cast<uint8_t>(on_top & ~highlight_op & ~shadow_op);
        const uint8_t base = static_cast<uint8_t>(priority ^ 1);   // level: 0 normal, 1 shadow
        const uint8_t sprite_normal = static_cast<uint8_t>(-static_cast<int>((sprite >> 7) | ((c & 15) == 14)));
        const uint8_t sprite_level = static_cast<uint8_t>(base & ~sprite_normal);
        const uint8_t lifted = static_cast<uint8_t>(base ? level_normal : level_highlight);
        uint8_t level = base;
        level = static_cast<uint8_t>((level & ~drawn) | (sprite_level & drawn));
        level = static_cast<uint8_t>((level & ~highlight_op) | (lifted & highlight_op));
        level = static_cast<uint8_t>((level & ~shadow_op) | (level_shadow & shadow_op));
        const uint8_t colour = static_cast<uint8_t>((plane_colour & ~drawn) | (c & drawn));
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
    g.wide = vdp_h40(regs);
    g.columns = g.wide ? 40 : 32;
    g.start = g.wide ? 0 : 32;
    g.double_res = vdp_double_resolution(regs);
    g.cell_height = g.double_res ? 16 : 8;
    g.y = line;
    g.raster = g.double_res ? 2 * line + (picture.odd_field & 1) : line;
    g.vram_generation = source->vram_generation;

    const bool draw = draw_pixels != 0;
    const bool display = vdp_display_on(regs);
    bool sprites = false;
    if (display) {
        sprites = draw_sprite_line(g, picture, draw, status);
    } else {
        picture.pixel_overflow = 0;   // no sprites are fetched while the display is off
    }
    if (!draw) return 0;

    // The line's colours: a new copy of CRAM only when it changed since the line before (it can
    // only have when the VDP has written it since).
    if (picture.palette_count == 0 || line == 0 ||
        (picture.cram_generation != source->cram_generation &&
         std::memcmp(picture.palettes[picture.palette_count - 1], source->cram, vdp_cram_bytes) != 0)) {
        if (line == 0) picture.palette_count = 0;
        if (picture.palette_count < max_picture_lines) ++picture.palette_count;
        std::memcpy(picture.palettes[picture.palette_count - 1], source->cram, vdp_cram_bytes);
    }
    picture.cram_generation = source->cram_generation;
    picture.palette_of_line[line] = static_cast<uint8_t>(picture.palette_count - 1);
    picture.lines = std::max(picture.lines, line + 1);

    uint8_t* out = picture.pixels[line];
    const uint8_t backdrop = vdp_backdrop(regs);
    if (!display) {   // the backdrop only
        std::memset(out, backdrop, picture_width);
        return 0;
    }
    line_layers& layers = picture.layers;
    uint8_t* b = layers.plane_b + layer_margin;
    uint8_t* a = layers.plane_a + layer_margin;
    uint8_t* s = layers.sprites + layer_margin;
    draw_plane_line(g, 1, b);
    draw_plane_line(g, 0, a);
    draw_window_line(g, a);
    const plain_merge merge = plain_merges[sprites];

    // Shadow and highlight work inside the active picture; its side strips are border.
    const int from = g.start + (vdp_blank_left(regs) ? 8 : 0), to = g.start + 8 * g.columns;
    if (vdp_shadow_highlight(regs)) {
        merge(b, a, s, backdrop, out, 0, g.start);
        merge_shadow(b, a, s, backdrop, out, g.start, to);
        merge(b, a, s, backdrop, out, to, picture_width);
    } else {
        merge(b, a, s, backdrop, out, 0, picture_width);
    }
    // The blanked left column shows the backdrop.
    if (from > g.start) std::memset(out + g.start, backdrop, static_cast<size_t>(from - g.start));
    return 0;
}


int draw_picture(const vdp* source, frame_picture& picture) {
    if (!source || !source->vram || !source->vsram || !source->cram) return 1;
    start_picture(picture);
    line_status status;
    for (int y = 0; y < picture_height; ++y) draw_line(source, picture, y, 1, status);
    return 0;
}

const frame_picture* picture_of_state(const vdp* source, frame_picture& picture) {
    picture.odd_field = 0;
    return draw_picture(source, picture) ? nullptr : &picture;
}
