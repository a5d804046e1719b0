// Random VRAM, VSRAM, CRAM and registers at every depth, sane or not, drawn as a whole frame and
// line by line: the renderer must stay inside the VDP's memories (held here in allocations of
// exactly their size, so that the address sanitizer sees any stray read) and inside the buffer
// (surrounded by guard bands and row padding).
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "video/render.h"

namespace {

TEST(render_fuzz, random_states_stay_inside_memories_and_buffer) {
    vdp chip;
    ASSERT_EQ(chip.ready, 1);
    uint8_t* const own_vram = chip.vram;
    uint8_t* const own_vsram = chip.vsram;
    uint8_t* const own_cram = chip.cram;
    std::vector<uint8_t> vram(vdp_vram_bytes), vsram(vdp_vsram_bytes), cram(vdp_cram_bytes);
    chip.vram = vram.data();
    chip.vsram = vsram.data();
    chip.cram = cram.data();
    std::vector<palette_entry> palette(palette_entries);
    auto picture = std::make_unique<frame_picture>();

    const int depths[] = {8, 15, 16, 24, 32, 0, -3, 1, 7, 9, 12, 14, 17, 20, 23, 25, 28, 31, 33, 64, INT_MIN, INT_MAX};
    constexpr int guard = 4096, padding = 24;
    constexpr uint8_t fill = 0xA5;
    std::mt19937 rng(1234);
    size_t next_depth = 0;
    for (int state = 0; state < 250; ++state) {
        for (auto& b : vram) b = static_cast<uint8_t>(rng());
        for (auto& b : vsram) b = static_cast<uint8_t>(rng());
        for (auto& b : cram) b = static_cast<uint8_t>(rng());
        for (auto& r : chip.regs) r = static_cast<uint8_t>(rng());
        for (auto& e : palette) e = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), 0};
        // Half the sprites near the edges of the drawing area, where rejection decides.
        const uint32_t table = chip.regs[5] * 512u;
        for (uint32_t n = 0; n < 256; ++n) {
            if (rng() & 1) continue;
            const uint32_t y = 128 + rng() % 260 - 20, x = 128 + rng() % 400 - 40;
            const uint32_t at = table + 8 * n;
            vram[at & 0xFFFF] = static_cast<uint8_t>(y >> 8);
            vram[(at + 1) & 0xFFFF] = static_cast<uint8_t>(y);
            vram[(at + 6) & 0xFFFF] = static_cast<uint8_t>(x >> 8);
            vram[(at + 7) & 0xFFFF] = static_cast<uint8_t>(x);
        }
        const std::vector<uint8_t> vram_before = vram, vsram_before = vsram;
        const std::vector<uint8_t> regs_before(chip.regs, chip.regs + 32);

        for (int pass = 0; pass < 4; ++pass) {
            const int bits = depths[next_depth++ % std::size(depths)];
            const int bytes = bits <= 8 ? 1 : bits <= 16 ? 2 : bits <= 24 ? 3 : 4;
            const int pitch = frame_buffer_width * bytes + padding;
            std::vector<uint8_t> area(2 * guard + static_cast<size_t>(pitch) * frame_buffer_height, fill);
            const render_target target{area.data() + guard, frame_buffer_width, frame_buffer_height, pitch, bits};
            if (pass < 3) {
                ASSERT_EQ(render_frame(&chip, *picture, target, palette.data()), 0);
            } else {
                // Line by line: all 240 lines, either field, some lines only for the sprite flags.
                start_picture(*picture);
                picture->odd_field = static_cast<int32_t>(rng() & 1);
                line_status status;
                for (int y = 0; y < max_picture_lines; ++y)
                    ASSERT_EQ(draw_line(&chip, *picture, y, static_cast<int32_t>(rng() % 4 != 0), status), 0);
                picture_settings settings;
                settings.enhance_picture = static_cast<int32_t>(rng() & 1);
                ASSERT_EQ(show_picture(*picture, target, settings), 0);
            }
            for (size_t i = 0; i < area.size(); ++i) {
                const long offset = static_cast<long>(i) - guard;
                const bool in_row = offset >= 0 && offset < static_cast<long>(pitch) * frame_buffer_height &&
                                    offset % pitch < frame_buffer_width * bytes;
                if (!in_row) {
                    ASSERT_EQ(area[i], fill) << "state " << state << ", " << bits << " bits: byte " << offset
                                             << " outside the buffer written";
                }
            }
        }
        ASSERT_EQ(vram, vram_before);
        ASSERT_EQ(vsram, vsram_before);
        ASSERT_EQ(std::vector<uint8_t>(chip.regs, chip.regs + 32), regs_before);
    }
    chip.vram = own_vram;
    chip.vsram = own_vsram;
    chip.cram = own_cram;
}

}  // namespace
