// The 68000 interpreter.
//
// What it models: the whole MC68000 instruction set with every addressing mode and size, user and
// supervisor mode with the two stack pointers, the exceptions the chip takes (reset, address error,
// illegal instruction, line A/F, privilege violation, TRAP, TRAPV, CHK, division by zero, trace,
// autovectored interrupts), the interrupt input as a held level sampled before every instruction,
// and the chip's cycle counts.
// What it leaves out: bus arbitration, bus error, vectored (non-autovector) interrupts, the
// E-clock, wait states, the real halt after a double fault (the core stops as after STOP, and an
// interrupt wakes it). A trace exception is taken before the instruction that follows the traced
// one.
// How to drive it: each m68k_core is one 68000 with its own registers, lists, page caches and
// interrupt input; a program may hold several. Call m68k_core_build_table once (it builds the
// opcode table all cores share), then fill an m68k_context with the five region lists
// (m68k/region_lists.h builds them for rigs and tools), set it into a core, reset and run. The
// owner pointer given at construction is passed to every memory handler and to the interrupt
// acknowledge callback, so that they reach whatever holds the core. Interrupts come through the
// input (set_irq_level, with an acknowledge callback) or, between runs, as one-off requests
// (interrupt). context() and set_context read and write the registers as one plain record.
// Memory: only through the region lists. Each list is an array of records ending with a record
// whose first and last are 0xFFFFFFFF; the first record that covers an address wins. Data addresses
// are cut to 24 bits; an address no record covers reads all ones and drops writes. A memory record
// (no handler) holds words as host little-endian 16-bit values, so a byte uses the host address with
// bit 0 inverted. A long through a handler is two word calls, high half first. Instruction words
// come through the fetch list at the 24-bit address (host = base + address); an address no fetch
// record covers reads all ones.
// Idle loops: with set_idle_skip and the owner's read horizon, the whole iterations of a short loop
// of reads that repeats itself exactly are charged at once (idle_loop.cpp), which changes nothing
// but the time the run takes.
// Speed: ROM and work RAM are reached without a call through per-page caches of the lists, derived
// when set_context hands the lists over and when lists_changed says they were rewritten in place;
// dispatch is threaded through the opcode table, each routine handed the core's state.
// How it is tested: the single-instruction conformance suite (tools/m68k_conformance: registers,
// memory and cycles of 317,500 tests) and tests/m68k (the interface: region rules, page caches,
// run accounting, STOP, the interrupt input and requests, the owner given to every handler, two
// cores side by side, the table builder's rules).
#pragma once

#include <cstdint>

struct m68k_data_region;

// Handlers receive the core's owner, the 24-bit address (writes: and the value in its low 8 or 16
// bits) and the record.
using m68k_read_handler = uint32_t (*)(void* owner, uint32_t address, const m68k_data_region* region);
using m68k_write_handler = void (*)(void* owner, uint32_t address, uint32_t value, const m68k_data_region* region);

// Instruction fetch: host address = base + 68000 address (wrap-around pointer arithmetic).
struct m68k_program_region {
    uint32_t first;
    uint32_t last;   // inclusive
    uintptr_t base;
};

// Data access: a handler, or (handler empty) memory whose host address is that of the byte at first.
struct m68k_data_region {
    uint32_t first;
    uint32_t last;   // inclusive
    union {
        m68k_read_handler read;     // in the two read lists
        m68k_write_handler write;   // in the two write lists
    } handler;
    uint8_t* memory;
};

constexpr uint32_t m68k_list_end = 0xFFFFFFFF;

struct m68k_context {
    m68k_program_region* fetch_list;
    m68k_data_region* read_byte_list;
    m68k_data_region* read_word_list;
    m68k_data_region* write_byte_list;
    m68k_data_region* write_word_list;
    void (*reset_handler)();   // always empty: RESET then only takes its time
    uint32_t dreg[8];
    uint32_t areg[8];          // A7 is the active stack pointer
    uint32_t other_sp;         // the inactive one: USP in supervisor mode, SSP in user mode
    uint32_t pc;
    uint32_t cycle_count;
    uint16_t sr;
    uint8_t stopped;           // 1 while halted by STOP
    uint8_t spare;             // always 0
};

// Builds the opcode table that every core shares. Call it once before a core first runs or resets;
// later calls return the first call's result. 0 is success; until it has succeeded, run, reset and
// interrupt do nothing, so a core is never driven without its table. It must work during static initialisation (the machine is
// a static object), so it uses no dynamically initialised global.
int m68k_core_build_table();

