| A seed program for fuzz_m68k: one pass over many instruction families, the handler region at
| 0x100000, the small region at 0x200000, uncovered space, and exceptions that come back.
    .text
    .org 0
    dc.l 0x00FFFF00, start
    .rept 62
    dc.l handler
    .endr
    .org 0x100
start:
    lea 0x100000,%a0
    lea 0x200000,%a1
    lea 0x300000,%a2
    move.l (%a0)+,%d0
    move.w %d0,(%a0)
    move.b 3(%a0),%d1
    move.l %d0,(%a1)+
    move.l (%a2),%d2
    movem.l %d0-%d7/%a0-%a1,-(%sp)
    movem.l (%sp)+,%d0-%d7/%a0-%a1
    moveq #7,%d3
    mulu.w %d3,%d0
    muls.w %d0,%d3
    divu.w %d3,%d0
    divs.w #0,%d1
    chk.w #2,%d3
    abcd %d0,%d1
    sbcd -(%a1),-(%a1)
    roxl.l %d3,%d0
    asr.w #3,%d1
    rol.b #1,%d2
    bset %d3,%d0
    bchg #5,(%a1)
    link %a6,#-16
    unlk %a6
    pea 0x10(%pc)
    addq.l #4,%sp
    lea 1(%a1),%a3
    move.w (%a3),%d4
    trap #3
    trapv
    move.w #0x0700,%sr
    move.w %sr,%d5
    ori.w #0x2000,%sr
    dbra %d3,start
    stop #0x2000
    bra start
handler:
    addq.l #1,%d7
    rte
