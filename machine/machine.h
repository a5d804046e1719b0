// The emulated console as one object: the cartridge and its board, work RAM and Z80 RAM, the
// 68000 and the Z80, the VDP, the YM2612 and the PSG, the I/O ports and the frame scheduler.
//
// What it models: the Mega Drive's buses as each processor sees them (machine/m68k_map.cpp,
// machine/z80_map.cpp, io_ports.cpp), the two processors interleaved line by line at their own
// clocks within each frame (scheduler.cpp), the VDP's interrupts on the 68000's input and the
// frame interrupt on the Z80's, the picture drawn as the beam reaches each line (line_render.cpp),
// the sound chips stamped in master clocks (sound_bus.cpp), and the cartridge boards (banks, serial
// EEPROM, the J-Cart's pads) chosen when the cartridge is attached.
// What it leaves out: TMSS, the expansion and Mega-CD / 32X buses, bus errors; what the notes leave
// unconfirmed is chosen where it is used, with a comment.
// How it is driven: a front end owns as many machines as it likes (a session holds one; tests and
// the runahead hold two). attach_rom, then run_frame once a frame with the pad words set; the
// picture and the sound's output are read between frames. Every core is an instance the machine
// owns, reaching the machine back through the owner pointer it was given; nothing of a running
// console lives at file scope. machine/snapshot.h saves and loads the whole machine.
// How it is tested: tests/machine (the maps, the scheduler, the ports, the boards and two machines
// side by side on a stand-in for the processors that records what the machine asks of them, given
// at construction; snapshots and test cartridges on the real cores), tests/e2e and the fuzz targets.
#pragma once

#include <cstdint>

#include "audio/sound.h"
#include "m68k/m68k.h"
#include "machine/cartridge_board.h"
#include "machine/clocks.h"
#include "machine/processors.h"
#include "video/render.h"
#include "video/vdp.h"
#include "z80/z80.h"

constexpr uint32_t ram_block_bytes = 0x20000;
// Pad words are active low: bit 0 Up, 1 Down, 2 Left, 3 Right, 4 B, 5 C, 8 Z, 9 Y, 10 X, 11 Mode,
// 12 A, 13 Start.
constexpr int32_t pad_released = 0x3F3F;

// The console's region. japan and americas are NTSC consoles, europe a PAL one; automatic picks
// from the cartridge header at reset.
enum class console_region : int32_t { automatic = -1, japan = 0, americas = 1, europe = 2 };

class machine {
public:
    int32_t rom_size = 0;
    int32_t ready = 0;
    uint8_t* ram_block = nullptr;   // owned: work RAM, then Z80 RAM
    uint8_t* rom = nullptr;         // owned once attached; words byte-exchanged
    uint8_t* m68k_ram = nullptr;    // ram_block; words byte-exchanged
    uint8_t* z80_ram = nullptr;     // ram_block + 0x10000; plain bytes
    class vdp vdp;
    m68k_core m68k{this};   // the 68000: its registers, lists and interrupt input live here
    z80_engine z80;         // the Z80: registers, balance, base and lists; its owner is this machine
    processors* stand_in = nullptr;   // given at construction: driven in place of m68k and z80
    m68k_program_region* fetch_regions = nullptr;   // room for 4 records each
    m68k_data_region* read_byte_regions = nullptr;
    m68k_data_region* read_word_regions = nullptr;
    m68k_data_region* write_byte_regions = nullptr;
    m68k_data_region* write_word_regions = nullptr;
    int32_t z80_bank = 0;
    int32_t z80_running = 0;
    int32_t cmd_pending = 0;
    uint32_t cmd_latch = 0;
    int32_t pad1_latch = 0;
    int32_t pad2_latch = 0;
    int32_t pad_state = 0;
    char rom_path[4096] = {};   // the whole path (PATH_MAX): the save files' names come from it
    // cartridge_checksum's answer for the image attached now, worked out once: every snapshot and
    // state file is marked with it, and a large image takes milliseconds. attach_rom and
    // detach_rom forget it.
    mutable uint32_t rom_crc = 0;
    mutable int32_t rom_crc_known = 0;
    // 1 once the 68000's opcode table is built: reset_machine and run_frame drive the cores only then.
    int32_t cores_ready = 0;

    // Clocks, interrupts and regions: the console type, the video timing of the frame in progress.
    console_region region_choice = console_region::automatic;   // set before attach_rom/reset
    console_region region = console_region::americas;           // in force after reset
    int32_t lines_in_frame = ntsc_lines_per_frame;               // 262 NTSC, 313 PAL
    int32_t visible_lines = 224;        // active lines of the frame in progress: 224, or 240 (PAL V30)
    int64_t frame_clocks = 0;           // master clocks in the frame in progress (0 before the first)
    int64_t m68k_clock_origin = 0;      // master clock of this frame at which the 68000's count was 0
    int64_t z80_slice_start = 0;        // master clock at which the Z80's next (or current) slice begins
    int32_t z80_in_slice = 0;           // 1 while the Z80 runs: the VDP's beam follows its clock
    int32_t z80_irq_held = 0;           // the Z80's interrupt line is asserted ...
    int64_t z80_irq_until = 0;          // ... until this master clock, or until the Z80 takes it
    bool pal() const { return region == console_region::europe; }
    // Master clocks since the frame began, as the 68000 sees them now.
    int64_t m68k_master_clock() const;
    // The same for an access the Z80 is making now.
    int64_t z80_master_clock() const;
    // Called at the start of every line of the frame, before the line's processor slices run.
    void line_started(int32_t line);
    // The version register at 0xA10001: region and video bits, no expansion unit.
    uint32_t version_register() const;
    // Shows the VDP's interrupt request to the 68000.
    void update_irq_level();
    // The VDP ports (offset 0-0x1F within the port block).
    uint32_t vdp_port_read_word(uint32_t port);
    void vdp_port_write_word(uint32_t port, uint32_t value);

