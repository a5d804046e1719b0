// Idle loops skipped whole. A game waiting for an interrupt or for the beam spins in a loop of two
// or three instructions that only read (tst.b flag / beq; move.w status,d0 / btst #3,d0 / beq).
// Such a loop is a function of the registers it starts with and the values it reads. When one
// iteration, measured from its closing branch to the next time that branch is taken, ends with
// the registers it began with, the loop is settled: from those registers, with those values read,
// an iteration changes nothing and takes that many cycles. Whenever the branch then finds the
// same registers and the same values (memory as it stands, a handler's reads by the state its
// owner reports), the next iterations repeat it for as long as those values hold: memory for the
// rest of the run (nothing but the core writes it during a run, and the loop writes nothing), a
// handler's reads for their read horizon. The core takes those whole iterations off the run's
// count at once and lets the rest run as usual, so the run ends exactly where it would have.
//
// Exactness rests on: only the instructions decoded below (reads into registers and flags, no
// write, no branch) between the loop's head and its branch, the code and the address registers
// checked against what was learnt at every use; the measured iteration within one run, without an
// exception (set_sr ends the measure, so does a new run), its reads within the horizon seen at
// its start; no interrupt wanted and no trace when skipping; and the skipped iterations' reads all
// before the horizon.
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

// Whether a read of this address goes to a handler (memory keeps its values through a run, and
// what nothing answers reads all ones); false for an address no loop may read (an odd word).
bool through_handler(state& s, uint32_t address, int size, bool& handler) {
    address &= 0xFFFFFF;
    handler = false;
    if (size > 1 && (address & 1)) return false;   // an address error, not a loop
    const list_cache& cache = size == 1 ? s.read_byte : s.read_word;
    if (in_page(cache.page[address >> page_shift], address)) return true;
    const m68k_data_region* r = size == 1 ? s.read_byte_list : s.read_word_list;
    if (r == nullptr) return true;
    for (; !(r->first == m68k_list_end && r->last == m68k_list_end); ++r) {
        if (address < r->first || address > r->last) continue;
        handler = r->handler.read != nullptr;
        return true;
    }
    return true;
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

// Whether the loop learnt is the one at this branch, its code and address registers unchanged
// (nothing can change them while the loop goes round).
bool learnt(state& s, uint32_t branch_pc) {
    loop_watch& w = s.watch;
    if (!w.known || w.branch_pc != branch_pc || w.head != s.pc) return false;
    if (w.checked) return true;
    if (std::memcmp(w.areg, &s.r[8], sizeof w.areg) != 0) return false;
    for (int i = 0; i < w.code_words; ++i)
        if (fetch_word_at(s, w.head + 2u * static_cast<uint32_t>(i)) != w.code[i]) return false;
    w.checked = true;
    return true;
}

// Decodes the loop from s.pc to branch_pc into the watch: whether it holds only instructions a
// loop may, and the reads it makes.
void learn(state& s, uint32_t branch_pc) {
    loop_watch& w = s.watch;
    w.known = true;
    w.checked = true;   // what follows is read from the code as it stands
    w.eligible = false;
    w.settled_count = 0;
    w.settled_next = 0;
    w.branch_pc = branch_pc;
    w.head = s.pc;
    w.reads = 0;
    std::memcpy(w.areg, &s.r[8], sizeof w.areg);
    // The code: the body and the branch, with its displacement word when it has one.
    const uint32_t end = branch_pc + ((fetch_word_at(s, branch_pc) & 0xFF) == 0 ? 4 : 2);
    w.code_words = static_cast<uint8_t>((end - w.head) / 2);
    if (w.code_words > loop_watch::max_code_words) {
        w.code_words = 0;   // not a loop of ours: nothing to check it by
        return;
    }
    for (int i = 0; i < w.code_words; ++i) w.code[i] = static_cast<uint16_t>(fetch_word_at(s, w.head + 2u * static_cast<uint32_t>(i)));
    uint32_t pc = s.pc;
    for (int n = 0; pc != branch_pc; ++n) {
        body_step step;
        if (n == max_instructions || pc > branch_pc || !decode(s, pc, step)) return;
        pc += step.length;
        if (step.size == 0) continue;
        // A long is two word reads.
        for (int half = 0; half < (step.size == 4 ? 2 : 1); ++half) {
            const int size = step.size == 4 ? 2 : step.size;
            const uint32_t address = (step.address + 2u * static_cast<uint32_t>(half)) & 0xFFFFFF;
            bool handler = false;
            if (!through_handler(s, address, size, handler) || w.reads == loop_view::max_reads) return;
            w.read_address[w.reads] = address;
            w.read_size[w.reads] = static_cast<uint8_t>(size);
            w.read_handler[w.reads] = handler;
            ++w.reads;
        }
    }
    w.eligible = true;
}

// The registers and what the loop's reads depend on, now, and how long from now that holds
// (0: the loop cannot be skipped now). Memory keeps its values through a run; reads of it have no
// side effects.
int64_t look(state& s, loop_view& v) {
    const loop_watch& w = s.watch;
    std::memcpy(v.r, s.r, sizeof v.r);
    v.flags = static_cast<uint32_t>(s.sr_system) << 16 | static_cast<uint32_t>(s.x) << 8 | s.nzvc;
    v.spare = 0;
    for (uint32_t& value : v.value) value = 0;
    int64_t horizon = forever;
    for (int i = 0; i < w.reads; ++i) {
        const uint32_t a = w.read_address[i];
        if (!w.read_handler[i]) {
            v.value[i] = w.read_size[i] == 1 ? read_byte(s, a) : read_word_aligned(s, a);
            continue;
        }
        v.value[i] = 0;
        const uint32_t h = s.read_horizon != nullptr ? s.read_horizon(s.owner, a, w.read_size[i], &v.value[i]) : 0;
        horizon = std::min<int64_t>(horizon, h);
        if (horizon <= 0) return 0;
    }
    return horizon;
}

// Whether two views agree on their registers and flags, or on everything (the values first: they
// are what tells the views of a loop apart).
bool same_registers(const loop_view& a, const loop_view& b) {
    return a.flags == b.flags && std::memcmp(a.r, b.r, sizeof a.r) == 0;
}
bool same(const loop_view& a, const loop_view& b) {
    return std::memcmp(a.value, b.value, sizeof a.value) == 0 && same_registers(a, b);
}

}  // namespace

