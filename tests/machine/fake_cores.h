// A stand-in for the two processors, handed to the machines the unit tests build: it keeps the
// 68000's registers, its interrupt input and its owner, and the Z80's engine record, and records
// what the machine asks of them. One object stands in for the processors of one machine.
#pragma once

#include <cstdint>
#include <vector>

#include "machine/processors.h"

class machine;

struct fake_call {
    char kind;        // 'r' 68000 run, 'i' 68000 interrupt taken, 'z' Z80 run, 'q' Z80 interrupt
    int32_t value;    // cycles asked, level, budget or vector
    uint32_t cycles;  // the 68000 counter when the call arrived
    int32_t taken;    // interrupts: 1 when not masked
};

class fake_cores : public processors {
public:
    // The 68000's registers (what get_context returns and set_context writes), its interrupt
    // input (the level it shows, the acknowledge it calls) and the owner handed to both.
    m68k_context m68k{};
    int irq_level = 0;
    m68k_irq_acknowledge acknowledge = nullptr;
    void* owner = nullptr;
    // The Z80's registers, and the block, lists and owner the machine set it up with.
    z80_engine z80;

    int32_t m68k_inits = 0;
    int32_t m68k_init_result = 0;     // what building the opcode table reports
    int32_t m68k_resets = 0;
    int32_t z80_resets = 0;
    int32_t overrun = 0;              // cycles each 68000 run goes beyond what it was asked
    machine* seen_during_run = nullptr;
    std::vector<fake_call> calls;
    // Called at the start of every 68000 run with the cycles asked (a program standing in for code).
    void (*on_run)(fake_cores& cores, int32_t cycles) = nullptr;
    // The word the 68000 has fetched ahead, as its prefetch reports it (open bus reads).
    uint32_t prefetch = 0;

    // Clears the recorded calls and behaviour, keeping the registers.
    void clear();
    // Counts the recorded calls of one kind.
    int count(char kind) const;

    void m68k_set_owner(void* machine_owner) override { owner = machine_owner; }
    int m68k_build_table() override;
    m68k_context m68k_get_context() const override { return m68k; }
    void m68k_set_context(const m68k_context& context) override { m68k = context; }
    void m68k_lists_changed() override {}
    int m68k_reset() override;
    int32_t m68k_run(int32_t cycles) override;
    void m68k_set_irq_level(int level) override;
    void m68k_set_irq_acknowledge(m68k_irq_acknowledge callback) override { acknowledge = callback; }
    uint32_t m68k_cycles() const override { return m68k.cycle_count; }
    uint32_t m68k_restart_cycles() override;
    uint32_t m68k_prefetch() const override { return prefetch; }

    int z80_set_up(uint8_t* ram_base, const z80_memory_range* mem_read_ranges, const z80_memory_range* mem_write_ranges,
                   const z80_port_range* port_read_ranges, const z80_port_range* port_write_ranges,
                   void* z80_owner) override;
    int z80_reset() override;
    uint32_t z80_exec(int32_t budget) override;
    int z80_raise_irq(uint32_t vector) override;
    uint32_t z80_cycles_elapsed(int) override { return 0; }
    void z80_end_slice() override {}
    z80_context& z80_registers() override { return z80.ctx; }

private:
    uint32_t read_word(uint32_t address);
    void sample_irq();
};
