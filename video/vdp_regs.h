// The VDP's registers, command codes and status bits by name, with small accessors over the
// register bytes, so that the VDP, the scheduler and the renderer read them the same way.
#pragma once

#include <cstdint>

// Register numbers.
namespace vdp_reg {
constexpr int mode_1 = 0;
constexpr int mode_2 = 1;
constexpr int plane_a_base = 2;
constexpr int window_base = 3;
constexpr int plane_b_base = 4;
constexpr int sprite_base = 5;
constexpr int backdrop = 7;
constexpr int line_interval = 10;   // the line counter's reload value
constexpr int mode_3 = 11;
constexpr int mode_4 = 12;
constexpr int hscroll_base = 13;
constexpr int auto_increment = 15;
constexpr int plane_size = 16;
constexpr int window_h = 17;
constexpr int window_v = 18;
constexpr int dma_length_low = 19;
constexpr int dma_length_high = 20;
constexpr int dma_source_low = 21;
constexpr int dma_source_mid = 22;
constexpr int dma_source_high = 23;   // bits 6-0 source bits 23-17, bits 7-6 the mode
}  // namespace vdp_reg

// Register bits.
constexpr uint8_t mode1_blank_left = 0x20;    // the first 8 pixels of a line show the backdrop
constexpr uint8_t mode1_hint_enable = 0x10;   // level-4 interrupt from the line counter
constexpr uint8_t mode1_hv_latch = 0x02;      // the HV counter holds its value while set
constexpr uint8_t mode2_display = 0x40;       // 0 blanks the picture
constexpr uint8_t mode2_vint_enable = 0x20;   // level-6 interrupt at the start of vertical blanking
constexpr uint8_t mode2_dma_enable = 0x10;    // without it a command's DMA bit is ignored
constexpr uint8_t mode2_v30 = 0x08;           // 240 active lines (PAL consoles only)
constexpr uint8_t mode3_column_vscroll = 0x04;   // vertical scroll per 2-cell column
constexpr uint8_t mode3_hscroll_mode = 0x03;     // 0 whole screen, 1 eight-line pattern, 2 cell rows, 3 lines
constexpr uint8_t mode4_h40 = 0x81;           // RS0 and RS1: 40 cells (both are set together)
constexpr uint8_t mode4_shadow = 0x08;        // shadow and highlight
constexpr uint8_t mode4_interlace = 0x06;     // LSM1-LSM0: 01 interlace, 11 double resolution
constexpr uint8_t window_far_side = 0x80;     // registers 17/18 bit 7: the window right of / below the split

// Status word bits (read at the control port).
constexpr uint32_t status_fifo_empty = 0x200;
constexpr uint32_t status_fifo_full = 0x100;
constexpr uint32_t status_vint_pending = 0x80;
constexpr uint32_t status_sprite_overflow = 0x40;
constexpr uint32_t status_sprite_collision = 0x20;
constexpr uint32_t status_odd_frame = 0x10;
constexpr uint32_t status_vblank = 0x08;
constexpr uint32_t status_hblank = 0x04;
constexpr uint32_t status_dma_busy = 0x02;
constexpr uint32_t status_pal = 0x01;

// The access latch's `target`: the command's code bits CD4-CD0 in bits 6-2, as the command word
// carries them (CD1-CD0 in the first word's bits 15-14, CD4-CD2 in the second word's bits 6-4).
constexpr uint32_t vdp_target_vram_read = 0x00;    // code 000000
constexpr uint32_t vdp_target_vram = 0x04;         // 000001: VRAM write
constexpr uint32_t vdp_target_cram = 0x0C;         // 000011: CRAM write
constexpr uint32_t vdp_target_vsram_read = 0x10;   // 000100
constexpr uint32_t vdp_target_vsram = 0x14;        // 000101: VSRAM write
constexpr uint32_t vdp_target_cram_read = 0x20;    // 001000
constexpr uint32_t vdp_target_vram8_read = 0x30;   // 001100: 8-bit VRAM read (undocumented)

// DMA modes (register 23 bits 7-6; bit 6 doubles as source bit 23 for a 68000 transfer).
enum class vdp_dma_mode { from_68000, fill, copy };

