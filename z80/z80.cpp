// The Z80 engine: the context, the operations and the threaded interpreter.
//
// z80_exec is one function holding six 256-entry tables of label addresses (GCC's labels-as-values).
// Every handler charges its base cost with one subtraction and one sign test, does its work, fetches
// the next opcode and jumps straight to that opcode's handler; nothing returns to a loop between
// instructions. A, F, BC, HL, PC and the base pointer live in locals for the whole run; they are
// written back to the context around every handler call (SYNC_OUT / SYNC_IN) and at every end.
// DE, SP, IX, IY, I, R and the alternate set are used in the context itself.
//
// Cycle accounting: elapsed_cycles is brought up to date lazily. `mark` is the budget left at the
// last synchronisation; whatever was subtracted from `left` since then has been charged, so
// elapsed_cycles += mark - left whenever the engine's state is published.
#include "z80/z80.h"

namespace {

z80_context ctx;
uint32_t elapsed_cycles;
int32_t cycles_left;   // the balance while a run is in progress
int32_t slice_rest;    // what z80_end_slice took out of cycles_left, given back when the run ends
uint16_t index_address;

constexpr uint8_t flag_s = 0x80, flag_z = 0x40, flag_y = 0x20, flag_h = 0x10, flag_x = 0x08,
                  flag_p = 0x04, flag_n = 0x02, flag_c = 0x01;

struct flag_tables {
    uint8_t sz[256];    // S and Z of a result
    uint8_t szp[256];   // S, Z and even parity of a result
};

constexpr flag_tables make_flag_tables() {
    flag_tables t{};
    for (int v = 0; v < 256; ++v) {
        int bits = 0;
        for (int b = 0; b < 8; ++b) bits += (v >> b) & 1;
        t.sz[v] = static_cast<uint8_t>((v & flag_s) | (v == 0 ? flag_z : 0));
        t.szp[v] = static_cast<uint8_t>(t.sz[v] | ((bits & 1) ? 0 : flag_p));
    }
    return t;
}

constexpr flag_tables flags = make_flag_tables();

inline const z80_memory_range* find_memory_range(const z80_memory_range* r, uint32_t address) {
    for (;; ++r) {
        const uint32_t first = r->first & 0xFFFF;
        if (first == 0xFFFF) return nullptr;
        if (address >= first && address <= (r->last & 0xFFFF)) return r;
    }
}

inline const z80_port_range* find_port_range(const z80_port_range* r, uint32_t port) {
    for (;; ++r) {
        if (r->first == 0xFFFF) return nullptr;
        if (port >= r->first && port <= r->last) return r;
    }
}

// 8-bit arithmetic and logic on A. Bits 5 and 3 of F end up 0.
inline void alu_add(uint8_t& a, uint8_t& f, uint8_t v) {
    const unsigned r = a + v;
    f = static_cast<uint8_t>(flags.sz[r & 0xFF] | ((a ^ v ^ r) & flag_h) | (((a ^ r) & (v ^ r) & 0x80) >> 5) | (r >> 8));
    a = static_cast<uint8_t>(r);
}
inline void alu_adc(uint8_t& a, uint8_t& f, uint8_t v) {
    const unsigned r = a + v + (f & flag_c);
    f = static_cast<uint8_t>(flags.sz[r & 0xFF] | ((a ^ v ^ r) & flag_h) | (((a ^ r) & (v ^ r) & 0x80) >> 5) | (r >> 8));
    a = static_cast<uint8_t>(r);
}
inline uint8_t sub_flags(uint8_t a, uint8_t v, unsigned r) {
    return static_cast<uint8_t>(flag_n | flags.sz[r & 0xFF] | ((a ^ v ^ r) & flag_h) |
                                (((a ^ v) & (a ^ r) & 0x80) >> 5) | ((r >> 8) & 1));
}
inline void alu_sub(uint8_t& a, uint8_t& f, uint8_t v) {
    const unsigned r = static_cast<unsigned>(a) - v;
    f = sub_flags(a, v, r);
    a = static_cast<uint8_t>(r);
}
inline void alu_sbc(uint8_t& a, uint8_t& f, uint8_t v) {
    const unsigned r = static_cast<unsigned>(a) - v - (f & flag_c);
    f = sub_flags(a, v, r);
    a = static_cast<uint8_t>(r);
}
inline void alu_and8(uint8_t& a, uint8_t& f, uint8_t v) {
    a &= v;
    f = flags.szp[a] | flag_h;
}
inline void alu_xor8(uint8_t& a, uint8_t& f, uint8_t v) {
    a ^= v;
    f = flags.szp[a];
}
inline void alu_or8(uint8_t& a, uint8_t& f, uint8_t v) {
    a |= v;
    f = flags.szp[a];
}
inline void alu_cp(uint8_t& a, uint8_t& f, uint8_t v) { f = sub_flags(a, v, static_cast<unsigned>(a) - v); }

inline uint8_t inc8(uint8_t& f, uint8_t v) {
    const uint8_t r = static_cast<uint8_t>(v + 1);
    f = static_cast<uint8_t>((f & flag_c) | flags.sz[r] | ((r & 0x0F) == 0 ? flag_h : 0) | (r == 0x80 ? flag_p : 0));
    return r;
}
inline uint8_t dec8(uint8_t& f, uint8_t v) {
    const uint8_t r = static_cast<uint8_t>(v - 1);
    f = static_cast<uint8_t>((f & flag_c) | flag_n | flags.sz[r] | ((r & 0x0F) == 0x0F ? flag_h : 0) |
                             (r == 0x7F ? flag_p : 0));
    return r;
}

// CB rotates and shifts: S, Z, P/V from the result, H = N = 0, C = the bit shifted out.
inline uint8_t rot_rlc(uint8_t& f, uint8_t v) {
    const uint8_t r = static_cast<uint8_t>((v << 1) | (v >> 7));
    f = flags.szp[r] | (v >> 7);
    return r;
}
inline uint8_t rot_rrc(uint8_t& f, uint8_t v) {
    const uint8_t r = static_cast<uint8_t>((v >> 1) | (v << 7));
    f = flags.szp[r] | (v & 1);
    return r;
}
inline uint8_t rot_rl(uint8_t& f, uint8_t v) {
    const uint8_t r = static_cast<uint8_t>((v << 1) | (f & flag_c));
    f = flags.szp[r] | (v >> 7);
    return r;
}
inline uint8_t rot_rr(uint8_t& f, uint8_t v) {
    const uint8_t r = static_cast<uint8_t>((v >> 1) | ((f & flag_c) << 7));
    f = flags.szp[r] | (v & 1);
    return r;
}
inline uint8_t rot_sla(uint8_t& f, uint8_t v) {
    const uint8_t r = static_cast<uint8_t>(v << 1);
    f = flags.szp[r] | (v >> 7);
    return r;
}
inline uint8_t rot_sra(uint8_t& f, uint8_t v) {
    const uint8_t r = static_cast<uint8_t>((v >> 1) | (v & 0x80));
    f = flags.szp[r] | (v & 1);
    return r;
}
// SLL: the flags come from the shifted value before bit 0 is set.
inline uint8_t rot_sll(uint8_t& f, uint8_t v) {
    const uint8_t r = static_cast<uint8_t>(v << 1);
    f = flags.szp[r] | (v >> 7);
    return r | 1;
}
inline uint8_t rot_srl(uint8_t& f, uint8_t v) {
    const uint8_t r = static_cast<uint8_t>(v >> 1);
    f = flags.szp[r] | (v & 1);
    return r;
}

inline void bit_test(uint8_t& f, uint8_t v, int n) {
    const bool set = (v >> n) & 1;
    f = static_cast<uint8_t>((f & (flag_c | flag_y | flag_x)) | flag_h | (set ? (n == 7 ? flag_s : 0) : flag_z));
}

inline void daa(uint8_t& a, uint8_t& f) {
    const uint8_t in = a;
    unsigned t = a;
    uint8_t h = 0, c = 0;
    const bool subtract = f & flag_n;
    if ((in & 0x0F) > 9 || (f & flag_h)) {
        t = subtract ? t - 0x06 : t + 0x06;
        h = flag_h;
    }
    if (in > 0x99 || (f & flag_c)) {
        t = subtract ? t - 0x60 : t + 0x60;
        c = flag_c;
    }
    a = static_cast<uint8_t>(t);
    f = static_cast<uint8_t>((f & (flag_y | flag_x | flag_n)) | flags.szp[a] | h | c);
}

inline uint16_t add16(uint8_t& f, uint16_t x, uint16_t y) {
    const unsigned r = x + y;
    f = static_cast<uint8_t>((f & (flag_s | flag_z | flag_y | flag_x | flag_p)) | (((x ^ y ^ r) >> 8) & flag_h) | (r >> 16));
    return static_cast<uint16_t>(r);
}
inline uint16_t adc16(uint8_t& f, uint16_t x, uint16_t y) {
    const unsigned r = x + y + (f & flag_c);
    f = static_cast<uint8_t>(((r >> 8) & flag_s) | ((r & 0xFFFF) ? 0 : flag_z) | (((x ^ y ^ r) >> 8) & flag_h) |
                             (((x ^ r) & (y ^ r) & 0x8000) >> 13) | ((r >> 16) & 1));
    return static_cast<uint16_t>(r);
}
inline uint16_t sbc16(uint8_t& f, uint16_t x, uint16_t y) {
    const unsigned r = static_cast<unsigned>(x) - y - (f & flag_c);
    f = static_cast<uint8_t>(flag_n | ((r >> 8) & flag_s) | ((r & 0xFFFF) ? 0 : flag_z) | (((x ^ y ^ r) >> 8) & flag_h) |
                             (((x ^ y) & (x ^ r) & 0x8000) >> 13) | ((r >> 16) & 1));
    return static_cast<uint16_t>(r);
}

// LD A,I and LD A,R: S, Z from the value, H = N = 0, P/V = no interrupt in service, C and bits 5, 3 kept.
inline uint8_t special_load_flags(uint8_t f, uint8_t v) {
    return static_cast<uint8_t>((f & (flag_c | flag_y | flag_x)) | flags.sz[v] | (ctx.irq_in_service == 0 ? flag_p : 0));
}

}  // namespace

