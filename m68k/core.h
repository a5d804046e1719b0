// The 68000 interpreter's inside: the live state, memory access through the region lists, flag
// helpers, the exception entry points and the threaded dispatch.
//
// What it models: the MC68000 instruction by instruction, with the chip's cycle totals and its
// exception frames, address-error frames included. The 65,536-entry opcode table is filled from
// one routine per instruction family (ops.h), specialised at compile time by size and addressing
// mode (ea.h, modes.h); each routine returns its cycles (timing.h). table.cpp reads as the opcode
// map, one family per line with its bit pattern, and its builder (table.h) refuses an opcode
// outside the family's pattern or a slot put twice, which fails m68k_core_build_table. Every
// routine and helper is handed the core's state (state&) as its first argument, so the table is
// shared by all cores and nothing of a running core lives at file scope. Each table entry runs its
// routine and jumps straight to the next opcode's entry (step() below) until the run's count is
// used or the slow flag is up; the run loop (engine.cpp) starts chains and takes the
// careful path for trace, odd program counters, STOP and interrupts from the interrupt input. The
// slow flag follows every change of SR and of the input, so the chain itself never looks at them.
// An address error leaves the instruction through a longjmp back into the run.
// What it leaves out: the bus-level order of prefetches and idle cycles (only totals are kept),
// bus errors, and a real halt on a double fault (the core stops as STOP does). A trace exception is
// taken before the instruction after the traced one; one still pending when a context is set is
// dropped.
// Memory: ROM and work RAM are reached through per-page caches of the region lists (memory.cpp),
// derived again at every set_context and lists_changed; everything else walks the list.
// How to drive it: through m68k.h.
// How it is tested: tools/m68k_conformance runs the 317,500 single-instruction tests (registers,
// memory, cycle totals); tests/m68k covers the interface: region rules, page caches and list
// rewrites, run accounting, STOP, the interrupt input and requests, cycles seen from a handler,
// and the table builder's rules.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <cstring>

#include "m68k/m68k.h"

// Hot helpers are always inlined into the handlers, whatever the compiler's budget says.
#define M68K_HOT inline __attribute__((always_inline))

