// The whole-frame renderer (every line drawn from one state) against the per-pixel reference of
// reference_picture.h, and a set of pictures whose pixels are stated by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "tests/video/reference_picture.h"
#include "tests/video/scene.h"
#include "video/colour.h"
#include "video/render.h"

namespace {

using namespace scene;

// At 8 bits per pixel a host colour is its palette index, so the palette's colours do not matter.
palette_entry any_palette[64];

// The picture render_frame draws through: large, so one for the tests, on the heap.
frame_picture& scratch() {
    // Built on the first call and then shared by every render in the file, so what one test drew
    // is still in it when the next one starts.
    static const auto picture = std::make_unique<frame_picture>();
    return *picture;
}

// Renders at 8 bits per pixel, where every pixel holds its palette index.
struct frame8 {
    // 0xFF is no value the reference can give (a colour index up to 63 plus 64 x a level up to 2
    // makes at most 191), so a pixel the first render leaves unwritten fails the comparison. The
    // buffer is not refilled between renders: later ones draw over the last picture.
    std::vector<uint8_t> buffer = std::vector<uint8_t>(frame_buffer_width * frame_buffer_height, 0xFF);
    // Takes its pointer from buffer, which therefore has to be declared first. A copied frame8
    // would still draw into the buffer of the one it was copied from.
    render_target target{buffer.data(), frame_buffer_width, frame_buffer_height, frame_buffer_width, 8};

