// One video frame: 262 lines of two half-line slices each, the 68000 run to running cycle targets
// and the Z80 given half of every slice's request, with the line and frame interrupts and the VDP
// status bytes kept in step with the beam.
#include "machine/machine.h"

namespace {

// Cycle count from the start of the frame at which line L ends.
constexpr int32_t line_end(int32_t line) {
    return (line + 1) * m68k_cycles_per_frame / lines_per_frame;
}

// The middle of line L.
constexpr int32_t line_half(int32_t line) {
    return (line * m68k_cycles_per_frame / lines_per_frame + line_end(line)) / 2;
}

static_assert(line_half(0) == 243 && line_end(0) == 487);
static_assert(line_half(223) == 109048 && line_end(223) == 109292);
static_assert(line_end(261) == m68k_cycles_per_frame);

}  // namespace

int machine::run_slice(int32_t target) {
    const int32_t n = target - static_cast<int32_t>(m68k_core_cycles());
    m68k_core_run(n);
    // Read after the 68000's run: a bus request made in this slice already counts.
    if (z80_running != 0) {
        z80_exec(n / 2);
    }
    return 0;
}

int machine::run_frame() {
    // A machine whose cores were never initialised does not run.
    if (ready == 0 || cores_ready == 0) {
        return 0;
    }
    swap_in();
    io_frame_ended();
    m68k_core_restart_cycles();
    frame_cycles = m68k_cycles_per_frame;
    int32_t line_counter = 0;

    for (int32_t line = 0; line < lines_per_frame; ++line) {
        line_started(line);
        if (line == 0) {
            vdp_status_hi = 0x02;
            vdp_status_lo = 0x24;
        } else if (line == visible_lines) {
            vdp_status_hi = 0x02;
            vdp_status_lo = 0xA8;
            if ((vdp.regs[1] & 0x20) != 0) {
                m68k_core_interrupt(6);
                z80_raise_irq(0);
            }
        }
        if (line_counter <= 0) {
            if ((vdp.regs[0] & 0x10) != 0) {
                m68k_core_interrupt(4);
            }
            line_counter = 2 * vdp.regs[10] + 2;
        }
        vdp_status_lo = static_cast<uint8_t>(vdp_status_lo | 0x04);
        run_slice(line_half(line));
        vdp_status_lo = static_cast<uint8_t>(vdp_status_lo & ~0x04);
        run_slice(line_end(line));
        --line_counter;
    }
    sound_frame_ended();
    swap_out();
    return 0;
}
