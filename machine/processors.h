// The seam between the machine and its two processors: the handful of operations the machine asks
// of the 68000 and the Z80. Every call the machine makes into them goes through its processor_seam,
// which drives the machine's own m68k_core and z80_engine, or, for a machine built with a stand-in
// (tests that record what the machine asks of its processors), that object instead. The test is a
// predictable branch on a pointer, so the real cores are still reached by a direct call.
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

// The machine's way to its processors: its own cores, unless a stand-in was given.
class processor_seam {
public:
    processor_seam(m68k_core& m68k, z80_engine& z80) : m68k_(&m68k), z80_(&z80) {}
    processor_seam(const processor_seam&) = delete;
    processor_seam& operator=(const processor_seam&) = delete;

    void use_stand_in(processors* stand_in, void* owner) {
        stand_in_ = stand_in;
        if (stand_in_ != nullptr) stand_in_->m68k_set_owner(owner);
    }
    processors* stand_in() const { return stand_in_; }

    // The 68000.
    bool m68k_ready() const { return stand_in_ != nullptr || m68k_->ready(); }
    int m68k_build_table() { return stand_in_ != nullptr ? stand_in_->m68k_build_table() : m68k_core_build_table(); }
    m68k_context m68k_get_context() const {
        return stand_in_ != nullptr ? stand_in_->m68k_get_context() : m68k_->context();
    }
    void m68k_set_context(const m68k_context& context) {
        if (stand_in_ != nullptr) stand_in_->m68k_set_context(context);
        else m68k_->set_context(context);
    }
    void m68k_lists_changed() {
        if (stand_in_ != nullptr) stand_in_->m68k_lists_changed();
        else m68k_->lists_changed();
    }
    int m68k_reset() { return stand_in_ != nullptr ? stand_in_->m68k_reset() : m68k_->reset(); }
    int32_t m68k_run(int32_t cycles) { return stand_in_ != nullptr ? stand_in_->m68k_run(cycles) : m68k_->run(cycles); }
    void m68k_set_irq_level(int level) {
        if (stand_in_ != nullptr) stand_in_->m68k_set_irq_level(level);
        else m68k_->set_irq_level(level);
    }
    void m68k_set_irq_acknowledge(m68k_irq_acknowledge callback) {
        if (stand_in_ != nullptr) stand_in_->m68k_set_irq_acknowledge(callback);
        else m68k_->set_irq_acknowledge(callback);
    }
    uint32_t m68k_cycles() const { return stand_in_ != nullptr ? stand_in_->m68k_cycles() : m68k_->cycles(); }
    uint32_t m68k_restart_cycles() {
        return stand_in_ != nullptr ? stand_in_->m68k_restart_cycles() : m68k_->restart_cycles();
    }
    uint32_t m68k_prefetch() const { return stand_in_ != nullptr ? stand_in_->m68k_prefetch() : m68k_->prefetch(); }

    // The Z80.
    int z80_set_up(uint8_t* ram_base, const z80_memory_range* mem_read_ranges, const z80_memory_range* mem_write_ranges,
                   const z80_port_range* port_read_ranges, const z80_port_range* port_write_ranges, void* owner) {
        if (stand_in_ != nullptr)
            return stand_in_->z80_set_up(ram_base, mem_read_ranges, mem_write_ranges, port_read_ranges,
                                         port_write_ranges, owner);
        return ::z80_set_up(z80_, ram_base, mem_read_ranges, mem_write_ranges, port_read_ranges, port_write_ranges,
                            owner);
    }
    int z80_reset() { return stand_in_ != nullptr ? stand_in_->z80_reset() : ::z80_reset(z80_); }
    uint32_t z80_exec(int32_t budget) { return stand_in_ != nullptr ? stand_in_->z80_exec(budget) : ::z80_exec(z80_, budget); }
    int z80_raise_irq(uint32_t vector) {
        return stand_in_ != nullptr ? stand_in_->z80_raise_irq(vector) : ::z80_raise_irq(z80_, vector);
    }
    uint32_t z80_cycles_elapsed(int clear) {
        return stand_in_ != nullptr ? stand_in_->z80_cycles_elapsed(clear) : ::z80_cycles_elapsed(z80_, clear);
    }
    // The cycles charged in the slice so far, read on every Z80 access to the beam or the sound.
    uint32_t z80_cycles_so_far() const {
        return stand_in_ != nullptr ? stand_in_->z80_cycles_elapsed(0) : z80_->elapsed_cycles;
    }
    void z80_end_slice() {
        if (stand_in_ != nullptr) stand_in_->z80_end_slice();
        else ::z80_end_slice(z80_);
    }
    z80_context& z80_registers() { return stand_in_ != nullptr ? stand_in_->z80_registers() : z80_->ctx; }
    const z80_context& z80_registers() const { return stand_in_ != nullptr ? stand_in_->z80_registers() : z80_->ctx; }

private:
    m68k_core* m68k_;
    z80_engine* z80_;
    processors* stand_in_ = nullptr;
};