void z80_read_context(z80_context* destination) { *destination = ctx; }
void z80_write_context(const z80_context* source) { ctx = *source; }
int z80_context_bytes() { return static_cast<int>(sizeof(z80_context)); }

uint32_t z80_cycles_elapsed(int clear) {
    const uint32_t count = elapsed_cycles;
    if (clear) elapsed_cycles = 0;
    return count;
}

void z80_end_slice() {
    // Every instruction costs at least 4, so none fits in 0; the rest is kept for the next run.
    if (cycles_left > 0) {
        slice_rest += cycles_left;
        cycles_left = 0;
    }
}

int z80_reset() {
    ctx.af = ctx.bc = ctx.de = ctx.hl = 0;
    ctx.af_alt = ctx.bc_alt = ctx.de_alt = ctx.hl_alt = 0;
    ctx.sp = ctx.pc = 0;
    ctx.i = ctx.r = 0;
    ctx.ix = ctx.iy = 0xFFFF;
    ctx.irq_in_service = ctx.irq_mode = ctx.irq_enabled = ctx.halted = 0;
    ctx.irq_address = 0x0038;
    ctx.nmi_address = 0x0066;
    ctx.cycle_balance = 0;
    return 0;
}

namespace {

inline void push_direct(uint16_t value) {
    ctx.sp = static_cast<uint16_t>(ctx.sp - 2);
    ctx.ram_base[ctx.sp] = static_cast<uint8_t>(value);
    ctx.ram_base[static_cast<uint16_t>(ctx.sp + 1)] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

int z80_raise_irq(uint32_t vector) {
    ctx.halted = 0;
    if (ctx.irq_enabled == 0 || ctx.irq_in_service != 0) return -1;
    ctx.irq_in_service += 1;
    push_direct(ctx.pc);
    if (ctx.irq_mode < 2) {
        ctx.pc = ctx.irq_address;
    } else {
        const uint16_t table = static_cast<uint16_t>((ctx.i << 8) | (vector & 0xFF));
        ctx.pc = static_cast<uint16_t>(ctx.ram_base[table] | (ctx.ram_base[static_cast<uint16_t>(table + 1)] << 8));
    }
    return 0;
}

int z80_raise_nmi() {
    ctx.halted = 0;
    ctx.irq_in_service = 0;
    push_direct(ctx.pc);
    ctx.pc = ctx.nmi_address;
    return 0;
}

// ---------------------------------------------------------------------------------------------------
// The interpreter.

// Register access. B, C, H, L live in the working pairs bc and hl; D and E in the context.
#define GET_B static_cast<uint8_t>(bc >> 8)
#define GET_C static_cast<uint8_t>(bc)
#define GET_D static_cast<uint8_t>(ctx.de >> 8)
#define GET_E static_cast<uint8_t>(ctx.de)
#define GET_H static_cast<uint8_t>(hl >> 8)
#define GET_L static_cast<uint8_t>(hl)
#define GET_A a
#define GET_XH static_cast<uint8_t>(*xy >> 8)
#define GET_XL static_cast<uint8_t>(*xy)
#define SET_B(v) bc = static_cast<uint16_t>((bc & 0x00FF) | (static_cast<uint8_t>(v) << 8))
#define SET_C(v) bc = static_cast<uint16_t>((bc & 0xFF00) | static_cast<uint8_t>(v))
#define SET_D(v) ctx.de = static_cast<uint16_t>((ctx.de & 0x00FF) | (static_cast<uint8_t>(v) << 8))
#define SET_E(v) ctx.de = static_cast<uint16_t>((ctx.de & 0xFF00) | static_cast<uint8_t>(v))
#define SET_H(v) hl = static_cast<uint16_t>((hl & 0x00FF) | (static_cast<uint8_t>(v) << 8))
#define SET_L(v) hl = static_cast<uint16_t>((hl & 0xFF00) | static_cast<uint8_t>(v))
#define SET_A(v) a = static_cast<uint8_t>(v)
#define SET_XH(v) *xy = static_cast<uint16_t>((*xy & 0x00FF) | (static_cast<uint8_t>(v) << 8))
#define SET_XL(v) *xy = static_cast<uint16_t>((*xy & 0xFF00) | static_cast<uint8_t>(v))
#define IDX_B 0
#define IDX_C 1
#define IDX_D 2
#define IDX_E 3
#define IDX_H 4
#define IDX_L 5
#define IDX_A 7
#define IDX_XH 4
#define IDX_XL 5

// Publish the working registers before a handler call and take them back after it.
#define SYNC_OUT                                              \
    do {                                                      \
        ctx.bc = bc;                                          \
        ctx.hl = hl;                                          \
        ctx.pc = pc;                                          \
        elapsed_cycles += static_cast<uint32_t>(mark - left); \
        cycles_left = left;                                   \
    } while (0)
#define SYNC_IN                  \
    do {                         \
        left = cycles_left;      \
        mark = left;             \
        bc = ctx.bc;             \
        hl = ctx.hl;             \
        pc = ctx.pc;             \
        base = ctx.ram_base;     \
    } while (0)

// Charge the base cost; when it does not fit, step back to the first byte and end the run.
#define CHARGE(cost, back)                  \
    do {                                    \
        if (__builtin_expect((left -= (cost)) < 0, 0)) { \
            fail_cost = (cost);             \
            fail_back = (back);             \
            goto out_of_budget;             \
        }                                   \
    } while (0)

#define NEXT                                  \
    do {                                      \
        op = base[pc];                        \
        pc = static_cast<uint16_t>(pc + 1);   \
        goto* main_ops[op];                   \
    } while (0)

#define FETCH8(v)                           \
    do {                                    \
        v = base[pc];                       \
        pc = static_cast<uint16_t>(pc + 1); \
    } while (0)
#define FETCH16(v)                                                                  \
    do {                                                                            \
        v = static_cast<uint16_t>(base[pc] | (base[static_cast<uint16_t>(pc + 1)] << 8)); \
        pc = static_cast<uint16_t>(pc + 2);                                         \
    } while (0)
// The effective address IX+d / IY+d from the displacement at PC.
#define FETCH_INDEX(ad)                                                                 \
    do {                                                                                \
        ad = static_cast<uint16_t>(*xy + static_cast<int8_t>(base[pc]));                \
        pc = static_cast<uint16_t>(pc + 1);                                             \
    } while (0)

#define MEM_READ(dst, address)                                                          \
    do {                                                                                \
        const uint16_t ad_ = static_cast<uint16_t>(address);                            \
        const z80_memory_range* r_ = find_memory_range(ctx.mem_read_ranges, ad_);       \
        if (__builtin_expect(r_ == nullptr, 1)) {                                       \
            dst = base[ad_];                                                            \
        } else {                                                                        \
            SYNC_OUT;                                                                   \
            dst = static_cast<uint8_t>(r_->handler.read(ad_, r_));                      \
            SYNC_IN;                                                                    \
        }                                                                               \
    } while (0)
#define MEM_WRITE(address, value)                                                       \
    do {                                                                                \
        const uint16_t ad_ = static_cast<uint16_t>(address);                            \
        const uint8_t v_ = static_cast<uint8_t>(value);                                 \
        const z80_memory_range* r_ = find_memory_range(ctx.mem_write_ranges, ad_);      \
        if (__builtin_expect(r_ == nullptr, 1)) {                                       \
            base[ad_] = v_;                                                             \
        } else {                                                                        \
            SYNC_OUT;                                                                   \
            r_->handler.write(ad_, v_, r_);                                             \
            SYNC_IN;                                                                    \
        }                                                                               \
    } while (0)
#define MEM_READ16(dst, address)                                       \
    do {                                                               \
        const uint16_t at_ = static_cast<uint16_t>(address);           \
        uint8_t lo_, hi_;                                              \
        MEM_READ(lo_, at_);                                            \
        MEM_READ(hi_, at_ + 1);                                        \
        dst = static_cast<uint16_t>(lo_ | (hi_ << 8));                 \
    } while (0)
#define MEM_WRITE16(address, value)                                    \
    do {                                                               \
        const uint16_t at_ = static_cast<uint16_t>(address);           \
        const uint16_t w_ = static_cast<uint16_t>(value);              \
        MEM_WRITE(at_, w_);                                            \
        MEM_WRITE(at_ + 1, w_ >> 8);                                   \
    } while (0)
#define PORT_IN(dst, port)                                                            \
    do {                                                                              \
        const uint32_t p_ = (port) & 0xFF;                                            \
        const z80_port_range* r_ = find_port_range(ctx.port_read_ranges, p_);         \
        if (r_ == nullptr) {                                                          \
            dst = 0xFF;                                                               \
        } else {                                                                      \
            SYNC_OUT;                                                                 \
            dst = static_cast<uint8_t>(r_->handler.in(p_, r_));                       \
            SYNC_IN;                                                                  \
        }                                                                             \
    } while (0)
#define PORT_OUT(port, value)                                                         \
    do {                                                                              \
        const uint32_t p_ = (port) & 0xFF;                                            \
        const uint8_t v_ = static_cast<uint8_t>(value);                               \
        const z80_port_range* r_ = find_port_range(ctx.port_write_ranges, p_);        \
        if (r_ != nullptr) {                                                          \
            SYNC_OUT;                                                                 \
            r_->handler.out(p_, v_, r_);                                              \
            SYNC_IN;                                                                  \
        }                                                                             \
    } while (0)
// PUSH and POP go through the lists; calls, returns and restarts use the block directly.
#define PUSH_LISTED(value)                                   \
    do {                                                     \
        const uint16_t pv_ = static_cast<uint16_t>(value);   \
        ctx.sp = static_cast<uint16_t>(ctx.sp - 2);          \
        const uint16_t ps_ = ctx.sp;                         \
        MEM_WRITE(ps_, pv_);                                 \
        MEM_WRITE(ps_ + 1, pv_ >> 8);                        \
    } while (0)
#define POP_LISTED(dst)                                      \
    do {                                                     \
        const uint16_t ps_ = ctx.sp;                         \
        uint8_t plo_, phi_;                                  \
        MEM_READ(plo_, ps_);                                 \
        MEM_READ(phi_, ps_ + 1);                             \
        ctx.sp = static_cast<uint16_t>(ps_ + 2);             \
        dst = static_cast<uint16_t>(plo_ | (phi_ << 8));     \
    } while (0)
#define PUSH_DIRECT(value)                                                    \
    do {                                                                      \
        const uint16_t pv_ = static_cast<uint16_t>(value);                    \
        ctx.sp = static_cast<uint16_t>(ctx.sp - 2);                           \
        base[ctx.sp] = static_cast<uint8_t>(pv_);                             \
        base[static_cast<uint16_t>(ctx.sp + 1)] = static_cast<uint8_t>(pv_ >> 8); \
    } while (0)
#define POP_DIRECT(dst)                                                                        \
    do {                                                                                       \
        dst = static_cast<uint16_t>(base[ctx.sp] | (base[static_cast<uint16_t>(ctx.sp + 1)] << 8)); \
        ctx.sp = static_cast<uint16_t>(ctx.sp + 2);                                            \
    } while (0)

#define COND_NZ (!(f & flag_z))
#define COND_Z (f & flag_z)
#define COND_NC (!(f & flag_c))
#define COND_C (f & flag_c)
#define COND_PO (!(f & flag_p))
#define COND_PE (f & flag_p)
#define COND_P (!(f & flag_s))
#define COND_M (f & flag_s)

// Operand lists for the handler families. Each family is written once as a macro and expanded
// over its operands, both in the code and in the table set-up.
#define REGS7(X, ...) X(B, __VA_ARGS__) X(C, __VA_ARGS__) X(D, __VA_ARGS__) X(E, __VA_ARGS__) \
    X(H, __VA_ARGS__) X(L, __VA_ARGS__) X(A, __VA_ARGS__)
#define ROWS7(X) X(B) X(C) X(D) X(E) X(H) X(L) X(A)
#define ALU_OPS(X, ...) X(add, 0, __VA_ARGS__) X(adc, 1, __VA_ARGS__) X(sub, 2, __VA_ARGS__) \
    X(sbc, 3, __VA_ARGS__) X(and8, 4, __VA_ARGS__) X(xor8, 5, __VA_ARGS__) X(or8, 6, __VA_ARGS__) X(cp, 7, __VA_ARGS__)
#define ROT_OPS(X, ...) X(rlc, 0, __VA_ARGS__) X(rrc, 1, __VA_ARGS__) X(rl, 2, __VA_ARGS__) \
    X(rr, 3, __VA_ARGS__) X(sla, 4, __VA_ARGS__) X(sra, 5, __VA_ARGS__) X(sll, 6, __VA_ARGS__) X(srl, 7, __VA_ARGS__)
#define BITS8(X, ...) X(0, __VA_ARGS__) X(1, __VA_ARGS__) X(2, __VA_ARGS__) X(3, __VA_ARGS__) \
    X(4, __VA_ARGS__) X(5, __VA_ARGS__) X(6, __VA_ARGS__) X(7, __VA_ARGS__)
// The operands of the index-prefixed half-register forms: B, C, D, E, IXh, IXl, A.
#define XREGS7(X, ...) X(B, __VA_ARGS__) X(C, __VA_ARGS__) X(D, __VA_ARGS__) X(E, __VA_ARGS__) \
    X(XH, __VA_ARGS__) X(XL, __VA_ARGS__) X(A, __VA_ARGS__)

uint32_t z80_exec(int32_t budget) {
    // The six tables hold label addresses, which exist only inside this function, so the first call
    // fills them. main_ops and cb_ops are complete; the other four start as undefined everywhere.
    static const void* main_ops[256];
    static const void* cb_ops[256];
    static const void* ed_ops[256];
    static const void* dd_ops[256];
    static const void* fd_ops[256];
    static const void* index_bit_ops[256];
    static bool tables_ready = false;
    struct op_entry {
        int code;
        const void* handler;
    };

    if (__builtin_expect(!tables_ready, 0)) {
        for (int i = 0; i < 256; ++i) {
            ed_ops[i] = &&undefined_ed;
            dd_ops[i] = &&undefined_xy;
            index_bit_ops[i] = &&undefined_index_bit;
        }
        // main_ops
#define T_LD_RR(s, d) main_ops[0x40 + 8 * IDX_##d + IDX_##s] = &&ld_##d##_##s;
#define T_LD_ROW(d) REGS7(T_LD_RR, d)
        ROWS7(T_LD_ROW)
#define T_LD_R_M(d, _) main_ops[0x46 + 8 * IDX_##d] = &&ld_##d##_m; main_ops[0x70 + IDX_##d] = &&ld_m_##d; \
        main_ops[0x06 + 8 * IDX_##d] = &&ld_##d##_n; main_ops[0x04 + 8 * IDX_##d] = &&inc_##d;          \
        main_ops[0x05 + 8 * IDX_##d] = &&dec_##d;
        REGS7(T_LD_R_M, _)
#define T_ALU_R(r, name, n) main_ops[0x80 + 8 * n + IDX_##r] = &&name##_##r;
#define T_ALU(name, n, _) REGS7(T_ALU_R, name, n) main_ops[0x86 + 8 * n] = &&name##_m; main_ops[0xC6 + 8 * n] = &&name##_n;
        ALU_OPS(T_ALU, _)
        const op_entry singles[] = {
            {0x00, &&nop},        {0x01, &&ld_bc_nn},    {0x02, &&ld_mbc_a},
            {0x03, &&inc_bc},     {0x07, &&rlca},        {0x08, &&ex_af},
            {0x09, &&add_hl_bc},  {0x0A, &&ld_a_mbc},    {0x0B, &&dec_bc},
            {0x0F, &&rrca},       {0x10, &&djnz},        {0x11, &&ld_de_nn},
            {0x12, &&ld_mde_a},   {0x13, &&inc_de},      {0x17, &&rla},
            {0x18, &&jr},         {0x19, &&add_hl_de},   {0x1A, &&ld_a_mde},
            {0x1B, &&dec_de},     {0x1F, &&rra},         {0x20, &&jr_nz},
            {0x21, &&ld_hl_nn},   {0x22, &&ld_mnn_hl},   {0x23, &&inc_hl},
            {0x27, &&op_daa},     {0x28, &&jr_z},        {0x29, &&add_hl_hl},
            {0x2A, &&ld_hl_mnn},  {0x2B, &&dec_hl},      {0x2F, &&cpl},
            {0x30, &&jr_nc},      {0x31, &&ld_sp_nn},    {0x32, &&ld_mnn_a},
            {0x33, &&inc_sp},     {0x34, &&inc_m},       {0x35, &&dec_m},
            {0x36, &&ld_m_n},     {0x37, &&scf},         {0x38, &&jr_c},
            {0x39, &&add_hl_sp},  {0x3A, &&ld_a_mnn},    {0x3B, &&dec_sp},
            {0x3F, &&ccf},        {0x76, &&halt},
            {0xC0, &&ret_nz},     {0xC1, &&pop_bc},      {0xC2, &&jp_nz},
            {0xC3, &&jp},         {0xC4, &&call_nz},     {0xC5, &&push_bc},
            {0xC8, &&ret_z},      {0xC9, &&ret},         {0xCA, &&jp_z},
            {0xCB, &&prefix_cb},  {0xCC, &&call_z},      {0xCD, &&call},
            {0xD0, &&ret_nc},     {0xD1, &&pop_de},      {0xD2, &&jp_nc},
            {0xD3, &&out_n_a},    {0xD4, &&call_nc},     {0xD5, &&push_de},
            {0xD8, &&ret_c},      {0xD9, &&exx},         {0xDA, &&jp_c},
            {0xDB, &&in_a_n},     {0xDC, &&call_c},      {0xDD, &&prefix_dd},
            {0xE0, &&ret_po},     {0xE1, &&pop_hl},      {0xE2, &&jp_po},
            {0xE3, &&ex_msp_hl},  {0xE4, &&call_po},     {0xE5, &&push_hl},
            {0xE8, &&ret_pe},     {0xE9, &&jp_hl},       {0xEA, &&jp_pe},
            {0xEB, &&ex_de_hl},   {0xEC, &&call_pe},     {0xED, &&prefix_ed},
            {0xF0, &&ret_p},      {0xF1, &&pop_af},      {0xF2, &&jp_p},
            {0xF3, &&di},         {0xF4, &&call_p},      {0xF5, &&push_af},
            {0xF8, &&ret_m},      {0xF9, &&ld_sp_hl},    {0xFA, &&jp_m},
            {0xFB, &&ei},         {0xFC, &&call_m},      {0xFD, &&prefix_fd},
            {0xC7, &&rst},        {0xCF, &&rst},         {0xD7, &&rst},
            {0xDF, &&rst},        {0xE7, &&rst},         {0xEF, &&rst},
            {0xF7, &&rst},        {0xFF, &&rst},
        };
        for (const op_entry& e : singles) main_ops[e.code] = e.handler;

        // cb_ops
#define T_CB_ROT(name, n, r) cb_ops[8 * n + IDX_##r] = &&cb_##name##_##r;
#define T_CB_ROT_R(r, _) ROT_OPS(T_CB_ROT, r)
        REGS7(T_CB_ROT_R, _)
#define T_CB_ROT_M(name, n, _) cb_ops[8 * n + 6] = &&cb_##name##_m;
        ROT_OPS(T_CB_ROT_M, _)
#define T_CB_BIT(b, r) cb_ops[0x40 + 8 * b + IDX_##r] = &&cb_bit_##b##_##r; \
        cb_ops[0x80 + 8 * b + IDX_##r] = &&cb_res_##b##_##r; cb_ops[0xC0 + 8 * b + IDX_##r] = &&cb_set_##b##_##r;
#define T_CB_BIT_R(r, _) BITS8(T_CB_BIT, r)
        REGS7(T_CB_BIT_R, _)
#define T_CB_BIT_M(b, _) cb_ops[0x46 + 8 * b] = &&cb_bit_##b##_m; cb_ops[0x86 + 8 * b] = &&cb_res_##b##_m; \
        cb_ops[0xC6 + 8 * b] = &&cb_set_##b##_m;
        BITS8(T_CB_BIT_M, _)

        // ed_ops
#define T_ED_IO(r, _) ed_ops[0x40 + 8 * IDX_##r] = &&in_##r##_c; ed_ops[0x41 + 8 * IDX_##r] = &&out_c_##r;
        REGS7(T_ED_IO, _)
        const op_entry ed_singles[] = {
            {0x42, &&sbc_hl_bc}, {0x4A, &&adc_hl_bc}, {0x52, &&sbc_hl_de},
            {0x5A, &&adc_hl_de}, {0x62, &&sbc_hl_hl}, {0x6A, &&adc_hl_hl},
            {0x72, &&sbc_hl_sp}, {0x7A, &&adc_hl_sp},
            {0x43, &&ed_ld_mnn_bc}, {0x53, &&ed_ld_mnn_de}, {0x63, &&ed_ld_mnn_hl},
            {0x73, &&ed_ld_mnn_sp}, {0x4B, &&ed_ld_bc_mnn}, {0x5B, &&ed_ld_de_mnn},
            {0x6B, &&ed_ld_hl_mnn}, {0x7B, &&ed_ld_sp_mnn},
            {0x44, &&neg},  {0x45, &&retn}, {0x4D, &&reti},
            {0x46, &&im0},  {0x56, &&im1},  {0x5E, &&im2},
            {0x47, &&ld_i_a}, {0x4F, &&ld_r_a}, {0x57, &&ld_a_i}, {0x5F, &&ld_a_r},
            {0x67, &&rrd},  {0x6F, &&rld},
            {0xA0, &&ldi},  {0xA1, &&cpi},  {0xA2, &&ini},  {0xA3, &&outi},
            {0xA8, &&ldd},  {0xA9, &&cpd},  {0xAA, &&ind},  {0xAB, &&outd},
            {0xB0, &&ldir}, {0xB1, &&cpir}, {0xB2, &&inir}, {0xB3, &&otir},
            {0xB8, &&lddr}, {0xB9, &&cpdr}, {0xBA, &&indr}, {0xBB, &&otdr},
        };
        for (const op_entry& e : ed_singles) ed_ops[e.code] = e.handler;

        // dd_ops (fd_ops is the same set; the prefix chooses IX or IY)
#define T_XY_LD(s, d) dd_ops[0x40 + 8 * IDX_##d + IDX_##s] = &&xy_ld_##d##_##s;
#define T_XY_LD_ROW(d) XREGS7(T_XY_LD, d)
        T_XY_LD_ROW(XH) T_XY_LD_ROW(XL)
#define T_XY_LD_TO(d, _) dd_ops[0x40 + 8 * IDX_##d + IDX_XH] = &&xy_ld_##d##_XH; \
        dd_ops[0x40 + 8 * IDX_##d + IDX_XL] = &&xy_ld_##d##_XL;
        T_XY_LD_TO(B, _) T_XY_LD_TO(C, _) T_XY_LD_TO(D, _) T_XY_LD_TO(E, _) T_XY_LD_TO(A, _)
#define T_XY_MEM(r, _) dd_ops[0x46 + 8 * IDX_##r] = &&xy_ld_##r##_m; dd_ops[0x70 + IDX_##r] = &&xy_ld_m_##r;
        REGS7(T_XY_MEM, _)
#define T_XY_ALU(name, n, _) dd_ops[0x84 + 8 * n] = &&xy_##name##_XH; dd_ops[0x85 + 8 * n] = &&xy_##name##_XL; \
        dd_ops[0x86 + 8 * n] = &&xy_##name##_m;
        ALU_OPS(T_XY_ALU, _)
        const op_entry xy_singles[] = {
            {0x09, &&add_xy_bc}, {0x19, &&add_xy_de}, {0x29, &&add_xy_xy},
            {0x39, &&add_xy_sp}, {0x21, &&ld_xy_nn},  {0x22, &&ld_mnn_xy},
            {0x2A, &&ld_xy_mnn}, {0x23, &&inc_xy},    {0x2B, &&dec_xy},
            {0x24, &&inc_xh},    {0x25, &&dec_xh},    {0x26, &&ld_xh_n},
            {0x2C, &&inc_xl},    {0x2D, &&dec_xl},    {0x2E, &&ld_xl_n},
            {0x34, &&inc_mxy},   {0x35, &&dec_mxy},   {0x36, &&ld_mxy_n},
            {0xCB, &&prefix_xy_cb}, {0xE1, &&pop_xy}, {0xE3, &&ex_msp_xy},
            {0xE5, &&push_xy},   {0xE9, &&jp_xy},     {0xF9, &&ld_sp_xy},
        };
        for (const op_entry& e : xy_singles) dd_ops[e.code] = e.handler;
        for (int i = 0; i < 256; ++i) fd_ops[i] = dd_ops[i];

        // index_bit_ops
#define T_IB_ROT(name, n, _) index_bit_ops[8 * n + 6] = &&ib_##name;
        ROT_OPS(T_IB_ROT, _)
        index_bit_ops[0x36] = &&undefined_index_bit;   // SLL (IX+d) is not an instruction here
#define T_IB_BIT(b, _) index_bit_ops[0x46 + 8 * b] = &&ib_bit_##b; index_bit_ops[0x86 + 8 * b] = &&ib_res_##b; \
        index_bit_ops[0xC6 + 8 * b] = &&ib_set_##b;
        BITS8(T_IB_BIT, _)
        tables_ready = true;
    }

    // The budget joins what earlier runs left over (or overran). The bounds keep the charging
    // arithmetic in range; the longest instruction costs less than 2^21.
    int64_t sum = static_cast<int64_t>(ctx.cycle_balance) + budget;
    if (sum < -0x40000000) sum = -0x40000000;
    if (sum > 0x40000000) sum = 0x40000000;
    int32_t balance = static_cast<int32_t>(sum);
    slice_rest = 0;
    if (ctx.halted) {
        // A halted CPU spends whatever it is given; an overrun from before is paid off first.
        if (balance > 0) {
            elapsed_cycles += static_cast<uint32_t>(balance);
            balance = 0;
        }
        ctx.cycle_balance = cycles_left = balance;
        return z80_run_complete;
    }

    uint8_t a = static_cast<uint8_t>(ctx.af >> 8);
    uint8_t f = static_cast<uint8_t>(ctx.af);
    uint16_t bc = ctx.bc;
    uint16_t hl = ctx.hl;
    uint16_t pc = ctx.pc;
    uint8_t* base = ctx.ram_base;
    int32_t left = balance;
    int32_t mark = balance;
    uint16_t* xy = &ctx.ix;
    unsigned op;
    int32_t fail_cost;
    unsigned fail_back;
    uint32_t result;

    NEXT;

    // --- main_ops ------------------------------------------------------------------------------
nop:
    CHARGE(4, 1);
    NEXT;

#define H_LD_RR(s, d) ld_##d##_##s: CHARGE(4, 1); SET_##d(GET_##s); NEXT;
#define H_LD_ROW(d) REGS7(H_LD_RR, d)
    ROWS7(H_LD_ROW)

#define H_REG_FORMS(r, _)                     \
    ld_##r##_m : {                            \
        CHARGE(7, 1);                         \
        uint8_t v;                            \
        MEM_READ(v, hl);                      \
        SET_##r(v);                           \
        NEXT;                                 \
    }                                         \
    ld_m_##r : CHARGE(7, 1);                  \
    MEM_WRITE(hl, GET_##r);                   \
    NEXT;                                     \
    ld_##r##_n : {                            \
        CHARGE(7, 1);                         \
        uint8_t v;                            \
        FETCH8(v);                            \
        SET_##r(v);                           \
        NEXT;                                 \
    }                                         \
    inc_##r : CHARGE(4, 1);                   \
    SET_##r(inc8(f, GET_##r));                \
    NEXT;                                     \
    dec_##r : CHARGE(4, 1);                   \
    SET_##r(dec8(f, GET_##r));                \
    NEXT;
    REGS7(H_REG_FORMS, _)

#define H_ALU_R(r, name, n) name##_##r : CHARGE(4, 1); alu_##name(a, f, GET_##r); NEXT;
#define H_ALU(name, n, _)         \
    REGS7(H_ALU_R, name, n)       \
    name##_m : {                  \
        CHARGE(7, 1);             \
        uint8_t v;                \
        MEM_READ(v, hl);          \
        alu_##name(a, f, v);      \
        NEXT;                     \
    }                             \
    name##_n : {                  \
        CHARGE(7, 1);             \
        uint8_t v;                \
        FETCH8(v);                \
        alu_##name(a, f, v);      \
        NEXT;                     \
    }
    ALU_OPS(H_ALU, _)

ld_bc_nn:
    CHARGE(10, 1);
    FETCH16(bc);
    NEXT;
ld_de_nn:
    CHARGE(10, 1);
    FETCH16(ctx.de);
    NEXT;
ld_hl_nn:
    CHARGE(10, 1);
    FETCH16(hl);
    NEXT;
ld_sp_nn:
    CHARGE(10, 1);
    FETCH16(ctx.sp);
    NEXT;
ld_mbc_a:
    CHARGE(7, 1);
    MEM_WRITE(bc, a);
    NEXT;
ld_mde_a:
    CHARGE(7, 1);
    MEM_WRITE(ctx.de, a);
    NEXT;
ld_a_mbc:
    CHARGE(7, 1);
    MEM_READ(a, bc);
    NEXT;
ld_a_mde:
    CHARGE(7, 1);
    MEM_READ(a, ctx.de);
    NEXT;
ld_mnn_hl: {
    CHARGE(16, 1);
    uint16_t nn;
    FETCH16(nn);
    MEM_WRITE16(nn, hl);
    NEXT;
}
ld_hl_mnn: {
    CHARGE(16, 1);
    uint16_t nn, v;
    FETCH16(nn);
    MEM_READ16(v, nn);
    hl = v;
    NEXT;
}
ld_mnn_a: {
    CHARGE(13, 1);
    uint16_t nn;
    FETCH16(nn);
    MEM_WRITE(nn, a);
    NEXT;
}
ld_a_mnn: {
    CHARGE(13, 1);
    uint16_t nn;
    FETCH16(nn);
    MEM_READ(a, nn);
    NEXT;
}
inc_bc:
    CHARGE(6, 1);
    bc = static_cast<uint16_t>(bc + 1);
    NEXT;
inc_de:
    CHARGE(6, 1);
    ctx.de = static_cast<uint16_t>(ctx.de + 1);
    NEXT;
inc_hl:
    CHARGE(6, 1);
    hl = static_cast<uint16_t>(hl + 1);
    NEXT;
inc_sp:
    CHARGE(6, 1);
    ctx.sp = static_cast<uint16_t>(ctx.sp + 1);
    NEXT;
dec_bc:
    CHARGE(6, 1);
    bc = static_cast<uint16_t>(bc - 1);
    NEXT;
dec_de:
    CHARGE(6, 1);
    ctx.de = static_cast<uint16_t>(ctx.de - 1);
    NEXT;
dec_hl:
    CHARGE(6, 1);
    hl = static_cast<uint16_t>(hl - 1);
    NEXT;
dec_sp:
    CHARGE(6, 1);
    ctx.sp = static_cast<uint16_t>(ctx.sp - 1);
    NEXT;
inc_m: {
    CHARGE(11, 1);
    uint8_t v;
    MEM_READ(v, hl);
    v = inc8(f, v);
    MEM_WRITE(hl, v);
    NEXT;
}
dec_m: {
    CHARGE(11, 1);
    uint8_t v;
    MEM_READ(v, hl);
    v = dec8(f, v);
    MEM_WRITE(hl, v);
    NEXT;
}
ld_m_n: {
    CHARGE(10, 1);
    uint8_t v;
    FETCH8(v);
    MEM_WRITE(hl, v);
    NEXT;
}
rlca:
    CHARGE(4, 1);
    a = static_cast<uint8_t>((a << 1) | (a >> 7));
    f = static_cast<uint8_t>((f & (flag_s | flag_z | flag_p)) | (a & flag_c));
    NEXT;
rrca:
    CHARGE(4, 1);
    f = static_cast<uint8_t>((f & (flag_s | flag_z | flag_p)) | (a & flag_c));
    a = static_cast<uint8_t>((a >> 1) | (a << 7));
    NEXT;
rla: {
    CHARGE(4, 1);
    const uint8_t carry = a >> 7;
    a = static_cast<uint8_t>((a << 1) | (f & flag_c));
    f = static_cast<uint8_t>((f & (flag_s | flag_z | flag_p)) | carry);
    NEXT;
}
rra: {
    CHARGE(4, 1);
    const uint8_t carry = a & 1;
    a = static_cast<uint8_t>((a >> 1) | ((f & flag_c) << 7));
    f = static_cast<uint8_t>((f & (flag_s | flag_z | flag_p)) | carry);
    NEXT;
}
ex_af: {
    CHARGE(4, 1);
    const uint16_t t = static_cast<uint16_t>((a << 8) | f);
    a = static_cast<uint8_t>(ctx.af_alt >> 8);
    f = static_cast<uint8_t>(ctx.af_alt);
    ctx.af_alt = t;
    NEXT;
}
exx: {
    CHARGE(4, 1);
    uint16_t t = bc;
    bc = ctx.bc_alt;
    ctx.bc_alt = t;
    t = ctx.de;
    ctx.de = ctx.de_alt;
    ctx.de_alt = t;
    t = hl;
    hl = ctx.hl_alt;
    ctx.hl_alt = t;
    NEXT;
}
ex_de_hl: {
    CHARGE(4, 1);
    const uint16_t t = hl;
    hl = ctx.de;
    ctx.de = t;
    NEXT;
}
add_hl_bc:
    CHARGE(11, 1);
    hl = add16(f, hl, bc);
    NEXT;
add_hl_de:
    CHARGE(11, 1);
    hl = add16(f, hl, ctx.de);
    NEXT;
add_hl_hl:
    CHARGE(11, 1);
    hl = add16(f, hl, hl);
    NEXT;
add_hl_sp:
    CHARGE(11, 1);
    hl = add16(f, hl, ctx.sp);
    NEXT;
djnz: {
    CHARGE(8, 1);
    const int8_t d = static_cast<int8_t>(base[pc]);
    pc = static_cast<uint16_t>(pc + 1);
    bc = static_cast<uint16_t>(bc - 0x100);
    if (bc >> 8) {
        left -= 5;
        pc = static_cast<uint16_t>(pc + d);
    }
    NEXT;
}
jr: {
    CHARGE(12, 1);
    const uint8_t d = base[pc];
    if (d == 0xFE) {   // JR $: an idle loop takes the rest of the balance
        pc = static_cast<uint16_t>(pc - 1);
        goto finish;
    }
    pc = static_cast<uint16_t>(pc + 1 + static_cast<int8_t>(d));
    NEXT;
}
#define H_JR_CC(name, cond)                                            \
    name : {                                                           \
        CHARGE(7, 1);                                                  \
        const int8_t d = static_cast<int8_t>(base[pc]);                \
        pc = static_cast<uint16_t>(pc + 1);                            \
        if (cond) {                                                    \
            left -= 5;                                                 \
            pc = static_cast<uint16_t>(pc + d);                        \
        }                                                              \
        NEXT;                                                          \
    }
    H_JR_CC(jr_nz, COND_NZ)
    H_JR_CC(jr_z, COND_Z)
    H_JR_CC(jr_nc, COND_NC)
    H_JR_CC(jr_c, COND_C)
op_daa:
    CHARGE(4, 1);
    daa(a, f);
    NEXT;
cpl:
    CHARGE(4, 1);
    a = static_cast<uint8_t>(~a);
    f |= flag_h | flag_n;
    NEXT;
scf:
    CHARGE(4, 1);
    f = static_cast<uint8_t>((f & (flag_s | flag_z | flag_y | flag_x | flag_p)) | flag_c);
    NEXT;
ccf:
    CHARGE(4, 1);
    f = static_cast<uint8_t>(((f & (flag_s | flag_z | flag_y | flag_x | flag_p | flag_c)) | ((f & flag_c) << 4)) ^ flag_c);
    NEXT;
halt:
    CHARGE(4, 1);
    ctx.halted = 1;
    goto finish;   // the rest of the balance is spent halted

#define H_RET_CC(name, cond)         \
    name:                            \
    CHARGE(5, 1);                    \
    if (cond) {                      \
        left -= 6;                   \
        POP_DIRECT(pc);              \
    }                                \
    NEXT;
#define H_JP_CC(name, cond)          \
    name : {                         \
        CHARGE(10, 1);               \
        uint16_t nn;                 \
        FETCH16(nn);                 \
        if (cond) pc = nn;           \
        NEXT;                        \
    }
#define H_CALL_CC(name, cond)        \
    name : {                         \
        CHARGE(10, 1);               \
        uint16_t nn;                 \
        FETCH16(nn);                 \
        if (cond) {                  \
            left -= 7;               \
            PUSH_DIRECT(pc);         \
            pc = nn;                 \
        }                            \
        NEXT;                        \
    }
#define H_CC_FORMS(cc, COND) H_RET_CC(ret_##cc, COND_##COND) H_JP_CC(jp_##cc, COND_##COND) H_CALL_CC(call_##cc, COND_##COND)
    H_CC_FORMS(nz, NZ)
    H_CC_FORMS(z, Z)
    H_CC_FORMS(nc, NC)
    H_CC_FORMS(c, C)
    H_CC_FORMS(po, PO)
    H_CC_FORMS(pe, PE)
    H_CC_FORMS(p, P)
    H_CC_FORMS(m, M)
ret:
    CHARGE(10, 1);
    POP_DIRECT(pc);
    NEXT;
jp: {
    CHARGE(10, 1);
    uint16_t nn;
    FETCH16(nn);
    pc = nn;
    NEXT;
}
call: {
    CHARGE(17, 1);
    uint16_t nn;
    FETCH16(nn);
    PUSH_DIRECT(pc);
    pc = nn;
    NEXT;
}
rst:
    CHARGE(11, 1);
    PUSH_DIRECT(pc);
    pc = static_cast<uint16_t>(op & 0x38);
    NEXT;
pop_bc: {
    CHARGE(10, 1);
    uint16_t v;
    POP_LISTED(v);
    bc = v;
    NEXT;
}
pop_de: {
    CHARGE(10, 1);
    uint16_t v;
    POP_LISTED(v);
    ctx.de = v;
    NEXT;
}
pop_hl: {
    CHARGE(10, 1);
    uint16_t v;
    POP_LISTED(v);
    hl = v;
    NEXT;
}
pop_af: {
    CHARGE(10, 1);
    uint16_t v;
    POP_LISTED(v);
    a = static_cast<uint8_t>(v >> 8);
    f = static_cast<uint8_t>(v);
    NEXT;
}
push_bc:
    CHARGE(11, 1);
    PUSH_LISTED(bc);
    NEXT;
push_de:
    CHARGE(11, 1);
    PUSH_LISTED(ctx.de);
    NEXT;
push_hl:
    CHARGE(11, 1);
    PUSH_LISTED(hl);
    NEXT;
push_af:
    CHARGE(11, 1);
    PUSH_LISTED((a << 8) | f);
    NEXT;
out_n_a: {
    CHARGE(11, 1);
    uint8_t n;
    FETCH8(n);
    PORT_OUT(n, a);
    NEXT;
}
in_a_n: {
    CHARGE(11, 1);
    uint8_t n;
    FETCH8(n);
    PORT_IN(a, n);
    NEXT;
}
ex_msp_hl: {
    CHARGE(19, 1);
    const uint16_t s = ctx.sp;
    const uint16_t v = static_cast<uint16_t>(base[s] | (base[static_cast<uint16_t>(s + 1)] << 8));
    base[s] = static_cast<uint8_t>(hl);
    base[static_cast<uint16_t>(s + 1)] = static_cast<uint8_t>(hl >> 8);
    hl = v;
    NEXT;
}
jp_hl:
    CHARGE(4, 1);
    pc = hl;
    NEXT;
ld_sp_hl:
    CHARGE(6, 1);
    ctx.sp = hl;
    NEXT;
di:
    CHARGE(4, 1);
    ctx.irq_enabled = 0;
    ctx.irq_in_service = 0;
    NEXT;
ei:
    CHARGE(4, 1);
    ctx.irq_enabled = 1;
    ctx.irq_in_service = 0;
    NEXT;
prefix_cb:
    op = base[pc];
    pc = static_cast<uint16_t>(pc + 1);
    goto* cb_ops[op];
prefix_ed:
    op = base[pc];
    pc = static_cast<uint16_t>(pc + 1);
    goto* ed_ops[op];
prefix_dd:
    xy = &ctx.ix;
    op = base[pc];
    pc = static_cast<uint16_t>(pc + 1);
    goto* dd_ops[op];
prefix_fd:
    xy = &ctx.iy;
    op = base[pc];
    pc = static_cast<uint16_t>(pc + 1);
    goto* fd_ops[op];

    // --- cb_ops --------------------------------------------------------------------------------
#define H_CB_ROT(name, n, r) cb_##name##_##r : CHARGE(8, 2); SET_##r(rot_##name(f, GET_##r)); NEXT;
#define H_CB_ROT_R(r, _) ROT_OPS(H_CB_ROT, r)
    REGS7(H_CB_ROT_R, _)
#define H_CB_ROT_M(name, n, _)        \
    cb_##name##_m : {                 \
        CHARGE(15, 2);                \
        uint8_t v;                    \
        MEM_READ(v, hl);              \
        v = rot_##name(f, v);         \
        MEM_WRITE(hl, v);             \
        NEXT;                         \
    }
    ROT_OPS(H_CB_ROT_M, _)
#define H_CB_BIT(b, r)                                                     \
    cb_bit_##b##_##r : CHARGE(8, 2); bit_test(f, GET_##r, b); NEXT;         \
    cb_res_##b##_##r : CHARGE(8, 2); SET_##r(GET_##r & ~(1 << b)); NEXT;    \
    cb_set_##b##_##r : CHARGE(8, 2); SET_##r(GET_##r | (1 << b)); NEXT;
#define H_CB_BIT_R(r, _) BITS8(H_CB_BIT, r)
    REGS7(H_CB_BIT_R, _)
#define H_CB_BIT_M(b, _)               \
    cb_bit_##b##_m : {                 \
        CHARGE(12, 2);                 \
        uint8_t v;                     \
        MEM_READ(v, hl);               \
        bit_test(f, v, b);             \
        NEXT;                          \
    }                                  \
    cb_res_##b##_m : {                 \
        CHARGE(15, 2);                 \
        uint8_t v;                     \
        MEM_READ(v, hl);               \
        MEM_WRITE(hl, v & ~(1 << b));  \
        NEXT;                          \
    }                                  \
    cb_set_##b##_m : {                 \
        CHARGE(15, 2);                 \
        uint8_t v;                     \
        MEM_READ(v, hl);               \
        MEM_WRITE(hl, v | (1 << b));   \
        NEXT;                          \
    }
    BITS8(H_CB_BIT_M, _)

    // --- ed_ops --------------------------------------------------------------------------------
