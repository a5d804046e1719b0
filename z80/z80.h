// The Z80 engine.
//
// What it models: the Zilog Z80 instruction set in six 256-entry tables (main, CB, ED, DD, FD and
// DD CB / FD CB), with the cycle counts and flags of this system (bits 5 and 3 of F are never
// computed from a result; R changes only through LD R,A and LD A,R), interrupt modes 0, 1 and 2 and
// the NMI, HALT and the idle JR $. A repeating block instruction runs its whole loop in one dispatch
// (no interrupt comes between its iterations); a long one leaves a debt in the balance below.
// What it leaves out: the second interrupt enable flag, the delay after EI, R counting, the
// undocumented flag bits, the undocumented duplicates in ED/DD/FD (they are undefined and stop a run:
// z80_exec returns the prefix's address and charges nothing), bus timing within an instruction, and
// the data bus in mode 0 (modes 0 and 1 both jump to irq_address).
// How to drive it: a z80_engine is one Z80 (its owner, e.g. the machine, holds it as a member); every
// operation takes it as its first argument, and the engine keeps nothing of a running CPU anywhere
// else, so any number of them can run side by side. Set up once with z80_set_up (ram_base, the four
// lists and the owner pointer that every handler receives as its first argument, then a reset).
// Between calls the whole CPU is the engine's fields: ctx is the plain register record (what a save
// state stores), elapsed_cycles the cycles charged. Time is a running balance kept in the context
// (cycle_balance): z80_exec adds its budget to it and runs while the balance covers the next
// instruction's base cost. Taken branches and block loops may overshoot; the overrun stays in the
// balance as a debt that later budgets pay off before anything runs (a call that only pays debt
// returns at once), and an unused remainder is kept for the next call. So over many calls the Z80
// runs the sum of its budgets, within one instruction: a 32 KB LDIR (688,149 cycles) runs once, and
// the calls after it run nothing until they have paid for it (an interrupt raised meanwhile is
// accepted at once; its code runs when the debt is paid). HALT and the idle JR $ spend the whole
// balance; z80_reset clears it.
// Memory: instruction bytes, call/return/interrupt stack traffic and EX (SP),rr go straight to the
// 64 KB block at ram_base; every other data access searches the read or write list (the first
// matching record wins) and falls back to the block. Ports: the input and output lists, port number
// 0x00-0xFF; unmatched input reads 0xFF, unmatched output is dropped. A handler may read and change
// BC, HL, PC and ram_base in the context (they take effect at once) but not AF, and may call
// z80_end_slice and read elapsed_cycles (it is brought up to date before every handler call).
// How it is tested: z80-conformance (tools/z80_conformance) runs 160,400 single-instruction tests of
// a real Z80 with each deliberate difference named in one table; tests/z80 covers the run loop, the
// running balance, handler lists, interrupts, this system's own instruction rules and bad input.
// The code: z80.cpp holds the operations, the interpreter z80_run (the tables and one handler per
// opcode) and z80_exec in front of it, z80_families.h the instruction families, z80_alu.h the flag
// arithmetic, z80_bus.h the working registers, charging and bus accesses.
#pragma once

#include <cstdint>

struct z80_memory_range;
struct z80_port_range;

// Every handler receives the engine's owner pointer first.
using z80_mem_read_handler = uint32_t (*)(void* owner, uint32_t address, const z80_memory_range* range);
using z80_mem_write_handler = void (*)(void* owner, uint32_t address, uint32_t value, const z80_memory_range* range);
using z80_port_in_handler = uint32_t (*)(void* owner, uint32_t port, const z80_port_range* range);
using z80_port_out_handler = void (*)(void* owner, uint32_t port, uint32_t value, const z80_port_range* range);

// A list ends at the first record whose first has 0xFFFF in its low 16 bits.
struct z80_memory_range {
    uint32_t first;
    uint32_t last;   // inclusive; only the low 16 bits of first and last are compared
    union {
        z80_mem_read_handler read;     // in a read list
        z80_mem_write_handler write;   // in a write list
    } handler;
    void* user_data;
};

// A list ends at the first record whose first is 0xFFFF.
struct z80_port_range {
    uint16_t first;
    uint16_t last;   // inclusive
    union {
        z80_port_in_handler in;     // in the input list
        z80_port_out_handler out;   // in the output list
    } handler;
    void* user_data;
};

struct z80_context {
    uint8_t* ram_base;   // exactly 65,536 bytes
    const z80_memory_range* mem_read_ranges;
    const z80_memory_range* mem_write_ranges;
    const z80_port_range* port_read_ranges;
    const z80_port_range* port_write_ranges;
    uint32_t irq_in_service;
    uint32_t irq_mode;
    uint32_t irq_enabled;
    uint32_t halted;
    uint16_t af, bc, de, hl;
    uint16_t af_alt, bc_alt, de_alt, hl_alt;
    uint16_t ix, iy;
    uint16_t sp;
    uint16_t pc;
    uint16_t nmi_address;
    uint16_t irq_address;
    uint8_t i;
    uint8_t r;
    // Cycles given and not yet used; negative after an overrun. During a run the engine holds it
    // (as it holds A and F) and writes it back at the end.
    int32_t cycle_balance;
};

// One Z80: its registers and lists, and the engine's own counters.
struct z80_engine {
    z80_context ctx{};
    void* owner = nullptr;          // handed to every handler
    uint32_t elapsed_cycles = 0;    // charged since z80_cycles_elapsed last cleared it
    int32_t cycles_left = 0;        // during a run, the balance at its start or last handler call
    int32_t slice_rest = 0;         // what z80_end_slice took out of cycles_left, given back when the run ends
};

constexpr uint32_t z80_run_complete = 0x80000000u;

int z80_context_bytes();
// Returns the cycles charged since the last clear; clears them when clear is non-zero.
uint32_t z80_cycles_elapsed(z80_engine* cpu, int clear);
// Ends the run in progress before its next instruction (for handlers); the unused part of the
// balance is kept for the next run.
void z80_end_slice(z80_engine* cpu);
int z80_reset(z80_engine* cpu);
// 0 when accepted, -1 when refused. Only the low 8 bits of vector are used, and only in mode 2.
int z80_raise_irq(z80_engine* cpu, uint32_t vector);
int z80_raise_nmi(z80_engine* cpu);
// Adds budget (which may be negative) to the balance and runs while the balance covers the next
// instruction. Returns z80_run_complete when the balance was used, a HALT ran, the CPU was halted or
// an idle jump was met; otherwise the address of the undefined instruction that stopped the run
// (an overrun owed is kept then, unused time is not).
uint32_t z80_exec(z80_engine* cpu, int32_t budget);

// The set-up every owner makes once: the base, the four lists and the owner, then a reset (which
// leaves the first five alone and clears the balance). Built from z80_reset only, so it serves any
// engine that provides the operations above. Returns 0.
inline int z80_set_up(z80_engine* cpu, uint8_t* ram_base, const z80_memory_range* mem_read_ranges,
                      const z80_memory_range* mem_write_ranges, const z80_port_range* port_read_ranges,
                      const z80_port_range* port_write_ranges, void* owner) {
    cpu->ctx.ram_base = ram_base;
    cpu->ctx.mem_read_ranges = mem_read_ranges;
    cpu->ctx.mem_write_ranges = mem_write_ranges;
    cpu->ctx.port_read_ranges = port_read_ranges;
    cpu->ctx.port_write_ranges = port_write_ranges;
    cpu->owner = owner;
    return z80_reset(cpu);
}
