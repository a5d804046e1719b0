// Idle loops skipped whole. A game waiting for an interrupt or for the beam spins in a loop of two
// or three instructions that only read (tst.b flag / beq; move.w status,d0 / btst #3,d0 / beq).
// When such a loop has run one iteration that left every register and flag as the iteration
// before it did, each further iteration does the same thing again so long as what it reads stays
// the same: memory does (nothing but the core writes it during a run, and the loop writes
// nothing), a handler's reads do for as long as the owner's read horizon says. The core then takes
// away from the run's count, at once, the whole iterations it would still have run, and lets the
// rest run as usual, so the run ends exactly where it would have ended.
//
// Exactness rests on: only the instructions decoded below (reads into registers and flags, no
// write, no branch) between the loop's head and its closing branch; one iteration measured from
// that branch to the next time it is taken, in the same run, with no exception in between (set_sr
// disarms the watch, so does every new run); no interrupt wanted and no trace; and the skipped
// iterations' reads all falling within the horizon measured when the watch was armed.
#include <algorithm>
#include <cstring>

#include "m68k/core.h"

namespace m68k {

namespace {

constexpr int max_instructions = 8;
constexpr int64_t forever = INT64_MAX / 4;

// One instruction of a loop body: its length and the memory it reads (size 0: none).
struct body_step {
    uint32_t length;
    uint32_t address;
    int size;
};

// Reads through a memory record keep their value during a run; through a handler, for as long as
// its owner says.
int64_t horizon_of(state& s, uint32_t address, int size) {
    address &= 0xFFFFFF;
    if (size > 1 && (address & 1)) return 0;   // an address error, not a loop
    if (size == 4) return std::min(horizon_of(s, address, 2), horizon_of(s, address + 2, 2));
    const list_cache& cache = size == 1 ? s.read_byte : s.read_word;
    if (in_page(cache.page[address >> page_shift], address)) return forever;
    const m68k_data_region* r = size == 1 ? s.read_byte_list : s.read_word_list;
    if (r == nullptr) return forever;
    for (; !(r->first == m68k_list_end && r->last == m68k_list_end); ++r) {
        if (address < r->first || address > r->last) continue;
        if (r->handler.read == nullptr) return forever;
        return s.read_horizon != nullptr ? s.read_horizon(s.owner, address, size) : 0;
    }
    return forever;   // nothing answers: all ones, always
}

// The effective address of a read at mode/reg whose extension words start at ext. Returns the
// bytes of extension words, or -1 for a mode a loop may not use here. Dn and immediates read no
// memory.
int operand(state& s, unsigned mode, unsigned reg, int size, bool immediate_ok, uint32_t ext, body_step& step) {
    switch (mode) {
    case 0:
        return 0;
    case 2:
        step.address = A(s, reg);
        step.size = size;
        return 0;
    case 5:
        step.address = A(s, reg) + static_cast<uint32_t>(static_cast<int16_t>(fetch_word_at(s, ext)));
        step.size = size;
        return 2;
    case 7:
        if (reg == 0) {
            step.address = static_cast<uint32_t>(static_cast<int16_t>(fetch_word_at(s, ext)));
            step.size = size;
            return 2;
        }
        if (reg == 1) {
            step.address = fetch_word_at(s, ext) << 16 | fetch_word_at(s, ext + 2);
            step.size = size;
            return 4;
        }
        if (reg == 4 && immediate_ok) return size == 4 ? 4 : 2;
        return -1;
    default:
        return -1;
    }
}

constexpr int size_of(unsigned code) { return code == 0 ? 1 : code == 1 ? 2 : 4; }

// Decodes the instruction at pc if it is one a loop may hold; false otherwise.
bool decode(state& s, uint32_t pc, body_step& step) {
    const uint32_t op = fetch_word_at(s, pc);
    const unsigned mode = (op >> 3) & 7, reg = op & 7, sz = (op >> 6) & 3;
    step = {2, 0, 0};
    int ext = -1;
    if ((op & 0xFF00) == 0x4A00 && sz != 3) {
        ext = operand(s, mode, reg, size_of(sz), false, pc + 2, step);   // TST
    } else if ((op >> 12 == 0xB || op >> 12 == 0xC) && (op & 0x0100) == 0 && sz != 3) {
        // CMP <ea>,Dn (1011 ddd0 ss) and AND <ea>,Dn (1100 ddd0 ss).
        ext = operand(s, mode, reg, size_of(sz), true, pc + 2, step);
    } else if ((op & 0xC1C0) == 0 && (op & 0x3000) != 0) {
        // MOVE <ea>,Dn: size 01 byte, 11 word, 10 long.
        const unsigned code = (op >> 12) & 3;
        ext = operand(s, mode, reg, code == 1 ? 1 : code == 3 ? 2 : 4, true, pc + 2, step);
    } else if ((op & 0xFF00) == 0x0C00 && sz != 3) {
        // CMPI #,<ea>: the immediate, then the operand's extension words.
        const int imm = sz == 2 ? 4 : 2;
        ext = operand(s, mode, reg, size_of(sz), false, pc + 2 + static_cast<uint32_t>(imm), step);
        if (ext >= 0) ext += imm;
    } else if ((op & 0xFFC0) == 0x0800) {
        // BTST #n,<ea>: the bit number, then the operand's.
        ext = operand(s, mode, reg, 1, false, pc + 4, step);
        if (ext >= 0) ext += 2;
    } else if ((op & 0xF1C0) == 0x0100 && mode != 1) {
        ext = operand(s, mode, reg, 1, false, pc + 2, step);   // BTST Dn,<ea> (mode 1 is MOVEP)
    } else if ((op & 0xFF38) == 0x0200 && sz != 3) {
        ext = sz == 2 ? 4 : 2;   // ANDI #,Dn
    } else if ((op & 0xF100) == 0x7000) {
        ext = 0;   // MOVEQ
    }
    if (ext < 0) return false;
    step.length = 2 + static_cast<uint32_t>(ext);
    return true;
}

// Whether the loop from s.pc to branch_pc holds only instructions a loop may; if so, how long its
// reads keep their values, from now.
bool eligible(state& s, uint32_t branch_pc, int64_t& horizon) {
    horizon = forever;
    uint32_t pc = s.pc;
    for (int n = 0; pc != branch_pc; ++n) {
        body_step step;
        if (n == max_instructions || pc > branch_pc || !decode(s, pc, step)) return false;
        if (step.size != 0) horizon = std::min(horizon, horizon_of(s, step.address, step.size));
        if (horizon <= 0) return false;
        pc += step.length;
    }
    return true;
}

}  // namespace

void watch_backward_branch(state& s, uint32_t branch_pc) {
    loop_watch& w = s.watch;
    const uint32_t head = s.pc;
    if (w.armed && w.branch_pc == branch_pc && w.head == head && std::memcmp(w.r, s.r, sizeof w.r) == 0 &&
        w.nzvc == s.nzvc && w.x == s.x && w.sr_system == s.sr_system && !irq_requested(s) &&
        !(s.sr_system & flag_t) && !s.trace_pending) {
        // One iteration has repeated the one before it. Iteration j from now reads less than j
        // iterations after the measured one did, so all of them within the horizon; and the run
        // must still have cycles left when the last of them reaches this branch again.
        const int64_t iteration = static_cast<int64_t>(w.remaining) - s.remaining;
        if (iteration > 0) {
            const int64_t by_count = (static_cast<int64_t>(s.remaining) - 1) / iteration;
            const int64_t by_horizon = (w.horizon - iteration) / iteration;
            const int64_t k = std::min(by_count, by_horizon);
            if (k > 0) {
                s.remaining -= static_cast<int32_t>(k * iteration);
                s.skipped_cycles += static_cast<uint64_t>(k * iteration);
            }
        }
    }
    // Watch the next iteration from here.
    int64_t horizon = 0;
    if (!eligible(s, branch_pc, horizon)) {
        w.armed = false;
        return;
    }
    w.armed = true;
    w.branch_pc = branch_pc;
    w.head = head;
    w.remaining = s.remaining;
    w.horizon = horizon;
    std::memcpy(w.r, s.r, sizeof w.r);
    w.sr_system = s.sr_system;
    w.x = s.x;
    w.nzvc = s.nzvc;
}

}  // namespace m68k
