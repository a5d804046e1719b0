// Building VDP states for the picture tests: the tables of the hand-made scenes, tiles, name
// entries and sprites written straight into VRAM, and random memories.
#pragma once

#include <cstdint>
#include <cstring>
#include <algorithm>
#include <random>
#include <vector>

#include "video/vdp.h"

namespace scene {

// Name tables and tables used by the hand-made scenes (reg 2, 3, 4, 5, 13).
constexpr uint32_t plane_a = 0xC000, plane_b = 0xE000, window_table = 0x8000, sprite_table = 0xB800,
                   scroll_table = 0xAC00;

inline void put_word(vdp& chip, uint32_t address, uint32_t value) {
    chip.vram[address & 0xFFFF] = static_cast<uint8_t>(value >> 8);
    chip.vram[(address + 1) & 0xFFFF] = static_cast<uint8_t>(value);
}

inline void solid_pattern(vdp& chip, uint32_t index, int value) {
    std::memset(chip.vram + index * 32, value * 0x11, 32);
}

inline void name_entry(vdp& chip, uint32_t base, int width, int column, int row, uint32_t entry) {
    put_word(chip, base + 2 * (row * width + column), entry);
}

inline void fill_names(vdp& chip, uint32_t base, int cells, uint32_t entry) {
    for (int i = 0; i < cells; ++i) put_word(chip, base + 2 * i, entry);
}

// Sprite n at picture position (x, y) in 40-cell terms.
inline void sprite(vdp& chip, int n, int x, int y, int size, uint32_t pattern, int link) {
    const uint32_t at = sprite_table + 8 * n;
    put_word(chip, at, y + 128);
    chip.vram[at + 2] = static_cast<uint8_t>(size);
    chip.vram[at + 3] = static_cast<uint8_t>(link);
    put_word(chip, at + 4, pattern);
    put_word(chip, at + 6, x + 128);
}

inline void standard_registers(vdp& chip) {
    std::memset(chip.regs, 0, sizeof chip.regs);
    chip.regs[1] = 0x44;   // display on
    chip.regs[2] = plane_a / 1024;
    chip.regs[3] = window_table / 1024;
    chip.regs[4] = plane_b / 8192;
    chip.regs[5] = sprite_table / 512;
    chip.regs[12] = 0x81;   // 40 cells
    chip.regs[13] = scroll_table / 1024;
    chip.regs[16] = 0x01;   // 64 x 32 cells
}

// Random VRAM in which half the pixels are transparent, random VSRAM and backdrop.
inline void random_memories(vdp& chip, std::mt19937& rng) {
    for (uint32_t i = 0; i < vdp_vram_bytes; ++i) {
        const uint32_t bits = rng();
        const uint32_t hi = bits & 1 ? (bits >> 4) & 15 : 0, lo = bits & 2 ? (bits >> 8) & 15 : 0;
        chip.vram[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    for (uint32_t i = 0; i < vdp_vsram_bytes; ++i) chip.vsram[i] = static_cast<uint8_t>(rng());
    chip.regs[7] = static_cast<uint8_t>(rng());
}

// Sprites in a random link order over random planes.
inline void random_sprites(vdp& chip, std::mt19937& rng, int count, bool loop_back) {
    std::vector<int> order(256);
    for (int i = 0; i < 256; ++i) order[i] = i;
    std::shuffle(order.begin() + 1, order.end(), rng);   // sprite 0 heads the chain
    for (int i = 0; i < count; ++i) {
        const int link = i + 1 < count ? order[i + 1] : loop_back ? order[count / 2] : 0;
        sprite(chip, order[i], static_cast<int>(rng() % 370) - 40, static_cast<int>(rng() % 270) - 40,
               static_cast<int>(rng() & 15), rng() & 0xFFFF, link);
    }
}

}  // namespace scene