#define H_ED_IO(r, _)                                                                      \
    in_##r##_c : {                                                                         \
        CHARGE(12, 2);                                                                     \
        uint8_t v;                                                                         \
        PORT_IN(v, bc);                                                                    \
        SET_##r(v);                                                                        \
        f = static_cast<uint8_t>((f & (flag_c | flag_y | flag_x)) | flags.szp[v]);         \
        NEXT;                                                                              \
    }                                                                                      \
    out_c_##r : CHARGE(12, 2);                                                             \
    PORT_OUT(bc, GET_##r);                                                                 \
    NEXT;
    REGS7(H_ED_IO, _)
sbc_hl_bc:
    CHARGE(15, 2);
    hl = sbc16(f, hl, bc);
    NEXT;
sbc_hl_de:
    CHARGE(15, 2);
    hl = sbc16(f, hl, ctx.de);
    NEXT;
sbc_hl_hl:
    CHARGE(15, 2);
    hl = sbc16(f, hl, hl);
    NEXT;
sbc_hl_sp:
    CHARGE(15, 2);
    hl = sbc16(f, hl, ctx.sp);
    NEXT;
adc_hl_bc:
    CHARGE(15, 2);
    hl = adc16(f, hl, bc);
    NEXT;
adc_hl_de:
    CHARGE(15, 2);
    hl = adc16(f, hl, ctx.de);
    NEXT;
adc_hl_hl:
    CHARGE(15, 2);
    hl = adc16(f, hl, hl);
    NEXT;
adc_hl_sp:
    CHARGE(15, 2);
    hl = adc16(f, hl, ctx.sp);
    NEXT;
#define H_ED_STORE(name, value)  \
    name : {                     \
        CHARGE(20, 2);           \
        uint16_t nn;             \
        FETCH16(nn);             \
        MEM_WRITE16(nn, value);  \
        NEXT;                    \
    }
#define H_ED_LOAD(name, target)  \
    name : {                     \
        CHARGE(20, 2);           \
        uint16_t nn, v;          \
        FETCH16(nn);             \
        MEM_READ16(v, nn);       \
        target = v;              \
        NEXT;                    \
    }
    H_ED_STORE(ed_ld_mnn_bc, bc)
    H_ED_STORE(ed_ld_mnn_de, ctx.de)
    H_ED_STORE(ed_ld_mnn_hl, hl)
    H_ED_STORE(ed_ld_mnn_sp, ctx.sp)
    H_ED_LOAD(ed_ld_bc_mnn, bc)
    H_ED_LOAD(ed_ld_de_mnn, ctx.de)
    H_ED_LOAD(ed_ld_hl_mnn, hl)
    H_ED_LOAD(ed_ld_sp_mnn, ctx.sp)
neg: {
    CHARGE(8, 2);
    const uint8_t v = a;
    a = 0;
    alu_sub(a, f, v);
    NEXT;
}
retn:
    CHARGE(14, 2);
    POP_DIRECT(pc);
    NEXT;
reti:
    CHARGE(14, 2);
    POP_DIRECT(pc);
    ctx.irq_in_service = 0;
    NEXT;
im0:
    CHARGE(8, 2);
    ctx.irq_mode = 0;
    NEXT;
im1:
    CHARGE(8, 2);
    ctx.irq_mode = 1;
    ctx.irq_address = 0x0038;
    NEXT;
im2:
    CHARGE(8, 2);
    ctx.irq_mode = 2;
    NEXT;
ld_i_a:
    CHARGE(9, 2);
    ctx.i = a;
    NEXT;
ld_r_a:
    CHARGE(9, 2);
    ctx.r = a;
    NEXT;
ld_a_i:
    CHARGE(9, 2);
    a = ctx.i;
    f = special_load_flags(f, a);
    NEXT;
ld_a_r:
    CHARGE(9, 2);
    a = ctx.r;
    f = special_load_flags(f, a);
    // R is not counted by fetches; each read scrambles it instead.
    ctx.r = static_cast<uint8_t>(static_cast<uint8_t>(a + GET_L + GET_B + 1) ^ a);
    NEXT;
rrd: {
    CHARGE(18, 2);
    uint8_t v;
    MEM_READ(v, hl);
    const uint8_t stored = static_cast<uint8_t>((a << 4) | (v >> 4));
    a = static_cast<uint8_t>((a & 0xF0) | (v & 0x0F));
    MEM_WRITE(hl, stored);
    f = static_cast<uint8_t>((f & (flag_c | flag_y | flag_x)) | flags.szp[a]);
    NEXT;
}
rld: {
    CHARGE(18, 2);
    uint8_t v;
    MEM_READ(v, hl);
    const uint8_t stored = static_cast<uint8_t>((v << 4) | (a & 0x0F));
    a = static_cast<uint8_t>((a & 0xF0) | (v >> 4));
    MEM_WRITE(hl, stored);
    f = static_cast<uint8_t>((f & (flag_c | flag_y | flag_x)) | flags.szp[a]);
    NEXT;
}

    // Block transfers. They keep their own copies of PC and the base for their whole run.
#define H_BLOCK_LOAD(name, step, repeat)                                                     \
    name : {                                                                                 \
        CHARGE(repeat ? 21 : 16, 2);                                                         \
        const uint16_t own_pc = pc;                                                          \
        uint8_t* const own_base = base;                                                      \
        int32_t extra = 0;                                                                   \
        do {                                                                                 \
            uint8_t v;                                                                       \
            MEM_READ(v, hl);                                                                 \
            MEM_WRITE(ctx.de, v);                                                            \
            hl = static_cast<uint16_t>(hl + (step));                                         \
            ctx.de = static_cast<uint16_t>(ctx.de + (step));                                 \
            bc = static_cast<uint16_t>(bc - 1);                                              \
            extra += 21;                                                                     \
            pc = own_pc;                                                                     \
            base = own_base;                                                                 \
        } while (repeat && bc != 0);                                                         \
        if (repeat) left -= extra;                                                           \
        ctx.ram_base = own_base;                                                             \
        f = static_cast<uint8_t>((f & (flag_s | flag_z | flag_y | flag_x | flag_c)) | (bc != 0 ? flag_p : 0)); \
        NEXT;                                                                                \
    }
    H_BLOCK_LOAD(ldi, 1, false)
    H_BLOCK_LOAD(ldd, -1, false)
    H_BLOCK_LOAD(ldir, 1, true)
    H_BLOCK_LOAD(lddr, -1, true)
#define H_BLOCK_COMPARE(name, step, repeat)                                                   \
    name : {                                                                                  \
        CHARGE(repeat ? 21 : 16, 2);                                                          \
        int32_t extra = 0;                                                                    \
        for (;;) {                                                                            \
            uint8_t v;                                                                        \
            MEM_READ(v, hl);                                                                  \
            const unsigned r = static_cast<unsigned>(a) - v;                                  \
            hl = static_cast<uint16_t>(hl + (step));                                          \
            bc = static_cast<uint16_t>(bc - 1);                                               \
            f = static_cast<uint8_t>((f & flag_c) | flag_n | flags.sz[r & 0xFF] | ((a ^ v ^ r) & flag_h) | \
                                     (bc != 0 ? flag_p : 0));                                 \
            if (!repeat || (f & flag_z) || bc == 0) break;                                    \
            extra += 21;                                                                      \
        }                                                                                     \
        left -= extra;                                                                        \
        NEXT;                                                                                 \
    }
    H_BLOCK_COMPARE(cpi, 1, false)
    H_BLOCK_COMPARE(cpd, -1, false)
    H_BLOCK_COMPARE(cpir, 1, true)
    H_BLOCK_COMPARE(cpdr, -1, true)
#define H_BLOCK_IN(name, step, repeat)                                                        \
    name : {                                                                                  \
        CHARGE(repeat ? 21 : 16, 2);                                                          \
        do {                                                                                  \
            uint8_t v;                                                                        \
            PORT_IN(v, bc);                                                                   \
            MEM_WRITE(hl, v);                                                                 \
            hl = static_cast<uint16_t>(hl + (step));                                          \
            bc = static_cast<uint16_t>(bc - 0x100);                                           \
        } while (repeat && (bc >> 8) != 0);                                                   \
        f = static_cast<uint8_t>((f & ~flag_z) | flag_n | ((bc >> 8) == 0 ? flag_z : 0));     \
        NEXT;                                                                                 \
    }
    H_BLOCK_IN(ini, 1, false)
    H_BLOCK_IN(ind, -1, false)
    H_BLOCK_IN(inir, 1, true)
    H_BLOCK_IN(indr, -1, true)
#define H_BLOCK_OUT(name, step, repeat)                                                       \
    name : {                                                                                  \
        CHARGE(16, 2);                                                                        \
        do {                                                                                  \
            uint8_t v;                                                                        \
            MEM_READ(v, hl);                                                                  \
            PORT_OUT(bc, v);                                                                  \
            hl = static_cast<uint16_t>(hl + (step));                                          \
            bc = static_cast<uint16_t>(bc - 0x100);                                           \
        } while (repeat && (bc >> 8) != 0);                                                   \
        f = static_cast<uint8_t>((f & ~flag_z) | flag_n | ((bc >> 8) == 0 ? flag_z : 0));     \
        NEXT;                                                                                 \
    }
    H_BLOCK_OUT(outi, 1, false)
    H_BLOCK_OUT(outd, -1, false)
    H_BLOCK_OUT(otir, 1, true)
    H_BLOCK_OUT(otdr, -1, true)

    // --- dd_ops / fd_ops (xy points at IX or IY) -----------------------------------------------
#define H_XY_LD(s, d) xy_ld_##d##_##s : CHARGE(9, 2); SET_##d(GET_##s); NEXT;
#define H_XY_LD_ROW(d) XREGS7(H_XY_LD, d)
    H_XY_LD_ROW(XH)
    H_XY_LD_ROW(XL)
#define H_XY_LD_TO(d)                                          \
    xy_ld_##d##_XH : CHARGE(9, 2); SET_##d(GET_XH); NEXT;       \
    xy_ld_##d##_XL : CHARGE(9, 2); SET_##d(GET_XL); NEXT;
    H_XY_LD_TO(B)
    H_XY_LD_TO(C)
    H_XY_LD_TO(D)
    H_XY_LD_TO(E)
    H_XY_LD_TO(A)
#define H_XY_MEM(r, _)                 \
    xy_ld_##r##_m : {                  \
        CHARGE(19, 2);                 \
        uint16_t ad;                   \
        FETCH_INDEX(ad);               \
        uint8_t v;                     \
        MEM_READ(v, ad);               \
        SET_##r(v);                    \
        NEXT;                          \
    }                                  \
    xy_ld_m_##r : {                    \
        CHARGE(19, 2);                 \
        uint16_t ad;                   \
        FETCH_INDEX(ad);               \
        MEM_WRITE(ad, GET_##r);        \
        NEXT;                          \
    }
    REGS7(H_XY_MEM, _)
