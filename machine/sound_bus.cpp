// The sound chips on the console's buses: the YM2612 at 68000 0xA04000-0xA05FFF and Z80
// 0x4000-0x5FFF (four ports, mirrored), the PSG at the VDP's odd addresses 0x11-0x17 (and the Z80's
// 0x7F11). Every access is stamped with the master clock of the processor making it, so the chips
// play it at that moment of the frame.
#include "machine/machine.h"

uint32_t machine::ym_read(uint32_t, int64_t master_clock) {
    // Every port reads the status (only port 0 shows busy reliably on the console; we show it on all).
    return sound.read_ym_status(master_clock);
}

void machine::ym_write(uint32_t port, uint32_t value, int64_t master_clock) {
    if (z80_reset_held != 0) return;   // held in reset with the Z80: it takes no writes
    sound.write_ym(static_cast<int>(port & 3), static_cast<uint8_t>(value), master_clock);
}

void machine::psg_write(uint32_t value, int64_t master_clock) {
    sound.write_psg(static_cast<uint8_t>(value), master_clock);
}

void machine::sound_reset_line(int64_t master_clock) { sound.reset_ym(master_clock); }

void machine::sound_frame_ended() {
    sound.set_master_clock(pal() ? pal_master_clock_hz : ntsc_master_clock_hz);
    sound.end_frame(master_clocks_per_frame(lines_in_frame));
}