    // ---- Pads, I/O port registers and battery RAM (machine/io_ports.cpp) ----
    int32_t pad2_state = pad_released;   // the second pad's word, as pad_state is the first's
    int32_t pad_buttons = 3;             // 3 or 6 (anything else reads as 3): the pads on both ports
    int32_t pad2_connected = 0;          // 0: port 2 answers as an empty port; 1: as pad 2
    uint8_t* sram = nullptr;             // owned: the battery RAM's bytes in address order
    uint32_t sram_first = 0;             // 68000 addresses of its first and last byte
    uint32_t sram_last = 0;
    uint32_t sram_bytes = 0;             // 0: the cartridge has none
    uint32_t sram_writes = 0;            // writes that changed a byte
    int32_t sram_odd_only = 0;           // 1: one byte on every second address (odd bytes, as usual)
    uint32_t sram_control = 0;           // the battery RAM register: bit 0 RAM over ROM, bit 1 protect
    int32_t sram_serial = 0;             // 1: sram holds a serial EEPROM's bytes, reached only by its bus
    int32_t ext_latch = 0x7F;            // the extension port's data latch (pad1_latch, pad2_latch: the pads')
    int32_t port_control[3] = {};        // the three ports' control registers
    int32_t pad_th_falls[2] = {};        // TH falls each six-button pad has counted
    int64_t pad_th_edge[2] = {};         // io_clock() of each pad's last TH change
    int64_t io_clock_base = 0;           // 68000 cycles of the frames before this one

    // The I/O block 0xA10000-0xA1FFFF and cartridge space below 0xA00000 (ROM and battery RAM).
    uint32_t io_read_byte(uint32_t address);
    void io_write_byte(uint32_t address, uint32_t value);
    uint32_t cartridge_read_byte(uint32_t address);
    void cartridge_write_byte(uint32_t address, uint32_t value);
    // Battery RAM from the header of an image in 68000 byte order (attach_rom); release on detach.
    int setup_sram(const uint8_t* image, int32_t length);
    void release_sram();
    // 68000 cycles since an arbitrary start, continuous across frames: the pads' clock.
    int64_t io_clock() const;
    // Called by run_frame before the 68000's cycle count restarts.
    void io_frame_ended();
    // For a state loaded from a file that does not hold the port registers: a pad port whose control
    // register is 0 gets 0x40 (TH an output), as every cartridge that reads a pad sets it, so that a
    // resumed cartridge which set it once at start-up still reads both halves of its pads.
    void io_state_loaded();

    // ---- The cartridge's board (machine/cartridge_board.cpp): banks, serial EEPROM, J-Cart pads ----
    cartridge_board board;

    // ---- The Z80's reset line, its hang and its waits for the 68000's bus (machine/z80_map.cpp) ----
    int32_t z80_reset_held = 0;    // 1 while 0xA11200 holds the Z80 (and the YM2612) in reset
    int32_t z80_hung = 0;          // 1 once the Z80 touched 0x7F20-0x7FFF: it stops until a reset
    int32_t z80_wait_cycles = 0;   // Z80 cycles the slice in progress has spent waiting for the bus
    int32_t z80_wait_owed = 0;     // waits of earlier slices that the Z80 has still to sit out
    // The Z80 runs in a slice: its bus not taken, not held in reset, not hung.
    bool z80_runs() const { return z80_running != 0 && z80_reset_held == 0 && z80_hung == 0; }
    // The 68000 reaches the Z80's area (RAM, YM2612, bank register) only while it holds the Z80's
    // bus; the Z80's own accesses through its bank window always do.
    bool z80_area_open() const { return z80_running == 0 || z80_in_slice != 0; }
    // A Z80 access through the bank window waits for the 68000's bus, which the 68000 loses meanwhile.
    void z80_bank_wait();
    // The 0xA11200 register: bit 0 clear holds the Z80 and the YM2612 in reset, set lets them go.
    void z80_reset_line(uint32_t value);
    void z80_hang();
    // What a read sees where nothing answers: the word the 68000 fetched ahead, still on the bus; all
    // ones for the Z80 (its own side of the bus floats high).
    uint32_t open_bus_word() const;
    uint32_t open_bus_byte(uint32_t address) const;
    // The 68000's byte accesses to 0xA00000-0xA0FFFF (machine/m68k_map.cpp).
    uint32_t z80_window_read_byte(uint32_t address);
    void z80_window_write_byte(uint32_t address, uint32_t value);

