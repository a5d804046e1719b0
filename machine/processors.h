// The seam between the machine and its two processors: the handful of operations the machine asks
// of the 68000 and the Z80. Every call the machine makes into them goes through its own members of
// the same names (machine.h, machine/processors.cpp), which drive the machine's m68k_core and
// z80_engine, or, for a machine built with a stand-in (tests that record what the machine asks of
// its processors), that object.
#pragma once

#include <cstdint>

#include "m68k/m68k.h"
#include "z80/z80.h"

// What a stand-in for the two processors implements. The operations mean what the real cores'
// do (m68k/m68k.h, z80/z80.h); a stand-in keeps its own registers.
class processors {
public:
    virtual ~processors() = default;

    // The 68000. The owner is what its handlers and its acknowledge callback receive (the real
    // core is given it at construction); the machine hands it over before anything else.
    virtual void m68k_set_owner(void* owner) = 0;
    virtual int m68k_build_table() = 0;
    virtual m68k_context m68k_get_context() const = 0;
    virtual void m68k_set_context(const m68k_context& context) = 0;
    virtual void m68k_lists_changed() = 0;
    virtual int m68k_reset() = 0;
    virtual int32_t m68k_run(int32_t cycles) = 0;
    virtual void m68k_set_irq_level(int level) = 0;
    virtual void m68k_set_irq_acknowledge(m68k_irq_acknowledge callback) = 0;
    virtual uint32_t m68k_cycles() const = 0;
    virtual uint32_t m68k_restart_cycles() = 0;
    virtual uint32_t m68k_prefetch() const = 0;

    // The Z80.
    virtual int z80_set_up(uint8_t* ram_base, const z80_memory_range* mem_read_ranges,
                           const z80_memory_range* mem_write_ranges, const z80_port_range* port_read_ranges,
                           const z80_port_range* port_write_ranges, void* owner) = 0;
    virtual int z80_reset() = 0;
    virtual uint32_t z80_exec(int32_t budget) = 0;
    virtual int z80_raise_irq(uint32_t vector) = 0;
    virtual uint32_t z80_cycles_elapsed(int clear) = 0;
    virtual void z80_end_slice() = 0;
    virtual z80_context& z80_registers() = 0;
};
