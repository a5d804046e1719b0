// Stand-ins for the two processor engines, linked into the unit tests in their place. The 68000
// stand-in is an object like the real core: each m68k_core keeps its own context, interrupt input
// and owner (fake_m68k reaches them). The Z80 stand-in keeps one live context, as the real engine
// does. Both record what the machine asks of them.
#pragma once

#include <cstdint>
#include <vector>

#include "m68k/m68k.h"
#include "z80/z80.h"

class machine;

struct fake_call {
    char kind;        // 'r' 68000 run, 'i' 68000 interrupt taken, 'z' Z80 run, 'q' Z80 interrupt
    int32_t value;    // cycles asked, level, budget or vector
    uint32_t cycles;  // the 68000 counter when the call arrived
    int32_t taken;    // interrupts: 1 when not masked
};

struct fake_cores {
    z80_context z80{};
    int32_t m68k_inits = 0;
    int32_t m68k_init_result = 0;
    int32_t m68k_resets = 0;
    int32_t z80_resets = 0;
    int32_t overrun = 0;              // cycles each 68000 run goes beyond what it was asked
    machine* seen_during_run = nullptr;
    std::vector<fake_call> calls;
    // Called at the start of every 68000 run with the cycles asked (a program standing in for code);
    // m68k_in_run is the context of the core that runs.
    void (*on_run)(int32_t cycles) = nullptr;
    m68k_context* m68k_in_run = nullptr;
    // The word the 68000 has fetched ahead, as m68k_core::prefetch reports it (open bus reads).
    uint32_t prefetch = 0;
};

extern fake_cores fake;

// The registers of a stand-in 68000: what its context() returns and set_context writes.
m68k_context& fake_m68k(const m68k_core& core);
// The interrupt input of a stand-in 68000: the level it shows and the acknowledge it calls.
int fake_irq_level(const m68k_core& core);
m68k_irq_acknowledge fake_acknowledge(const m68k_core& core);

// Clears the recorded calls and behaviour, keeping the live contexts.
void fake_clear();
// Counts the recorded calls of one kind.
int fake_count(char kind);
