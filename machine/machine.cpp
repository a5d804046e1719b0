// The machine object: construction and destruction, the cartridge image, the machine reset and
// the moving of the stored 68000 context into and out of its core.
#include "machine/machine.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "machine/cartridge_header.h"
#include "machine/io_ports.h"
#include "machine/swap_bytes.h"

machine* current_machine = nullptr;

namespace {

constexpr int region_list_records = 4;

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
void irq_acknowledged(int level) {
    machine* m = current_machine;
    if (m != nullptr) {
        m->vdp.acknowledge(level);
        m->update_irq_level();
    }
}

}  // namespace

machine::machine() {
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

    build_m68k_map();
    install_regions();
    swap_in();
    if (s68000init() != 0) {
        std::fputs("s68000init failed!\n", stdout);
        swap_out();
        return;
    }
    swap_out();
    cores_ready = 1;
    setup_z80();
    reset_machine();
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
    swap_bytes(image, length);
    // An image attached earlier is released rather than lost.
    if (rom != nullptr && rom != image) {
        delete[] rom;
    }
    rom_size = length;
    rom = image;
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
    release_sram();
    build_m68k_map();
    return 0;
}

int machine::reset_machine() {
    // The console type is chosen at reset: as asked, or else from the cartridge.
    region = region_choice != console_region::automatic ? region_choice
           : rom != nullptr                              ? region_from_header(rom, rom_size)
                                                         : console_region::americas;
    lines_in_frame = pal() ? pal_lines_per_frame : ntsc_lines_per_frame;
    // A core that was never initialised is never driven.
    if (cores_ready == 0) {
        return 0;
    }
    swap_in();
    m68k_core_reset();
    // Time starts again with the next frame.
    m68k_core_restart_cycles();
    frame_clocks = 0;
    m68k_clock_origin = 0;
    z80_slice_start = 0;
    z80_in_slice = 0;
    z80_irq_held = 0;
    z80_reset(&z80);
    z80_bank = 0;
    z80_running = 0;
    sram_control = 0;   // ROM selected, RAM writable; the RAM keeps its contents
    sound.reset();
    swap_out();
    return 0;
}

int machine::swap_in() {
    m68k_core_set_context(&m68k_ctx);
    current_machine = this;
    m68k_core_set_irq_acknowledge(irq_acknowledged);
    update_irq_level();
    return 0;
}

int machine::swap_out() {
    m68k_core_set_irq_level(0);
    m68k_core_set_irq_acknowledge(nullptr);
    current_machine = nullptr;
    m68k_core_get_context(&m68k_ctx);
    return 0;
}

int machine::setup_z80() {
    install_z80_map();
    return 0;
}

int machine::install_regions() {
    m68k_ctx.fetch_list = fetch_regions;
    m68k_ctx.read_byte_list = read_byte_regions;
    m68k_ctx.read_word_list = read_word_regions;
    m68k_ctx.write_byte_list = write_byte_regions;
    m68k_ctx.write_word_list = write_word_regions;
    return 0;
}

int64_t machine::m68k_master_clock() const {
    return m68k_clock_origin + static_cast<int64_t>(m68k_core_cycles()) * m68k_clock_divider;
}

int64_t machine::z80_master_clock() const {
    return z80_slice_start + static_cast<int64_t>(z80.elapsed_cycles) * z80_clock_divider;
}

uint32_t machine::version_register() const {
    // Bit 7 overseas, bit 6 PAL, bit 5 set: no expansion unit; version 0 (no TMSS).
    uint32_t v = 0x20;
    if (region != console_region::japan) v |= 0x80;
    if (pal()) v |= 0x40;
    return v;
}
