| The Z80's side of the bus and its reset line, and what the 68000 sees of the Z80's area: word
| accesses, and open bus while the Z80 has its bus (and in the other places nothing answers).
| Open bus shows the next instruction word: each read of it is followed by a nop (0x4E71).
        .include "harness.inc"

start:
        move.w #0x2700,%sr
        move.w #0x0100,0xA11100         | take the Z80's bus
        check_busreq 1, #0
        copy_z80_program

| Held in reset, the Z80 does not grant its bus (the 68000 still reaches its RAM) and does not run.
        move.w #0x0000,0xA11200
        check_busreq 2, #0x0100
        move.w #0x0000,0xA11100
        bsr delay
        check_busreq 3, #0x0100
        move.w #0x0100,0xA11100
        check_b 4, 0xA01F40, #0         | not started yet
        move.w #0x0000,0xA11100
        move.w #0x0100,0xA11200         | released: it starts
        bsr delay

| The Z80's findings.
        move.w #0x0100,0xA11100
        check_busreq 5, #0
        check_b 6, 0xA01F40, #1
        check_b 7, 0xA01F00, #0x55
        check_b 8, 0xA01F01, #0xAA
        check_b 9, 0xA01F02, #0xFF
        check_b 10, 0xA01F03, #0xFF
        check_b 11, 0xA01F04, #0xFF
        moveq #0,%d0
        move.b 0xA01F05,%d0
        and.b #0xFC,%d0
        check 12, #0xFC                 | status bits 15-10 read 1 from the Z80's side
        move.l #0x00400000,0xC00004     | VRAM read at 0x0040: the Z80's data byte twice
        check_w 13, 0xC00000, #0x1212

| The 68000's words in the Z80's area: one byte access at the even address.
        move.w #0x1234,0xA01E00
        check_b 14, 0xA01E00, #0x12
        check_b 15, 0xA01E01, #0
        check_w 16, 0xA01E00, #0x1212

| The Z80 has its bus: nothing in its area answers the 68000.
        move.w #0x0000,0xA11100
        move.w #0x5678,0xA01E00         | lost
        move.b #0x56,0xA01E01
        moveq #0,%d0
        move.w (0xA01E00).l,%d0
        nop
        check 17, #0x4E71
        moveq #0,%d0
        move.b (0xA01E01).l,%d0
        nop
        check 18, #0x71
        moveq #0,%d0
        move.b (0xA04000).l,%d0         | the YM2612's status
        nop
        check 19, #0x4E
        moveq #0,%d0
        move.w (0xA11100).l,%d0         | bit 8 the Z80's, bits 15-9 open, low byte 0
        nop
        check 20, #0x4F00

| Elsewhere.
        moveq #0,%d0
        move.w (0xC00004).l,%d0         | VDP status bits 15-10
        nop
        and.w #0xFC00,%d0
        check 21, #0x4C00
        moveq #0,%d0
        move.w (0xC00018).l,%d0         | an unused VDP port
        nop
        check 22, #0x4E71
        moveq #0,%d0
        move.w (0x400000).l,%d0         | the expansion area: the high byte only
        nop
        check 23, #0x4E00
        moveq #0,%d0
        move.w (0xA10020).l,%d0         | past the I/O ports
        nop
        check 24, #0x4E71
        moveq #0,%d0
        move.w (0xA11200).l,%d0         | the Z80 reset register
        nop
        check 25, #0x4E00

| A reset pulse starts the Z80 again from 0.
        move.w #0x0100,0xA11100
        check_b 26, 0xA01E00, #0x12     | the lost writes
        check_b 27, 0xA01E01, #0
        move.w #0x0000,0xA11200
        moveq #0,%d2
        move.b 0xA01F20,%d2
        bsr delay
        check_b 28, 0xA01F20, %d2       | held: its count stands still
        move.w #0x0000,0xA11100
        move.w #0x0100,0xA11200
        bsr delay
        move.w #0x0100,0xA11100
        check_b 29, 0xA01F40, #2

        finish
idle:   bra.s idle

| About 5000 cycles: ten half-line slices.
delay:
        move.w #500,%d3
1:      dbra %d3,1b
        rts

level4_handler:
level6_handler:
        rte

z80_program:
        .incbin "z80_side.bin"
z80_program_end:
        .even
