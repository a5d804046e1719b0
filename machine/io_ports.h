// The console's I/O: its addresses and bits, as the 68000 and the Z80 see them (every I/O address
// the machine decodes is named here), and what machine/io_ports.cpp makes of them.
//
// What it models: the version register; the three ports' data and control registers (an output bit
// reads its latch, an input bit its pin); three- and six-button pads on ports 1 and 2, set by
// pad_state, pad2_state, pad_buttons and pad2_connected; an empty port 2 and extension port; the
// Z80 bus request and reset registers (the reset line holds the Z80 and the YM2612); the
// cartridge's battery RAM declared in its header, with its register at 0xA130F1; cartridge space
// ending at 0xA00000 whatever the image's size; open bus (the word the 68000 fetched ahead) where
// nothing answers from 0x400000 and from 0xA10020.
// What it leaves out: the TH interrupt, the serial registers (read 0), TMSS (a version 0 console),
// serial EEPROMs, bank-switching cartridges, Mode held at power-on.
// How to drive it: the 68000's handlers send 0xA10000-0xA1FFFF to io_read_byte / io_write_byte and
// cartridge space to cartridge_read_byte / cartridge_write_byte; attach_rom sets the battery RAM up
// from the header; run_frame calls io_frame_ended so that the pads' clock runs across frames.
// How it is tested: tests/machine/io_ports_test.cpp and cartridge_header_test.cpp (the handlers
// and the header readers) and the cartridges pad_test.s, sram_test.s, sram_overlap_test.s.
#pragma once

#include <cstdint>

// ---- 68000 space ----

// Cartridge space: ROM (and a cartridge's battery RAM). Addresses from here up never read ROM.
constexpr uint32_t cartridge_space_end = 0xA00000;
// Where no cartridge chip answers from 0x400000 (the expansion area) the bus shows the high byte of
// the word the 68000 fetched ahead, with a low byte of 0; from 0x800000 the whole word.
constexpr uint32_t expansion_space_first = 0x400000;
constexpr uint32_t expansion_space_end = 0x800000;

// The Z80's 32 KB, reached through the Z80's own bus handlers, twice over (0xA08000-0xA0FFFF
// repeats it), a byte at a time and only while the 68000 holds the Z80's bus. The YM2612's four
// ports repeat through its 0x4000-0x5FFF (0xA04000 and 0xA0C000 here).
constexpr uint32_t z80_window_first = 0xA00000;
constexpr uint32_t z80_window_last = 0xA0FFFF;
constexpr uint32_t z80_window_mask = 0x7FFF;

// The PSG answers at the VDP's odd offsets 0x11-0x17 wherever the VDP ports are mirrored.
constexpr uint32_t psg_port = 0xC00011;
constexpr uint32_t psg_port_mask = 0xE700F9;

// The I/O block: version register, the three ports, Z80 control, cartridge registers.
constexpr uint32_t io_space_first = 0xA10000;
constexpr uint32_t io_space_last = 0xA1FFFF;

constexpr uint32_t version_port = 0xA10001;
constexpr uint8_t version_overseas = 0x80;   // bit 7: overseas (not Japan); bit 6 PAL; bits 3-0 no TMSS

// Three identical ports: pad 1, pad 2 and the extension port. Each has a data register (its output
// latch and its pins) and a control register (bit n set: data bit n is an output). Both read at
// the even address below them too; writes count at the odd address only.
constexpr int32_t io_port_count = 3;
constexpr uint32_t port1_data = 0xA10003;
constexpr uint32_t port2_data = 0xA10005;
constexpr uint32_t ext_port_data = 0xA10007;
constexpr uint32_t port1_control = 0xA10009;
constexpr uint32_t port2_control = 0xA1000B;
constexpr uint32_t ext_port_control = 0xA1000D;
constexpr uint32_t port_register_stride = 2;

constexpr uint8_t port_th = 0x40;           // data bit 6: TH, the pad's select line
constexpr uint8_t port_lines = 0x7F;        // data bits 0-6 are pins; bit 7 is only a latch bit
constexpr uint8_t port_pins_idle = 0x7F;    // pins nothing drives read high (pull-ups)
constexpr uint8_t port_power_on_data = 0x7F;

// From here up to the end of the I/O block, what no register answers reads open bus.
constexpr uint32_t io_open_bus_first = 0xA10020;
constexpr uint32_t memory_mode_register = 0xA11000;   // write only, and its writes are ignored
constexpr uint32_t z80_bus_request = 0xA11100;        // write 1: the 68000 takes the Z80's bus
constexpr uint32_t z80_reset_register = 0xA11200;     // write 0: reset the Z80

// Battery RAM control: bit 0 shows the RAM over ROM from 0x200000, bit 1 write-protects it.
constexpr uint32_t sram_register = 0xA130F1;
constexpr uint8_t sram_register_mapped = 0x01;
constexpr uint8_t sram_register_protect = 0x02;

// ---- Z80 space ----

constexpr uint32_t z80_ram_mask = 0x1FFF;      // 8 KB of RAM at 0x0000, again at 0x2000
constexpr uint32_t z80_sound_mask = 0xE000;    // 0x4000-0x5FFF: the YM2612 and its mirrors
constexpr uint32_t z80_sound_first = 0x4000;
constexpr uint32_t z80_psg_port = 0x7F11;         // and 0x7F13, 0x7F15, 0x7F17
constexpr uint32_t z80_psg_port_mask = 0xFFF9;
constexpr uint32_t z80_bank_register = 0x6000;   // one bit per write, shifted in from the top
constexpr uint32_t z80_bank_register_last = 0x60FF;   // writes anywhere in 0x6000-0x60FF reach it
constexpr uint32_t z80_vdp_first = 0x7F00;       // the VDP's ports as the 68000 sees them, a byte
constexpr uint32_t z80_vdp_last = 0x7F1F;        // at a time; 0x7F20-0x7FFF hangs the Z80
constexpr uint32_t z80_bank_window = 0x8000;     // 0x8000-0xFFFF: 32 KB of 68000 space
constexpr uint32_t z80_bank_bits = 0x1FF;
constexpr int32_t z80_bank_shift = 15;

// ---- Pads ----

// A six-button pad counts TH falls; it resets the count when TH holds still this long (about
// 1.5 ms of 68000 cycles; the pads measured differ between 1.1 and 1.8 ms).
constexpr int64_t pad_th_timeout_cycles = 11500;