    // Draws into the bordered buffer, then cuts out the picture alone, so that index y *
    // picture_width + x means the same pixel here and in reference::picture. Picture pixel (0, 0)
    // lies 8 rows down and 8 pixels in.
    std::vector<uint8_t> render(const vdp& chip) {
        EXPECT_EQ(render_frame(&chip, scratch(), target, any_palette), 0);
        std::vector<uint8_t> out(picture_width * picture_height);
        for (int y = 0; y < picture_height; ++y)
            std::memcpy(&out[y * picture_width], &buffer[(y + 8) * frame_buffer_width + 8], picture_width);
        return out;
    }
};

// Counts every differing pixel but describes only the first five, which keeps a wholly wrong
// picture readable. Both vectors must hold a full picture, since their sizes are not looked at.
testing::AssertionResult same_picture(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
    int wrong = 0;
    testing::Message first;
    // The counter goes up only when the pixels differ, because && stops before it otherwise. Index
    // 325 is reported as (5,1): 325 % 320 and 325 / 320.
    for (int i = 0; i < picture_width * picture_height; ++i)
        if (got[i] != want[i] && wrong++ < 5)
            first << " (" << i % picture_width << "," << i / picture_width << ") got " << int(got[i]) << " want "
                  << int(want[i]) << ";";
    if (!wrong) return testing::AssertionSuccess();
    return testing::AssertionFailure() << wrong << " pixels differ:" << first;
}

TEST(render, random_scenes_match_the_reference) {
    struct row {
        const char* why;
        std::vector<std::pair<int, int>> regs;
    };
    // Each pair is a register and its value, laid over the standard registers. In register 17,
    // 0x8A is bit 7 (right of the split) with 0x0A, counted in pairs of cells: 20. In register 18,
    // 0x90 is bit 7 (from the split down) with 0x10, counted in single rows: 16.
    const row rows[] = {
        {"40 cells, 64 x 32, one scroll value", {}},
        {"32-cell-wide plane repeats", {{16, 0x00}}},
        {"128 x 32", {{16, 0x03}}},
        {"32 x 128", {{16, 0x30}}},
        {"size code 2 is 64", {{16, 0x22}}},
        {"128 x 128 wraps the name table past 64 KB", {{16, 0x33}}},
        {"scroll per 8-line row", {{11, 0x02}}},
        {"scroll per line", {{11, 0x03}, {16, 0x11}}},
        {"the prohibited scroll mode repeats the first eight lines' entries", {{11, 0x01}}},
        {"vertical scroll per 2-cell column", {{11, 0x04}}},
        {"column and line scroll, 128-wide plane", {{11, 0x07}, {16, 0x03}}},
        {"column scroll in 32 cells", {{11, 0x06}, {12, 0x00}}},
        {"shadow and highlight", {{12, 0x89}}},
        {"shadow and highlight in 32 cells, window on the right", {{12, 0x08}, {17, 0x88}}},
        {"left column blanked", {{0, 0x20}}},
        {"left column blanked in 32 cells with shadow", {{0, 0x24}, {12, 0x08}}},
        {"display off shows the backdrop", {{1, 0x04}}},
        {"interlace mode 1 draws as without interlace", {{12, 0x83}}},
        {"double resolution: 8 x 16 cells", {{12, 0x87}, {16, 0x11}}},
        {"32 cells", {{12, 0x00}}},
        {"32 cells, per row, 128 wide", {{12, 0x00}, {11, 0x02}, {16, 0x03}}},
        {"window left of 10 cells and above row 3", {{17, 0x05}, {18, 0x03}}},
        {"window right of 20 cells and below row 16", {{17, 0x8A}, {18, 0x90}}},
        {"window split beyond the picture", {{17, 0x1F}, {18, 0x1F}}},
        {"window everywhere from the top", {{17, 0x00}, {18, 0x80}}},
        {"32 cells, window on the right and at the top", {{12, 0x00}, {17, 0x88}, {18, 0x04}}},
        {"32 cells, both window registers 0", {{12, 0x00}, {17, 0x00}, {18, 0x00}}},
        {"tables at the top of VRAM", {{2, 0x3F}, {3, 0x3E}, {4, 0x07}, {5, 0x7F}, {13, 0x3F}}},
        {"unused register bits set", {{1, 0xFF}, {11, 0xF8}, {12, 0xF1}, {16, 0xCD}, {17, 0xE3}, {18, 0x62}}},
    };
    vdp chip;
    ASSERT_EQ(chip.ready, 1);
    // One generator runs on through all the rows and is not reseeded, so a row put in the middle
    // changes the random scenes of those after it. The seed number in a failure only counts the
    // scenes of its row.
    std::mt19937 rng(2024);
    frame8 frame;
    for (const row& r : rows) {
        SCOPED_TRACE(r.why);
        for (int seed = 0; seed < 3; ++seed) {
            standard_registers(chip);
            random_memories(chip, rng);
            // The row's registers go in last: standard_registers after this point would undo them,
            // and the row would test the plain scene under another name.
            for (auto [reg, value] : r.regs) chip.regs[reg] = static_cast<uint8_t>(value);
            EXPECT_TRUE(same_picture(frame.render(chip), reference::picture(chip))) << "seed " << seed;
        }
    }
}

TEST(render, random_sprites_match_the_reference) {
    struct row {
        const char* why;
        int count;
        bool loop_back, narrow;
    };
    // The counts lie on both sides of the chain limits, 80 entries in 40 cells and 64 in 32 cells.
    // A chain that loops never meets a link of 0, so only the limit ends it.
    const row rows[] = {
        {"one sprite", 1, false, false},
        {"80 sprites", 80, false, false},
        {"80 sprites in 32 cells", 80, false, true},
        {"a chain that loops back into itself", 60, true, false},
        {"all 256 sprites, the last linking back: 80 in the chain", 256, true, false},
        {"all 256 sprites in 32 cells: 64 in the chain", 256, false, true},
    };
    vdp chip;
    std::mt19937 rng(77);
    frame8 frame;
    for (const row& r : rows) {
        SCOPED_TRACE(r.why);
        for (int seed = 0; seed < 3; ++seed) {
            standard_registers(chip);
            random_memories(chip, rng);
            // Clears bits 0 and 7 of register 12, either of which selects 40 cells. The reference
            // then also lowers its limits per line, from 20 sprites and 320 pixels to 16 and 256.
            if (r.narrow) chip.regs[12] = 0x00;
            // Comes after random_memories, which would otherwise write random bytes over the
            // sprite chain.
            random_sprites(chip, rng, r.count, r.loop_back);
            EXPECT_TRUE(same_picture(frame.render(chip), reference::picture(chip))) << "seed " << seed;
        }
    }
}

TEST(render, scroll_values_a_plane_size_apart_give_the_same_picture) {
    vdp chip;
    std::mt19937 rng(5);
    frame8 frame;
    // The width and height codes are equal in each of these sizes, so the planes are square and
    // one pixel count serves for both scroll directions.
    for (int size : {0x00, 0x11, 0x33}) {
        standard_registers(chip);
        random_memories(chip, rng);
        chip.regs[16] = static_cast<uint8_t>(size);
        // Every pattern index below 1024, so that no pattern lies over the scroll table.
        for (uint32_t i = 0; i < vdp_vram_bytes; i += 2) chip.vram[i] &= 0xFB;
        // The mask above clears bit 10 of each name-table word. A pattern over the scroll table
        // would change its look with the scroll value itself, and the pictures would differ
        // although the scrolling is right.
        const int pixels = plane_sizes[size & 3] * 8;
        // Sets plane A only: the first word of the scroll table and the first word of VSRAM, high
        // byte first. Plane B keeps its random scroll through the three renders.
        auto set_scroll = [&](int h, int v) {
            put_word(chip, scroll_table, h);
            chip.vsram[0] = static_cast<uint8_t>(v >> 8);
            chip.vsram[1] = static_cast<uint8_t>(v);
        };
        set_scroll(13, 21);
        const std::vector<uint8_t> first = frame.render(chip);
        set_scroll(13 + pixels, 21 + 3 * pixels);
        EXPECT_TRUE(same_picture(frame.render(chip), first)) << "size " << size;
        // Negative scrolls wrap to 16 bits, which keeps their place in the plane because 65536 is
        // a multiple of each plane size. With 512 pixels, 13 - 512 becomes 65037, and 65037 modulo
        // 512 is 13 again.
        set_scroll((13 - pixels) & 0xFFFF, (21 - 2 * pixels) & 0xFFFF);
        EXPECT_TRUE(same_picture(frame.render(chip), first)) << "size " << size;
    }
}

// Patterns 2046, 2047, 0 and 1 in colours 1 to 4 under transparent planes, and one 2 x 2 sprite at
// (100, 50) with the given pattern word.
void sprite_at_2046(vdp& c, uint32_t pattern_word) {
    // A colour of its own for each pattern lets a pixel tell which one was fetched. The sprite's
    // four cells count up from 2046 and wrap at 2048, giving 2046, 2047, 0 and 1.
    solid_pattern(c, 2046, 1);
    solid_pattern(c, 2047, 2);
    solid_pattern(c, 0, 3);
    solid_pattern(c, 1, 4);
    // Entry 0 would now show pattern 0, just made opaque, over the whole picture. Pattern 5 is
    // still all zero in the cleared VRAM, so the tables point there instead.
    fill_names(c, plane_a, 64 * 32, 0x0005);
    fill_names(c, plane_b, 64 * 32, 0x0005);
    fill_names(c, window_table, 64 * 64, 0x0005);
    // Size 0x05 holds the width less one in bits 3-2 and the height less one in bits 1-0: 2 x 2
    // cells.
    sprite(c, 0, 100, 50, 0x05, pattern_word, 0);
}

// Pictures whose pixels are stated outright: they pin the per-pixel reference itself to known values.
TEST(render, stated_pixels) {
    struct probe {
        int x, y, index;
    };
    struct row {
        const char* why;
        std::function<void(vdp&)> setup;
        std::vector<probe> probes;
    };
    const row rows[] = {
        {"plane cell (0, 0) at the top-left, columns 0-39 and rows 0-27 fill the picture",
         [](vdp& c) {
             name_entry(c, plane_a, 64, 0, 0, 0x2001);
             name_entry(c, plane_a, 64, 39, 27, 0x47FF);   // pattern 2047 like any other
             // Column 40 would start at x = 320, one pixel past the right edge, so (319, 0) has to
             // stay 0.
             name_entry(c, plane_a, 64, 40, 0, 0x6001);
         },
         {{0, 0, 17}, {7, 7, 17}, {8, 0, 0}, {312, 216, 33}, {319, 223, 33}, {311, 216, 0}, {319, 0, 0}}},
        {"a 32-cell-wide plane repeats from column 256",
         [](vdp& c) {
             c.regs[16] = 0x00;
             // The width given here must agree with register 16, since the row step in the name
             // table follows from it. At x = 256 the cell is 256 / 8 = 32, which wraps to column
             // 0.
             name_entry(c, plane_a, 32, 0, 0, 0x2001);
         },
         {{0, 0, 17}, {256, 0, 17}, {263, 7, 17}, {264, 0, 0}, {255, 0, 0}}},
        {"horizontal scroll 8 moves plane column 0 to x = 8",
         [](vdp& c) {
             put_word(c, scroll_table, 8);
             name_entry(c, plane_a, 64, 0, 0, 0x2001);
         },
         {{7, 0, 0}, {8, 0, 17}, {15, 7, 17}, {16, 0, 0}}},
        {"vertical scroll 8 shows plane line 8 on picture line 0",
         [](vdp& c) {
             c.vsram[1] = 8;
             name_entry(c, plane_a, 64, 0, 1, 0x2001);
         },
         {{0, 0, 17}, {0, 7, 17}, {0, 8, 0}}},
        {"plane B's scroll is the second word of each entry, its VSRAM word the second",
         [](vdp& c) {
             put_word(c, scroll_table + 2, 16);
             c.vsram[3] = 8;
             name_entry(c, plane_b, 64, 0, 1, 0x2001);
         },
         {{16, 0, 17}, {23, 7, 17}, {15, 0, 0}, {16, 8, 0}}},
        {"32 cells: column 0 at x = 32, column -1 in the left strip, nothing past column 31",
         [](vdp& c) {
             c.regs[12] = 0x00;
             name_entry(c, plane_a, 64, 0, 0, 0x2001);
             // Column 63 of a 64-wide plane is column -1: it ends where the 32 cells begin, on x
             // 24 to 31. Column 32 would start at x = 288, where the plane no longer shows.
             name_entry(c, plane_a, 64, 63, 0, 0x4001);
             name_entry(c, plane_a, 64, 31, 0, 0x6001);
             name_entry(c, plane_a, 64, 32, 0, 0x6001);
         },
         {{32, 0, 17}, {24, 0, 33}, {31, 7, 33}, {23, 0, 0}, {280, 0, 49}, {287, 0, 49}, {288, 0, 0}}},
        {"32 cells, scroll 3: column 31 reaches x = 290, column -1 starts at 27",
         [](vdp& c) {
             c.regs[12] = 0x00;
             // A scroll of 3 moves both ends of the plane's visible span, from 24 to 27 on the
             // left and from 288 to 291 on the right.
             put_word(c, scroll_table, 3);
             name_entry(c, plane_a, 64, 31, 0, 0x2001);
             name_entry(c, plane_a, 64, 63, 0, 0x4001);
         },
         {{283, 0, 17}, {290, 0, 17}, {291, 0, 0}, {27, 0, 33}, {26, 0, 0}}},
        {"per-row scroll takes each row's first line",
         [](vdp& c) {
             c.regs[11] = 0x02;
             put_word(c, scroll_table + 4 * 1, 99);   // line 1: ignored
             put_word(c, scroll_table + 4 * 8, 16);
             put_word(c, scroll_table + 4 * 9, 200);  // line 9: ignored
             name_entry(c, plane_a, 64, 0, 0, 0x2001);
             name_entry(c, plane_a, 64, 0, 1, 0x4001);
         },
         {{0, 0, 17}, {0, 7, 17}, {15, 8, 0}, {16, 8, 33}, {16, 15, 33}}},
        {"window columns before 4 and rows from 3, 40 cells",
         [](vdp& c) {
             // 0x02 is 2 x 2 = 4 columns, x below 32; 0x83 is bit 7 with 3, rows from y = 24 down.
             // A cell in either range is window, so only pixels outside both, such as (100, 23),
             // show 0.
             c.regs[17] = 0x02;
             c.regs[18] = 0x83;
             fill_names(c, window_table, 64 * 64, 0x2001);
         },
         {{31, 0, 17}, {32, 0, 0}, {100, 23, 0}, {100, 24, 17}, {319, 223, 17}, {0, 223, 17}}},
        {"window right of column 30 and above row 2",
         [](vdp& c) {
             c.regs[17] = 0x8F;
             c.regs[18] = 0x02;
             fill_names(c, window_table, 64 * 64, 0x2001);
         },
         {{239, 16, 0}, {240, 16, 17}, {319, 223, 17}, {0, 15, 17}, {0, 16, 0}}},
        {"window registers 0 in 32 cells: no window, plane A's column -1 in the left strip",
         [](vdp& c) {
             c.regs[12] = 0x00;
             // The table is filled although no window is expected: a window drawn by mistake would
             // show 17 where the probes want 0 or 33.
             fill_names(c, window_table, 64 * 64, 0x2001);
             name_entry(c, plane_a, 64, 63, 0, 0x4001);
         },
         {{24, 0, 33}, {31, 7, 33}, {23, 0, 0}, {32, 0, 0}, {100, 100, 0}}},
        {"the window replaces plane A: its transparent pixels show plane B, not plane A",
         [](vdp& c) {
             c.regs[17] = 0x02;
             std::memset(c.vram + 2 * 32, 0x00, 32);
             // Bytes 2 and 3 of each 4-byte row hold pixels 4 to 7, so pattern 2 is clear on its
             // left half and colour 2 on its right. The clear half must show plane B's 33, not
             // plane A's 17.
             for (int i = 0; i < 8; ++i) c.vram[2 * 32 + 4 * i + 2] = c.vram[2 * 32 + 4 * i + 3] = 0x22;
             fill_names(c, window_table, 64 * 64, 0x0002);
             fill_names(c, plane_a, 64 * 32, 0x2001);
             fill_names(c, plane_b, 64 * 32, 0x4001);
         },
         {{0, 0, 33}, {3, 0, 33}, {4, 0, 2}, {7, 5, 2}, {31, 0, 2}, {32, 0, 17}}},
        {"a low window cell is under a low sprite, like plane A",
         [](vdp& c) {
             c.regs[17] = 0x02;
             fill_names(c, window_table, 64 * 64, 0x2001);
             solid_pattern(c, 3, 3);
             sprite(c, 0, 8, 8, 0, 0x0003, 0);
         },
         {{8, 8, 3}, {15, 15, 3}, {16, 8, 17}}},
        {"table bases ignore the register bits the console does not decode",
         [](vdp& c) {
             // Each of the five tables has a probe that depends on it: plane A at x = 8 needs both
             // its own base and the scroll base, and the others show plane B, the window and the
             // sprite. A stray bit that was decoded would move a table away from its contents.
             c.regs[2] = plane_a / 1024 | 0x07;      // bits 2-0
             c.regs[3] = window_table / 1024 | 0x03; // bit 0, and bit 1 in 40 cells
             c.regs[4] = plane_b / 8192 | 0xF8;
             c.regs[5] = sprite_table / 512 | 0x81;  // bit 7, and bit 0 in 40 cells
             c.regs[13] = scroll_table / 1024 | 0xC0;
             c.regs[17] = 0x8F;                      // window from column 30
             put_word(c, scroll_table, 8);           // plane A 8 pixels right
             name_entry(c, plane_a, 64, 0, 0, 0x2001);
             name_entry(c, plane_b, 64, 0, 2, 0x4001);
             fill_names(c, window_table, 64 * 64, 0x6001);
             solid_pattern(c, 3, 3);
             sprite(c, 0, 100, 100, 0, 0x0003, 0);
         },
         {{8, 0, 17}, {15, 7, 17}, {7, 0, 0}, {0, 16, 33}, {240, 0, 49}, {239, 0, 0}, {100, 100, 3}}},
        {"sprite positions take 9 bits",
         [](vdp& c) {
             solid_pattern(c, 3, 3);
             sprite(c, 0, 60, 40, 0, 0x0003, 0);
             // Overwrites the position just written with one that has bits 9 to 15 set. The y word
             // is 0xFEA8, whose low 9 bits are 168, and 168 - 128 = 40; the x word 0x7EBC gives
             // 188 - 128 = 60.
             put_word(c, sprite_table, 0xFE00 + 128 + 40);
             put_word(c, sprite_table + 6, 0x7E00 + 128 + 60);
         },
         {{60, 40, 3}, {67, 47, 3}, {59, 40, 0}, {68, 40, 0}}},
        {"a width code of 2 shows the name table's first row on every line",
         [](vdp& c) {
             c.regs[16] = 0x02;
             name_entry(c, plane_a, 64, 0, 0, 0x2001);
             name_entry(c, plane_a, 64, 0, 1, 0x4001);
             name_entry(c, plane_a, 64, 40, 0, 0x4001);
         },
         {{0, 0, 17}, {0, 8, 17}, {7, 223, 17}, {8, 8, 0}}},
        {"earlier sprites on top; a high plane tile covers a low sprite",
         [](vdp& c) {
             solid_pattern(c, 3, 3);
             solid_pattern(c, 4, 4);
             sprite(c, 0, 16, 16, 0, 0x0003, 1);
             // Sprite 1 never shows: sprite 0 covers its pixels 20 to 23 and the high plane cell,
             // which starts at x = 24, the rest.
             sprite(c, 1, 20, 16, 0, 0x0004, 0);
             name_entry(c, plane_a, 64, 3, 2, 0xA001);
         },
         {{16, 16, 3}, {20, 16, 3}, {23, 23, 3}, {24, 16, 17}, {27, 16, 17}}},
        {"a high sprite covers a high plane tile",
         [](vdp& c) {
             solid_pattern(c, 3, 3);
             sprite(c, 0, 16, 16, 0, 0x8003, 0);
             name_entry(c, plane_a, 64, 2, 2, 0xA001);
         },
         {{16, 16, 3}, {23, 23, 3}}},
        {"sprite at 2046, 2 x 2 cells, uses 2046, 2047, 0, 1 column by column",
         [](vdp& c) {
             sprite_at_2046(c, 0x27FE);
         },
         {{100, 50, 17}, {107, 57, 17}, {100, 58, 18}, {108, 50, 19}, {108, 58, 20}, {116, 50, 0}}},
        {"the same sprite flipped both ways",
         [](vdp& c) {
             // 0x3FFE is 0x27FE with both flip bits. The flip turns the whole sprite and not each
             // cell alone, so the last pattern, 1, comes to the top-left as 20.
             sprite_at_2046(c, 0x3FFE);
         },
         {{108, 58, 17}, {108, 50, 18}, {100, 58, 19}, {100, 50, 20}}},
        {"sprites in 32 cells sit 32 pixels in and are not clipped",
         [](vdp& c) {
             c.regs[12] = 0x00;
             solid_pattern(c, 3, 3);
             // Positions count from the 32-cell area: -30 + 32 = 2 and 260 + 32 = 292, both in the
             // side strips.
             sprite(c, 0, -30, 0, 0, 0x0003, 1);
             sprite(c, 1, 260, 0, 0, 0x0003, 0);
         },
         {{1, 0, 0}, {2, 0, 3}, {9, 7, 3}, {10, 0, 0}, {292, 0, 3}, {299, 0, 3}, {300, 0, 0}}},
        {"a chain of 256 sprites ends at its 80th",
         [](vdp& c) {
             solid_pattern(c, 1, 1);
             solid_pattern(c, 3, 3);
             // At y = -128 the sprites are above the picture, so they use up places in the chain
             // without counting against the limits of a line. Sprite n is entry n + 1: sprite 79
             // is the 80th and shows, sprite 80 is one too late.
             for (int n = 0; n < 256; ++n) sprite(c, n, 0, -128, 0, 0x0001, n < 255 ? n + 1 : 1);
             sprite(c, 79, 200, 100, 0, 0x0001, 80);
             sprite(c, 80, 100, 100, 0, 0x0003, 81);
         },
         {{200, 100, 1}, {207, 107, 1}, {199, 100, 0}, {100, 100, 0}}},
        {"a link loop ends at 80 entries, head first on top",
         [](vdp& c) {
             solid_pattern(c, 5, 5);
             solid_pattern(c, 6, 6);
             // Sprite 0 only leads into the loop 1, 2, 1, 2. The repeats lie behind the first
             // pass, so sprite 1 stays on top from x = 54 to 57, where the two overlap.
             sprite(c, 0, 0, -128, 0, 0, 1);
             sprite(c, 1, 50, 50, 0, 0x0005, 2);
             sprite(c, 2, 54, 50, 0, 0x0006, 1);
         },
         {{50, 50, 5}, {54, 50, 5}, {58, 50, 6}, {61, 57, 6}}},
    };
    vdp chip;
    frame8 frame;
    for (const row& r : rows) {
        SCOPED_TRACE(r.why);
        // The chip is shared by the rows, so its memories are cleared to keep one row's tiles and
        // sprites out of the next. Zero entries then name pattern 0, which is transparent.
        std::memset(chip.vram, 0, vdp_vram_bytes);
        std::memset(chip.vsram, 0, vdp_vsram_bytes);
        standard_registers(chip);
        solid_pattern(chip, 1, 1);
        solid_pattern(chip, 2047, 1);
        // Runs after the defaults so that a row may replace them, as sprite_at_2046 does with
        // pattern 2047.
        r.setup(chip);
        const std::vector<uint8_t> got = frame.render(chip);
        for (const probe& p : r.probes)
            EXPECT_EQ(got[p.y * picture_width + p.x], p.index) << "at " << p.x << "," << p.y;
        // The probes tie the picture to known values at a few points; this ties the reference to
        // it at all the others.
        EXPECT_TRUE(same_picture(got, reference::picture(chip)));
    }
}

TEST(render, every_depth_writes_the_packed_colours) {
    vdp chip;
    std::mt19937 rng(9);
    standard_registers(chip);
    random_memories(chip, rng);
    random_sprites(chip, rng, 40, false);
    palette_entry palette[64];
    for (auto& e : palette) e = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), 0};

    // These codes pick entries of a 64-entry palette below, so the scene must keep
    // shadow/highlight off: with it a code can reach 191 and would read past the end.
    const std::vector<uint8_t> indices = reference::picture(chip);
    for (int bits : {8, 15, 16, 24, 32}) {
        SCOPED_TRACE(testing::Message() << bits << " bits");
        // Depths that are not whole bytes round up, so 15 bits take 2 bytes a pixel.
        const int bytes = bits <= 8 ? 1 : bits <= 16 ? 2 : bits <= 24 ? 3 : 4;
        std::vector<uint8_t> buffer(frame_buffer_width * frame_buffer_height * bytes, 0xEE);
        const render_target target{buffer.data(), frame_buffer_width, frame_buffer_height,
                                   frame_buffer_width * bytes, bits};
        ASSERT_EQ(render_frame(&chip, scratch(), target, palette), 0);
        int wrong = 0;
        for (int y = 0; y < picture_height; ++y)
            for (int x = 0; x < picture_width; ++x) {
                const int index = indices[y * picture_width + x];
                const uint32_t colour = pack_host_colour(index, palette[index], bits);
                const uint8_t* p = &buffer[(y + 8) * target.pitch + (x + 8) * bytes];
                // Pixels are stored low byte first: a 24-bit colour 0x123456 is expected as 56,
                // 34, 12.
                for (int b = 0; b < bytes; ++b)
                    if (p[b] != static_cast<uint8_t>(colour >> (8 * b)) && wrong++ < 5)
                        ADD_FAILURE() << "pixel " << x << "," << y << " byte " << b;
            }
    }

    // Below 8 bits no tile is drawn: the picture is the backdrop.
    std::vector<uint8_t> buffer(frame_buffer_width * frame_buffer_height, 0xEE);
    const render_target low{buffer.data(), frame_buffer_width, frame_buffer_height, frame_buffer_width, 4};
    ASSERT_EQ(render_frame(&chip, scratch(), low, palette), 0);
    // The bounds are the picture without its border: 8 + 224 = 232 rows and 8 + 320 = 328 columns.
    for (int y = 8; y < 232; ++y)
        for (int x = 8; x < 328; ++x) ASSERT_EQ(buffer[y * frame_buffer_width + x], chip.regs[7] & 0x3F);
}

TEST(render, missing_arguments_draw_nothing) {
    vdp chip;
    std::vector<uint8_t> buffer(frame_buffer_width * frame_buffer_height, 0xAB);
    render_target target{buffer.data(), frame_buffer_width, frame_buffer_height, frame_buffer_width, 8};
    // Each call has just one null argument, so a refusal can come only from that one; the palette
    // is valid again in the last call.
    EXPECT_EQ(render_frame(nullptr, scratch(), target, any_palette), 1);
    EXPECT_EQ(render_frame(&chip, scratch(), target, nullptr), 1);
    target.pixels = nullptr;
    EXPECT_EQ(render_frame(&chip, scratch(), target, any_palette), 1);
    // Checked once after the calls: a single byte written by any of them would lower the count.
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0xAB), static_cast<long>(buffer.size()));
}

}  // namespace
