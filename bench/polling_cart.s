| A cartridge that waits as many games do: each frame the 68000 does a frame's worth of game work
| (objects moved in work RAM, a sprite table streamed into VRAM, a checksum), about half of a
| frame, then waits for the next frame in one of three ways, taking them in turn: a flag in work
| RAM that the frame interrupt sets (tst.b / beq), the VDP's status read into d0 for frame
| blanking (move.w / btst / beq) and a frame counter compared with the one it expects
| (cmpi.b / blt). The line interrupt counts lines meanwhile. The long at 0xFF0100 counts the frames
| the program has finished.
        .text
        .org 0
        dc.l 0x00FFFE00
        dc.l start
        .rept 26                        | vectors 2-27
        dc.l ignore
        .endr
        dc.l hblank                     | 0x70: level 4
        dc.l ignore
        dc.l vblank                     | 0x78: level 6
        .rept 33
        dc.l ignore
        .endr

        .equ FLAG, 0xFF0000
        .equ TICKS, 0xFF032A
        .equ LINES, 0xFF0104
        .equ DONE, 0xFF0100
        .equ OBJECTS, 0xFF1000          | 64 objects of 8 bytes: x, y, dx, dy

start:
        move.w #0x2700,%sr
        lea 0xC00000,%a5
        lea 0xC00004,%a6
        move.w #0x8014,(%a6)            | line interrupt on
        move.w #0x8164,(%a6)            | display and frame interrupt on
        move.w #0x8A3F,(%a6)            | every 64 lines
        move.w #0x8C81,(%a6)            | 40 cells
        move.w #0x8F02,(%a6)
        move.w #0x8578,(%a6)            | sprite table at 0xF000
        lea OBJECTS,%a0                 | objects spread out, each with its own speed
        moveq #63,%d0
1:      move.w %d0,%d1
        lsl.w #3,%d1
        move.w %d1,(%a0)+
        move.w %d1,(%a0)+
        move.w %d0,%d1
        and.w #3,%d1
        addq.w #1,%d1
        move.w %d1,(%a0)+
        neg.w %d1
        move.w %d1,(%a0)+
        dbra %d0,1b
        move.w #0x2000,%sr

frame:
        bsr work
        addq.l #1,(DONE).l
        move.l (DONE).l,%d0
        divu #3,%d0
        swap %d0                        | the frame number modulo 3 picks the wait
        tst.w %d0
        beq.s wait_flag
        subq.w #1,%d0
        beq.s wait_status

wait_counter:
        clr.b (TICKS).l
1:      cmpi.b #1,(TICKS).l             | the counter reaches 1 at the next frame interrupt
        blt.s 1b
        bra.s frame

wait_flag:
        clr.b (FLAG).l
1:      tst.b (FLAG).l
        beq.s 1b
        bra.s frame

wait_status:
1:      move.w 0xC00004,%d0             | until frame blanking begins
        btst #3,%d0
        beq.s 1b
2:      move.w 0xC00004,%d0             | and ends
        btst #3,%d0
        bne.s 2b
        bra frame

| A frame's game work: moves every object and bounces it off the edges, streams the 64 sprite
| entries into VRAM, and sums the object table, several times over.
work:
        moveq #0,%d7
pass:
        lea OBJECTS,%a0
        moveq #63,%d6
1:      movem.w (%a0),%d0-%d3
        add.w %d2,%d0
        add.w %d3,%d1
        cmp.w #320,%d0
        bls.s 2f
        neg.w %d2
2:      cmp.w #224,%d1
        bls.s 3f
        neg.w %d3
3:      movem.w %d0-%d3,(%a0)
        addq.l #8,%a0
        dbra %d6,1b
        move.l #0x70000003,(%a6)        | VRAM 0xF000: the sprite table
        lea OBJECTS,%a0
        moveq #63,%d6
4:      move.w 2(%a0),%d0
        add.w #128,%d0
        move.w %d0,(%a5)
        move.w %d6,%d0
        and.w #0x3F,%d0
        or.w #0x0500,%d0
        move.w %d0,(%a5)
        move.w #0x2001,(%a5)
        move.w (%a0),%d0
        add.w #128,%d0
        move.w %d0,(%a5)
        addq.l #8,%a0
        dbra %d6,4b
        lea OBJECTS,%a0
        moveq #0,%d0
        move.w #255,%d6
5:      move.w (%a0)+,%d1
        eor.w %d1,%d0
        rol.w #3,%d0
        mulu #3,%d1
        add.w %d1,%d0
        dbra %d6,5b
        move.w %d0,(0xFF0110).l
        dbra %d7,pass
        rts

hblank:
        addq.l #1,(LINES).l
        rte

vblank:
        move.b #1,(FLAG).l
        addq.b #1,(TICKS).l
        rte

ignore:
        rte
