| Idle loops of the kinds games spin in while they wait, round after round: a flag in work RAM that
| the frame interrupt sets; the VDP's status read into d0 (frame blanking, then the FIFO emptying
| after four quick writes, then a fill's DMA busy bit); the line blanking bit tested in the status
| byte itself; a counter in work RAM that the line interrupt counts, compared with a number; and at
| the end a branch to itself. Every round writes a new backdrop colour, so the pictures differ.
| The test runs it with the 68000's idle-loop skip on and off and compares the two frame by frame.
| Counts: level 4 at 0xFF0100.l, level 6 at 0xFF0104.l, rounds at 0xFF0108.l.
        .include "harness.inc"

        .equ FLAG, 0xFF0200
        .equ TICKS, 0xFF032A
        .equ ROUNDS, 0xFF0108

start:
        lea 0xC00000,%a0
        lea 0xC00004,%a1
        move.w #0x8014,(%a1)            | line interrupt on
        move.w #0x8174,(%a1)            | display, frame interrupt and DMA on
        move.w #0x8A20,(%a1)            | a line interrupt every 33 lines
        move.w #0x8C81,(%a1)            | 40 cells
        move.w #0x8F02,(%a1)            | auto-increment 2
        move.w #0x2000,%sr
round:
        clr.b (FLAG).l
1:      tst.b (FLAG).l                  | until the frame interrupt has come
        beq.s 1b
2:      move.w 0xC00004,%d0             | until frame blanking ends
        btst #3,%d0
        bne.s 2b
        clr.b (TICKS).l
3:      cmpi.b #2,(TICKS).l             | until two line interrupts have come
        blt.s 3b
4:      btst #2,0xC00005                | until line blanking
        beq.s 4b
        move.l #0xC0000000,(%a1)        | CRAM 0, the backdrop: four writes fill the FIFO
        move.l (ROUNDS).l,%d5
        mulu #0x0222,%d5
        and.w #0x0EEE,%d5
        move.w %d5,(%a0)
        move.w %d5,(%a0)
        move.w %d5,(%a0)
        move.w %d5,(%a0)
5:      move.w (%a1),%d0                | until the FIFO is empty
        btst #9,%d0
        beq.s 5b
        move.w #0x8F01,(%a1)            | a fill of 0x680 bytes at 0x8000
        move.w #0x9380,(%a1)
        move.w #0x9406,(%a1)
        move.w #0x9780,(%a1)
        move.l #0x40000082,(%a1)
        move.w %d5,(%a0)
6:      move.w (%a1),%d0                | until the fill is done
        btst #1,%d0
        bne.s 6b
        move.w #0x8F02,(%a1)
7:      move.w 0xC00004,%d0             | until frame blanking begins
        btst #3,%d0
        beq.s 7b
        addq.l #1,(ROUNDS).l
        cmpi.l #12,(ROUNDS).l
        blt round
        finish
8:      bra.s 8b

level4_handler:
        addq.b #1,(TICKS).l
        addq.l #1,(0xFF0100).l
        rte

level6_handler:
        move.b #1,(FLAG).l
        addq.l #1,(0xFF0104).l
        rte
