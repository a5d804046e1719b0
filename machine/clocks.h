// The console's clocks: one master clock per console type, divided down for each chip, and the
// video timing in master clocks. Every time stamp inside a frame is counted in master clocks from
// the frame's start, so that all chips share one time base.
#pragma once

#include <cstdint>

constexpr int64_t ntsc_master_clock_hz = 53693175;
constexpr int64_t pal_master_clock_hz = 53203424;
constexpr int32_t m68k_clock_divider = 7;    // the 68000 (and the YM2612) run at master / 7
constexpr int32_t z80_clock_divider = 15;    // the Z80 (and the PSG) run at master / 15
constexpr int32_t master_clocks_per_line = 3420;
constexpr int32_t ntsc_lines_per_frame = 262;
constexpr int32_t pal_lines_per_frame = 313;

// Master clocks in a frame of the given number of lines.
constexpr int64_t master_clocks_per_frame(int32_t lines) {
    return static_cast<int64_t>(lines) * master_clocks_per_line;
}

static_assert(master_clocks_per_frame(ntsc_lines_per_frame) == 896040);
static_assert(master_clocks_per_frame(pal_lines_per_frame) == 1070460);
// So a frame lasts as long as the console's: 59.9227 Hz NTSC, 49.7014 Hz PAL.
static_assert(ntsc_master_clock_hz * 10000 / master_clocks_per_frame(ntsc_lines_per_frame) == 599227);
static_assert(pal_master_clock_hz * 10000 / master_clocks_per_frame(pal_lines_per_frame) == 497014);
