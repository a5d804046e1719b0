// One video frame: 262 lines (313 on a PAL console) of 3420 master clocks, each run as two slices
// (up to the frame interrupt's place in the line, then to the line's end). The 68000 runs at master
// / 7 and the Z80 at master / 15 against the same clock, so nothing drifts: the 68000's position is
// carried from frame to frame in master clocks, and every Z80 budget is the number of its clock
// edges within the slice. The line interrupt falls at the start of a line, the frame interrupt and
// the Z80's interrupt at H counter 0x001 of the first line after the active display.
#include <algorithm>

#include "machine/machine.h"

namespace {

// The Z80's interrupt line stays asserted for about 64 microseconds: one line.
constexpr int64_t z80_irq_hold_clocks = master_clocks_per_line;
// While the Z80 refuses its held interrupt it runs in steps this long, so that it takes it soon
// after it enables interrupts.
constexpr int32_t z80_irq_retry_cycles = 8;

constexpr int64_t ceil_div(int64_t a, int64_t b) { return a >= 0 ? (a + b - 1) / b : -(-a / b); }

}  // namespace

// The 68000's interrupt input shows the VDP's request: pending and enabled.
void machine::update_irq_level() { m68k_set_irq_level(vdp.irq_level()); }

int machine::run_slice(int64_t clock) {
    const int64_t target = ceil_div(clock - m68k_clock_origin, m68k_clock_divider);
    const int64_t n = target - static_cast<int64_t>(m68k_cycles());
    if (n > 0) {
        m68k_run(static_cast<int32_t>(n));
    }
    // The Z80's clock edges in this slice. Read after the 68000's run: a bus request made in this
    // slice already counts.
    int32_t budget = static_cast<int32_t>(clock / z80_clock_divider - z80_slice_start / z80_clock_divider);
    if (z80_runs()) {
        // The waits for the 68000's bus of earlier slices are sat out first.
        const int32_t paid = std::min(z80_wait_owed, budget);
        budget -= paid;
        z80_wait_owed -= paid;
        z80_wait_cycles = paid;
        z80_in_slice = 1;
        z80_cycles_elapsed(1);
        while (z80_irq_held != 0 && budget > 0 && z80_hung == 0) {
            if (z80_raise_irq(0) == 0 || z80_master_clock() >= z80_irq_until) {
                z80_irq_held = 0;
                break;
            }
            const int32_t step = budget < z80_irq_retry_cycles ? budget : z80_irq_retry_cycles;
            z80_exec(step);
            budget -= step;
        }
        if (budget > 0 && z80_hung == 0) {
            z80_exec(budget);
        }
        z80_in_slice = 0;
        z80_wait_owed += z80_wait_cycles - paid;
    } else {
        z80_wait_owed = 0;   // a stopped Z80 has nothing left to wait for
    }
    z80_wait_cycles = 0;
    z80_slice_start = clock;
    if (z80_irq_held != 0 && clock >= z80_irq_until) {
        z80_irq_held = 0;   // not taken while it was held: lost
    }
    return 0;
}

int machine::run_frame() {
    // A machine whose cores were never initialised does not run.
    if (ready == 0 || cores_ready == 0) {
        return 0;
    }
    m68k.set_idle_skip(skip_idle_loops != 0);
    update_irq_level();   // the VDP may have changed since the last frame (a state loaded)
    io_frame_ended();
    // The 68000's count restarts; where it stands is carried into this frame in master clocks.
    const int64_t previous = frame_clocks;
    m68k_clock_origin += static_cast<int64_t>(m68k_restart_cycles()) * m68k_clock_divider - previous;
    if (m68k_clock_origin < 0) m68k_clock_origin = 0;
    z80_slice_start = 0;
    z80_irq_until -= previous;

    lines_in_frame = pal() ? pal_lines_per_frame : ntsc_lines_per_frame;
    visible_lines = pal() && vdp_v30(vdp.regs) ? 240 : 224;
    frame_clocks = master_clocks_per_frame(lines_in_frame);
    vdp.begin_frame(pal() ? 1 : 0, lines_in_frame, visible_lines, previous);

    for (int32_t line = 0; line < lines_in_frame; ++line) {
        const int64_t start = static_cast<int64_t>(line) * master_clocks_per_line;
        line_started(line);
        if (vdp.count_line(line)) update_irq_level();
        run_slice(start + vdp.vint_offset());
        if (line == visible_lines) {
            // The frame interrupt, and the Z80's, which comes whether or not the 68000's is enabled.
            vdp.raise_vint();
            update_irq_level();
            z80_irq_held = 1;
            z80_irq_until = start + vdp.vint_offset() + z80_irq_hold_clocks;
        }
        run_slice(start + master_clocks_per_line);
    }
    sound_frame_ended();
    return 0;
}
