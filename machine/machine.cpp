// The machine object: construction and destruction, the cartridge image and the machine reset.
#include "machine/machine.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "machine/cartridge_header.h"
#include "machine/io_ports.h"
#include "machine/swap_bytes.h"

namespace {

// A bank-switched cartridge has a ROM record for each of its eight areas.
constexpr int region_list_records = 12;

// The VDP's two ways back into the console: its DMA source on the 68000 bus, and the beam.
uint32_t dma_bus_read(void* context, uint32_t address) {
    auto* m = static_cast<machine*>(context);
    const uint32_t hi = m->m68k_read_byte(address);
    return hi << 8 | m->m68k_read_byte(address + 1);
}

// The beam as seen by whichever processor is making the access.
int64_t beam_clock(void* context) {
    const auto* m = static_cast<const machine*>(context);
    return m->z80_in_slice != 0 ? m->z80_master_clock() : m->m68k_master_clock();
}

// The 68000 took an interrupt: the VDP clears that request and the input shows what is left.
void irq_acknowledged(void* owner, int level) {
    auto* m = static_cast<machine*>(owner);
    if (m != nullptr) {
        m->vdp.acknowledge(level);
        m->update_irq_level();
    }
}

uint32_t read_horizon(void* owner, uint32_t address, int size, uint32_t* state) {
    const auto* m = static_cast<const machine*>(owner);
    return m != nullptr ? m->m68k_read_horizon(address, size, state) : 0;
}

}  // namespace

machine::machine() : machine(nullptr) {}

machine::machine(processors* cores) : stand_in(cores) {
    // A stand-in's 68000 gets the owner the machine's own core was given at its construction.
    if (stand_in != nullptr) stand_in->m68k_set_owner(this);
    // The vdp member is built before this body runs; every other field already holds its zero value.
    if (vdp.ready == 0) {
        return;
    }
    vdp.owner = this;
    vdp.dma_read_word = dma_bus_read;
    vdp.beam_clock = beam_clock;
    pad1_latch = port_power_on_data;
    pad2_latch = port_power_on_data;

    ram_block = new (std::nothrow) uint8_t[ram_block_bytes];
    if (ram_block == nullptr) {
        return;
    }
    std::memset(ram_block, 0, ram_block_bytes);
    m68k_ram = ram_block;
    z80_ram = ram_block + 0x10000;

    fetch_regions = new (std::nothrow) m68k_program_region[region_list_records];
    if (fetch_regions == nullptr) return;
    read_byte_regions = new (std::nothrow) m68k_data_region[region_list_records];
    if (read_byte_regions == nullptr) return;
    read_word_regions = new (std::nothrow) m68k_data_region[region_list_records];
    if (read_word_regions == nullptr) return;
    write_byte_regions = new (std::nothrow) m68k_data_region[region_list_records];
    if (write_byte_regions == nullptr) return;
    write_word_regions = new (std::nothrow) m68k_data_region[region_list_records];
    if (write_word_regions == nullptr) return;

    // The 68000's state could not be allocated: stop silently, as for the RAM and the lists.
    if (!m68k_ready()) return;
    build_m68k_map();
    install_regions();
    m68k_set_irq_acknowledge(irq_acknowledged);
    m68k.set_read_horizon(read_horizon);
    if (m68k_build_table() != 0) {
        std::fputs("s68000init failed!\n", stdout);
        return;
    }
    cores_ready = 1;
    setup_z80();
    reset_machine(reset_kind::power);
    ready = 1;
}

machine::~machine() {
    std::memset(rom_path, 0, sizeof rom_path);
    if (rom != nullptr) {
        detach_rom();
    }
    delete[] ram_block;
    rom = nullptr;
    ram_block = nullptr;
    m68k_ram = nullptr;
    z80_ram = nullptr;
    delete[] fetch_regions;
    delete[] read_byte_regions;
    delete[] read_word_regions;
    delete[] write_byte_regions;
    delete[] write_word_regions;
    fetch_regions = nullptr;
    read_byte_regions = nullptr;
    read_word_regions = nullptr;
    write_byte_regions = nullptr;
    write_word_regions = nullptr;
    ready = 0;
    cores_ready = 0;
    // The vdp member is destroyed after this body.
}