#define H_XY_ALU(name, n, _)                                              \
    xy_##name##_XH : CHARGE(9, 2); alu_##name(a, f, GET_XH); NEXT;         \
    xy_##name##_XL : CHARGE(9, 2); alu_##name(a, f, GET_XL); NEXT;         \
    xy_##name##_m : {                                                     \
        CHARGE(19, 2);                                                    \
        uint16_t ad;                                                      \
        FETCH_INDEX(ad);                                                  \
        uint8_t v;                                                        \
        MEM_READ(v, ad);                                                  \
        alu_##name(a, f, v);                                              \
        NEXT;                                                             \
    }
    ALU_OPS(H_XY_ALU, _)
add_xy_bc:
    CHARGE(15, 2);
    *xy = add16(f, *xy, bc);
    NEXT;
add_xy_de:
    CHARGE(15, 2);
    *xy = add16(f, *xy, ctx.de);
    NEXT;
add_xy_xy:
    CHARGE(15, 2);
    *xy = add16(f, *xy, *xy);
    NEXT;
add_xy_sp:
    CHARGE(15, 2);
    *xy = add16(f, *xy, ctx.sp);
    NEXT;
ld_xy_nn:
    CHARGE(14, 2);
    FETCH16(*xy);
    NEXT;
ld_mnn_xy: {
    CHARGE(20, 2);
    uint16_t nn;
    FETCH16(nn);
    MEM_WRITE16(nn, *xy);
    NEXT;
}
ld_xy_mnn: {
    CHARGE(20, 2);
    uint16_t nn, v;
    FETCH16(nn);
    MEM_READ16(v, nn);
    *xy = v;
    NEXT;
}
inc_xy:
    CHARGE(10, 2);
    *xy = static_cast<uint16_t>(*xy + 1);
    NEXT;
