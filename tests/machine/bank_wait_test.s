| The Z80 streams through one address while the 68000 counts in a loop of its own (D0, 18 cycles a
| loop). The test sets the address at 0xFF0010.w and the kind of access at 0xFF0012.w before the
| first frame; both counts are read from the processors' registers.
        .include "harness.inc"

start:
        move.w #0x2700,%sr
        move.w #0x0100,0xA11100
        move.w #0x0100,0xA11200
        copy_z80_program
        move.b (0xFF0011).l,0xA01F80    | the address, low byte first
        move.b (0xFF0010).l,0xA01F81
        move.b (0xFF0013).l,0xA01F82
        move.w #0x0000,0xA11200
        move.w #0x0000,0xA11100
        move.w #0x0100,0xA11200
        moveq #0,%d0
count:  addq.l #1,%d0
        bra.s count

level4_handler:
level6_handler:
        rte

z80_program:
        .incbin "bank_wait.bin"
z80_program_end:
        .even