    // ---- Sound (machine/sound_bus.cpp): the YM2612 and the PSG, writes stamped in master clocks ----
    class sound sound;
    uint32_t ym_read(uint32_t port, int64_t master_clock);
    void ym_write(uint32_t port, uint32_t value, int64_t master_clock);
    void psg_write(uint32_t value, int64_t master_clock);
    void sound_reset_line(int64_t master_clock);   // the Z80's reset line holds the YM2612 too
    void sound_frame_ended();                      // run_frame calls it at the end of every frame

    machine();
    // A machine whose processors are the stand-in (which outlives it); its own cores stay idle.
    explicit machine(processors* cores);
    ~machine();
    machine(const machine&) = delete;
    machine& operator=(const machine&) = delete;

    // Lifecycle.
    int attach_rom(uint8_t* image, int32_t length);   // takes ownership (new[]) on success
    int detach_rom();
    // A power cycle (the machine being built, a cartridge put in) clears the VDP and its requests;
    // the reset button leaves the VDP as it is.
    enum class reset_kind { power, button };
    int reset_machine(reset_kind kind = reset_kind::button);
    int setup_z80();
    int install_regions();

    // The 68000's view of the console.
    int build_m68k_map();
    uint32_t m68k_read_byte(uint32_t address);
    uint32_t m68k_read_word(uint32_t address);
    void m68k_write_byte(uint32_t address, uint32_t value);
    void m68k_write_word(uint32_t address, uint32_t value);

    // The Z80's view of the console.
    int install_z80_map();
    uint32_t z80_bus_read(uint32_t address);
    void z80_bus_write(uint32_t address, uint32_t value);

    // One video frame.
    int run_frame();
    int run_slice(int64_t clock);   // runs both processors up to this master clock of the frame

    // The picture, drawn line by line as the beam reaches each line (machine/line_render.cpp).
    frame_picture picture;
    // The VDP's state as it stands, drawn on request (before any frame has drawn a picture).
    mutable frame_picture state_picture;   // scratch: drawing it changes nothing of the console
    // 1: the frame being run will be shown, so its lines are drawn; 0: only the sprite flags of the
    // status register are worked out. Set by whoever runs the frames.
    int32_t picture_wanted = 1;

    // ---- The processors (machine/processors.cpp): every call of the machine into the 68000 and
    // the Z80 goes through these, to m68k and z80, or to the stand-in the machine was built with.
    // Out of line, so that the callers' code stays one call as before; each is a test on the
    // stand-in pointer and a direct (tail) call into the real core ----
    bool m68k_ready() const;
    int m68k_build_table();
    m68k_context m68k_get_context() const;
    void m68k_set_context(const m68k_context& context);
    void m68k_lists_changed();
    int m68k_reset();
    int32_t m68k_run(int32_t cycles);
    void m68k_set_irq_level(int level);
    void m68k_set_irq_acknowledge(m68k_irq_acknowledge callback);
    uint32_t m68k_cycles() const;
    uint32_t m68k_restart_cycles();
    uint32_t m68k_prefetch() const;
    int z80_set_up(uint8_t* ram_base, const z80_memory_range* mem_read_ranges, const z80_memory_range* mem_write_ranges,
                   const z80_port_range* port_read_ranges, const z80_port_range* port_write_ranges, void* owner);
    int z80_reset();
    uint32_t z80_exec(int32_t budget);
    int z80_raise_irq(uint32_t vector);
    uint32_t z80_cycles_elapsed(int clear);
    uint32_t z80_cycles_so_far() const;   // z80_cycles_elapsed without clearing: the clock of an access
    void z80_end_slice();
    z80_context& z80_registers();

    // 1: the 68000 skips idle loops whole (exactly: pictures, sound, states and cycle counts are
    // the same either way); 0: it runs every iteration. Read at the start of every frame.
    int32_t skip_idle_loops = 1;
    // How long the 68000's reads of this address keep their value (its read horizon), and what
    // decides it: the VDP's status until the beam, the FIFO or a DMA next changes it, work RAM's
    // mirror for ever. 0 for every other address.
    uint32_t m68k_read_horizon(uint32_t address, int size, uint32_t* state) const;
};

// Static hooks entered in the region and handler lists: each reaches the machine it is given as
// owner (none: reads 0, writes dropped).
uint32_t m68k_read_byte_hook(void* owner, uint32_t address, const m68k_data_region* region);
uint32_t m68k_read_word_hook(void* owner, uint32_t address, const m68k_data_region* region);
void m68k_write_byte_hook(void* owner, uint32_t address, uint32_t value, const m68k_data_region* region);
void m68k_write_word_hook(void* owner, uint32_t address, uint32_t value, const m68k_data_region* region);
uint32_t z80_read_hook(void* owner, uint32_t address, const z80_memory_range* range);
void z80_write_hook(void* owner, uint32_t address, uint32_t value, const z80_memory_range* range);
