// The Z80 engine: the operations on an engine and the threaded interpreter.
//
// z80_run holds the six 256-entry tables of label addresses (GCC's labels-as-values), each one
// static initialiser in opcode order, and one labelled handler per opcode under them, also in
// opcode order: "/* 46 */ ld_b_mhl: LD_R_M(B, AT_HL, 7);   // LD B,(HL)". Instructions that come in
// several operand forms are written once as families (z80_families.h); the flag arithmetic is in
// z80_alu.h and the working registers, charging and bus accesses in z80_bus.h.
//
// Every handler charges its base cost with one subtraction and one sign test, does its work, fetches
// the next opcode and jumps straight to that opcode's handler; nothing returns to a loop between
// instructions. A, F, BC, HL, PC, the balance and the base pointer live in locals for the whole
// run, loaded from the engine it is given; they are written back to the engine around every handler
// call (SYNC_OUT / SYNC_IN) and at every end. z80_exec adds the budget to the balance and enters
// z80_run only when something can run.
//
// Label names spell the mnemonic: registers b c d e h l a, pairs bc de hl sp af, xy for IX / IY and
// xh, xl for its halves; m marks a memory operand (mhl (HL), mbc (BC), mde (DE), mnn (nn), msp (SP),
// mxy (IX+d)); n and nn are immediates; c in in_b_c / out_c_b is the port (C).
#include "z80/z80.h"

#include "z80/z80_alu.h"
#include "z80/z80_bus.h"
#include "z80/z80_families.h"