dec_xy:
    CHARGE(10, 2);
    *xy = static_cast<uint16_t>(*xy - 1);
    NEXT;
inc_xh:
    CHARGE(9, 2);
    SET_XH(inc8(f, GET_XH));
    NEXT;
dec_xh:
    CHARGE(9, 2);
    SET_XH(dec8(f, GET_XH));
    NEXT;
inc_xl:
    CHARGE(9, 2);
    SET_XL(inc8(f, GET_XL));
    NEXT;
dec_xl:
    CHARGE(9, 2);
    SET_XL(dec8(f, GET_XL));
    NEXT;
ld_xh_n: {
    CHARGE(9, 2);
    uint8_t v;
    FETCH8(v);
    SET_XH(v);
    NEXT;
}
ld_xl_n: {
    CHARGE(9, 2);
    uint8_t v;
    FETCH8(v);
    SET_XL(v);
    NEXT;
}
inc_mxy: {
    CHARGE(23, 2);
    uint16_t ad;
    FETCH_INDEX(ad);
    uint8_t v;
    MEM_READ(v, ad);
    v = inc8(f, v);
    MEM_WRITE(ad, v);
    NEXT;
}
dec_mxy: {
    CHARGE(23, 2);
    uint16_t ad;
    FETCH_INDEX(ad);
    uint8_t v;
    MEM_READ(v, ad);
    v = dec8(f, v);
    MEM_WRITE(ad, v);
    NEXT;
}
ld_mxy_n: {
    CHARGE(19, 2);
    uint16_t ad;
    FETCH_INDEX(ad);
    uint8_t v;
    FETCH8(v);
    MEM_WRITE(ad, v);
    NEXT;
}
pop_xy: {
    CHARGE(14, 2);
    uint16_t v;
    POP_LISTED(v);
    *xy = v;
    NEXT;
}
push_xy:
    CHARGE(15, 2);
    PUSH_LISTED(*xy);
    NEXT;
