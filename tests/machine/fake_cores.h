// Stand-ins for the two processor engines, linked into the unit tests in their place. The 68000's
// keeps one live context, as the real core does; the Z80's works on the engine it is handed. Both
// record what the machine asks of them.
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
    m68k_context m68k{};
    int32_t m68k_inits = 0;
    int32_t m68k_init_result = 0;
    int32_t m68k_resets = 0;
    int32_t z80_resets = 0;
    int32_t overrun = 0;              // cycles each 68000 run goes beyond what it was asked
    machine* seen_during_run = nullptr;
    std::vector<fake_call> calls;
    // Called at the start of every 68000 run with the cycles asked (a program standing in for code).
    void (*on_run)(int32_t cycles) = nullptr;
    // The interrupt input: sampled at the start of every run and after on_run, as the real core
    // samples it before every instruction; a level above the mask is taken (an instant handler).
    int irq_level = 0;
    m68k_irq_acknowledge acknowledge = nullptr;
};

extern fake_cores fake;

// Clears the recorded calls and behaviour, keeping the live contexts.
void fake_clear();
// Counts the recorded calls of one kind.
int fake_count(char kind);