namespace {

// Every instruction costs at least this much (a prefix byte charges nothing, but what follows it
// costs at least 8).
constexpr int32_t cheapest_instruction = 4;

void push_direct(z80_context& ctx, uint16_t value) {
    ctx.sp = static_cast<uint16_t>(ctx.sp - 2);
    ctx.ram_base[ctx.sp] = static_cast<uint8_t>(value);
    ctx.ram_base[static_cast<uint16_t>(ctx.sp + 1)] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

int z80_context_bytes() { return static_cast<int>(sizeof(z80_context)); }

uint32_t z80_cycles_elapsed(z80_engine* cpu, int clear) {
    const uint32_t count = cpu->elapsed_cycles;
    if (clear) cpu->elapsed_cycles = 0;
    return count;
}

void z80_end_slice(z80_engine* cpu) {
    // Every instruction costs at least 4, so none fits in 0; the rest is kept for the next run.
    if (cpu->cycles_left > 0) {
        cpu->slice_rest += cpu->cycles_left;
        cpu->cycles_left = 0;
    }
}

int z80_reset(z80_engine* cpu) {
    z80_context& ctx = cpu->ctx;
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

int z80_raise_irq(z80_engine* cpu, uint32_t vector) {
    z80_context& ctx = cpu->ctx;
    ctx.halted = 0;
    if (ctx.irq_enabled == 0 || ctx.irq_in_service != 0) return -1;
    ctx.irq_in_service += 1;
    push_direct(ctx, ctx.pc);
    if (ctx.irq_mode < 2) {
        ctx.pc = ctx.irq_address;
    } else {
        const uint16_t table = static_cast<uint16_t>((ctx.i << 8) | (vector & 0xFF));
        ctx.pc = static_cast<uint16_t>(ctx.ram_base[table] | (ctx.ram_base[static_cast<uint16_t>(table + 1)] << 8));
    }
    return 0;
}

int z80_raise_nmi(z80_engine* cpu) {
    z80_context& ctx = cpu->ctx;
    ctx.halted = 0;
    ctx.irq_in_service = 0;
    push_direct(ctx, ctx.pc);
    ctx.pc = ctx.nmi_address;
    return 0;
}

// The interpreter, on a CPU that is not halted, from a balance that the budget has joined already.
// Kept apart from z80_exec so that a call which cannot run anything does not pay for setting it up.
__attribute__((noinline)) static uint32_t z80_run(z80_engine* cpu, int32_t balance) {
    // The tables, in opcode order (row = high nibble, column = low nibble); fd_ops below shares
    // dd_ops.
    static const void* const main_ops[256] = {
        //       x0          x1          x2           x3           x4          x5          x6          x7          x8          x9           xA           xB           xC         xD           xE          xF
        /* 0x */ &&nop,      &&ld_bc_nn, &&ld_mbc_a,  &&inc_bc,    &&inc_b,    &&dec_b,    &&ld_b_n,   &&rlca,     &&ex_af_af, &&add_hl_bc, &&ld_a_mbc,  &&dec_bc,    &&inc_c,   &&dec_c,     &&ld_c_n,   &&rrca,
        /* 1x */ &&djnz,     &&ld_de_nn, &&ld_mde_a,  &&inc_de,    &&inc_d,    &&dec_d,    &&ld_d_n,   &&rla,      &&jr,       &&add_hl_de, &&ld_a_mde,  &&dec_de,    &&inc_e,   &&dec_e,     &&ld_e_n,   &&rra,
        /* 2x */ &&jr_nz,    &&ld_hl_nn, &&ld_mnn_hl, &&inc_hl,    &&inc_h,    &&dec_h,    &&ld_h_n,   &&daa,      &&jr_z,     &&add_hl_hl, &&ld_hl_mnn, &&dec_hl,    &&inc_l,   &&dec_l,     &&ld_l_n,   &&cpl,
        /* 3x */ &&jr_nc,    &&ld_sp_nn, &&ld_mnn_a,  &&inc_sp,    &&inc_mhl,  &&dec_mhl,  &&ld_mhl_n, &&scf,      &&jr_c,     &&add_hl_sp, &&ld_a_mnn,  &&dec_sp,    &&inc_a,   &&dec_a,     &&ld_a_n,   &&ccf,
        /* 4x */ &&ld_b_b,   &&ld_b_c,   &&ld_b_d,    &&ld_b_e,    &&ld_b_h,   &&ld_b_l,   &&ld_b_mhl, &&ld_b_a,   &&ld_c_b,   &&ld_c_c,    &&ld_c_d,    &&ld_c_e,    &&ld_c_h,  &&ld_c_l,    &&ld_c_mhl, &&ld_c_a,
        /* 5x */ &&ld_d_b,   &&ld_d_c,   &&ld_d_d,    &&ld_d_e,    &&ld_d_h,   &&ld_d_l,   &&ld_d_mhl, &&ld_d_a,   &&ld_e_b,   &&ld_e_c,    &&ld_e_d,    &&ld_e_e,    &&ld_e_h,  &&ld_e_l,    &&ld_e_mhl, &&ld_e_a,
        /* 6x */ &&ld_h_b,   &&ld_h_c,   &&ld_h_d,    &&ld_h_e,    &&ld_h_h,   &&ld_h_l,   &&ld_h_mhl, &&ld_h_a,   &&ld_l_b,   &&ld_l_c,    &&ld_l_d,    &&ld_l_e,    &&ld_l_h,  &&ld_l_l,    &&ld_l_mhl, &&ld_l_a,
        /* 7x */ &&ld_mhl_b, &&ld_mhl_c, &&ld_mhl_d,  &&ld_mhl_e,  &&ld_mhl_h, &&ld_mhl_l, &&halt,     &&ld_mhl_a, &&ld_a_b,   &&ld_a_c,    &&ld_a_d,    &&ld_a_e,    &&ld_a_h,  &&ld_a_l,    &&ld_a_mhl, &&ld_a_a,
        /* 8x */ &&add_b,    &&add_c,    &&add_d,     &&add_e,     &&add_h,    &&add_l,    &&add_mhl,  &&add_a,    &&adc_b,    &&adc_c,     &&adc_d,     &&adc_e,     &&adc_h,   &&adc_l,     &&adc_mhl,  &&adc_a,
        /* 9x */ &&sub_b,    &&sub_c,    &&sub_d,     &&sub_e,     &&sub_h,    &&sub_l,    &&sub_mhl,  &&sub_a,    &&sbc_b,    &&sbc_c,     &&sbc_d,     &&sbc_e,     &&sbc_h,   &&sbc_l,     &&sbc_mhl,  &&sbc_a,
        /* Ax */ &&and_b,    &&and_c,    &&and_d,     &&and_e,     &&and_h,    &&and_l,    &&and_mhl,  &&and_a,    &&xor_b,    &&xor_c,     &&xor_d,     &&xor_e,     &&xor_h,   &&xor_l,     &&xor_mhl,  &&xor_a,
        /* Bx */ &&or_b,     &&or_c,     &&or_d,      &&or_e,      &&or_h,     &&or_l,     &&or_mhl,   &&or_a,     &&cp_b,     &&cp_c,      &&cp_d,      &&cp_e,      &&cp_h,    &&cp_l,      &&cp_mhl,   &&cp_a,
        /* Cx */ &&ret_nz,   &&pop_bc,   &&jp_nz,     &&jp,        &&call_nz,  &&push_bc,  &&add_n,    &&rst_00,   &&ret_z,    &&ret,       &&jp_z,      &&prefix_cb, &&call_z,  &&call,      &&adc_n,    &&rst_08,
        /* Dx */ &&ret_nc,   &&pop_de,   &&jp_nc,     &&out_n_a,   &&call_nc,  &&push_de,  &&sub_n,    &&rst_10,   &&ret_c,    &&exx,       &&jp_c,      &&in_a_n,    &&call_c,  &&prefix_dd, &&sbc_n,    &&rst_18,
        /* Ex */ &&ret_po,   &&pop_hl,   &&jp_po,     &&ex_msp_hl, &&call_po,  &&push_hl,  &&and_n,    &&rst_20,   &&ret_pe,   &&jp_hl,     &&jp_pe,     &&ex_de_hl,  &&call_pe, &&prefix_ed, &&xor_n,    &&rst_28,
        /* Fx */ &&ret_p,    &&pop_af,   &&jp_p,      &&di,        &&call_p,   &&push_af,  &&or_n,     &&rst_30,   &&ret_m,    &&ld_sp_hl,  &&jp_m,      &&ei,        &&call_m,  &&prefix_fd, &&cp_n,     &&rst_38,
    };
    static const void* const cb_ops[256] = {
        //       x0         x1         x2         x3         x4         x5         x6           x7         x8         x9         xA         xB         xC         xD         xE           xF
        /* 0x */ &&rlc_b,   &&rlc_c,   &&rlc_d,   &&rlc_e,   &&rlc_h,   &&rlc_l,   &&rlc_mhl,   &&rlc_a,   &&rrc_b,   &&rrc_c,   &&rrc_d,   &&rrc_e,   &&rrc_h,   &&rrc_l,   &&rrc_mhl,   &&rrc_a,
        /* 1x */ &&rl_b,    &&rl_c,    &&rl_d,    &&rl_e,    &&rl_h,    &&rl_l,    &&rl_mhl,    &&rl_a,    &&rr_b,    &&rr_c,    &&rr_d,    &&rr_e,    &&rr_h,    &&rr_l,    &&rr_mhl,    &&rr_a,
        /* 2x */ &&sla_b,   &&sla_c,   &&sla_d,   &&sla_e,   &&sla_h,   &&sla_l,   &&sla_mhl,   &&sla_a,   &&sra_b,   &&sra_c,   &&sra_d,   &&sra_e,   &&sra_h,   &&sra_l,   &&sra_mhl,   &&sra_a,
        /* 3x */ &&sll_b,   &&sll_c,   &&sll_d,   &&sll_e,   &&sll_h,   &&sll_l,   &&sll_mhl,   &&sll_a,   &&srl_b,   &&srl_c,   &&srl_d,   &&srl_e,   &&srl_h,   &&srl_l,   &&srl_mhl,   &&srl_a,
        /* 4x */ &&bit_0_b, &&bit_0_c, &&bit_0_d, &&bit_0_e, &&bit_0_h, &&bit_0_l, &&bit_0_mhl, &&bit_0_a, &&bit_1_b, &&bit_1_c, &&bit_1_d, &&bit_1_e, &&bit_1_h, &&bit_1_l, &&bit_1_mhl, &&bit_1_a,
        /* 5x */ &&bit_2_b, &&bit_2_c, &&bit_2_d, &&bit_2_e, &&bit_2_h, &&bit_2_l, &&bit_2_mhl, &&bit_2_a, &&bit_3_b, &&bit_3_c, &&bit_3_d, &&bit_3_e, &&bit_3_h, &&bit_3_l, &&bit_3_mhl, &&bit_3_a,
        /* 6x */ &&bit_4_b, &&bit_4_c, &&bit_4_d, &&bit_4_e, &&bit_4_h, &&bit_4_l, &&bit_4_mhl, &&bit_4_a, &&bit_5_b, &&bit_5_c, &&bit_5_d, &&bit_5_e, &&bit_5_h, &&bit_5_l, &&bit_5_mhl, &&bit_5_a,
        /* 7x */ &&bit_6_b, &&bit_6_c, &&bit_6_d, &&bit_6_e, &&bit_6_h, &&bit_6_l, &&bit_6_mhl, &&bit_6_a, &&bit_7_b, &&bit_7_c, &&bit_7_d, &&bit_7_e, &&bit_7_h, &&bit_7_l, &&bit_7_mhl, &&bit_7_a,
        /* 8x */ &&res_0_b, &&res_0_c, &&res_0_d, &&res_0_e, &&res_0_h, &&res_0_l, &&res_0_mhl, &&res_0_a, &&res_1_b, &&res_1_c, &&res_1_d, &&res_1_e, &&res_1_h, &&res_1_l, &&res_1_mhl, &&res_1_a,
        /* 9x */ &&res_2_b, &&res_2_c, &&res_2_d, &&res_2_e, &&res_2_h, &&res_2_l, &&res_2_mhl, &&res_2_a, &&res_3_b, &&res_3_c, &&res_3_d, &&res_3_e, &&res_3_h, &&res_3_l, &&res_3_mhl, &&res_3_a,
        /* Ax */ &&res_4_b, &&res_4_c, &&res_4_d, &&res_4_e, &&res_4_h, &&res_4_l, &&res_4_mhl, &&res_4_a, &&res_5_b, &&res_5_c, &&res_5_d, &&res_5_e, &&res_5_h, &&res_5_l, &&res_5_mhl, &&res_5_a,
        /* Bx */ &&res_6_b, &&res_6_c, &&res_6_d, &&res_6_e, &&res_6_h, &&res_6_l, &&res_6_mhl, &&res_6_a, &&res_7_b, &&res_7_c, &&res_7_d, &&res_7_e, &&res_7_h, &&res_7_l, &&res_7_mhl, &&res_7_a,
        /* Cx */ &&set_0_b, &&set_0_c, &&set_0_d, &&set_0_e, &&set_0_h, &&set_0_l, &&set_0_mhl, &&set_0_a, &&set_1_b, &&set_1_c, &&set_1_d, &&set_1_e, &&set_1_h, &&set_1_l, &&set_1_mhl, &&set_1_a,
        /* Dx */ &&set_2_b, &&set_2_c, &&set_2_d, &&set_2_e, &&set_2_h, &&set_2_l, &&set_2_mhl, &&set_2_a, &&set_3_b, &&set_3_c, &&set_3_d, &&set_3_e, &&set_3_h, &&set_3_l, &&set_3_mhl, &&set_3_a,
        /* Ex */ &&set_4_b, &&set_4_c, &&set_4_d, &&set_4_e, &&set_4_h, &&set_4_l, &&set_4_mhl, &&set_4_a, &&set_5_b, &&set_5_c, &&set_5_d, &&set_5_e, &&set_5_h, &&set_5_l, &&set_5_mhl, &&set_5_a,
        /* Fx */ &&set_6_b, &&set_6_c, &&set_6_d, &&set_6_e, &&set_6_h, &&set_6_l, &&set_6_mhl, &&set_6_a, &&set_7_b, &&set_7_c, &&set_7_d, &&set_7_e, &&set_7_h, &&set_7_l, &&set_7_mhl, &&set_7_a,
    };
    static const void* const ed_ops[256] = {
        //       x0          x1          x2           x3              x4          x5          x6          x7          x8          x9          xA           xB              xC          xD          xE          xF
        /* 0x */ &&ed_undef, &&ed_undef, &&ed_undef,  &&ed_undef,     &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef,  &&ed_undef,     &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef,
        /* 1x */ &&ed_undef, &&ed_undef, &&ed_undef,  &&ed_undef,     &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef,  &&ed_undef,     &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef,
        /* 2x */ &&ed_undef, &&ed_undef, &&ed_undef,  &&ed_undef,     &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef,  &&ed_undef,     &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef,
        /* 3x */ &&ed_undef, &&ed_undef, &&ed_undef,  &&ed_undef,     &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef,  &&ed_undef,     &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef,
        /* 4x */ &&in_b_c,   &&out_c_b,  &&sbc_hl_bc, &&ld_mnn_bc,    &&neg,      &&retn,     &&im_0,     &&ld_i_a,   &&in_c_c,   &&out_c_c,  &&adc_hl_bc, &&ld_bc_mnn,    &&ed_undef, &&reti,     &&ed_undef, &&ld_r_a,
        /* 5x */ &&in_d_c,   &&out_c_d,  &&sbc_hl_de, &&ld_mnn_de,    &&ed_undef, &&ed_undef, &&im_1,     &&ld_a_i,   &&in_e_c,   &&out_c_e,  &&adc_hl_de, &&ld_de_mnn,    &&ed_undef, &&ed_undef, &&im_2,     &&ld_a_r,
        /* 6x */ &&in_h_c,   &&out_c_h,  &&sbc_hl_hl, &&ed_ld_mnn_hl, &&ed_undef, &&ed_undef, &&ed_undef, &&rrd,      &&in_l_c,   &&out_c_l,  &&adc_hl_hl, &&ed_ld_hl_mnn, &&ed_undef, &&ed_undef, &&ed_undef, &&rld,
        /* 7x */ &&ed_undef, &&ed_undef, &&sbc_hl_sp, &&ld_mnn_sp,    &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef, &&in_a_c,   &&out_c_a,  &&adc_hl_sp, &&ld_sp_mnn,    &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef,
        /* 8x */ &&ed_undef, &&ed_undef, &&ed_undef,  &&ed_undef,     &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef,  &&ed_undef,     &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef,
        /* 9x */ &&ed_undef, &&ed_undef, &&ed_undef,  &&ed_undef,     &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef,  &&ed_undef,     &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef,
        /* Ax */ &&ldi,      &&cpi,      &&ini,       &&outi,         &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef, &&ldd,      &&cpd,      &&ind,       &&outd,         &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef,
        /* Bx */ &&ldir,     &&cpir,     &&inir,      &&otir,         &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef, &&lddr,     &&cpdr,     &&indr,      &&otdr,         &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef,
        /* Cx */ &&ed_undef, &&ed_undef, &&ed_undef,  &&ed_undef,     &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef,  &&ed_undef,     &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef,
        /* Dx */ &&ed_undef, &&ed_undef, &&ed_undef,  &&ed_undef,     &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef,  &&ed_undef,     &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef,
        /* Ex */ &&ed_undef, &&ed_undef, &&ed_undef,  &&ed_undef,     &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef,  &&ed_undef,     &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef,
        /* Fx */ &&ed_undef, &&ed_undef, &&ed_undef,  &&ed_undef,     &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef,  &&ed_undef,     &&ed_undef, &&ed_undef, &&ed_undef, &&ed_undef,
    };
    static const void* const dd_ops[256] = {
        //       x0          x1          x2           x3           x4          x5          x6          x7          x8          x9           xA           xB          xC          xD          xE          xF
        /* 0x */ &&xy_undef, &&xy_undef, &&xy_undef,  &&xy_undef,  &&xy_undef, &&xy_undef, &&xy_undef, &&xy_undef, &&xy_undef, &&add_xy_bc, &&xy_undef,  &&xy_undef, &&xy_undef, &&xy_undef, &&xy_undef, &&xy_undef,
        /* 1x */ &&xy_undef, &&xy_undef, &&xy_undef,  &&xy_undef,  &&xy_undef, &&xy_undef, &&xy_undef, &&xy_undef, &&xy_undef, &&add_xy_de, &&xy_undef,  &&xy_undef, &&xy_undef, &&xy_undef, &&xy_undef, &&xy_undef,
        /* 2x */ &&xy_undef, &&ld_xy_nn, &&ld_mnn_xy, &&inc_xy,    &&inc_xh,   &&dec_xh,   &&ld_xh_n,  &&xy_undef, &&xy_undef, &&add_xy_xy, &&ld_xy_mnn, &&dec_xy,   &&inc_xl,   &&dec_xl,   &&ld_xl_n,  &&xy_undef,
        /* 3x */ &&xy_undef, &&xy_undef, &&xy_undef,  &&xy_undef,  &&inc_mxy,  &&dec_mxy,  &&ld_mxy_n, &&xy_undef, &&xy_undef, &&add_xy_sp, &&xy_undef,  &&xy_undef, &&xy_undef, &&xy_undef, &&xy_undef, &&xy_undef,
        /* 4x */ &&xy_undef, &&xy_undef, &&xy_undef,  &&xy_undef,  &&ld_b_xh,  &&ld_b_xl,  &&ld_b_mxy, &&xy_undef, &&xy_undef, &&xy_undef,  &&xy_undef,  &&xy_undef, &&ld_c_xh,  &&ld_c_xl,  &&ld_c_mxy, &&xy_undef,
        /* 5x */ &&xy_undef, &&xy_undef, &&xy_undef,  &&xy_undef,  &&ld_d_xh,  &&ld_d_xl,  &&ld_d_mxy, &&xy_undef, &&xy_undef, &&xy_undef,  &&xy_undef,  &&xy_undef, &&ld_e_xh,  &&ld_e_xl,  &&ld_e_mxy, &&xy_undef,
        /* 6x */ &&ld_xh_b,  &&ld_xh_c,  &&ld_xh_d,   &&ld_xh_e,   &&ld_xh_xh, &&ld_xh_xl, &&ld_h_mxy, &&ld_xh_a,  &&ld_xl_b,  &&ld_xl_c,   &&ld_xl_d,   &&ld_xl_e,  &&ld_xl_xh, &&ld_xl_xl, &&ld_l_mxy, &&ld_xl_a,
        /* 7x */ &&ld_mxy_b, &&ld_mxy_c, &&ld_mxy_d,  &&ld_mxy_e,  &&ld_mxy_h, &&ld_mxy_l, &&xy_undef, &&ld_mxy_a, &&xy_undef, &&xy_undef,  &&xy_undef,  &&xy_undef, &&ld_a_xh,  &&ld_a_xl,  &&ld_a_mxy, &&xy_undef,
        /* 8x */ &&xy_undef, &&xy_undef, &&xy_undef,  &&xy_undef,  &&add_xh,   &&add_xl,   &&add_mxy,  &&xy_undef, &&xy_undef, &&xy_undef,  &&xy_undef,  &&xy_undef, &&adc_xh,   &&adc_xl,   &&adc_mxy,  &&xy_undef,
        /* 9x */ &&xy_undef, &&xy_undef, &&xy_undef,  &&xy_undef,  &&sub_xh,   &&sub_xl,   &&sub_mxy,  &&xy_undef, &&xy_undef, &&xy_undef,  &&xy_undef,  &&xy_undef, &&sbc_xh,   &&sbc_xl,   &&sbc_mxy,  &&xy_undef,
        /* Ax */ &&xy_undef, &&xy_undef, &&xy_undef,  &&xy_undef,  &&and_xh,   &&and_xl,   &&and_mxy,  &&xy_undef, &&xy_undef, &&xy_undef,  &&xy_undef,  &&xy_undef, &&xor_xh,   &&xor_xl,   &&xor_mxy,  &&xy_undef,
        /* Bx */ &&xy_undef, &&xy_undef, &&xy_undef,  &&xy_undef,  &&or_xh,    &&or_xl,    &&or_mxy,   &&xy_undef, &&xy_undef, &&xy_undef,  &&xy_undef,  &&xy_undef, &&cp_xh,    &&cp_xl,    &&cp_mxy,   &&xy_undef,
        /* Cx */ &&xy_undef, &&xy_undef, &&xy_undef,  &&xy_undef,  &&xy_undef, &&xy_undef, &&xy_undef, &&xy_undef, &&xy_undef, &&xy_undef,  &&xy_undef,  &&xy_cb,    &&xy_undef, &&xy_undef, &&xy_undef, &&xy_undef,
        /* Dx */ &&xy_undef, &&xy_undef, &&xy_undef,  &&xy_undef,  &&xy_undef, &&xy_undef, &&xy_undef, &&xy_undef, &&xy_undef, &&xy_undef,  &&xy_undef,  &&xy_undef, &&xy_undef, &&xy_undef, &&xy_undef, &&xy_undef,
        /* Ex */ &&xy_undef, &&pop_xy,   &&xy_undef,  &&ex_msp_xy, &&xy_undef, &&push_xy,  &&xy_undef, &&xy_undef, &&xy_undef, &&jp_xy,     &&xy_undef,  &&xy_undef, &&xy_undef, &&xy_undef, &&xy_undef, &&xy_undef,
        /* Fx */ &&xy_undef, &&xy_undef, &&xy_undef,  &&xy_undef,  &&xy_undef, &&xy_undef, &&xy_undef, &&xy_undef, &&xy_undef, &&ld_sp_xy,  &&xy_undef,  &&xy_undef, &&xy_undef, &&xy_undef, &&xy_undef, &&xy_undef,
    };
    static const void* const index_bit_ops[256] = {
        //       x0          x1          x2          x3          x4          x5          x6           x7          x8          x9          xA          xB          xC          xD          xE           xF
        /* 0x */ &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&rlc_mxy,   &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&rrc_mxy,   &&ib_undef,
        /* 1x */ &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&rl_mxy,    &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&rr_mxy,    &&ib_undef,
        /* 2x */ &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&sla_mxy,   &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&sra_mxy,   &&ib_undef,
        /* 3x */ &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef,  &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&srl_mxy,   &&ib_undef,
        /* 4x */ &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&bit_0_mxy, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&bit_1_mxy, &&ib_undef,
        /* 5x */ &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&bit_2_mxy, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&bit_3_mxy, &&ib_undef,
        /* 6x */ &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&bit_4_mxy, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&bit_5_mxy, &&ib_undef,
        /* 7x */ &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&bit_6_mxy, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&bit_7_mxy, &&ib_undef,
        /* 8x */ &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&res_0_mxy, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&res_1_mxy, &&ib_undef,
        /* 9x */ &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&res_2_mxy, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&res_3_mxy, &&ib_undef,
        /* Ax */ &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&res_4_mxy, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&res_5_mxy, &&ib_undef,
        /* Bx */ &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&res_6_mxy, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&res_7_mxy, &&ib_undef,
        /* Cx */ &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&set_0_mxy, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&set_1_mxy, &&ib_undef,
        /* Dx */ &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&set_2_mxy, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&set_3_mxy, &&ib_undef,
        /* Ex */ &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&set_4_mxy, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&set_5_mxy, &&ib_undef,
        /* Fx */ &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&set_6_mxy, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&ib_undef, &&set_7_mxy, &&ib_undef,
    };
    // fd_ops is dd_ops: the prefix has already chosen IY as the index register.
    static const void* const* const fd_ops = dd_ops;

    z80_context& ctx = cpu->ctx;
    uint32_t& elapsed_cycles = cpu->elapsed_cycles;
    int32_t& cycles_left = cpu->cycles_left;
    int32_t& slice_rest = cpu->slice_rest;   // 0: z80_exec has cleared it

    uint8_t a = static_cast<uint8_t>(ctx.af >> 8);
    uint8_t f = static_cast<uint8_t>(ctx.af);
    uint16_t bc = ctx.bc;
    uint16_t hl = ctx.hl;
    uint16_t pc = ctx.pc;
    uint8_t* base = ctx.ram_base;
    int32_t left = balance;
    cycles_left = balance;
    uint16_t* xy = &ctx.ix;
    uint16_t index_address = 0;   // IX+d or IY+d of the DD CB / FD CB instruction in progress
    unsigned op;
    int32_t fail_cost;
    uint32_t result;

    NEXT;

    // --- main_ops: unprefixed opcodes ------------------------------------------------------------
#define OP_BYTES 1
/* 00 */ nop: {   // NOP
    CHARGE(4);
    NEXT;
}
/* 01 */ ld_bc_nn:  LD_RR_NN(BC, 10);           // LD BC,nn
/* 02 */ ld_mbc_a:  LD_MRR_A(BC, 7);            // LD (BC),A
/* 03 */ inc_bc:    INC_RR(BC, 6);              // INC BC
/* 04 */ inc_b:     INC_R(B, 4);                // INC B
/* 05 */ dec_b:     DEC_R(B, 4);                // DEC B
/* 06 */ ld_b_n:    LD_R_N(B, 7);               // LD B,n
/* 07 */ rlca:      ACC(rot_rlca, 4);           // RLCA
/* 08 */ ex_af_af: {   // EX AF,AF'
    CHARGE(4);
    const uint16_t t = GET_AF;
    PUT_AF(ctx.af_alt);
    ctx.af_alt = t;
    NEXT;
}
/* 09 */ add_hl_bc: ADD_RR(HL, BC, 11);         // ADD HL,BC
/* 0A */ ld_a_mbc:  LD_A_MRR(BC, 7);            // LD A,(BC)
/* 0B */ dec_bc:    DEC_RR(BC, 6);              // DEC BC
/* 0C */ inc_c:     INC_R(C, 4);                // INC C
/* 0D */ dec_c:     DEC_R(C, 4);                // DEC C
/* 0E */ ld_c_n:    LD_R_N(C, 7);               // LD C,n
/* 0F */ rrca:      ACC(rot_rrca, 4);           // RRCA
/* 10 */ djnz: {   // DJNZ e
    CHARGE(8);
    const int8_t d = static_cast<int8_t>(base[pc]);
    pc = static_cast<uint16_t>(pc + 1);
    bc = static_cast<uint16_t>(bc - 0x100);
    if (bc >> 8) {
        left -= 5;
        pc = static_cast<uint16_t>(pc + d);
    }
    NEXT;
}
/* 11 */ ld_de_nn:  LD_RR_NN(DE, 10);           // LD DE,nn
/* 12 */ ld_mde_a:  LD_MRR_A(DE, 7);            // LD (DE),A
/* 13 */ inc_de:    INC_RR(DE, 6);              // INC DE
/* 14 */ inc_d:     INC_R(D, 4);                // INC D
/* 15 */ dec_d:     DEC_R(D, 4);                // DEC D
/* 16 */ ld_d_n:    LD_R_N(D, 7);               // LD D,n
/* 17 */ rla:       ACC(rot_rla, 4);            // RLA
/* 18 */ jr: {   // JR e
    CHARGE(12);
    const uint8_t d = base[pc];
    if (d == 0xFE) {   // JR $: an idle loop takes the rest of the balance
        pc = static_cast<uint16_t>(pc - 1);
        goto finish;
    }
    pc = static_cast<uint16_t>(pc + 1 + static_cast<int8_t>(d));
    NEXT;
}
/* 19 */ add_hl_de: ADD_RR(HL, DE, 11);         // ADD HL,DE
/* 1A */ ld_a_mde:  LD_A_MRR(DE, 7);            // LD A,(DE)
/* 1B */ dec_de:    DEC_RR(DE, 6);              // DEC DE
/* 1C */ inc_e:     INC_R(E, 4);                // INC E
/* 1D */ dec_e:     DEC_R(E, 4);                // DEC E
/* 1E */ ld_e_n:    LD_R_N(E, 7);               // LD E,n
/* 1F */ rra:       ACC(rot_rra, 4);            // RRA
/* 20 */ jr_nz:     JR_CC(NZ, 7);               // JR NZ,e
/* 21 */ ld_hl_nn:  LD_RR_NN(HL, 10);           // LD HL,nn
/* 22 */ ld_mnn_hl: LD_MNN_RR(HL, 16);          // LD (nn),HL
/* 23 */ inc_hl:    INC_RR(HL, 6);              // INC HL
/* 24 */ inc_h:     INC_R(H, 4);                // INC H
/* 25 */ dec_h:     DEC_R(H, 4);                // DEC H
/* 26 */ ld_h_n:    LD_R_N(H, 7);               // LD H,n
/* 27 */ daa:       ACC(alu_daa, 4);            // DAA
/* 28 */ jr_z:      JR_CC(Z, 7);                // JR Z,e
/* 29 */ add_hl_hl: ADD_RR(HL, HL, 11);         // ADD HL,HL
/* 2A */ ld_hl_mnn: LD_RR_MNN(HL, 16);          // LD HL,(nn)
/* 2B */ dec_hl:    DEC_RR(HL, 6);              // DEC HL
/* 2C */ inc_l:     INC_R(L, 4);                // INC L
/* 2D */ dec_l:     DEC_R(L, 4);                // DEC L
/* 2E */ ld_l_n:    LD_R_N(L, 7);               // LD L,n
/* 2F */ cpl:       ACC(alu_cpl, 4);            // CPL
/* 30 */ jr_nc:     JR_CC(NC, 7);               // JR NC,e
/* 31 */ ld_sp_nn:  LD_RR_NN(SP, 10);           // LD SP,nn
/* 32 */ ld_mnn_a: {   // LD (nn),A
    CHARGE(13);
    uint16_t nn;
    FETCH16(nn);
    MEM_WRITE(nn, a);
    NEXT;
}
/* 33 */ inc_sp:    INC_RR(SP, 6);              // INC SP
/* 34 */ inc_mhl:   INC_M(AT_HL, 11);           // INC (HL)
/* 35 */ dec_mhl:   DEC_M(AT_HL, 11);           // DEC (HL)
/* 36 */ ld_mhl_n:  LD_M_N(AT_HL, 10);          // LD (HL),n
/* 37 */ scf: {   // SCF
    CHARGE(4);
    z80_alu::alu_scf(f);
    NEXT;
}
/* 38 */ jr_c:      JR_CC(C, 7);                // JR C,e
/* 39 */ add_hl_sp: ADD_RR(HL, SP, 11);         // ADD HL,SP
/* 3A */ ld_a_mnn: {   // LD A,(nn)
    CHARGE(13);
    uint16_t nn;
    FETCH16(nn);
    MEM_READ(a, nn);
    NEXT;
}
/* 3B */ dec_sp:    DEC_RR(SP, 6);              // DEC SP
/* 3C */ inc_a:     INC_R(A, 4);                // INC A
/* 3D */ dec_a:     DEC_R(A, 4);                // DEC A
/* 3E */ ld_a_n:    LD_R_N(A, 7);               // LD A,n
/* 3F */ ccf: {   // CCF
    CHARGE(4);
    z80_alu::alu_ccf(f);
    NEXT;
}
/* 40 */ ld_b_b:    LD_R_R(B, B, 4);            // LD B,B
/* 41 */ ld_b_c:    LD_R_R(B, C, 4);            // LD B,C
/* 42 */ ld_b_d:    LD_R_R(B, D, 4);            // LD B,D
/* 43 */ ld_b_e:    LD_R_R(B, E, 4);            // LD B,E
/* 44 */ ld_b_h:    LD_R_R(B, H, 4);            // LD B,H
/* 45 */ ld_b_l:    LD_R_R(B, L, 4);            // LD B,L
/* 46 */ ld_b_mhl:  LD_R_M(B, AT_HL, 7);        // LD B,(HL)
/* 47 */ ld_b_a:    LD_R_R(B, A, 4);            // LD B,A
/* 48 */ ld_c_b:    LD_R_R(C, B, 4);            // LD C,B
/* 49 */ ld_c_c:    LD_R_R(C, C, 4);            // LD C,C
/* 4A */ ld_c_d:    LD_R_R(C, D, 4);            // LD C,D
/* 4B */ ld_c_e:    LD_R_R(C, E, 4);            // LD C,E
/* 4C */ ld_c_h:    LD_R_R(C, H, 4);            // LD C,H
/* 4D */ ld_c_l:    LD_R_R(C, L, 4);            // LD C,L
/* 4E */ ld_c_mhl:  LD_R_M(C, AT_HL, 7);        // LD C,(HL)
/* 4F */ ld_c_a:    LD_R_R(C, A, 4);            // LD C,A
/* 50 */ ld_d_b:    LD_R_R(D, B, 4);            // LD D,B
/* 51 */ ld_d_c:    LD_R_R(D, C, 4);            // LD D,C
/* 52 */ ld_d_d:    LD_R_R(D, D, 4);            // LD D,D
/* 53 */ ld_d_e:    LD_R_R(D, E, 4);            // LD D,E
/* 54 */ ld_d_h:    LD_R_R(D, H, 4);            // LD D,H
/* 55 */ ld_d_l:    LD_R_R(D, L, 4);            // LD D,L
/* 56 */ ld_d_mhl:  LD_R_M(D, AT_HL, 7);        // LD D,(HL)
/* 57 */ ld_d_a:    LD_R_R(D, A, 4);            // LD D,A
/* 58 */ ld_e_b:    LD_R_R(E, B, 4);            // LD E,B
/* 59 */ ld_e_c:    LD_R_R(E, C, 4);            // LD E,C
/* 5A */ ld_e_d:    LD_R_R(E, D, 4);            // LD E,D
/* 5B */ ld_e_e:    LD_R_R(E, E, 4);            // LD E,E
/* 5C */ ld_e_h:    LD_R_R(E, H, 4);            // LD E,H
/* 5D */ ld_e_l:    LD_R_R(E, L, 4);            // LD E,L
/* 5E */ ld_e_mhl:  LD_R_M(E, AT_HL, 7);        // LD E,(HL)
/* 5F */ ld_e_a:    LD_R_R(E, A, 4);            // LD E,A
/* 60 */ ld_h_b:    LD_R_R(H, B, 4);            // LD H,B
/* 61 */ ld_h_c:    LD_R_R(H, C, 4);            // LD H,C
/* 62 */ ld_h_d:    LD_R_R(H, D, 4);            // LD H,D
/* 63 */ ld_h_e:    LD_R_R(H, E, 4);            // LD H,E
/* 64 */ ld_h_h:    LD_R_R(H, H, 4);            // LD H,H
/* 65 */ ld_h_l:    LD_R_R(H, L, 4);            // LD H,L
/* 66 */ ld_h_mhl:  LD_R_M(H, AT_HL, 7);        // LD H,(HL)
/* 67 */ ld_h_a:    LD_R_R(H, A, 4);            // LD H,A
/* 68 */ ld_l_b:    LD_R_R(L, B, 4);            // LD L,B
/* 69 */ ld_l_c:    LD_R_R(L, C, 4);            // LD L,C
/* 6A */ ld_l_d:    LD_R_R(L, D, 4);            // LD L,D
/* 6B */ ld_l_e:    LD_R_R(L, E, 4);            // LD L,E
/* 6C */ ld_l_h:    LD_R_R(L, H, 4);            // LD L,H
/* 6D */ ld_l_l:    LD_R_R(L, L, 4);            // LD L,L
/* 6E */ ld_l_mhl:  LD_R_M(L, AT_HL, 7);        // LD L,(HL)
/* 6F */ ld_l_a:    LD_R_R(L, A, 4);            // LD L,A
/* 70 */ ld_mhl_b:  LD_M_R(AT_HL, B, 7);        // LD (HL),B
/* 71 */ ld_mhl_c:  LD_M_R(AT_HL, C, 7);        // LD (HL),C
/* 72 */ ld_mhl_d:  LD_M_R(AT_HL, D, 7);        // LD (HL),D
/* 73 */ ld_mhl_e:  LD_M_R(AT_HL, E, 7);        // LD (HL),E
/* 74 */ ld_mhl_h:  LD_M_R(AT_HL, H, 7);        // LD (HL),H
/* 75 */ ld_mhl_l:  LD_M_R(AT_HL, L, 7);        // LD (HL),L
/* 76 */ halt: {   // HALT
    CHARGE(4);
    ctx.halted = 1;
    goto finish;   // the rest of the balance is spent halted
}
/* 77 */ ld_mhl_a:  LD_M_R(AT_HL, A, 7);        // LD (HL),A
/* 78 */ ld_a_b:    LD_R_R(A, B, 4);            // LD A,B
/* 79 */ ld_a_c:    LD_R_R(A, C, 4);            // LD A,C
/* 7A */ ld_a_d:    LD_R_R(A, D, 4);            // LD A,D
/* 7B */ ld_a_e:    LD_R_R(A, E, 4);            // LD A,E
/* 7C */ ld_a_h:    LD_R_R(A, H, 4);            // LD A,H
/* 7D */ ld_a_l:    LD_R_R(A, L, 4);            // LD A,L
/* 7E */ ld_a_mhl:  LD_R_M(A, AT_HL, 7);        // LD A,(HL)
/* 7F */ ld_a_a:    LD_R_R(A, A, 4);            // LD A,A
/* 80 */ add_b:     ALU_R(alu_add, B, 4);       // ADD A,B
/* 81 */ add_c:     ALU_R(alu_add, C, 4);       // ADD A,C
/* 82 */ add_d:     ALU_R(alu_add, D, 4);       // ADD A,D
/* 83 */ add_e:     ALU_R(alu_add, E, 4);       // ADD A,E
/* 84 */ add_h:     ALU_R(alu_add, H, 4);       // ADD A,H
/* 85 */ add_l:     ALU_R(alu_add, L, 4);       // ADD A,L
/* 86 */ add_mhl:   ALU_M(alu_add, AT_HL, 7);   // ADD A,(HL)
/* 87 */ add_a:     ALU_R(alu_add, A, 4);       // ADD A,A
/* 88 */ adc_b:     ALU_R(alu_adc, B, 4);       // ADC A,B
/* 89 */ adc_c:     ALU_R(alu_adc, C, 4);       // ADC A,C
/* 8A */ adc_d:     ALU_R(alu_adc, D, 4);       // ADC A,D
/* 8B */ adc_e:     ALU_R(alu_adc, E, 4);       // ADC A,E
/* 8C */ adc_h:     ALU_R(alu_adc, H, 4);       // ADC A,H
/* 8D */ adc_l:     ALU_R(alu_adc, L, 4);       // ADC A,L
/* 8E */ adc_mhl:   ALU_M(alu_adc, AT_HL, 7);   // ADC A,(HL)
/* 8F */ adc_a:     ALU_R(alu_adc, A, 4);       // ADC A,A
/* 90 */ sub_b:     ALU_R(alu_sub, B, 4);       // SUB B
/* 91 */ sub_c:     ALU_R(alu_sub, C, 4);       // SUB C
/* 92 */ sub_d:     ALU_R(alu_sub, D, 4);       // SUB D
/* 93 */ sub_e:     ALU_R(alu_sub, E, 4);       // SUB E
/* 94 */ sub_h:     ALU_R(alu_sub, H, 4);       // SUB H
/* 95 */ sub_l:     ALU_R(alu_sub, L, 4);       // SUB L
/* 96 */ sub_mhl:   ALU_M(alu_sub, AT_HL, 7);   // SUB (HL)
/* 97 */ sub_a:     ALU_R(alu_sub, A, 4);       // SUB A
/* 98 */ sbc_b:     ALU_R(alu_sbc, B, 4);       // SBC A,B
/* 99 */ sbc_c:     ALU_R(alu_sbc, C, 4);       // SBC A,C
/* 9A */ sbc_d:     ALU_R(alu_sbc, D, 4);       // SBC A,D
/* 9B */ sbc_e:     ALU_R(alu_sbc, E, 4);       // SBC A,E
/* 9C */ sbc_h:     ALU_R(alu_sbc, H, 4);       // SBC A,H
/* 9D */ sbc_l:     ALU_R(alu_sbc, L, 4);       // SBC A,L
/* 9E */ sbc_mhl:   ALU_M(alu_sbc, AT_HL, 7);   // SBC A,(HL)
/* 9F */ sbc_a:     ALU_R(alu_sbc, A, 4);       // SBC A,A
/* A0 */ and_b:     ALU_R(alu_and, B, 4);       // AND B
/* A1 */ and_c:     ALU_R(alu_and, C, 4);       // AND C
/* A2 */ and_d:     ALU_R(alu_and, D, 4);       // AND D
/* A3 */ and_e:     ALU_R(alu_and, E, 4);       // AND E
/* A4 */ and_h:     ALU_R(alu_and, H, 4);       // AND H
/* A5 */ and_l:     ALU_R(alu_and, L, 4);       // AND L
/* A6 */ and_mhl:   ALU_M(alu_and, AT_HL, 7);   // AND (HL)
/* A7 */ and_a:     ALU_R(alu_and, A, 4);       // AND A
/* A8 */ xor_b:     ALU_R(alu_xor, B, 4);       // XOR B
/* A9 */ xor_c:     ALU_R(alu_xor, C, 4);       // XOR C
/* AA */ xor_d:     ALU_R(alu_xor, D, 4);       // XOR D
/* AB */ xor_e:     ALU_R(alu_xor, E, 4);       // XOR E
/* AC */ xor_h:     ALU_R(alu_xor, H, 4);       // XOR H
/* AD */ xor_l:     ALU_R(alu_xor, L, 4);       // XOR L
/* AE */ xor_mhl:   ALU_M(alu_xor, AT_HL, 7);   // XOR (HL)
/* AF */ xor_a:     ALU_R(alu_xor, A, 4);       // XOR A
/* B0 */ or_b:      ALU_R(alu_or, B, 4);        // OR B
/* B1 */ or_c:      ALU_R(alu_or, C, 4);        // OR C
/* B2 */ or_d:      ALU_R(alu_or, D, 4);        // OR D
/* B3 */ or_e:      ALU_R(alu_or, E, 4);        // OR E
/* B4 */ or_h:      ALU_R(alu_or, H, 4);        // OR H
/* B5 */ or_l:      ALU_R(alu_or, L, 4);        // OR L
/* B6 */ or_mhl:    ALU_M(alu_or, AT_HL, 7);    // OR (HL)
/* B7 */ or_a:      ALU_R(alu_or, A, 4);        // OR A
/* B8 */ cp_b:      ALU_R(alu_cp, B, 4);        // CP B
/* B9 */ cp_c:      ALU_R(alu_cp, C, 4);        // CP C
/* BA */ cp_d:      ALU_R(alu_cp, D, 4);        // CP D
/* BB */ cp_e:      ALU_R(alu_cp, E, 4);        // CP E
/* BC */ cp_h:      ALU_R(alu_cp, H, 4);        // CP H
/* BD */ cp_l:      ALU_R(alu_cp, L, 4);        // CP L
/* BE */ cp_mhl:    ALU_M(alu_cp, AT_HL, 7);    // CP (HL)
/* BF */ cp_a:      ALU_R(alu_cp, A, 4);        // CP A
/* C0 */ ret_nz:    RET_CC(NZ, 5);              // RET NZ
/* C1 */ pop_bc:    POP_RR(BC, 10);             // POP BC
/* C2 */ jp_nz:     JP_CC(NZ, 10);              // JP NZ,nn
/* C3 */ jp: {   // JP nn
    CHARGE(10);
    uint16_t nn;
    FETCH16(nn);
    pc = nn;
    NEXT;
}
/* C4 */ call_nz:   CALL_CC(NZ, 10);            // CALL NZ,nn
/* C5 */ push_bc:   PUSH_RR(BC, 11);            // PUSH BC
/* C6 */ add_n:     ALU_N(alu_add, 7);          // ADD A,n
/* C7 */ rst_00:    RST(0x00, 11);              // RST 00h
/* C8 */ ret_z:     RET_CC(Z, 5);               // RET Z
/* C9 */ ret: {   // RET
    CHARGE(10);
    POP_DIRECT(pc);
    NEXT;
}
/* CA */ jp_z:      JP_CC(Z, 10);               // JP Z,nn
/* CB */ prefix_cb: {   // CB prefix
    DISPATCH(cb_ops);
}
/* CC */ call_z:    CALL_CC(Z, 10);             // CALL Z,nn
/* CD */ call: {   // CALL nn
    CHARGE(17);
    uint16_t nn;
    FETCH16(nn);
    PUSH_DIRECT(pc);
    pc = nn;
    NEXT;
}
/* CE */ adc_n:     ALU_N(alu_adc, 7);          // ADC A,n
/* CF */ rst_08:    RST(0x08, 11);              // RST 08h
/* D0 */ ret_nc:    RET_CC(NC, 5);              // RET NC
/* D1 */ pop_de:    POP_RR(DE, 10);             // POP DE
/* D2 */ jp_nc:     JP_CC(NC, 10);              // JP NC,nn
/* D3 */ out_n_a: {   // OUT (n),A
    CHARGE(11);
    uint8_t n;
    FETCH8(n);
    PORT_OUT(n, a);
    NEXT;
}
/* D4 */ call_nc:   CALL_CC(NC, 10);            // CALL NC,nn
/* D5 */ push_de:   PUSH_RR(DE, 11);            // PUSH DE
/* D6 */ sub_n:     ALU_N(alu_sub, 7);          // SUB n
/* D7 */ rst_10:    RST(0x10, 11);              // RST 10h
/* D8 */ ret_c:     RET_CC(C, 5);               // RET C
/* D9 */ exx: {   // EXX
    CHARGE(4);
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
/* DA */ jp_c:      JP_CC(C, 10);               // JP C,nn
/* DB */ in_a_n: {   // IN A,(n)
    CHARGE(11);
    uint8_t n;
    FETCH8(n);
    PORT_IN(a, n);
    NEXT;
}
/* DC */ call_c:    CALL_CC(C, 10);             // CALL C,nn
/* DD */ prefix_dd: {   // DD prefix (IX)
    xy = &ctx.ix;
    DISPATCH(dd_ops);
}
/* DE */ sbc_n:     ALU_N(alu_sbc, 7);          // SBC A,n
/* DF */ rst_18:    RST(0x18, 11);              // RST 18h
/* E0 */ ret_po:    RET_CC(PO, 5);              // RET PO
/* E1 */ pop_hl:    POP_RR(HL, 10);             // POP HL
/* E2 */ jp_po:     JP_CC(PO, 10);              // JP PO,nn
/* E3 */ ex_msp_hl: EX_MSP_RR(HL, 19);          // EX (SP),HL
/* E4 */ call_po:   CALL_CC(PO, 10);            // CALL PO,nn
/* E5 */ push_hl:   PUSH_RR(HL, 11);            // PUSH HL
/* E6 */ and_n:     ALU_N(alu_and, 7);          // AND n
/* E7 */ rst_20:    RST(0x20, 11);              // RST 20h
/* E8 */ ret_pe:    RET_CC(PE, 5);              // RET PE
/* E9 */ jp_hl:     JP_RR(HL, 4);               // JP (HL)
/* EA */ jp_pe:     JP_CC(PE, 10);              // JP PE,nn
/* EB */ ex_de_hl: {   // EX DE,HL
    CHARGE(4);
    const uint16_t t = hl;
    hl = ctx.de;
    ctx.de = t;
    NEXT;
}
/* EC */ call_pe:   CALL_CC(PE, 10);            // CALL PE,nn
/* ED */ prefix_ed: {   // ED prefix
    DISPATCH(ed_ops);
}
/* EE */ xor_n:     ALU_N(alu_xor, 7);          // XOR n
/* EF */ rst_28:    RST(0x28, 11);              // RST 28h
/* F0 */ ret_p:     RET_CC(P, 5);               // RET P
/* F1 */ pop_af:    POP_RR(AF, 10);             // POP AF
/* F2 */ jp_p:      JP_CC(P, 10);               // JP P,nn
/* F3 */ di: {   // DI
    CHARGE(4);
    ctx.irq_enabled = 0;
    ctx.irq_in_service = 0;
    NEXT;
}
/* F4 */ call_p:    CALL_CC(P, 10);             // CALL P,nn
/* F5 */ push_af:   PUSH_RR(AF, 11);            // PUSH AF
/* F6 */ or_n:      ALU_N(alu_or, 7);           // OR n
/* F7 */ rst_30:    RST(0x30, 11);              // RST 30h
/* F8 */ ret_m:     RET_CC(M, 5);               // RET M
/* F9 */ ld_sp_hl:  LD_SP_RR(HL, 6);            // LD SP,HL
/* FA */ jp_m:      JP_CC(M, 10);               // JP M,nn
/* FB */ ei: {   // EI
    CHARGE(4);
    ctx.irq_enabled = 1;
    ctx.irq_in_service = 0;
    NEXT;
}
/* FC */ call_m:    CALL_CC(M, 10);             // CALL M,nn
/* FD */ prefix_fd: {   // FD prefix (IY)
    xy = &ctx.iy;
    DISPATCH(fd_ops);
}
/* FE */ cp_n:      ALU_N(alu_cp, 7);           // CP n
/* FF */ rst_38:    RST(0x38, 11);              // RST 38h
#undef OP_BYTES

    // --- cb_ops: CB op ---------------------------------------------------------------------------
#define OP_BYTES 2
/* 00 */ rlc_b:     ROT_R(rot_rlc, B, 8);        // RLC B
/* 01 */ rlc_c:     ROT_R(rot_rlc, C, 8);        // RLC C
/* 02 */ rlc_d:     ROT_R(rot_rlc, D, 8);        // RLC D
/* 03 */ rlc_e:     ROT_R(rot_rlc, E, 8);        // RLC E
/* 04 */ rlc_h:     ROT_R(rot_rlc, H, 8);        // RLC H
/* 05 */ rlc_l:     ROT_R(rot_rlc, L, 8);        // RLC L
/* 06 */ rlc_mhl:   ROT_M(rot_rlc, AT_HL, 15);   // RLC (HL)
/* 07 */ rlc_a:     ROT_R(rot_rlc, A, 8);        // RLC A
/* 08 */ rrc_b:     ROT_R(rot_rrc, B, 8);        // RRC B
/* 09 */ rrc_c:     ROT_R(rot_rrc, C, 8);        // RRC C
/* 0A */ rrc_d:     ROT_R(rot_rrc, D, 8);        // RRC D
/* 0B */ rrc_e:     ROT_R(rot_rrc, E, 8);        // RRC E
/* 0C */ rrc_h:     ROT_R(rot_rrc, H, 8);        // RRC H
/* 0D */ rrc_l:     ROT_R(rot_rrc, L, 8);        // RRC L
/* 0E */ rrc_mhl:   ROT_M(rot_rrc, AT_HL, 15);   // RRC (HL)
/* 0F */ rrc_a:     ROT_R(rot_rrc, A, 8);        // RRC A
/* 10 */ rl_b:      ROT_R(rot_rl, B, 8);         // RL B
/* 11 */ rl_c:      ROT_R(rot_rl, C, 8);         // RL C
/* 12 */ rl_d:      ROT_R(rot_rl, D, 8);         // RL D
/* 13 */ rl_e:      ROT_R(rot_rl, E, 8);         // RL E
/* 14 */ rl_h:      ROT_R(rot_rl, H, 8);         // RL H
/* 15 */ rl_l:      ROT_R(rot_rl, L, 8);         // RL L
/* 16 */ rl_mhl:    ROT_M(rot_rl, AT_HL, 15);    // RL (HL)
/* 17 */ rl_a:      ROT_R(rot_rl, A, 8);         // RL A
/* 18 */ rr_b:      ROT_R(rot_rr, B, 8);         // RR B
/* 19 */ rr_c:      ROT_R(rot_rr, C, 8);         // RR C
/* 1A */ rr_d:      ROT_R(rot_rr, D, 8);         // RR D
/* 1B */ rr_e:      ROT_R(rot_rr, E, 8);         // RR E
/* 1C */ rr_h:      ROT_R(rot_rr, H, 8);         // RR H
/* 1D */ rr_l:      ROT_R(rot_rr, L, 8);         // RR L
/* 1E */ rr_mhl:    ROT_M(rot_rr, AT_HL, 15);    // RR (HL)
/* 1F */ rr_a:      ROT_R(rot_rr, A, 8);         // RR A
/* 20 */ sla_b:     ROT_R(rot_sla, B, 8);        // SLA B
/* 21 */ sla_c:     ROT_R(rot_sla, C, 8);        // SLA C
/* 22 */ sla_d:     ROT_R(rot_sla, D, 8);        // SLA D
/* 23 */ sla_e:     ROT_R(rot_sla, E, 8);        // SLA E
/* 24 */ sla_h:     ROT_R(rot_sla, H, 8);        // SLA H
/* 25 */ sla_l:     ROT_R(rot_sla, L, 8);        // SLA L
/* 26 */ sla_mhl:   ROT_M(rot_sla, AT_HL, 15);   // SLA (HL)
/* 27 */ sla_a:     ROT_R(rot_sla, A, 8);        // SLA A
/* 28 */ sra_b:     ROT_R(rot_sra, B, 8);        // SRA B
/* 29 */ sra_c:     ROT_R(rot_sra, C, 8);        // SRA C
/* 2A */ sra_d:     ROT_R(rot_sra, D, 8);        // SRA D
/* 2B */ sra_e:     ROT_R(rot_sra, E, 8);        // SRA E
/* 2C */ sra_h:     ROT_R(rot_sra, H, 8);        // SRA H
/* 2D */ sra_l:     ROT_R(rot_sra, L, 8);        // SRA L
/* 2E */ sra_mhl:   ROT_M(rot_sra, AT_HL, 15);   // SRA (HL)
/* 2F */ sra_a:     ROT_R(rot_sra, A, 8);        // SRA A
/* 30 */ sll_b:     ROT_R(rot_sll, B, 8);        // SLL B
/* 31 */ sll_c:     ROT_R(rot_sll, C, 8);        // SLL C
/* 32 */ sll_d:     ROT_R(rot_sll, D, 8);        // SLL D
/* 33 */ sll_e:     ROT_R(rot_sll, E, 8);        // SLL E
/* 34 */ sll_h:     ROT_R(rot_sll, H, 8);        // SLL H
/* 35 */ sll_l:     ROT_R(rot_sll, L, 8);        // SLL L
/* 36 */ sll_mhl:   ROT_M(rot_sll, AT_HL, 15);   // SLL (HL)
/* 37 */ sll_a:     ROT_R(rot_sll, A, 8);        // SLL A
/* 38 */ srl_b:     ROT_R(rot_srl, B, 8);        // SRL B
/* 39 */ srl_c:     ROT_R(rot_srl, C, 8);        // SRL C
/* 3A */ srl_d:     ROT_R(rot_srl, D, 8);        // SRL D
/* 3B */ srl_e:     ROT_R(rot_srl, E, 8);        // SRL E
/* 3C */ srl_h:     ROT_R(rot_srl, H, 8);        // SRL H
/* 3D */ srl_l:     ROT_R(rot_srl, L, 8);        // SRL L
/* 3E */ srl_mhl:   ROT_M(rot_srl, AT_HL, 15);   // SRL (HL)
/* 3F */ srl_a:     ROT_R(rot_srl, A, 8);        // SRL A
/* 40 */ bit_0_b:   BIT_R(0, B, 8);              // BIT 0,B
/* 41 */ bit_0_c:   BIT_R(0, C, 8);              // BIT 0,C
/* 42 */ bit_0_d:   BIT_R(0, D, 8);              // BIT 0,D
/* 43 */ bit_0_e:   BIT_R(0, E, 8);              // BIT 0,E
/* 44 */ bit_0_h:   BIT_R(0, H, 8);              // BIT 0,H
/* 45 */ bit_0_l:   BIT_R(0, L, 8);              // BIT 0,L
/* 46 */ bit_0_mhl: BIT_M(0, AT_HL, 12);         // BIT 0,(HL)
/* 47 */ bit_0_a:   BIT_R(0, A, 8);              // BIT 0,A
/* 48 */ bit_1_b:   BIT_R(1, B, 8);              // BIT 1,B
/* 49 */ bit_1_c:   BIT_R(1, C, 8);              // BIT 1,C
/* 4A */ bit_1_d:   BIT_R(1, D, 8);              // BIT 1,D
/* 4B */ bit_1_e:   BIT_R(1, E, 8);              // BIT 1,E
/* 4C */ bit_1_h:   BIT_R(1, H, 8);              // BIT 1,H
/* 4D */ bit_1_l:   BIT_R(1, L, 8);              // BIT 1,L
/* 4E */ bit_1_mhl: BIT_M(1, AT_HL, 12);         // BIT 1,(HL)
/* 4F */ bit_1_a:   BIT_R(1, A, 8);              // BIT 1,A
/* 50 */ bit_2_b:   BIT_R(2, B, 8);              // BIT 2,B
/* 51 */ bit_2_c:   BIT_R(2, C, 8);              // BIT 2,C
/* 52 */ bit_2_d:   BIT_R(2, D, 8);              // BIT 2,D
/* 53 */ bit_2_e:   BIT_R(2, E, 8);              // BIT 2,E
/* 54 */ bit_2_h:   BIT_R(2, H, 8);              // BIT 2,H
/* 55 */ bit_2_l:   BIT_R(2, L, 8);              // BIT 2,L
/* 56 */ bit_2_mhl: BIT_M(2, AT_HL, 12);         // BIT 2,(HL)
/* 57 */ bit_2_a:   BIT_R(2, A, 8);              // BIT 2,A
/* 58 */ bit_3_b:   BIT_R(3, B, 8);              // BIT 3,B
/* 59 */ bit_3_c:   BIT_R(3, C, 8);              // BIT 3,C
/* 5A */ bit_3_d:   BIT_R(3, D, 8);              // BIT 3,D
/* 5B */ bit_3_e:   BIT_R(3, E, 8);              // BIT 3,E
/* 5C */ bit_3_h:   BIT_R(3, H, 8);              // BIT 3,H
/* 5D */ bit_3_l:   BIT_R(3, L, 8);              // BIT 3,L
/* 5E */ bit_3_mhl: BIT_M(3, AT_HL, 12);         // BIT 3,(HL)
/* 5F */ bit_3_a:   BIT_R(3, A, 8);              // BIT 3,A
/* 60 */ bit_4_b:   BIT_R(4, B, 8);              // BIT 4,B
/* 61 */ bit_4_c:   BIT_R(4, C, 8);              // BIT 4,C
/* 62 */ bit_4_d:   BIT_R(4, D, 8);              // BIT 4,D
/* 63 */ bit_4_e:   BIT_R(4, E, 8);              // BIT 4,E
/* 64 */ bit_4_h:   BIT_R(4, H, 8);              // BIT 4,H
/* 65 */ bit_4_l:   BIT_R(4, L, 8);              // BIT 4,L
/* 66 */ bit_4_mhl: BIT_M(4, AT_HL, 12);         // BIT 4,(HL)
/* 67 */ bit_4_a:   BIT_R(4, A, 8);              // BIT 4,A
/* 68 */ bit_5_b:   BIT_R(5, B, 8);              // BIT 5,B
/* 69 */ bit_5_c:   BIT_R(5, C, 8);              // BIT 5,C
/* 6A */ bit_5_d:   BIT_R(5, D, 8);              // BIT 5,D
/* 6B */ bit_5_e:   BIT_R(5, E, 8);              // BIT 5,E
/* 6C */ bit_5_h:   BIT_R(5, H, 8);              // BIT 5,H
/* 6D */ bit_5_l:   BIT_R(5, L, 8);              // BIT 5,L
/* 6E */ bit_5_mhl: BIT_M(5, AT_HL, 12);         // BIT 5,(HL)
/* 6F */ bit_5_a:   BIT_R(5, A, 8);              // BIT 5,A
/* 70 */ bit_6_b:   BIT_R(6, B, 8);              // BIT 6,B
/* 71 */ bit_6_c:   BIT_R(6, C, 8);              // BIT 6,C
/* 72 */ bit_6_d:   BIT_R(6, D, 8);              // BIT 6,D
/* 73 */ bit_6_e:   BIT_R(6, E, 8);              // BIT 6,E
/* 74 */ bit_6_h:   BIT_R(6, H, 8);              // BIT 6,H
/* 75 */ bit_6_l:   BIT_R(6, L, 8);              // BIT 6,L
/* 76 */ bit_6_mhl: BIT_M(6, AT_HL, 12);         // BIT 6,(HL)
/* 77 */ bit_6_a:   BIT_R(6, A, 8);              // BIT 6,A
/* 78 */ bit_7_b:   BIT_R(7, B, 8);              // BIT 7,B
/* 79 */ bit_7_c:   BIT_R(7, C, 8);              // BIT 7,C
/* 7A */ bit_7_d:   BIT_R(7, D, 8);              // BIT 7,D
/* 7B */ bit_7_e:   BIT_R(7, E, 8);              // BIT 7,E
/* 7C */ bit_7_h:   BIT_R(7, H, 8);              // BIT 7,H
/* 7D */ bit_7_l:   BIT_R(7, L, 8);              // BIT 7,L
/* 7E */ bit_7_mhl: BIT_M(7, AT_HL, 12);         // BIT 7,(HL)
/* 7F */ bit_7_a:   BIT_R(7, A, 8);              // BIT 7,A
/* 80 */ res_0_b:   RES_R(0, B, 8);              // RES 0,B
/* 81 */ res_0_c:   RES_R(0, C, 8);              // RES 0,C
/* 82 */ res_0_d:   RES_R(0, D, 8);              // RES 0,D
/* 83 */ res_0_e:   RES_R(0, E, 8);              // RES 0,E
/* 84 */ res_0_h:   RES_R(0, H, 8);              // RES 0,H
/* 85 */ res_0_l:   RES_R(0, L, 8);              // RES 0,L
/* 86 */ res_0_mhl: RES_M(0, AT_HL, 15);         // RES 0,(HL)
/* 87 */ res_0_a:   RES_R(0, A, 8);              // RES 0,A
/* 88 */ res_1_b:   RES_R(1, B, 8);              // RES 1,B
/* 89 */ res_1_c:   RES_R(1, C, 8);              // RES 1,C
/* 8A */ res_1_d:   RES_R(1, D, 8);              // RES 1,D
/* 8B */ res_1_e:   RES_R(1, E, 8);              // RES 1,E
/* 8C */ res_1_h:   RES_R(1, H, 8);              // RES 1,H
/* 8D */ res_1_l:   RES_R(1, L, 8);              // RES 1,L
/* 8E */ res_1_mhl: RES_M(1, AT_HL, 15);         // RES 1,(HL)
/* 8F */ res_1_a:   RES_R(1, A, 8);              // RES 1,A
/* 90 */ res_2_b:   RES_R(2, B, 8);              // RES 2,B
/* 91 */ res_2_c:   RES_R(2, C, 8);              // RES 2,C
/* 92 */ res_2_d:   RES_R(2, D, 8);              // RES 2,D
/* 93 */ res_2_e:   RES_R(2, E, 8);              // RES 2,E
/* 94 */ res_2_h:   RES_R(2, H, 8);              // RES 2,H
/* 95 */ res_2_l:   RES_R(2, L, 8);              // RES 2,L
/* 96 */ res_2_mhl: RES_M(2, AT_HL, 15);         // RES 2,(HL)
/* 97 */ res_2_a:   RES_R(2, A, 8);              // RES 2,A
/* 98 */ res_3_b:   RES_R(3, B, 8);              // RES 3,B
/* 99 */ res_3_c:   RES_R(3, C, 8);              // RES 3,C
/* 9A */ res_3_d:   RES_R(3, D, 8);              // RES 3,D
/* 9B */ res_3_e:   RES_R(3, E, 8);              // RES 3,E
/* 9C */ res_3_h:   RES_R(3, H, 8);              // RES 3,H
/* 9D */ res_3_l:   RES_R(3, L, 8);              // RES 3,L
/* 9E */ res_3_mhl: RES_M(3, AT_HL, 15);         // RES 3,(HL)
/* 9F */ res_3_a:   RES_R(3, A, 8);              // RES 3,A
/* A0 */ res_4_b:   RES_R(4, B, 8);              // RES 4,B
/* A1 */ res_4_c:   RES_R(4, C, 8);              // RES 4,C
/* A2 */ res_4_d:   RES_R(4, D, 8);              // RES 4,D
/* A3 */ res_4_e:   RES_R(4, E, 8);              // RES 4,E
/* A4 */ res_4_h:   RES_R(4, H, 8);              // RES 4,H
/* A5 */ res_4_l:   RES_R(4, L, 8);              // RES 4,L
/* A6 */ res_4_mhl: RES_M(4, AT_HL, 15);         // RES 4,(HL)
/* A7 */ res_4_a:   RES_R(4, A, 8);              // RES 4,A
/* A8 */ res_5_b:   RES_R(5, B, 8);              // RES 5,B
/* A9 */ res_5_c:   RES_R(5, C, 8);              // RES 5,C
/* AA */ res_5_d:   RES_R(5, D, 8);              // RES 5,D
/* AB */ res_5_e:   RES_R(5, E, 8);              // RES 5,E
/* AC */ res_5_h:   RES_R(5, H, 8);              // RES 5,H
/* AD */ res_5_l:   RES_R(5, L, 8);              // RES 5,L
/* AE */ res_5_mhl: RES_M(5, AT_HL, 15);         // RES 5,(HL)
/* AF */ res_5_a:   RES_R(5, A, 8);              // RES 5,A
/* B0 */ res_6_b:   RES_R(6, B, 8);              // RES 6,B
/* B1 */ res_6_c:   RES_R(6, C, 8);              // RES 6,C
/* B2 */ res_6_d:   RES_R(6, D, 8);              // RES 6,D
/* B3 */ res_6_e:   RES_R(6, E, 8);              // RES 6,E
/* B4 */ res_6_h:   RES_R(6, H, 8);              // RES 6,H
/* B5 */ res_6_l:   RES_R(6, L, 8);              // RES 6,L
/* B6 */ res_6_mhl: RES_M(6, AT_HL, 15);         // RES 6,(HL)
/* B7 */ res_6_a:   RES_R(6, A, 8);              // RES 6,A
/* B8 */ res_7_b:   RES_R(7, B, 8);              // RES 7,B
/* B9 */ res_7_c:   RES_R(7, C, 8);              // RES 7,C
/* BA */ res_7_d:   RES_R(7, D, 8);              // RES 7,D
/* BB */ res_7_e:   RES_R(7, E, 8);              // RES 7,E
/* BC */ res_7_h:   RES_R(7, H, 8);              // RES 7,H
/* BD */ res_7_l:   RES_R(7, L, 8);              // RES 7,L
/* BE */ res_7_mhl: RES_M(7, AT_HL, 15);         // RES 7,(HL)
/* BF */ res_7_a:   RES_R(7, A, 8);              // RES 7,A
/* C0 */ set_0_b:   SET_R(0, B, 8);              // SET 0,B
/* C1 */ set_0_c:   SET_R(0, C, 8);              // SET 0,C
/* C2 */ set_0_d:   SET_R(0, D, 8);              // SET 0,D
/* C3 */ set_0_e:   SET_R(0, E, 8);              // SET 0,E
/* C4 */ set_0_h:   SET_R(0, H, 8);              // SET 0,H
/* C5 */ set_0_l:   SET_R(0, L, 8);              // SET 0,L
/* C6 */ set_0_mhl: SET_M(0, AT_HL, 15);         // SET 0,(HL)
/* C7 */ set_0_a:   SET_R(0, A, 8);              // SET 0,A
/* C8 */ set_1_b:   SET_R(1, B, 8);              // SET 1,B
/* C9 */ set_1_c:   SET_R(1, C, 8);              // SET 1,C
/* CA */ set_1_d:   SET_R(1, D, 8);              // SET 1,D
/* CB */ set_1_e:   SET_R(1, E, 8);              // SET 1,E
/* CC */ set_1_h:   SET_R(1, H, 8);              // SET 1,H
/* CD */ set_1_l:   SET_R(1, L, 8);              // SET 1,L
/* CE */ set_1_mhl: SET_M(1, AT_HL, 15);         // SET 1,(HL)
/* CF */ set_1_a:   SET_R(1, A, 8);              // SET 1,A
/* D0 */ set_2_b:   SET_R(2, B, 8);              // SET 2,B
/* D1 */ set_2_c:   SET_R(2, C, 8);              // SET 2,C
/* D2 */ set_2_d:   SET_R(2, D, 8);              // SET 2,D
/* D3 */ set_2_e:   SET_R(2, E, 8);              // SET 2,E
/* D4 */ set_2_h:   SET_R(2, H, 8);              // SET 2,H
/* D5 */ set_2_l:   SET_R(2, L, 8);              // SET 2,L
/* D6 */ set_2_mhl: SET_M(2, AT_HL, 15);         // SET 2,(HL)
/* D7 */ set_2_a:   SET_R(2, A, 8);              // SET 2,A
/* D8 */ set_3_b:   SET_R(3, B, 8);              // SET 3,B
/* D9 */ set_3_c:   SET_R(3, C, 8);              // SET 3,C
/* DA */ set_3_d:   SET_R(3, D, 8);              // SET 3,D
/* DB */ set_3_e:   SET_R(3, E, 8);              // SET 3,E
/* DC */ set_3_h:   SET_R(3, H, 8);              // SET 3,H
/* DD */ set_3_l:   SET_R(3, L, 8);              // SET 3,L
/* DE */ set_3_mhl: SET_M(3, AT_HL, 15);         // SET 3,(HL)
/* DF */ set_3_a:   SET_R(3, A, 8);              // SET 3,A
/* E0 */ set_4_b:   SET_R(4, B, 8);              // SET 4,B
/* E1 */ set_4_c:   SET_R(4, C, 8);              // SET 4,C
/* E2 */ set_4_d:   SET_R(4, D, 8);              // SET 4,D
/* E3 */ set_4_e:   SET_R(4, E, 8);              // SET 4,E
/* E4 */ set_4_h:   SET_R(4, H, 8);              // SET 4,H
/* E5 */ set_4_l:   SET_R(4, L, 8);              // SET 4,L
/* E6 */ set_4_mhl: SET_M(4, AT_HL, 15);         // SET 4,(HL)
/* E7 */ set_4_a:   SET_R(4, A, 8);              // SET 4,A
/* E8 */ set_5_b:   SET_R(5, B, 8);              // SET 5,B
/* E9 */ set_5_c:   SET_R(5, C, 8);              // SET 5,C
/* EA */ set_5_d:   SET_R(5, D, 8);              // SET 5,D
/* EB */ set_5_e:   SET_R(5, E, 8);              // SET 5,E
/* EC */ set_5_h:   SET_R(5, H, 8);              // SET 5,H
/* ED */ set_5_l:   SET_R(5, L, 8);              // SET 5,L
/* EE */ set_5_mhl: SET_M(5, AT_HL, 15);         // SET 5,(HL)
/* EF */ set_5_a:   SET_R(5, A, 8);              // SET 5,A
/* F0 */ set_6_b:   SET_R(6, B, 8);              // SET 6,B
/* F1 */ set_6_c:   SET_R(6, C, 8);              // SET 6,C
/* F2 */ set_6_d:   SET_R(6, D, 8);              // SET 6,D
/* F3 */ set_6_e:   SET_R(6, E, 8);              // SET 6,E
/* F4 */ set_6_h:   SET_R(6, H, 8);              // SET 6,H
/* F5 */ set_6_l:   SET_R(6, L, 8);              // SET 6,L
/* F6 */ set_6_mhl: SET_M(6, AT_HL, 15);         // SET 6,(HL)
/* F7 */ set_6_a:   SET_R(6, A, 8);              // SET 6,A
/* F8 */ set_7_b:   SET_R(7, B, 8);              // SET 7,B
/* F9 */ set_7_c:   SET_R(7, C, 8);              // SET 7,C
/* FA */ set_7_d:   SET_R(7, D, 8);              // SET 7,D
/* FB */ set_7_e:   SET_R(7, E, 8);              // SET 7,E
/* FC */ set_7_h:   SET_R(7, H, 8);              // SET 7,H
/* FD */ set_7_l:   SET_R(7, L, 8);              // SET 7,L
/* FE */ set_7_mhl: SET_M(7, AT_HL, 15);         // SET 7,(HL)
/* FF */ set_7_a:   SET_R(7, A, 8);              // SET 7,A
#undef OP_BYTES

    // --- ed_ops: ED op ---------------------------------------------------------------------------
#define OP_BYTES 2
/* 40 */ in_b_c:       IN_R_C(B, 12);                  // IN B,(C)
/* 41 */ out_c_b:      OUT_C_R(B, 12);                 // OUT (C),B
/* 42 */ sbc_hl_bc:    SBC_HL_RR(BC, 15);              // SBC HL,BC
/* 43 */ ld_mnn_bc:    LD_MNN_RR(BC, 20);              // LD (nn),BC
/* 44 */ neg:          ACC(alu_neg, 8);                // NEG
/* 45 */ retn: {   // RETN
    CHARGE(14);
    POP_DIRECT(pc);
    NEXT;
}
/* 46 */ im_0: {   // IM 0
    CHARGE(8);
    ctx.irq_mode = 0;
    NEXT;
}
/* 47 */ ld_i_a: {   // LD I,A
    CHARGE(9);
    ctx.i = a;
    NEXT;
}
/* 48 */ in_c_c:       IN_R_C(C, 12);                  // IN C,(C)
/* 49 */ out_c_c:      OUT_C_R(C, 12);                 // OUT (C),C
/* 4A */ adc_hl_bc:    ADC_HL_RR(BC, 15);              // ADC HL,BC
/* 4B */ ld_bc_mnn:    LD_RR_MNN(BC, 20);              // LD BC,(nn)
/* 4D */ reti: {   // RETI
    CHARGE(14);
    POP_DIRECT(pc);
    ctx.irq_in_service = 0;
    NEXT;
}
/* 4F */ ld_r_a: {   // LD R,A
    CHARGE(9);
    ctx.r = a;
    NEXT;
}
/* 50 */ in_d_c:       IN_R_C(D, 12);                  // IN D,(C)
/* 51 */ out_c_d:      OUT_C_R(D, 12);                 // OUT (C),D
/* 52 */ sbc_hl_de:    SBC_HL_RR(DE, 15);              // SBC HL,DE
/* 53 */ ld_mnn_de:    LD_MNN_RR(DE, 20);              // LD (nn),DE
/* 56 */ im_1: {   // IM 1
    CHARGE(8);
    ctx.irq_mode = 1;
    ctx.irq_address = 0x0038;
    NEXT;
}
/* 57 */ ld_a_i: {   // LD A,I
    CHARGE(9);
    a = ctx.i;
    f = z80_alu::special_load_flags(f, a, ctx.irq_in_service);
    NEXT;
}
/* 58 */ in_e_c:       IN_R_C(E, 12);                  // IN E,(C)
/* 59 */ out_c_e:      OUT_C_R(E, 12);                 // OUT (C),E
/* 5A */ adc_hl_de:    ADC_HL_RR(DE, 15);              // ADC HL,DE
/* 5B */ ld_de_mnn:    LD_RR_MNN(DE, 20);              // LD DE,(nn)
/* 5E */ im_2: {   // IM 2
    CHARGE(8);
    ctx.irq_mode = 2;
    NEXT;
}
/* 5F */ ld_a_r: {   // LD A,R
    CHARGE(9);
    a = ctx.r;
    f = z80_alu::special_load_flags(f, a, ctx.irq_in_service);
    // R is not counted by fetches; each read scrambles it instead.
    ctx.r = static_cast<uint8_t>(static_cast<uint8_t>(a + GET_L + GET_B + 1) ^ a);
    NEXT;
}
/* 60 */ in_h_c:       IN_R_C(H, 12);                  // IN H,(C)
/* 61 */ out_c_h:      OUT_C_R(H, 12);                 // OUT (C),H
/* 62 */ sbc_hl_hl:    SBC_HL_RR(HL, 15);              // SBC HL,HL
/* 63 */ ed_ld_mnn_hl: LD_MNN_RR(HL, 20);              // LD (nn),HL
/* 67 */ rrd:          NIBBLE_ROT(alu_rrd, 18);        // RRD
/* 68 */ in_l_c:       IN_R_C(L, 12);                  // IN L,(C)
/* 69 */ out_c_l:      OUT_C_R(L, 12);                 // OUT (C),L
/* 6A */ adc_hl_hl:    ADC_HL_RR(HL, 15);              // ADC HL,HL
/* 6B */ ed_ld_hl_mnn: LD_RR_MNN(HL, 20);              // LD HL,(nn)
/* 6F */ rld:          NIBBLE_ROT(alu_rld, 18);        // RLD
/* 72 */ sbc_hl_sp:    SBC_HL_RR(SP, 15);              // SBC HL,SP
/* 73 */ ld_mnn_sp:    LD_MNN_RR(SP, 20);              // LD (nn),SP
/* 78 */ in_a_c:       IN_R_C(A, 12);                  // IN A,(C)
/* 79 */ out_c_a:      OUT_C_R(A, 12);                 // OUT (C),A
/* 7A */ adc_hl_sp:    ADC_HL_RR(SP, 15);              // ADC HL,SP
/* 7B */ ld_sp_mnn:    LD_RR_MNN(SP, 20);              // LD SP,(nn)
/* A0 */ ldi:          BLOCK_LOAD(1, false, 16);       // LDI
/* A1 */ cpi:          BLOCK_COMPARE(1, false, 16);    // CPI
/* A2 */ ini:          BLOCK_IN(1, false, 16);         // INI
/* A3 */ outi:         BLOCK_OUT(1, false, 16);        // OUTI
/* A8 */ ldd:          BLOCK_LOAD(-1, false, 16);      // LDD
/* A9 */ cpd:          BLOCK_COMPARE(-1, false, 16);   // CPD
/* AA */ ind:          BLOCK_IN(-1, false, 16);        // IND
/* AB */ outd:         BLOCK_OUT(-1, false, 16);       // OUTD
/* B0 */ ldir:         BLOCK_LOAD(1, true, 21);        // LDIR
/* B1 */ cpir:         BLOCK_COMPARE(1, true, 21);     // CPIR
/* B2 */ inir:         BLOCK_IN(1, true, 21);          // INIR
/* B3 */ otir:         BLOCK_OUT(1, true, 16);         // OTIR
/* B8 */ lddr:         BLOCK_LOAD(-1, true, 21);       // LDDR
/* B9 */ cpdr:         BLOCK_COMPARE(-1, true, 21);    // CPDR
/* BA */ indr:         BLOCK_IN(-1, true, 21);         // INDR
/* BB */ otdr:         BLOCK_OUT(-1, true, 16);        // OTDR
#undef OP_BYTES

    // --- dd_ops / fd_ops: DD op and FD op, on the index register xy (IX or IY) -------------------
#define OP_BYTES 2
/* 09 */ add_xy_bc: ADD_RR(XY, BC, 15);          // ADD IX,BC
/* 19 */ add_xy_de: ADD_RR(XY, DE, 15);          // ADD IX,DE
/* 21 */ ld_xy_nn:  LD_RR_NN(XY, 14);            // LD IX,nn
/* 22 */ ld_mnn_xy: LD_MNN_RR(XY, 20);           // LD (nn),IX
/* 23 */ inc_xy:    INC_RR(XY, 10);              // INC IX
/* 24 */ inc_xh:    INC_R(XH, 9);                // INC IXh
/* 25 */ dec_xh:    DEC_R(XH, 9);                // DEC IXh
/* 26 */ ld_xh_n:   LD_R_N(XH, 9);               // LD IXh,n
/* 29 */ add_xy_xy: ADD_RR(XY, XY, 15);          // ADD IX,IX
/* 2A */ ld_xy_mnn: LD_RR_MNN(XY, 20);           // LD IX,(nn)
/* 2B */ dec_xy:    DEC_RR(XY, 10);              // DEC IX
/* 2C */ inc_xl:    INC_R(XL, 9);                // INC IXl
/* 2D */ dec_xl:    DEC_R(XL, 9);                // DEC IXl
/* 2E */ ld_xl_n:   LD_R_N(XL, 9);               // LD IXl,n
/* 34 */ inc_mxy:   INC_M(AT_XY, 23);            // INC (IX+d)
/* 35 */ dec_mxy:   DEC_M(AT_XY, 23);            // DEC (IX+d)
/* 36 */ ld_mxy_n:  LD_M_N(AT_XY, 19);           // LD (IX+d),n
/* 39 */ add_xy_sp: ADD_RR(XY, SP, 15);          // ADD IX,SP
/* 44 */ ld_b_xh:   LD_R_R(B, XH, 9);            // LD B,IXh
/* 45 */ ld_b_xl:   LD_R_R(B, XL, 9);            // LD B,IXl
/* 46 */ ld_b_mxy:  LD_R_M(B, AT_XY, 19);        // LD B,(IX+d)
/* 4C */ ld_c_xh:   LD_R_R(C, XH, 9);            // LD C,IXh
/* 4D */ ld_c_xl:   LD_R_R(C, XL, 9);            // LD C,IXl
/* 4E */ ld_c_mxy:  LD_R_M(C, AT_XY, 19);        // LD C,(IX+d)
/* 54 */ ld_d_xh:   LD_R_R(D, XH, 9);            // LD D,IXh
/* 55 */ ld_d_xl:   LD_R_R(D, XL, 9);            // LD D,IXl
/* 56 */ ld_d_mxy:  LD_R_M(D, AT_XY, 19);        // LD D,(IX+d)
/* 5C */ ld_e_xh:   LD_R_R(E, XH, 9);            // LD E,IXh
/* 5D */ ld_e_xl:   LD_R_R(E, XL, 9);            // LD E,IXl
/* 5E */ ld_e_mxy:  LD_R_M(E, AT_XY, 19);        // LD E,(IX+d)
/* 60 */ ld_xh_b:   LD_R_R(XH, B, 9);            // LD IXh,B
/* 61 */ ld_xh_c:   LD_R_R(XH, C, 9);            // LD IXh,C
/* 62 */ ld_xh_d:   LD_R_R(XH, D, 9);            // LD IXh,D
/* 63 */ ld_xh_e:   LD_R_R(XH, E, 9);            // LD IXh,E
/* 64 */ ld_xh_xh:  LD_R_R(XH, XH, 9);           // LD IXh,IXh
/* 65 */ ld_xh_xl:  LD_R_R(XH, XL, 9);           // LD IXh,IXl
/* 66 */ ld_h_mxy:  LD_R_M(H, AT_XY, 19);        // LD H,(IX+d)
/* 67 */ ld_xh_a:   LD_R_R(XH, A, 9);            // LD IXh,A
/* 68 */ ld_xl_b:   LD_R_R(XL, B, 9);            // LD IXl,B
/* 69 */ ld_xl_c:   LD_R_R(XL, C, 9);            // LD IXl,C
/* 6A */ ld_xl_d:   LD_R_R(XL, D, 9);            // LD IXl,D
/* 6B */ ld_xl_e:   LD_R_R(XL, E, 9);            // LD IXl,E
/* 6C */ ld_xl_xh:  LD_R_R(XL, XH, 9);           // LD IXl,IXh
/* 6D */ ld_xl_xl:  LD_R_R(XL, XL, 9);           // LD IXl,IXl
/* 6E */ ld_l_mxy:  LD_R_M(L, AT_XY, 19);        // LD L,(IX+d)
/* 6F */ ld_xl_a:   LD_R_R(XL, A, 9);            // LD IXl,A
/* 70 */ ld_mxy_b:  LD_M_R(AT_XY, B, 19);        // LD (IX+d),B
/* 71 */ ld_mxy_c:  LD_M_R(AT_XY, C, 19);        // LD (IX+d),C
/* 72 */ ld_mxy_d:  LD_M_R(AT_XY, D, 19);        // LD (IX+d),D
/* 73 */ ld_mxy_e:  LD_M_R(AT_XY, E, 19);        // LD (IX+d),E
/* 74 */ ld_mxy_h:  LD_M_R(AT_XY, H, 19);        // LD (IX+d),H
/* 75 */ ld_mxy_l:  LD_M_R(AT_XY, L, 19);        // LD (IX+d),L
/* 77 */ ld_mxy_a:  LD_M_R(AT_XY, A, 19);        // LD (IX+d),A
/* 7C */ ld_a_xh:   LD_R_R(A, XH, 9);            // LD A,IXh
/* 7D */ ld_a_xl:   LD_R_R(A, XL, 9);            // LD A,IXl
/* 7E */ ld_a_mxy:  LD_R_M(A, AT_XY, 19);        // LD A,(IX+d)
/* 84 */ add_xh:    ALU_R(alu_add, XH, 9);       // ADD A,IXh
/* 85 */ add_xl:    ALU_R(alu_add, XL, 9);       // ADD A,IXl
/* 86 */ add_mxy:   ALU_M(alu_add, AT_XY, 19);   // ADD A,(IX+d)
/* 8C */ adc_xh:    ALU_R(alu_adc, XH, 9);       // ADC A,IXh
/* 8D */ adc_xl:    ALU_R(alu_adc, XL, 9);       // ADC A,IXl
/* 8E */ adc_mxy:   ALU_M(alu_adc, AT_XY, 19);   // ADC A,(IX+d)
/* 94 */ sub_xh:    ALU_R(alu_sub, XH, 9);       // SUB IXh
/* 95 */ sub_xl:    ALU_R(alu_sub, XL, 9);       // SUB IXl
/* 96 */ sub_mxy:   ALU_M(alu_sub, AT_XY, 19);   // SUB (IX+d)
/* 9C */ sbc_xh:    ALU_R(alu_sbc, XH, 9);       // SBC A,IXh
/* 9D */ sbc_xl:    ALU_R(alu_sbc, XL, 9);       // SBC A,IXl
/* 9E */ sbc_mxy:   ALU_M(alu_sbc, AT_XY, 19);   // SBC A,(IX+d)
/* A4 */ and_xh:    ALU_R(alu_and, XH, 9);       // AND IXh
/* A5 */ and_xl:    ALU_R(alu_and, XL, 9);       // AND IXl
/* A6 */ and_mxy:   ALU_M(alu_and, AT_XY, 19);   // AND (IX+d)
/* AC */ xor_xh:    ALU_R(alu_xor, XH, 9);       // XOR IXh
/* AD */ xor_xl:    ALU_R(alu_xor, XL, 9);       // XOR IXl
/* AE */ xor_mxy:   ALU_M(alu_xor, AT_XY, 19);   // XOR (IX+d)
/* B4 */ or_xh:     ALU_R(alu_or, XH, 9);        // OR IXh
/* B5 */ or_xl:     ALU_R(alu_or, XL, 9);        // OR IXl
/* B6 */ or_mxy:    ALU_M(alu_or, AT_XY, 19);    // OR (IX+d)
/* BC */ cp_xh:     ALU_R(alu_cp, XH, 9);        // CP IXh
/* BD */ cp_xl:     ALU_R(alu_cp, XL, 9);        // CP IXl
/* BE */ cp_mxy:    ALU_M(alu_cp, AT_XY, 19);    // CP (IX+d)
/* CB */ xy_cb: {   // DD CB / FD CB prefix
    // DD CB d op / FD CB d op: the displacement comes before the operation byte.
    index_address = static_cast<uint16_t>(*xy + static_cast<int8_t>(base[pc]));
    op = base[static_cast<uint16_t>(pc + 1)];
    pc = static_cast<uint16_t>(pc + 2);
    goto* index_bit_ops[op];
}
/* E1 */ pop_xy:    POP_RR(XY, 14);              // POP IX
/* E3 */ ex_msp_xy: EX_MSP_RR(XY, 23);           // EX (SP),IX
/* E5 */ push_xy:   PUSH_RR(XY, 15);             // PUSH IX
/* E9 */ jp_xy:     JP_RR(XY, 8);                // JP (IX)
/* F9 */ ld_sp_xy:  LD_SP_RR(XY, 10);            // LD SP,IX
#undef OP_BYTES

    // --- index_bit_ops: DD CB d op and FD CB d op, on index_address ------------------------------
#define OP_BYTES 4
/* 06 */ rlc_mxy:   ROT_M(rot_rlc, AT_INDEX, 23);   // RLC (IX+d)
/* 0E */ rrc_mxy:   ROT_M(rot_rrc, AT_INDEX, 23);   // RRC (IX+d)
/* 16 */ rl_mxy:    ROT_M(rot_rl, AT_INDEX, 23);    // RL (IX+d)
/* 1E */ rr_mxy:    ROT_M(rot_rr, AT_INDEX, 23);    // RR (IX+d)
/* 26 */ sla_mxy:   ROT_M(rot_sla, AT_INDEX, 23);   // SLA (IX+d)
/* 2E */ sra_mxy:   ROT_M(rot_sra, AT_INDEX, 23);   // SRA (IX+d)
/* 3E */ srl_mxy:   ROT_M(rot_srl, AT_INDEX, 23);   // SRL (IX+d)
/* 46 */ bit_0_mxy: BIT_M(0, AT_INDEX, 20);         // BIT 0,(IX+d)
/* 4E */ bit_1_mxy: BIT_M(1, AT_INDEX, 20);         // BIT 1,(IX+d)
/* 56 */ bit_2_mxy: BIT_M(2, AT_INDEX, 20);         // BIT 2,(IX+d)
/* 5E */ bit_3_mxy: BIT_M(3, AT_INDEX, 20);         // BIT 3,(IX+d)
/* 66 */ bit_4_mxy: BIT_M(4, AT_INDEX, 20);         // BIT 4,(IX+d)
/* 6E */ bit_5_mxy: BIT_M(5, AT_INDEX, 20);         // BIT 5,(IX+d)
/* 76 */ bit_6_mxy: BIT_M(6, AT_INDEX, 20);         // BIT 6,(IX+d)
/* 7E */ bit_7_mxy: BIT_M(7, AT_INDEX, 20);         // BIT 7,(IX+d)
/* 86 */ res_0_mxy: RES_M(0, AT_INDEX, 23);         // RES 0,(IX+d)
/* 8E */ res_1_mxy: RES_M(1, AT_INDEX, 23);         // RES 1,(IX+d)
/* 96 */ res_2_mxy: RES_M(2, AT_INDEX, 23);         // RES 2,(IX+d)
/* 9E */ res_3_mxy: RES_M(3, AT_INDEX, 23);         // RES 3,(IX+d)
/* A6 */ res_4_mxy: RES_M(4, AT_INDEX, 23);         // RES 4,(IX+d)
/* AE */ res_5_mxy: RES_M(5, AT_INDEX, 23);         // RES 5,(IX+d)
/* B6 */ res_6_mxy: RES_M(6, AT_INDEX, 23);         // RES 6,(IX+d)
/* BE */ res_7_mxy: RES_M(7, AT_INDEX, 23);         // RES 7,(IX+d)
/* C6 */ set_0_mxy: SET_M(0, AT_INDEX, 23);         // SET 0,(IX+d)
/* CE */ set_1_mxy: SET_M(1, AT_INDEX, 23);         // SET 1,(IX+d)
/* D6 */ set_2_mxy: SET_M(2, AT_INDEX, 23);         // SET 2,(IX+d)
/* DE */ set_3_mxy: SET_M(3, AT_INDEX, 23);         // SET 3,(IX+d)
/* E6 */ set_4_mxy: SET_M(4, AT_INDEX, 23);         // SET 4,(IX+d)
/* EE */ set_5_mxy: SET_M(5, AT_INDEX, 23);         // SET 5,(IX+d)
/* F6 */ set_6_mxy: SET_M(6, AT_INDEX, 23);         // SET 6,(IX+d)
/* FE */ set_7_mxy: SET_M(7, AT_INDEX, 23);         // SET 7,(IX+d)
#undef OP_BYTES

    // --- the ends of a run ---------------------------------------------------------------------
ed_undef:
xy_undef:
    pc = static_cast<uint16_t>(pc - 2);
    result = pc;
    goto publish;
ib_undef:
    pc = static_cast<uint16_t>(pc - 4);
    result = pc;
    goto publish;
out_of_budget:
    // The instruction did not run (CHARGE has put PC back on its first byte): nothing of its cost
    // is charged, and what was left before it stays in the balance for the next run.
    left += fail_cost;
    elapsed_cycles += static_cast<uint32_t>(cycles_left - left);
    ctx.af = static_cast<uint16_t>((a << 8) | f);
    ctx.bc = bc;
    ctx.hl = hl;
    ctx.pc = pc;
    cycles_left = left;
    ctx.cycle_balance = left + slice_rest;
    return z80_run_complete;
finish:
    // HALT and the idle jump: everything left of the balance is spent
    // (cycles_left - left charged since the last synchronisation, left + slice_rest spent idle).
    elapsed_cycles += static_cast<uint32_t>(cycles_left + slice_rest);
    cycles_left = left = slice_rest = 0;
    result = z80_run_complete;
publish:
    // An undefined code keeps an overrun owed but saves up no time: a CPU stuck on it makes no
    // progress, and would otherwise run a burst of stored cycles once its owner moved it on.
    elapsed_cycles += static_cast<uint32_t>(cycles_left - left);
    ctx.af = static_cast<uint16_t>((a << 8) | f);
    ctx.bc = bc;
    ctx.hl = hl;
    ctx.pc = pc;
    cycles_left = left + slice_rest < 0 ? left + slice_rest : 0;
    ctx.cycle_balance = cycles_left;
    return result;
}

uint32_t z80_exec(z80_engine* cpu, int32_t budget) {
    // The budget joins what earlier runs left over (or overran). The bounds keep the charging
    // arithmetic in range; the longest instruction costs less than 2^21.
    z80_context& ctx = cpu->ctx;
    int64_t sum = static_cast<int64_t>(ctx.cycle_balance) + budget;
    if (sum < -0x40000000) sum = -0x40000000;
    if (sum > 0x40000000) sum = 0x40000000;
    int32_t balance = static_cast<int32_t>(sum);
    cpu->slice_rest = 0;
    if (ctx.halted) {
        // A halted CPU spends whatever it is given; an overrun from before is paid off first.
        if (balance > 0) {
            cpu->elapsed_cycles += static_cast<uint32_t>(balance);
            balance = 0;
        }
        ctx.cycle_balance = cpu->cycles_left = balance;
        return z80_run_complete;
    }
    // A call that only pays debt (or leaves less than any instruction costs) runs nothing and keeps
    // the balance, as a full run would; but a prefix at PC may be an undefined code, whose run
    // reports its address.
    if (balance < cheapest_instruction) {
        const uint8_t op = ctx.ram_base[ctx.pc];
        if (op != 0xED && op != 0xDD && op != 0xFD) {
            ctx.cycle_balance = cpu->cycles_left = balance;
            return z80_run_complete;
        }
    }
    return z80_run(cpu, balance);
}