ex_msp_xy: {
    CHARGE(23, 2);
    const uint16_t s = ctx.sp;
    const uint16_t v = static_cast<uint16_t>(base[s] | (base[static_cast<uint16_t>(s + 1)] << 8));
    base[s] = static_cast<uint8_t>(*xy);
    base[static_cast<uint16_t>(s + 1)] = static_cast<uint8_t>(*xy >> 8);
    *xy = v;
    NEXT;
}
jp_xy:
    CHARGE(8, 2);
    pc = *xy;
    NEXT;
ld_sp_xy:
    CHARGE(10, 2);
    ctx.sp = *xy;
    NEXT;
prefix_xy_cb:
    index_address = static_cast<uint16_t>(*xy + static_cast<int8_t>(base[pc]));
    op = base[static_cast<uint16_t>(pc + 1)];
    pc = static_cast<uint16_t>(pc + 2);
    goto* index_bit_ops[op];

    // --- index_bit_ops (on index_address) ------------------------------------------------------
#define H_IB_ROT(name, n, _)           \
    ib_##name : {                      \
        CHARGE(23, 4);                 \
        uint8_t v;                     \
        MEM_READ(v, index_address);    \
        v = rot_##name(f, v);          \
        MEM_WRITE(index_address, v);   \
        NEXT;                          \
    }
    ROT_OPS(H_IB_ROT, _)
