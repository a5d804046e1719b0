| The frame interrupt: the 68000's level 6 and the Z80's interrupt at line 224, with the line
| interrupt on as well. The 68000 copies the Z80's program into Z80 RAM and releases it.
| Counts: level 4 at 0xFF0100.l, level 6 at 0xFF0104.l; V byte at level 6 entry at 0xFF0110.b.
| The Z80 counts its interrupts at Z80 0x1F00 and keeps the V byte it saw at 0x1F01.
        .include "harness.inc"

start:
        move.w #0x2700,%sr
        move.w #0x0100,0xA11100         | hold the Z80's bus
        move.w #0x0000,0xA11200         | reset it
        copy_z80_program
        move.w #0x0000,0xA11100         | let it run
        move.w #0x0100,0xA11200         | out of reset
        lea 0xC00004,%a1
        move.w #0x8164,(%a1)            | frame interrupt on
        move.w #0x8014,(%a1)            | line interrupt on
        move.w #0x8A00,(%a1)            | every line
        move.w #0x2000,%sr
idle:   bra.s idle

level4_handler:
        addq.l #1,(0xFF0100).l
        rte

level6_handler:
        move.b 0xC00008,(0xFF0110).l
        addq.l #1,(0xFF0104).l
        rte

z80_program:
        .incbin "z80_vint.bin"
z80_program_end:
        .even
