// Packing a finished picture into host pixels: each line's CRAM converted to the three intensities,
// adjusted, packed at the target's depth (or mapped into one 256-entry screen palette at 8 bits and
// below) and written row by row; then the optional 16-bit blend. The tables a call builds live in
// that call, so no two pictures, and no two machines, ever share them.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "video/render.h"

// Eight 16-bit pixels to one store through a 128-bit register on x86-64.
#if defined(__SSE2__) && defined(__x86_64__)
#define VORN_PACK_SSE2 1
#include <emmintrin.h>
#endif

namespace {

int bytes_for_depth(int32_t bits) {
    if (bits <= 8) return 1;
    if (bits <= 16) return 2;
    if (bits <= 24) return 3;
    return 4;
}

template <int Bytes>
void pack_line(const uint8_t* pixels, const uint32_t* host, uint8_t* out) {
    if constexpr (Bytes == 2 && std::endian::native == std::endian::little) {
#if defined(VORN_PACK_SSE2)
        // Eight pixels to one store: each colour's low half goes straight into its lane.
        for (int x = 0; x < picture_width; x += 8, out += 16) {
            const uint8_t* p = pixels + x;
            __m128i v = _mm_cvtsi32_si128(static_cast<int>(host[p[0]]));
            v = _mm_insert_epi16(v, static_cast<int>(host[p[1]]), 1);
            v = _mm_insert_epi16(v, static_cast<int>(host[p[2]]), 2);
            v = _mm_insert_epi16(v, static_cast<int>(host[p[3]]), 3);
            v = _mm_insert_epi16(v, static_cast<int>(host[p[4]]), 4);
            v = _mm_insert_epi16(v, static_cast<int>(host[p[5]]), 5);
            v = _mm_insert_epi16(v, static_cast<int>(host[p[6]]), 6);
            v = _mm_insert_epi16(v, static_cast<int>(host[p[7]]), 7);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
        }
#else
        // Four pixels to one store.
        for (int x = 0; x < picture_width; x += 4, out += 8) {
            uint32_t p;
            std::memcpy(&p, pixels + x, 4);
            const uint64_t v = static_cast<uint64_t>(host[p & 0xFF] & 0xFFFF) |
                               static_cast<uint64_t>(host[(p >> 8) & 0xFF] & 0xFFFF) << 16 |
                               static_cast<uint64_t>(host[(p >> 16) & 0xFF] & 0xFFFF) << 32 |
                               static_cast<uint64_t>(host[p >> 24] & 0xFFFF) << 48;
            std::memcpy(out, &v, 8);
        }
#endif
    } else if constexpr (Bytes == 4 && std::endian::native == std::endian::little) {
        for (int x = 0; x < picture_width; x += 2, out += 8) {
            const uint64_t v = host[pixels[x]] | static_cast<uint64_t>(host[pixels[x + 1]]) << 32;
            std::memcpy(out, &v, 8);
        }
    } else {
        for (int x = 0; x < picture_width; ++x, out += Bytes) {
            const uint32_t value = host[pixels[x]];
            for (int i = 0; i < Bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
        }
    }
}

// Writes one line of picture codes to row y of the picture in the target, through host.
void pack_row(const render_target& target, int y, const uint8_t* pixels, const uint32_t* host) {
    const int bytes = bytes_for_depth(target.bits_per_pixel);
    uint8_t* out = target.pixels + static_cast<ptrdiff_t>(y + picture_margin) * target.pitch + picture_margin * bytes;
    switch (bytes) {
    case 1: pack_line<1>(pixels, host, out); break;
    case 2: pack_line<2>(pixels, host, out); break;
    case 3: pack_line<3>(pixels, host, out); break;
    default: pack_line<4>(pixels, host, out); break;
    }
}

// The 8-bit screen palette of a picture: entries 0-191 hold the first line's colours at the three
// intensities (so a picture of one palette is its own indices); a later palette's colour that
// differs from the first one's at the same index takes one of entries 192-255, shared by equal
// colours, or the nearest entry once they are all taken.
struct screen_palette {
    palette_entry entries[screen_colours] = {};
    int used = 0;

    static int distance(const palette_entry& a, const palette_entry& b) {
        const int r = a.red - b.red, g = a.green - b.green, bl = a.blue - b.blue;
        return r * r + g * g + bl * bl;
    }
    static bool same(const palette_entry& a, const palette_entry& b) {
        return a.red == b.red && a.green == b.green && a.blue == b.blue;
    }
    // The screen index for each of the 192 level entries of one palette; the first palette given
    // becomes entries 0-191.
    void map(const palette_entry* levels, uint32_t* index) {
        if (used == 0) {
            for (int i = 0; i < level_entries; ++i) entries[i] = levels[i], index[i] = static_cast<uint32_t>(i);
            used = level_entries;
            return;
        }
        for (int i = 0; i < level_entries; ++i) {
            const palette_entry& c = levels[i];
            if (same(entries[i], c)) {
                index[i] = static_cast<uint32_t>(i);
                continue;
            }
            int found = -1;
            for (int e = level_entries; e < used && found < 0; ++e)
                if (same(entries[e], c)) found = e;
            if (found < 0 && used < screen_colours) {
                found = used++;
                entries[found] = c;
            }
            if (found < 0) {
                int best = 0;
                for (int e = 1; e < screen_colours; ++e)
                    if (distance(entries[e], c) < distance(entries[best], c)) best = e;
                found = best;
            }
            index[i] = static_cast<uint32_t>(found);
        }
    }
};

// The colours of the palette being packed: its 192 level entries, and what each of them becomes
// in the target (a host pixel value, or a screen palette index at 8 bits and below). Above 8 bits
// a palette after the first converts only the colours that differ from the one before: a picture
// whose colours change line by line usually changes a few of them.
struct packing_colours {
    palette_entry levels[level_entries];
    uint32_t host[level_entries];
    screen_palette indexed;
    uint8_t cram[vdp_cram_bytes];   // the palette converted last
    bool converted = false;

    void build_host(int bits) {
        for (int i = 0; i < level_entries; ++i) host[i] = pack_host_colour(i, levels[i], bits);
    }
    void convert(const uint8_t* next, const picture_settings& settings, int bits) {
        if (bits <= 8 || !converted) {
            convert_cram_levels(next, levels);
            adjust_colours(levels, settings, level_entries);
            if (bits <= 8) indexed.map(levels, host);
            else build_host(bits);
        } else {
            for (int i = 0; i < palette_entries; ++i) {
                if (next[2 * i] == cram[2 * i] && next[2 * i + 1] == cram[2 * i + 1]) continue;
                convert_cram_entry(next, i, levels);
                for (int level = 0; level < palette_levels; ++level) {
                    const int e = level * palette_entries + i;
                    adjust_colours(&levels[e], settings, 1);
                    host[e] = pack_host_colour(e, levels[e], bits);
                }
            }
        }
        std::memcpy(cram, next, vdp_cram_bytes);
        converted = true;
    }
};

// Calls use(y, host colours) for every line of the picture, converting each palette once.
template <typename Use>
void for_each_line_colours(const frame_picture& picture, int bits, const picture_settings& settings,
                           packing_colours& colours, Use use) {
    const int lines = std::clamp(picture.lines, 0, max_picture_lines);
    int converted = -1;
    for (int y = 0; y < lines; ++y) {
        const int p = picture.palette_of_line[y];
        if (p != converted) {
            colours.convert(picture.palettes[p], settings, bits);
            converted = p;
        }
        use(y, colours.host);
    }
}

}  // namespace

int show_picture(const frame_picture& picture, const render_target& target, const picture_settings& settings) {
    if (!target.pixels) return 1;
    packing_colours colours;
    for_each_line_colours(picture, target.bits_per_pixel, settings, colours,
                          [&](int y, const uint32_t* host) { pack_row(target, y, picture.pixels[y], host); });
    blend_pixels(target, settings, std::clamp(picture.lines, 0, max_picture_lines));
    return 0;
}

int picture_colours(const frame_picture& picture, const picture_settings& settings, palette_entry* colours) {
    if (!colours) return 1;
    packing_colours packing;
    for_each_line_colours(picture, 8, settings, packing, [](int, const uint32_t*) {});
    if (packing.indexed.used == 0) packing.convert(picture.palettes[0], settings, 8);   // no lines: the first palette
    std::memcpy(colours, packing.indexed.entries, sizeof packing.indexed.entries);
    return 0;
}

int render_frame(const vdp* source, frame_picture& picture, const render_target& target,
                 const palette_entry* palette_rgb) {
    if (!source || !source->vram || !source->vsram || !source->cram || !target.pixels || !palette_rgb) return 1;
    picture.odd_field = 0;
    draw_picture(source, picture);
    if (target.bits_per_pixel < 8) {   // no picture below 8 bits: the backdrop
        for (int y = 0; y < picture.lines; ++y)
            std::memset(picture.pixels[y], vdp_backdrop(source->regs), picture_width);
    }
    // Shadow is half of the normal level, highlight half plus 112: the intensity ladder.
    packing_colours colours;
    for (int i = 0; i < palette_entries; ++i) {
        const palette_entry& n = palette_rgb[i];
        colours.levels[i] = n;
        colours.levels[palette_entries + i] = {static_cast<uint8_t>(n.red / 2), static_cast<uint8_t>(n.green / 2),
                                               static_cast<uint8_t>(n.blue / 2), 0};
        colours.levels[2 * palette_entries + i] = {static_cast<uint8_t>(n.red / 2 + 112),
                                                   static_cast<uint8_t>(n.green / 2 + 112),
                                                   static_cast<uint8_t>(n.blue / 2 + 112), 0};
    }
    colours.build_host(target.bits_per_pixel);
    for (int y = 0; y < picture.lines; ++y) pack_row(target, y, picture.pixels[y], colours.host);
    return 0;
}
