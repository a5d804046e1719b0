| The Z80's interrupt line stays asserted for about one line after the frame interrupt: the 68000
| loads the Z80 program z80_irq_hold and lets it run; the test reads its counts in Z80 RAM.
        .include "harness.inc"

start:
        move.w #0x2700,%sr
        move.w #0x0100,0xA11100         | hold the Z80's bus
        move.w #0x0000,0xA11200         | reset it
        copy_z80_program
        move.w #0x0100,0xA11200         | out of reset
        move.w #0x0000,0xA11100         | let it run
idle:   bra.s idle

level4_handler:
level6_handler:
        rte

z80_program:
        .incbin "z80_irq_hold.bin"
z80_program_end:
        .even