int machine::attach_rom(uint8_t* image, int32_t length) {
    if (image == nullptr || length <= 0) {
        return 1;
    }
    // The header is read in the file's byte order, before the words are exchanged.
    setup_sram(image, length);
    board.choose(*this, image, length);
    swap_bytes(image, length);
    // An image attached earlier is released rather than lost.
    if (rom != nullptr && rom != image) {
        delete[] rom;
    }
    rom_size = length;
    rom = image;
    rom_crc_known = 0;
    build_m68k_map();
    reset_machine();
    return 0;
}

int machine::detach_rom() {
    if (rom == nullptr || rom_size <= 0) {
        return 1;
    }
    delete[] rom;
    rom = nullptr;
    rom_size = 0;
    rom_crc_known = 0;
    board.release();
    release_sram();
    build_m68k_map();
    return 0;
}

int machine::reset_machine(reset_kind kind) {
    // The power coming on clears the VDP and its requests. The reset button is not seen by the
    // VDP: it keeps its memories, registers, command latch and requests, and a fill or copy under
    // way goes on (its time stamps move with the restarted clock).
    if (kind == reset_kind::power) {
        vdp.power_on();
        cmd_pending = 0;
        cmd_latch = 0;
    } else {
        vdp.rebase_clock(frame_clocks);
    }
    // The console type is chosen at reset: as asked, or else from the cartridge.
    region = region_choice != console_region::automatic ? region_choice
           : rom != nullptr                              ? region_from_header(rom, rom_size)
                                                         : console_region::americas;
    lines_in_frame = pal() ? pal_lines_per_frame : ntsc_lines_per_frame;
    if (board.reset() != 0) build_m68k_map();   // every area shows its own page again
    // A core that was never initialised is never driven.
    if (cores_ready == 0) {
        return 0;
    }
    m68k_reset();
    // Time starts again with the next frame.
    m68k_restart_cycles();
    frame_clocks = 0;
    m68k_clock_origin = 0;
    z80_slice_start = 0;
    z80_in_slice = 0;
    z80_irq_held = 0;
    z80_reset();
    z80_bank = 0;
    z80_running = 0;
    z80_reset_held = 0;   // the reset line starts released; the 68000 has the Z80's bus
    z80_hung = 0;
    z80_wait_cycles = 0;
    z80_wait_owed = 0;
    sram_control = 0;   // ROM selected, RAM writable; the RAM keeps its contents
    sound.reset();
    return 0;
}

int machine::setup_z80() {
    install_z80_map();
    return 0;
}

int machine::install_regions() {
    m68k_context c = m68k_get_context();
    c.fetch_list = fetch_regions;
    c.read_byte_list = read_byte_regions;
    c.read_word_list = read_word_regions;
    c.write_byte_list = write_byte_regions;
    c.write_word_list = write_word_regions;
    m68k_set_context(c);
    return 0;
}

int64_t machine::m68k_master_clock() const {
    return m68k_clock_origin + static_cast<int64_t>(m68k_cycles()) * m68k_clock_divider;
}

int64_t machine::z80_master_clock() const {
    // Its cycles run in this slice, and those it spent waiting for the 68000's bus.
    return z80_slice_start + (static_cast<int64_t>(z80_cycles_so_far()) + z80_wait_cycles) * z80_clock_divider;
}

uint32_t machine::version_register() const {
    // Bit 7 overseas, bit 6 PAL, bit 5 set: no expansion unit; version 0 (no TMSS).
    uint32_t v = 0x20;
    if (region != console_region::japan) v |= 0x80;
    if (pal()) v |= 0x40;
    return v;
}
