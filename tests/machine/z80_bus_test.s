| The Z80 held and released through 0xA11100, running a program the 68000 copied into its RAM and
| reaching 68000 work RAM through its bank window.
        .include "harness.inc"

start:
        move.w #0x2700,%sr
        move.b #0xC3,(0xFF0300).l       | for the Z80 to read
        move.w #0x0100,0xA11100         | hold the Z80's bus
        check_busreq 1, #0
        move.w #0x0000,0xA11200         | reset the Z80
        copy_z80_program
        check_b 2, 0xA00000, #0xF3      | the copied DI
        move.w #0x0000,0xA11100         | let it run
        move.w #0x0100,0xA11200
        check_busreq 3, #0x0100

| Wait (bounded) for the Z80's write into work RAM.
        move.l #100000,%d1
2:      cmp.b #0x5A,(0xFF0200).l
        beq.s 3f
        subq.l #1,%d1
        bne.s 2b
3:      moveq #0,%d0
        move.b (0xFF0200).l,%d0
        check 4, #0x5A
        check_w 7, (0xFF0400).l, #0x3412 | the PUSH went through the window

| Held, the counter stands still; released, it moves.
        bsr delay
        move.w #0x0100,0xA11100
        check_b 5, 0xA01F10, #0xC3      | read through the window
        check_b 6, 0xA01F20, #0xFF      | IN of an undecoded port
        moveq #0,%d2
        move.b 0xA01F00,%d2
        bsr delay
        check_b 8, 0xA01F00, %d2
        move.w #0x0000,0xA11100
        bsr delay
        move.w #0x0100,0xA11100
        moveq #0,%d0
        move.b 0xA01F00,%d0
        sub.b %d2,%d0
        sne %d0
        and.l #1,%d0
        check 9, #1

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
        .incbin "z80_bus.bin"
z80_program_end:
        .even