#define H_IB_BIT(b, _)                                \
    ib_bit_##b : {                                    \
        CHARGE(20, 4);                                \
        uint8_t v;                                    \
        MEM_READ(v, index_address);                   \
        bit_test(f, v, b);                            \
        NEXT;                                         \
    }                                                 \
    ib_res_##b : {                                    \
        CHARGE(23, 4);                                \
        uint8_t v;                                    \
        MEM_READ(v, index_address);                   \
        MEM_WRITE(index_address, v & ~(1 << b));      \
        NEXT;                                         \
    }                                                 \
    ib_set_##b : {                                    \
        CHARGE(23, 4);                                \
        uint8_t v;                                    \
        MEM_READ(v, index_address);                   \
        MEM_WRITE(index_address, v | (1 << b));       \
        NEXT;                                         \
    }
    BITS8(H_IB_BIT, _)

    // --- the ends of a run ---------------------------------------------------------------------
undefined_ed:
undefined_xy:
    pc = static_cast<uint16_t>(pc - 2);
    result = pc;
    goto publish;
undefined_index_bit:
    pc = static_cast<uint16_t>(pc - 4);
    result = pc;
    goto publish;
out_of_budget:
    // The instruction did not run: nothing of its cost is charged, and what was left before it
    // stays in the balance for the next run.
    left += fail_cost;
    elapsed_cycles += static_cast<uint32_t>(mark - left);
    pc = static_cast<uint16_t>(pc - fail_back);
    ctx.af = static_cast<uint16_t>((a << 8) | f);
    ctx.bc = bc;
    ctx.hl = hl;
    ctx.pc = pc;
    cycles_left = left;
    ctx.cycle_balance = left + slice_rest;
    return z80_run_complete;
finish:
    // HALT and the idle jump: everything left of the balance is spent.
    // (mark - left charged since the last synchronisation, left + slice_rest spent idle)
    elapsed_cycles += static_cast<uint32_t>(mark + slice_rest);
    mark = left = slice_rest = 0;
    result = z80_run_complete;
publish:
    // An undefined code keeps an overrun owed but saves up no time: a CPU stuck on it makes no
    // progress, and would otherwise run a burst of stored cycles once its owner moved it on.
    elapsed_cycles += static_cast<uint32_t>(mark - left);
    ctx.af = static_cast<uint16_t>((a << 8) | f);
    ctx.bc = bc;
    ctx.hl = hl;
    ctx.pc = pc;
    cycles_left = left + slice_rest < 0 ? left + slice_rest : 0;
    ctx.cycle_balance = cycles_left;
    return result;
}
