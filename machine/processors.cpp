// The machine's calls into its two processors: its own cores, or the stand-in it was built with.
#include "machine/machine.h"

bool machine::m68k_ready() const { return stand_in != nullptr || m68k.ready(); }

int machine::m68k_build_table() {
    return stand_in != nullptr ? stand_in->m68k_build_table() : m68k_core_build_table();
}

// Returns a copy: install_regions edits it and must hand it back through m68k_set_context.
m68k_context machine::m68k_get_context() const {
    return stand_in != nullptr ? stand_in->m68k_get_context() : m68k.context();
}

void machine::m68k_set_context(const m68k_context& context) {
    if (stand_in != nullptr) stand_in->m68k_set_context(context);
    else m68k.set_context(context);
}

void machine::m68k_lists_changed() {
    if (stand_in != nullptr) stand_in->m68k_lists_changed();
    else m68k.lists_changed();
}

int machine::m68k_reset() { return stand_in != nullptr ? stand_in->m68k_reset() : m68k.reset(); }

int32_t machine::m68k_run(int32_t cycles) { return stand_in != nullptr ? stand_in->m68k_run(cycles) : m68k.run(cycles); }

void machine::m68k_set_irq_level(int level) {
    if (stand_in != nullptr) stand_in->m68k_set_irq_level(level);
    else m68k.set_irq_level(level);
}

void machine::m68k_set_irq_acknowledge(m68k_irq_acknowledge callback) {
    if (stand_in != nullptr) stand_in->m68k_set_irq_acknowledge(callback);
    else m68k.set_irq_acknowledge(callback);
}

uint32_t machine::m68k_cycles() const { return stand_in != nullptr ? stand_in->m68k_cycles() : m68k.cycles(); }

// run_frame carries the returned count over: from origin 0, 128006 cycles * 7 less an NTSC frame's
// 896040 clocks starts the next frame at 2.
uint32_t machine::m68k_restart_cycles() {
    return stand_in != nullptr ? stand_in->m68k_restart_cycles() : m68k.restart_cycles();
}

uint32_t machine::m68k_prefetch() const { return stand_in != nullptr ? stand_in->m68k_prefetch() : m68k.prefetch(); }

int machine::z80_set_up(uint8_t* ram_base, const z80_memory_range* mem_read_ranges,
                        const z80_memory_range* mem_write_ranges, const z80_port_range* port_read_ranges,
                        const z80_port_range* port_write_ranges, void* owner) {
    if (stand_in != nullptr)
        return stand_in->z80_set_up(ram_base, mem_read_ranges, mem_write_ranges, port_read_ranges, port_write_ranges,
                                    owner);
    // The leading :: is needed because the member of the same name hides the core's free function.
    return ::z80_set_up(&z80, ram_base, mem_read_ranges, mem_write_ranges, port_read_ranges, port_write_ranges, owner);
}

int machine::z80_reset() { return stand_in != nullptr ? stand_in->z80_reset() : ::z80_reset(&z80); }

uint32_t machine::z80_exec(int32_t budget) {
    return stand_in != nullptr ? stand_in->z80_exec(budget) : ::z80_exec(&z80, budget);
}

// run_slice takes 0 as accepted and drops the held interrupt; otherwise it retries after at most 8
// cycles.
int machine::z80_raise_irq(uint32_t vector) {
    return stand_in != nullptr ? stand_in->z80_raise_irq(vector) : ::z80_raise_irq(&z80, vector);
}

uint32_t machine::z80_cycles_elapsed(int clear) {
    return stand_in != nullptr ? stand_in->z80_cycles_elapsed(clear) : ::z80_cycles_elapsed(&z80, clear);
}

// Must not clear the count, since z80_master_clock reads it in mid-slice: start 3420, 10 cycles
// run and 2 waited give 3420 + 12 * 15 = 3600.
uint32_t machine::z80_cycles_so_far() const {
    return stand_in != nullptr ? stand_in->z80_cycles_elapsed(0) : z80.elapsed_cycles;
}

void machine::z80_end_slice() {
    if (stand_in != nullptr) stand_in->z80_end_slice();
    else ::z80_end_slice(&z80);
}

// A reference, so writes through it change the live registers.
z80_context& machine::z80_registers() { return stand_in != nullptr ? stand_in->z80_registers() : z80.ctx; }