inline bool vdp_h40(const uint8_t* regs) { return (regs[vdp_reg::mode_4] & mode4_h40) != 0; }
inline bool vdp_hint_enabled(const uint8_t* regs) { return (regs[vdp_reg::mode_1] & mode1_hint_enable) != 0; }
inline bool vdp_vint_enabled(const uint8_t* regs) { return (regs[vdp_reg::mode_2] & mode2_vint_enable) != 0; }
inline bool vdp_dma_enabled(const uint8_t* regs) { return (regs[vdp_reg::mode_2] & mode2_dma_enable) != 0; }
inline bool vdp_display_on(const uint8_t* regs) { return (regs[vdp_reg::mode_2] & mode2_display) != 0; }
inline bool vdp_v30(const uint8_t* regs) { return (regs[vdp_reg::mode_2] & mode2_v30) != 0; }
inline bool vdp_hv_latch(const uint8_t* regs) { return (regs[vdp_reg::mode_1] & mode1_hv_latch) != 0; }
// 0 none, 1 interlace, 3 double-resolution interlace (2 is "prohibited" and shows no interlace).
inline int vdp_interlace(const uint8_t* regs) { return (regs[vdp_reg::mode_4] & mode4_interlace) >> 1; }
inline uint32_t vdp_auto_increment(const uint8_t* regs) { return regs[vdp_reg::auto_increment]; }
inline uint32_t vdp_line_interval(const uint8_t* regs) { return regs[vdp_reg::line_interval]; }

// Table bases as byte addresses in VRAM, from the bits the console decodes (in 40-cell mode the
// window's bit 11 and the sprite table's bit 9 are forced to 0).
inline uint32_t vdp_plane_a_base(const uint8_t* regs) { return (regs[vdp_reg::plane_a_base] & 0x38u) << 10; }
inline uint32_t vdp_window_base(const uint8_t* regs) {
    return (regs[vdp_reg::window_base] & (vdp_h40(regs) ? 0x3Cu : 0x3Eu)) << 10;
}
inline uint32_t vdp_plane_b_base(const uint8_t* regs) { return (regs[vdp_reg::plane_b_base] & 0x07u) << 13; }
inline uint32_t vdp_sprite_base(const uint8_t* regs) {
    return (regs[vdp_reg::sprite_base] & (vdp_h40(regs) ? 0x7Eu : 0x7Fu)) << 9;
}
inline uint32_t vdp_hscroll_base(const uint8_t* regs) { return (regs[vdp_reg::hscroll_base] & 0x3Fu) << 10; }

// What the picture reads.
inline uint8_t vdp_backdrop(const uint8_t* regs) { return regs[vdp_reg::backdrop] & 0x3F; }   // a CRAM index
inline bool vdp_blank_left(const uint8_t* regs) { return (regs[vdp_reg::mode_1] & mode1_blank_left) != 0; }
inline bool vdp_shadow_highlight(const uint8_t* regs) { return (regs[vdp_reg::mode_4] & mode4_shadow) != 0; }
inline bool vdp_double_resolution(const uint8_t* regs) { return vdp_interlace(regs) == 3; }
inline bool vdp_column_vscroll(const uint8_t* regs) { return (regs[vdp_reg::mode_3] & mode3_column_vscroll) != 0; }
inline int vdp_hscroll_mode(const uint8_t* regs) { return regs[vdp_reg::mode_3] & mode3_hscroll_mode; }
// The plane size codes: 0 = 32 cells, 1 = 64, 3 = 128; 2 is prohibited (a width code of 2 shows
// the name table's first row on every line).
inline int vdp_plane_width_code(const uint8_t* regs) { return regs[vdp_reg::plane_size] & 3; }
inline int vdp_plane_height_code(const uint8_t* regs) { return (regs[vdp_reg::plane_size] >> 4) & 3; }
// The window's split: the column in cells (2-cell units in the register) and the row in cells, and
// whether the window lies beyond it.
inline int vdp_window_split_column(const uint8_t* regs) { return 2 * (regs[vdp_reg::window_h] & 0x1F); }
inline bool vdp_window_right(const uint8_t* regs) { return (regs[vdp_reg::window_h] & window_far_side) != 0; }
inline int vdp_window_split_row(const uint8_t* regs) { return regs[vdp_reg::window_v] & 0x1F; }
inline bool vdp_window_down(const uint8_t* regs) { return (regs[vdp_reg::window_v] & window_far_side) != 0; }

inline vdp_dma_mode vdp_dma_mode_of(const uint8_t* regs) {
    switch (regs[vdp_reg::dma_source_high] >> 6) {
    case 2: return vdp_dma_mode::fill;
    case 3: return vdp_dma_mode::copy;
    default: return vdp_dma_mode::from_68000;
    }
}
// The DMA length in units (registers 19-20); 0 counts as 0x10000: the counter is decremented
// before it is tested.
inline uint32_t vdp_dma_length(const uint8_t* regs) {
    const uint32_t n = regs[vdp_reg::dma_length_low] | static_cast<uint32_t>(regs[vdp_reg::dma_length_high]) << 8;
    return n == 0 ? 0x10000 : n;
}
