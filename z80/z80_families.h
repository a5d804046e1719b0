// The instruction families: the body of every instruction that comes in several operand forms,
// written once. Each is a complete handler: it charges its base cost (the last argument: the cost
// the manual gives the form), does its work and goes on to the next instruction. z80_run labels
// one use of a family per opcode. Included by z80.cpp only, after z80_alu.h and z80_bus.h.
//
// Operands are named by token: B, C, D, E, H, L, A and XH, XL for 8-bit registers; BC, DE, HL, SP,
// AF and XY (the index register the prefix chose) for pairs; AT_HL, AT_XY and AT_INDEX choose the
// memory operand (HL), (IX+d) with d fetched from the instruction, and the DD CB / FD CB address.
#pragma once

#define AT_HL(ad) ad = hl
#define AT_XY(ad) FETCH_INDEX(ad)
#define AT_INDEX(ad) ad = index_address

// The memory operand's fetch: declares ad, its address, and v, the byte read there.
#define READ_M(at) \
    uint16_t ad;   \
    at(ad);        \
    uint8_t v;     \
    MEM_READ(v, ad)
// Read-modify-write of a register or of the memory operand: value is the new byte, made from
// GET_##r or from v.
#define MODIFY_R(r, value, cost) \
    {                            \
        CHARGE(cost);            \
        PUT_##r(value);          \
        NEXT;                    \
    }
#define MODIFY_M(at, value, cost) \
    {                             \
        CHARGE(cost);             \
        READ_M(at);               \
        MEM_WRITE(ad, value);     \
        NEXT;                     \
    }

// --- 8-bit loads ----------------------------------------------------------------------------------
#define LD_R_R(d, s, cost) \
    {                      \
        CHARGE(cost);      \
        PUT_##d(GET_##s);  \
        NEXT;              \
    }
#define LD_R_N(d, cost) \
    {                   \
        CHARGE(cost);   \
        uint8_t v;      \
        FETCH8(v);      \
        PUT_##d(v);     \
        NEXT;           \
    }
#define LD_R_M(d, at, cost) \
    {                       \
        CHARGE(cost);       \
        READ_M(at);         \
        PUT_##d(v);         \
        NEXT;               \
    }
