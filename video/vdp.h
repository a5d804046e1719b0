// The video display processor (315-5313) in mode 5: its memories, registers and access latch, the
// data and control ports, DMA, the interrupt requests, the line counter, the status word and the
// HV counter.
//
// What it models: VRAM (64 KB), CRAM (64 words of 9 colour bits) and VSRAM (40 words of 11 bits),
// held in 68000 byte order in one allocation; word writes with the console's byte swap at odd VRAM
// addresses; the read codes (VRAM, CRAM, VSRAM, 8-bit VRAM) with their undefined bits taken from
// the write FIFO's next entry; the FIFO draining at the console's access-slot rate, its empty and
// full bits, and a write into a full FIFO holding the 68000 (reported in `stall`); a register
// write clearing the command's code; the three DMA modes with a length of 0 meaning 0x10000, the
// length and source registers counting as the DMA runs, the 68000 source wrapping inside its
// 128 KB window, fills (the data word written first, then its high byte at address ^ 1 per unit)
// and copies in bytes, and the DMA-busy time of a fill or copy at the console's per-line rates;
// the level-6 and level-4 requests held as pending flags until each is acknowledged; the line
// counter; every status bit; the H and V counter sequences of H32/H40, NTSC/PAL, V28/V30 and
// interlace, and the HV latch; power-on (the reset button does not reach the VDP).
// What it leaves out: mode 4, DMA running gradually (it completes at once; a fill or copy holds the
// busy bit, a 68000-to-VDP transfer reports in `stall` how long it froze the 68000), the exact
// places of the access slots in a line (the write FIFO drains at the line's average slot rate), the
// external (level-2) interrupt, the PSG and the debug register.
// How to drive it: the owner sets `owner`, `dma_read_word` (the 68000 bus, for DMA sources) and
// `beam_clock` (master clocks since the frame began), calls power_on when the console's power
// comes on and rebase_clock when its clock restarts. At every frame start it calls begin_frame,
// at every line start count_line, at the start of vertical blanking raise_vint; it presents
// irq_level to the 68000 and calls acknowledge when one is taken. Port traffic goes through
// write_control_first / write_command / write_register, read_data_word / write_data_word,
// read_status and read_hv_counter.
// How it is tested: tests/machine (vdp_test.cpp for the record on its own, the cartridge programs
// for what a 68000 program sees through the ports in whole frames).
#pragma once

#include <cstdint>

#include "video/vdp_regs.h"

constexpr uint32_t vdp_vram_bytes = 0x10000;
constexpr uint32_t vdp_cram_bytes = 0x80;
constexpr uint32_t vdp_vsram_bytes = 0x80;   // 80 bytes exist; the rest reads 0 and takes no writes
constexpr uint32_t vdp_block_bytes = vdp_vram_bytes + vdp_cram_bytes + vdp_vsram_bytes;   // 65792

// The beam's timing within a line, in master clocks from the line's start (where the V counter
// steps and the line interrupt falls: 9-bit H counter 0x14A in H40, 0x10A in H32).
constexpr int32_t vdp_vint_offset_h40 = 788;   // H counter 0x001: the frame interrupt
constexpr int32_t vdp_vint_offset_h32 = 770;

using vdp_dma_reader = uint32_t (*)(void* context, uint32_t address);   // a 68000 word
using vdp_clock_reader = int64_t (*)(void* context);   // master clocks since the frame began

class vdp {
public:
    int32_t ready = 0;
    uint8_t* block = nullptr;   // owned
    uint8_t* vram = nullptr;
    uint8_t* cram = nullptr;
    uint8_t* vsram = nullptr;
    uint32_t target = 0;        // code bits of the last command (vdp_target_...)
    uint32_t address = 0;       // grows by register 15 with no wrap; every access masks it
    uint32_t dma_pending = 0;   // a fill command waits for its data word
    void* owner = nullptr;      // passed to the two callbacks: the machine holding this record
    vdp_dma_reader dma_read_word = nullptr;
    vdp_clock_reader beam_clock = nullptr;
    uint8_t regs[32] = {};
    // Grow with every write into VRAM, and into CRAM, through the ports, DMA and power_on, so that
    // the line renderer can tell an unchanged memory without comparing it. Whoever writes the
    // memories directly between two lines of one frame calls memories_changed (a new frame's first
    // line compares them anyway).
    uint32_t vram_generation = 0;
    uint32_t cram_generation = 0;
    void memories_changed() {
        ++vram_generation;
        ++cram_generation;
    }
    uint8_t sprite_overflow = 0;    // set by the line renderer; a status read clears it
    uint8_t sprite_collision = 0;   // the same

