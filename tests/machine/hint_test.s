| Counts the interrupts the cartridge takes. The test chooses registers 0, 1 and 10 by writing
| their values at 0xFF0010, 0xFF0012 and 0xFF0014; the program copies them to the VDP over and over.
| Counts: level 4 at 0xFF0100.l, level 6 at 0xFF0104.l.
        .include "harness.inc"

start:
        lea 0xC00004,%a1
        move.w #0x2000,%sr              | every level accepted
main:
        move.w (0xFF0010).l,%d0
        and.w #0xFF,%d0
        or.w #0x8000,%d0
        move.w %d0,(%a1)
        move.w (0xFF0012).l,%d0
        and.w #0xFF,%d0
        or.w #0x8100,%d0
        move.w %d0,(%a1)
        move.w (0xFF0014).l,%d0
        and.w #0xFF,%d0
        or.w #0x8A00,%d0
        move.w %d0,(%a1)
        bra.s main

level4_handler:
        addq.l #1,(0xFF0100).l
        rte

level6_handler:
        addq.l #1,(0xFF0104).l
        rte