#define LD_M_R(at, s, cost)     \
    {                           \
        CHARGE(cost);           \
        uint16_t ad;            \
        at(ad);                 \
        MEM_WRITE(ad, GET_##s); \
        NEXT;                   \
    }
// The address (with its displacement) comes before n.
#define LD_M_N(at, cost)  \
    {                     \
        CHARGE(cost);     \
        uint16_t ad;      \
        at(ad);           \
        uint8_t v;        \
        FETCH8(v);        \
        MEM_WRITE(ad, v); \
        NEXT;             \
    }
// LD A,(BC) / LD A,(DE) and LD (BC),A / LD (DE),A.
#define LD_A_MRR(rr, cost)     \
    {                          \
        CHARGE(cost);          \
        MEM_READ(a, GET_##rr); \
        NEXT;                  \
    }
#define LD_MRR_A(rr, cost)      \
    {                           \
        CHARGE(cost);           \
        MEM_WRITE(GET_##rr, a); \
        NEXT;                   \
    }

// --- 8-bit arithmetic -----------------------------------------------------------------------------
#define INC_R(r, cost) MODIFY_R(r, z80_alu::inc8(f, GET_##r), cost)
#define DEC_R(r, cost) MODIFY_R(r, z80_alu::dec8(f, GET_##r), cost)
#define INC_M(at, cost) MODIFY_M(at, z80_alu::inc8(f, v), cost)
#define DEC_M(at, cost) MODIFY_M(at, z80_alu::dec8(f, v), cost)
// ADD, ADC, SUB, SBC, AND, XOR, OR, CP: fn is the z80_alu operation.
#define ALU_R(fn, r, cost)          \
    {                               \
        CHARGE(cost);               \
        z80_alu::fn(a, f, GET_##r); \
        NEXT;                       \
    }
#define ALU_N(fn, cost)       \
    {                         \
        CHARGE(cost);         \
        uint8_t v;            \
        FETCH8(v);            \
        z80_alu::fn(a, f, v); \
        NEXT;                 \
    }
#define ALU_M(fn, at, cost)   \
    {                         \
        CHARGE(cost);         \
        READ_M(at);           \
        z80_alu::fn(a, f, v); \
        NEXT;                 \
    }

// The operations on A alone (RLCA, RRCA, RLA, RRA, DAA, CPL, NEG): fn(a, f).
#define ACC(fn, cost)      \
    {                      \
        CHARGE(cost);      \
        z80_alu::fn(a, f); \
        NEXT;              \
    }
// RRD and RLD: one listed read and one listed write of (HL); fn gives the byte to store.
#define NIBBLE_ROT(fn, cost)                         \
    {                                                \
        CHARGE(cost);                                \
        uint8_t v;                                   \
        MEM_READ(v, hl);                             \
        const uint8_t stored = z80_alu::fn(a, f, v); \
        MEM_WRITE(hl, stored);                       \
        NEXT;                                        \
    }

// --- register pairs -------------------------------------------------------------------------------
#define LD_RR_NN(rr, cost) \
    {                      \
        CHARGE(cost);      \
        uint16_t v;        \
        FETCH16(v);        \
        PUT_##rr(v);       \
        NEXT;              \
    }
#define LD_MNN_RR(rr, cost)        \
    {                              \
        CHARGE(cost);              \
        uint16_t nn;               \
        FETCH16(nn);               \
        MEM_WRITE16(nn, GET_##rr); \
        NEXT;                      \
    }
#define LD_RR_MNN(rr, cost) \
    {                       \
        CHARGE(cost);       \
        uint16_t nn, v;     \
        FETCH16(nn);        \
        MEM_READ16(v, nn);  \
        PUT_##rr(v);        \
        NEXT;               \
    }
#define INC_RR(rr, cost)                               \
    {                                                  \
        CHARGE(cost);                                  \
        PUT_##rr(static_cast<uint16_t>(GET_##rr + 1)); \
        NEXT;                                          \
    }
#define DEC_RR(rr, cost)                               \
    {                                                  \
        CHARGE(cost);                                  \
        PUT_##rr(static_cast<uint16_t>(GET_##rr - 1)); \
        NEXT;                                          \
    }
// ADD HL,rr and ADD IX,rr (dst HL or XY).
#define ADD_RR(dst, src, cost)                              \
    {                                                       \
        CHARGE(cost);                                       \
        PUT_##dst(z80_alu::add16(f, GET_##dst, GET_##src)); \
        NEXT;                                               \
    }
#define ADC_HL_RR(rr, cost)                   \
    {                                         \
        CHARGE(cost);                         \
        hl = z80_alu::adc16(f, hl, GET_##rr); \
        NEXT;                                 \
    }
#define SBC_HL_RR(rr, cost)                   \
    {                                         \
        CHARGE(cost);                         \
        hl = z80_alu::sbc16(f, hl, GET_##rr); \
        NEXT;                                 \
    }
#define PUSH_RR(rr, cost)      \
    {                          \
        CHARGE(cost);          \
        PUSH_LISTED(GET_##rr); \
        NEXT;                  \
    }
#define POP_RR(rr, cost) \
    {                    \
        CHARGE(cost);    \
        uint16_t v;      \
        POP_LISTED(v);   \
        PUT_##rr(v);     \
        NEXT;            \
    }
// EX (SP),HL / EX (SP),IX: the word at SP is exchanged in the block directly.
#define EX_MSP_RR(rr, cost)                                                                            \
    {                                                                                                  \
        CHARGE(cost);                                                                                  \
        const uint16_t s = ctx.sp;                                                                     \
        const uint16_t v = static_cast<uint16_t>(base[s] | (base[static_cast<uint16_t>(s + 1)] << 8)); \
        base[s] = static_cast<uint8_t>(GET_##rr);                                                      \
        base[static_cast<uint16_t>(s + 1)] = static_cast<uint8_t>(GET_##rr >> 8);                      \
        PUT_##rr(v);                                                                                   \
        NEXT;                                                                                          \
    }
#define JP_RR(rr, cost) \
    {                   \
        CHARGE(cost);   \
        pc = GET_##rr;  \
        NEXT;           \
    }
#define LD_SP_RR(rr, cost) \
    {                      \
        CHARGE(cost);      \
        ctx.sp = GET_##rr; \
        NEXT;              \
    }

// --- control transfer: the cost is the not-taken one; a taken branch adds the difference ------
#define JR_CC(cond, cost)                               \
    {                                                   \
        CHARGE(cost);                                   \
        const int8_t d = static_cast<int8_t>(base[pc]); \
        pc = static_cast<uint16_t>(pc + 1);             \
        if (COND_##cond) {                              \
            left -= 5;                                  \
            pc = static_cast<uint16_t>(pc + d);         \
        }                                               \
        NEXT;                                           \
    }
#define JP_CC(cond, cost)         \
    {                             \
        CHARGE(cost);             \
        uint16_t nn;              \
        FETCH16(nn);              \
        if (COND_##cond) pc = nn; \
        NEXT;                     \
    }
#define CALL_CC(cond, cost)  \
    {                        \
        CHARGE(cost);        \
        uint16_t nn;         \
        FETCH16(nn);         \
        if (COND_##cond) {   \
            left -= 7;       \
            PUSH_DIRECT(pc); \
            pc = nn;         \
        }                    \
        NEXT;                \
    }
#define RET_CC(cond, cost)  \
    {                       \
        CHARGE(cost);       \
        if (COND_##cond) {  \
            left -= 6;      \
            POP_DIRECT(pc); \
        }                   \
        NEXT;               \
    }
#define RST(p, cost)     \
    {                    \
        CHARGE(cost);    \
        PUSH_DIRECT(pc); \
        pc = (p);        \
        NEXT;            \
    }

// --- rotates, shifts and bits (CB and DD CB / FD CB) ---------------------------------------------
// fn is the z80_alu rotate or shift.
#define ROT_R(fn, r, cost) MODIFY_R(r, z80_alu::fn(f, GET_##r), cost)
#define ROT_M(fn, at, cost) MODIFY_M(at, z80_alu::fn(f, v), cost)
#define BIT_R(n, r, cost)                 \
    {                                     \
        CHARGE(cost);                     \
        z80_alu::bit_test(f, GET_##r, n); \
        NEXT;                             \
    }
#define BIT_M(n, at, cost)          \
    {                               \
        CHARGE(cost);               \
        READ_M(at);                 \
        z80_alu::bit_test(f, v, n); \
        NEXT;                       \
    }
#define RES_R(n, r, cost) MODIFY_R(r, GET_##r & ~(1 << (n)), cost)
#define SET_R(n, r, cost) MODIFY_R(r, GET_##r | (1 << (n)), cost)
#define RES_M(n, at, cost) MODIFY_M(at, v & ~(1 << (n)), cost)
#define SET_M(n, at, cost) MODIFY_M(at, v | (1 << (n)), cost)

// --- ports ----------------------------------------------------------------------------------------
// IN r,(C): S, Z, P/V (parity) from the byte, H = N = 0, C and bits 5, 3 kept.
#define IN_R_C(r, cost)                                                                                                \
    {                                                                                                                  \
        CHARGE(cost);                                                                                                  \
        uint8_t v;                                                                                                     \
        PORT_IN(v, bc);                                                                                                \
        PUT_##r(v);                                                                                                    \
        f = static_cast<uint8_t>((f & (z80_alu::flag_c | z80_alu::flag_y | z80_alu::flag_x)) | z80_alu::flags.szp[v]); \
        NEXT;                                                                                                          \
    }
#define OUT_C_R(r, cost)       \
    {                          \
        CHARGE(cost);          \
        PORT_OUT(bc, GET_##r); \
        NEXT;                  \
    }

// --- block instructions: step +1 or -1; a repeating one runs its whole loop in this dispatch -----
// The loads keep their own copies of PC and the base for their whole run.
#define BLOCK_LOAD(step, repeat, cost)                                                                         \
    {                                                                                                          \
        CHARGE(cost);                                                                                          \
        const uint16_t own_pc = pc;                                                                            \
        uint8_t* const own_base = base;                                                                        \
        int32_t extra = 0;                                                                                     \
        do {                                                                                                   \
            uint8_t v;                                                                                         \
            MEM_READ(v, hl);                                                                                   \
            MEM_WRITE(ctx.de, v);                                                                              \
            hl = static_cast<uint16_t>(hl + (step));                                                           \
            ctx.de = static_cast<uint16_t>(ctx.de + (step));                                                   \
            bc = static_cast<uint16_t>(bc - 1);                                                                \
            extra += 21;                                                                                       \
            pc = own_pc;                                                                                       \
            base = own_base;                                                                                   \
        } while ((repeat) && bc != 0);                                                                         \
        if (repeat) left -= extra;                                                                             \
        ctx.ram_base = own_base;                                                                               \
        f = static_cast<uint8_t>((f & (z80_alu::flag_s | z80_alu::flag_z | z80_alu::flag_y | z80_alu::flag_x | \
                                       z80_alu::flag_c)) |                                                     \
                                 (bc != 0 ? z80_alu::flag_p : 0));                                             \
        NEXT;                                                                                                  \
    }
#define BLOCK_COMPARE(step, repeat, cost)                                                                    \
    {                                                                                                        \
        CHARGE(cost);                                                                                        \
        int32_t extra = 0;                                                                                   \
        for (;;) {                                                                                           \
            uint8_t v;                                                                                       \
            MEM_READ(v, hl);                                                                                 \
            const unsigned r = static_cast<unsigned>(a) - v;                                                 \
            hl = static_cast<uint16_t>(hl + (step));                                                         \
            bc = static_cast<uint16_t>(bc - 1);                                                              \
            f = static_cast<uint8_t>((f & z80_alu::flag_c) | z80_alu::flag_n | z80_alu::flags.sz[r & 0xFF] | \
                                     ((a ^ v ^ r) & z80_alu::flag_h) | (bc != 0 ? z80_alu::flag_p : 0));     \
            if (!(repeat) || (f & z80_alu::flag_z) || bc == 0) break;                                        \
            extra += 21;                                                                                     \
        }                                                                                                    \
        left -= extra;                                                                                       \
        NEXT;                                                                                                \
    }
// INI, IND, OUTI, OUTD and their repeats: B counts, the port is C; move(v) carries one byte
// between the port and (HL).
#define PORT_TO_HL(v) \
    PORT_IN(v, bc);   \
    MEM_WRITE(hl, v)
#define HL_TO_PORT(v) \
    MEM_READ(v, hl);  \
    PORT_OUT(bc, v)
#define BLOCK_IO(move, step, repeat, cost)                                                                           \
    {                                                                                                                \
        CHARGE(cost);                                                                                                \
        do {                                                                                                         \
            uint8_t v;                                                                                               \
            move(v);                                                                                                 \
            hl = static_cast<uint16_t>(hl + (step));                                                                 \
            bc = static_cast<uint16_t>(bc - 0x100);                                                                  \
        } while ((repeat) && (bc >> 8) != 0);                                                                        \
        f = static_cast<uint8_t>((f & ~z80_alu::flag_z) | z80_alu::flag_n | ((bc >> 8) == 0 ? z80_alu::flag_z : 0)); \
        NEXT;                                                                                                        \
    }
#define BLOCK_IN(step, repeat, cost) BLOCK_IO(PORT_TO_HL, step, repeat, cost)
#define BLOCK_OUT(step, repeat, cost) BLOCK_IO(HL_TO_PORT, step, repeat, cost)