    // Interrupt requests, held until the 68000 acknowledges them.
    uint8_t vint_pending = 0;
    uint8_t hint_pending = 0;
    int32_t line_counter = 0;

    // The write FIFO's four entries; its undefined read bits come from the entry written next. Each
    // entry is written to memory at fifo_done (a master clock of this frame).
    uint16_t fifo[4] = {};
    uint32_t fifo_next = 0;
    int64_t fifo_done[4] = {};

    // The frame in progress (set by begin_frame).
    int32_t pal_console = 0;
    int32_t frame_lines = 262;
    int32_t active_lines = 224;
    uint8_t odd_frame = 0;
    int64_t dma_busy_until = 0;   // master clock (of this frame) at which a fill or copy ends
    int64_t stall = 0;   // master clocks port accesses held the 68000 for (a 68000-to-VDP transfer,
                         // a write into a full FIFO); the owner takes it and sets it back to 0
    uint32_t hv_latched = 0;      // the HV counter frozen while register 0 bit 1 is set

    vdp();
    ~vdp();
    vdp(const vdp&) = delete;
    vdp& operator=(const vdp&) = delete;

    uint32_t dma_source() const;   // registers 21-23 as a 68000 byte address (the length: vdp_dma_length)

    // Power on: memories, registers, latch, requests, FIFO and timing all 0 (the owner and the
    // callbacks stay). The reset button does not reach the VDP: its owner only moves its clock.
    void power_on();
    // Time stamps (FIFO, fill or copy busy) move back by this many master clocks: a new frame, or
    // a reset restarting the owner's clock. Work in progress keeps going.
    void rebase_clock(int64_t elapsed);

    // Ports.
    void write_control_first(uint32_t word);   // the first word of a command
    void write_command(uint32_t command);      // both words: first in bits 31-16
    void write_register(uint32_t number, uint32_t value);
    void write_data_word(uint32_t value);
    uint32_t read_data_word();
    uint32_t read_status();        // clears the sprite flags
    uint32_t read_hv_counter() const;

    // Timing, driven by the frame scheduler.
    void begin_frame(int32_t pal, int32_t lines, int32_t active, int64_t previous_frame_clocks);
    bool count_line(int32_t line);   // the line counter, at every line's start: true when it expires
    void raise_vint() { vint_pending = 1; }
    int irq_level() const;           // 6, 4 or 0: what the 68000's interrupt input shows
    void acknowledge(int level);     // the 68000 took the interrupt of this level
    int32_t vint_offset() const { return vdp_h40(regs) ? vdp_vint_offset_h40 : vdp_vint_offset_h32; }
    uint32_t status_at(int64_t clock) const;   // the status word, without the side effect
    // status_at(clock), and in *until the first clock after it at which the status word may
    // change, so long as nothing reaches the ports and no frame or interrupt event comes.
    uint32_t status_steady(int64_t clock, int64_t* until) const;
    uint32_t hv_counter_at(int64_t clock) const;

private:
    int64_t now() const { return beam_clock != nullptr ? beam_clock(owner) : 0; }
    void put_word(uint32_t value);
    void set_dma_length(uint32_t units);      // registers 19-20, as the counter leaves them
    void set_dma_source_low(uint32_t value);  // registers 21-22
    void push_fifo(uint32_t value);
    void queue_write();   // waits for room in the FIFO and books the entry's access slots
    void run_dma_from_68000();
    void run_fill(uint32_t value);
    void run_copy();
    // The clock at which a transfer of this many units, starting at `clock`, ends at these rates
    // (units a line in active display and in blanking).
    int64_t transfer_end(int64_t clock, uint32_t units, int32_t active_rate, int32_t blank_rate) const;
};