// Called with the core's owner and the level of each interrupt taken from the input, after its
// frame is stacked; it may call set_irq_level (to lower the line it acknowledged). nullptr: none.
using m68k_irq_acknowledge = void (*)(void* owner, int level);

// For a read of this address through a handler (size 1 or 2 bytes): how many cycles from now reads
// of it go on returning what a read would return now, their own side effects counted, so long as
// the core writes nothing; 0 when the owner cannot tell. *state is set to what decides the read's
// result (apart from the instruction making it): two reads with the same state return the same.
// The idle-loop skip asks it.
using m68k_read_horizon = uint32_t (*)(void* owner, uint32_t address, int size, uint32_t* state);

namespace m68k {
struct state;
}

class m68k_core {
public:
    // A core with every register 0, no lists (every access reads all ones), the input at level 0.
    // ready() is false only when its state could not be allocated; such a core never runs.
    explicit m68k_core(void* owner = nullptr);
    ~m68k_core();
    m68k_core(const m68k_core&) = delete;
    m68k_core& operator=(const m68k_core&) = delete;
    bool ready() const { return s_ != nullptr; }

    // The registers and list pointers as one record. set_context also derives the page caches
    // from its lists (and drops a trace still pending).
    m68k_context context() const;
    void set_context(const m68k_context& context);

    // Whoever rewrites, in place, a record of the lists the core holds now calls this; the core
    // derives its page caches from the lists again. Lists handed over anew through set_context
    // need no call. May be called from a memory handler during a run.
    void lists_changed();

    // D0-D7, A0-A6, other_sp = 0; sr = 0x2700; stopped = 0; A7 and pc from the longwords at 0 and 4
    // (through the word-read list); cycle_count unchanged.
    int reset();

    // Runs whole instructions until the count is used (STOP ends it early), at least one even for a
    // count of 0 or less; cycle_count grows by the cycles used. While stopped nothing runs and it
    // grows by the count (by nothing for a count of 0 or less). Returns the cycles used.
    int32_t run(int32_t cycles);

    // The interrupt input: the level (0-7) the console's interrupt lines present now. The core
    // samples it before every instruction (and while stopped); a level above the mask (or 7) is
    // taken as an autovectored interrupt, and the acknowledge callback is called with its level.
    // May be called from a memory handler during a run; it counts from the next instruction on.
    // The level is held until changed: a request the mask holds back is taken as soon as the mask
    // allows it (RTE, MOVE/ANDI/EORI to SR, STOP's new SR), and a level left high after its
    // acknowledge interrupts again whenever the mask allows. Level 7 is taken above any mask once
    // per rise to 7 from below (and again, as any level, when the mask drops below 7 while it is
    // held); a rise that falls back before the core has sampled it is not seen.
    // A level outside 0-7 is refused: the input keeps its level.
    void set_irq_level(int level);
    void set_irq_acknowledge(m68k_irq_acknowledge callback);

    // Takes the autovectored interrupt of the level (1-7, vector at 0x60 + 4 x level) at once
    // unless sr masks it (44 cycles, clears stopped); a masked request is dropped, never kept
    // pending. Call it between runs. Returns 0 when taken, 1 when masked or the level is not 1-7.
    int interrupt(int level);

    // Idle loops: with the skip on, a loop of a few reads closed by a backward branch (Bcc or BRA,
    // 2 to 64 bytes back) that has run one iteration without changing a register or a flag is
    // known to repeat that iteration for as long as what it reads stays the same. The core then
    // charges at once the whole iterations the run would still have run (within the read horizon
    // of each handler the loop reads) and goes on from the last of them: registers, flags and cycle
    // counts are as if they had all run, and the handlers' reads it leaves out would have changed
    // nothing (the horizon's promise). A loop once seen to repeat is skipped from the first time
    // its branch is reached in a later run too, while its registers, code and values are the same.
    // The loop may hold TST, CMP, CMPI, BTST, AND, ANDI to Dn, MOVE to Dn and MOVEQ, reading Dn,
    // (An), (d16,An), absolute addresses or immediates. Off at construction.
    void set_idle_skip(bool on);
    void set_read_horizon(m68k_read_horizon horizon);
    // 68000 cycles charged by skips since construction.
    uint64_t skipped_cycles() const;

    // cycle_count, including the instructions finished inside a run in progress.
    uint32_t cycles() const;
    // Returns cycle_count and sets it to 0.
    uint32_t restart_cycles();

    // The instruction word the 68000 has fetched ahead: the one at its program counter (while a
    // memory access is in progress, the word after the parts of the instruction read so far). A
    // read that nothing answers sees it, still on the data bus.
    uint32_t prefetch() const;

private:
    m68k::state* s_;   // owned
};