namespace m68k {

struct state;
// An instruction's routine: runs it on one core and returns the cycles it took.
using semantics = int (*)(state& s, uint32_t op);
// A table entry: one instruction's routine followed by the dispatch of the next (see step()).
using handler = void (*)(state& s, uint32_t op);

// Per-page caches of the region lists: 256 pages of 64 KB over the 24-bit space. When the first
// record that touches a page is memory, the entry gives its host base (host = base + address) and
// the record's range (size bytes from lo; looked up only for addresses in the page); every other
// address takes the list walk. The fetch window is one page's entry kept to that page.
// The caches are derived from the lists at set_context and lists_changed.
constexpr int page_shift = 16;
constexpr int page_count = 256;

struct page_entry {
    uintptr_t base;
    uint32_t lo;
    uint32_t size;   // 0: an empty entry, which no address matches (zero storage is empty)
};

M68K_HOT bool in_page(const page_entry& p, uint32_t address) { return address - p.lo < p.size; }

struct list_cache {
    page_entry page[page_count];
};

// The idle-loop watch (idle_loop.cpp). A loop is learnt from its code (a body of reads closed by
// a backward branch); one iteration of it is measured from its branch to the next time the branch
// is taken; once an iteration has ended with the registers it began with, the loop is settled:
// from those registers and those read values, an iteration of that many cycles changes nothing.
struct loop_view {
    static constexpr int max_reads = 8;
    uint32_t r[16];
    uint32_t flags;              // sr_system, x and nzvc
    uint32_t spare;              // 0
    uint32_t value[max_reads];   // what each read of the body depends on, memory or handler; 0 past the reads
};

struct loop_watch {
    static constexpr int max_code_words = 34;
    // The loop learnt: its code (body and branch), the address registers its reads were worked
    // out from, and the reads.
    bool known;
    bool eligible;
    // The code and address registers have been checked against what was learnt, and the loop has
    // not been left since (its branch falling through, an exception, a new run).
    bool checked;
    uint32_t branch_pc;   // the closing branch
    uint32_t head;        // its target, the loop's first instruction
    uint8_t code_words;
    uint8_t reads;
    uint16_t code[max_code_words];
    uint32_t areg[8];
    uint32_t read_address[loop_view::max_reads];
    uint8_t read_size[loop_view::max_reads];
    bool read_handler[loop_view::max_reads];
    // The iteration being measured: the run's count left when it began and the horizon of its reads.
    bool armed;
    int32_t remaining;
    int64_t horizon;
    loop_view armed_at;
    // The settled loop: the views an iteration has left unchanged (a status loop meets a few in
    // turn as the beam moves), all of the same length.
    static constexpr int max_settled = 4;
    uint8_t settled_count;  // 0: not settled
    uint8_t settled_next;   // the entry the next view replaces
    int32_t iteration;      // cycles
    loop_view settled_at[max_settled];
};

enum : uint16_t { flag_c = 1, flag_v = 2, flag_z = 4, flag_n = 8, flag_x = 16, flag_s = 0x2000, flag_t = 0x8000 };

// One core's whole state: registers, the run in progress, the interrupt input, the lists and their
// page caches. m68k_core holds one; every routine is handed it.
struct state {
    uint32_t r[16];   // D0-D7, A0-A7 (A7 the active stack pointer)
    uint32_t pc;      // address of the next word to fetch
    uint32_t other_sp;
    uint32_t cycle_count;
    // The status register in three parts, so that setting flags needs no read: the system byte
    // (T, S, interrupt mask; low byte zero), X (0 or 1) and N Z V C as bits 3-0.
    uint16_t sr_system;
    uint8_t x;
    uint8_t nzvc;
    uint8_t stopped;
    uint8_t spare;
    uint16_t ir;        // opcode of the instruction in progress
    int32_t remaining;  // cycles left in the run in progress
    int32_t budget;     // cycles the run was given
    bool running;
    bool trace_pending;   // the last instruction ran with T set
    bool slow;            // the run loop must look at each instruction (update_slow)
    bool single;          // running one instruction on the careful path
    bool building_frame;  // an exception frame is being stacked: a fault now is a double fault
    // The interrupt input: the level the lines present (0-7), whether a rise to 7 is waiting to be
    // taken (only while the level is 7), and who is told when a level is taken.
    uint8_t irq_level;
    bool nmi_edge;
    m68k_irq_acknowledge acknowledge;
    void* owner;          // passed to every handler and to acknowledge
    m68k_program_region* fetch_list;
    m68k_data_region* read_byte_list;
    m68k_data_region* read_word_list;
    m68k_data_region* write_byte_list;
    m68k_data_region* write_word_list;
    void (*reset_handler)();
    list_cache fetch, read_byte, read_word, write_byte, write_word;
    page_entry window;   // the fetch page of the last instruction fetch
    // Idle loops skipped whole (idle_loop.cpp): on or off, the watch, the owner's answer to how long
    // a handler's reads keep their value, and the cycles skipped so far.
    bool skip_idle;
    loop_watch watch;
    m68k_read_horizon read_horizon;
    uint64_t skipped_cycles;
    jmp_buf abort;   // an address error returns here
};

// The opcode table, shared by every core: built once (m68k_core_build_table), constant afterwards.
// Constant-initialised (zero) storage, usable during static initialisation of other units.
extern handler table[65536];

// Derives the page caches from the lists the core holds now.
void derive_caches(state& s);

// Drops the iteration being measured and the check of the loop's code (a new run, an exception:
// the cycles would not be one iteration's, and the code may be changed before the loop is back),
// or everything the watch knows (the memory map may have changed).
M68K_HOT void end_loop_measure(state& s) {
    s.watch.armed = false;
    s.watch.checked = false;
}
M68K_HOT void forget_loop(state& s) {
    s.watch.armed = false;
    s.watch.checked = false;
    s.watch.known = false;
    s.watch.settled_count = 0;
}

// Called by a taken branch to up to 64 bytes back (the program counter already at its target) while
// idle loops are skipped: watches for a loop of reads that repeats itself exactly and charges at
// once the iterations it would go on running in this run.
void watch_backward_branch(state& s, uint32_t branch_pc);

// Slow paths: the walk of a list.
uint32_t read_byte_slow(state& s, uint32_t address);
uint32_t read_word_slow(state& s, uint32_t address);
void write_byte_slow(state& s, uint32_t address, uint32_t value);
void write_word_slow(state& s, uint32_t address, uint32_t value);
uint32_t fetch_word_slow(state& s, uint32_t address);

// What an address error frame needs to know about the access that faulted, packed into one
// constant per access site: the cycles the instruction had used before the access, the program
// counter value the frame holds (relative to a base), and the kind of access.
constexpr unsigned fault_pc_from_pc = 0;       // base: the core's pc at the time of the access
constexpr unsigned fault_pc_from_target = 2;   // base: the faulting address itself
constexpr unsigned access_read = 1u << 16;     // R/W bit of the frame
constexpr unsigned access_program = 1u << 17;  // program space (instruction stream, PC-relative)
constexpr unsigned fault_ir_next = 1u << 18;   // the chip had already prefetched the next opcode

constexpr unsigned fault(int pre_cycles, int pc_offset, unsigned base = fault_pc_from_pc) {
    return static_cast<unsigned>(pre_cycles) | static_cast<unsigned>(pc_offset + 32) << 8 | base << 14;
}
constexpr unsigned default_fault = fault(0, 0);

[[noreturn]] void address_error(state& s, uint32_t address, unsigned info);
// Group 1 and 2 exceptions: stacks pc and sr, enters supervisor mode, jumps through the vector.
// Returns nothing; the caller adds the cycles.
void exception(state& s, int vector, uint32_t stacked_pc);
int illegal_instruction(state& s, uint32_t op);
int privilege_violation(state& s);
int line_a(state& s, uint32_t op);
int line_f(state& s, uint32_t op);
void set_sr(state& s, uint16_t value);   // switches stacks when S changes
int take_interrupt(state& s, int level);

// Whether the interrupt input asks for an interrupt now: a level above the mask, or a rise to 7.
M68K_HOT bool irq_requested(state& s) { return s.irq_level > ((s.sr_system >> 8) & 7) || s.nmi_edge; }

// Whether the next instruction needs the careful path of the run loop: T set, a trace pending, an
// odd pc, STOP, or an interrupt to take.
M68K_HOT void update_slow(state& s) {
    s.slow = (s.sr_system & flag_t) || s.trace_pending || (s.pc & 1) || s.single || s.stopped ||
               irq_requested(s);
}

M68K_HOT uint32_t& D(state& s, unsigned n) { return s.r[n]; }
M68K_HOT uint32_t& A(state& s, unsigned n) { return s.r[8 + n]; }

M68K_HOT uint16_t host_word(uintptr_t host) {
    uint16_t v;
    std::memcpy(&v, reinterpret_cast<const void*>(host), 2);
    return v;
}
M68K_HOT void host_store_word(uintptr_t host, uint16_t v) { std::memcpy(reinterpret_cast<void*>(host), &v, 2); }

// ---- data access: 24-bit address, page cache first, list walk otherwise ----

M68K_HOT uint32_t read_byte(state& s, uint32_t address) {
    address &= 0xFFFFFF;
    const page_entry& p = s.read_byte.page[address >> page_shift];
    if (in_page(p, address)) [[likely]]
        return *reinterpret_cast<const uint8_t*>(p.base + (address ^ 1));
    return read_byte_slow(s, address);
}

M68K_HOT uint32_t read_word_aligned(state& s, uint32_t address) {
    address &= 0xFFFFFF;
    const page_entry& p = s.read_word.page[address >> page_shift];
    if (in_page(p, address)) [[likely]]
        return host_word(p.base + address);
    return read_word_slow(s, address);
}

M68K_HOT void write_byte(state& s, uint32_t address, uint32_t value) {
    address &= 0xFFFFFF;
    const page_entry& p = s.write_byte.page[address >> page_shift];
    if (in_page(p, address)) [[likely]] {
        *reinterpret_cast<uint8_t*>(p.base + (address ^ 1)) = static_cast<uint8_t>(value);
        return;
    }
    write_byte_slow(s, address, value & 0xFF);
}

M68K_HOT void write_word_aligned(state& s, uint32_t address, uint32_t value) {
    address &= 0xFFFFFF;
    const page_entry& p = s.write_word.page[address >> page_shift];
    if (in_page(p, address)) [[likely]] {
        host_store_word(p.base + address, static_cast<uint16_t>(value));
        return;
    }
    write_word_slow(s, address, value & 0xFFFF);
}

template <int S, bool Program = false>
M68K_HOT uint32_t read(state& s, uint32_t address, unsigned info = default_fault) {
    if constexpr (S == 1) {
        return read_byte(s, address);
    } else {
        if (address & 1) [[unlikely]]
            address_error(s, address, info | access_read | (Program ? access_program : 0u));
        if constexpr (S == 2) {
            return read_word_aligned(s, address);
        } else {
            uint32_t hi = read_word_aligned(s, address);
            return hi << 16 | read_word_aligned(s, address + 2);
        }
    }
}

// A write whose address is known to be even (or a byte).
template <int S>
M68K_HOT void write_even(state& s, uint32_t address, uint32_t value) {
    if constexpr (S == 1) {
        write_byte(s, address, value);
    } else if constexpr (S == 2) {
        write_word_aligned(s, address, value);
    } else {
        write_word_aligned(s, address, value >> 16);
        write_word_aligned(s, address + 2, value);
    }
}

template <int S>
M68K_HOT void write(state& s, uint32_t address, uint32_t value, unsigned info = default_fault) {
    if constexpr (S == 1) {
        write_byte(s, address, value);
    } else {
        if (address & 1) [[unlikely]]
            address_error(s, address, info);
        if constexpr (S == 2) {
            write_word_aligned(s, address, value);
        } else {
            write_word_aligned(s, address, value >> 16);
            write_word_aligned(s, address + 2, value);
        }
    }
}

// ---- instruction stream ----

M68K_HOT uint32_t fetch_word_at(state& s, uint32_t address) {
    address &= 0xFFFFFF;
    if (in_page(s.window, address)) [[likely]]
        return host_word(s.window.base + address);
    return fetch_word_slow(s, address);
}

// The instruction stream. pc is even inside an instruction: the run loop checks it before each
// opcode, and every jump checks its target.
M68K_HOT uint32_t fetch16(state& s) {
    uint32_t pc = s.pc;
    s.pc = pc + 2;
    return fetch_word_at(s, pc);
}

M68K_HOT uint32_t fetch32(state& s) {
    uint32_t hi = fetch16(s);
    return hi << 16 | fetch16(s);
}

// A jump: an odd target faults on the fetch that would follow.
M68K_HOT void jump(state& s, uint32_t target, unsigned info) {
    if (target & 1) [[unlikely]]
        address_error(s, target, info | access_read | access_program);
    s.pc = target;
}

// ---- stack ----

M68K_HOT void push32(state& s, uint32_t v, unsigned info = default_fault) {
    A(s, 7) -= 4;
    write<4>(s, A(s, 7), v, info);
}
M68K_HOT void push16(state& s, uint32_t v, unsigned info = default_fault) {
    A(s, 7) -= 2;
    write<2>(s, A(s, 7), v, info);
}
M68K_HOT uint32_t pop32(state& s, unsigned info = default_fault) {
    uint32_t v = read<4>(s, A(s, 7), info);
    A(s, 7) += 4;
    return v;
}
M68K_HOT uint32_t pop16(state& s, unsigned info = default_fault) {
    uint32_t v = read<2>(s, A(s, 7), info);
    A(s, 7) += 2;
    return v;
}

// ---- sizes and flags ----

template <int S> constexpr uint32_t mask = S == 1 ? 0xFFu : S == 2 ? 0xFFFFu : 0xFFFFFFFFu;
template <int S> constexpr uint32_t msb = S == 1 ? 0x80u : S == 2 ? 0x8000u : 0x80000000u;
template <int S> constexpr int bits = S * 8;

template <int S>
M68K_HOT int32_t sign_extend(uint32_t v) {
    if constexpr (S == 1) return static_cast<int8_t>(v);
    else if constexpr (S == 2) return static_cast<int16_t>(v);
    else return static_cast<int32_t>(v);
}

// N and Z of a result.
template <int S>
M68K_HOT uint16_t nz(uint32_t res) {
    res &= mask<S>;
    return static_cast<uint16_t>(((res >> (bits<S> - 4)) & flag_n) | (res == 0 ? flag_z : 0));
}

M68K_HOT uint16_t get_ccr(state& s) { return static_cast<uint16_t>(s.x << 4 | s.nzvc); }
M68K_HOT uint16_t get_sr(state& s) { return static_cast<uint16_t>(s.sr_system | s.x << 4 | s.nzvc); }
M68K_HOT void set_ccr(state& s, uint32_t v) {
    s.x = static_cast<uint8_t>((v >> 4) & 1);
    s.nzvc = static_cast<uint8_t>(v & 15);
}
M68K_HOT void set_ccr_nzvc(state& s, uint16_t f) { s.nzvc = static_cast<uint8_t>(f); }
M68K_HOT void set_ccr_xnzvc(state& s, uint16_t f) { set_ccr(s, f); }

// Logical results: N, Z; V and C cleared; X kept.
template <int S>
M68K_HOT void flags_logic(state& s, uint32_t res) {
    set_ccr_nzvc(s, nz<S>(res));
}

template <int S>
M68K_HOT uint32_t add_flags(uint32_t src, uint32_t dst, uint32_t x, uint16_t& f) {
    src &= mask<S>;
    dst &= mask<S>;
    uint64_t wide = static_cast<uint64_t>(src) + dst + x;
    uint32_t res = static_cast<uint32_t>(wide) & mask<S>;
    uint16_t c = static_cast<uint16_t>((wide >> bits<S>) & 1);
    uint16_t v = static_cast<uint16_t>((((src ^ res) & (dst ^ res)) >> (bits<S> - 1)) & 1);
    f = static_cast<uint16_t>(c | v << 1 | (res >> (bits<S> - 4) & flag_n) | (res == 0 ? flag_z : 0));
    return res;
}

template <int S>
M68K_HOT uint32_t sub_flags(uint32_t src, uint32_t dst, uint32_t x, uint16_t& f) {
    src &= mask<S>;
    dst &= mask<S>;
    uint64_t wide = static_cast<uint64_t>(dst) - src - x;
    uint32_t res = static_cast<uint32_t>(wide) & mask<S>;
    uint16_t c = static_cast<uint16_t>((wide >> bits<S>) & 1);
    uint16_t v = static_cast<uint16_t>((((src ^ dst) & (res ^ dst)) >> (bits<S> - 1)) & 1);
    f = static_cast<uint16_t>(c | v << 1 | (res >> (bits<S> - 4) & flag_n) | (res == 0 ? flag_z : 0));
    return res;
}

// Condition codes: bit i of entry cc is the condition for NZVC = i.
constexpr uint16_t make_condition(int cc) {
    uint16_t t = 0;
    for (int i = 0; i < 16; ++i) {
        bool c = i & 1, v = i & 2, z = i & 4, n = i & 8;
        bool r = false;
        switch (cc) {
        case 0: r = true; break;
        case 1: r = false; break;
        case 2: r = !c && !z; break;
        case 3: r = c || z; break;
        case 4: r = !c; break;
        case 5: r = c; break;
        case 6: r = !z; break;
        case 7: r = z; break;
        case 8: r = !v; break;
        case 9: r = v; break;
        case 10: r = !n; break;
        case 11: r = n; break;
        case 12: r = n == v; break;
        case 13: r = n != v; break;
        case 14: r = !z && n == v; break;
        case 15: r = z || n != v; break;
        }
        if (r) t = static_cast<uint16_t>(t | 1u << i);
    }
    return t;
}

inline constexpr uint16_t conditions[16] = {
    make_condition(0),  make_condition(1),  make_condition(2),  make_condition(3),
    make_condition(4),  make_condition(5),  make_condition(6),  make_condition(7),
    make_condition(8),  make_condition(9),  make_condition(10), make_condition(11),
    make_condition(12), make_condition(13), make_condition(14), make_condition(15),
};

M68K_HOT bool condition(state& s, unsigned cc) { return (conditions[cc] >> s.nzvc) & 1; }

inline bool supervisor(state& s) { return s.sr_system & flag_s; }

// Threaded dispatch: each table entry runs its instruction and, while the run has cycles left and
// nothing needs the run loop's care, fetches the next opcode and jumps straight to its entry (a
// tail call), so that every instruction has its own indirect jump for the predictor to learn.
// Unoptimised builds make no tail calls, so there each entry returns to the run loop instead of
// letting the stack grow with every instruction of a run.
template <semantics F>
void step(state& s, uint32_t op) {
    s.remaining -= F(s, op);
#if defined(__OPTIMIZE__)
    if (s.remaining <= 0 || s.slow) return;
    uint32_t next = fetch16(s);
    s.ir = static_cast<uint16_t>(next);
    table[next](s, next);
#endif
}

}  // namespace m68k