void watch_backward_branch(state& s, uint32_t branch_pc) {
    loop_watch& w = s.watch;
    // An interrupt about to be taken or a trace ends the loop here.
    if (irq_requested(s) || (s.sr_system & flag_t) || s.trace_pending) {
        w.armed = false;
        return;
    }
    // A settled loop with no whole iteration left in the run has nothing to skip or to measure.
    if (w.settled_count != 0 && s.remaining <= w.iteration && w.known && w.branch_pc == branch_pc) {
        w.armed = false;
        return;
    }
    if (!learnt(s, branch_pc)) learn(s, branch_pc);
    if (!w.eligible) return;
    loop_view now;
    const int64_t horizon = look(s, now);
    if (horizon <= 0) {
        w.armed = false;
        return;
    }
    bool seen = false;
    for (int i = 0; i < w.settled_count && !seen; ++i) seen = same(now, w.settled_at[i]);
    // The iteration measured since the branch was last taken ended with the registers it began
    // with, and its reads all fell within the horizon seen then: the loop is settled in that view.
    const int64_t measured = static_cast<int64_t>(w.remaining) - s.remaining;
    if (!seen && w.armed && measured > 0 && measured <= w.horizon && same_registers(now, w.armed_at) &&
        (w.settled_count == 0 || measured == w.iteration)) {
        w.iteration = static_cast<int32_t>(measured);
        w.settled_at[w.settled_next] = w.armed_at;
        w.settled_next = static_cast<uint8_t>((w.settled_next + 1) % loop_watch::max_settled);
        if (w.settled_count < loop_watch::max_settled) ++w.settled_count;
        seen = same(now, w.armed_at);
    }
    w.armed = false;
    if (seen) {
        // Each of the next k iterations begins as the settled one did and reads within the horizon
        // (iteration j reads before j iterations from now), so each changes nothing; the run must
        // still have cycles left when the last of them reaches this branch again.
        const int64_t by_count = (static_cast<int64_t>(s.remaining) - 1) / w.iteration;
        const int64_t k = std::min(by_count, horizon / w.iteration);
        if (k > 0) {
            s.remaining -= static_cast<int32_t>(k * w.iteration);
            s.skipped_cycles += static_cast<uint64_t>(k * w.iteration);
            // The run now has less than an iteration left, or the next iteration reads something new.
            return;
        }
    }
    // Measure the iteration from here.
    w.armed = true;
    w.remaining = s.remaining;
    w.horizon = horizon;
    w.armed_at = now;
}

}  // namespace m68k
