| Raster effects from the line interrupt. Plane A: white bars 4 pixels wide every 8 pixels over
| plane B's blue bands (one shade per line of a cell). The line interrupt comes every 32 lines (at
| lines 31, 63, ..., 223); each one changes, for the lines after it:
|   CRAM      colour 1 (the bars) to the next colour of bar_colours,
|   VSRAM     plane B's vertical scroll to 3 x the interrupts so far,
|   VRAM      the horizontal scroll entry of plane A (one value for the screen) to 4 x the same.
| The frame interrupt puts all three back, so every frame shows seven bands of 32 lines.
        .text
        .org 0
        dc.l 0x00FFFE00                 | stack pointer
        dc.l start                      | program counter
        .rept 26
        dc.l start
        .endr
        dc.l line_interrupt             | 0x70: level 4
        dc.l start
        dc.l frame_interrupt            | 0x78: level 6
        .rept 33
        dc.l start
        .endr

        .equ count, 0xFF0000            | line interrupts in this frame
        .equ frames, 0xFF0002           | frame interrupts so far

        .org 0x200
start:
        move.w #0x2700,%sr
        lea 0xC00004,%a1                | control port
        lea 0xC00000,%a2                | data port
        lea registers(%pc),%a0
        moveq #(registers_end-registers)/2-1,%d1
1:      move.w (%a0)+,(%a1)
        dbra %d1,1b

        move.l #0xC0000000,(%a1)        | CRAM from 0: line 0 colours 0-1, line 1 colours 0-15
        lea colours(%pc),%a0
        moveq #(colours_end-colours)/2-1,%d1
2:      move.w (%a0)+,(%a2)
        dbra %d1,2b

        move.l #0x40200000,(%a1)        | VRAM 0x0020: tiles 1 and 2
        lea tiles(%pc),%a0
        moveq #15,%d1
3:      move.l (%a0)+,(%a2)
        dbra %d1,3b

        move.l #0x40000003,(%a1)        | plane A at 0xC000: tile 1 in palette line 0
        move.w #64*32-1,%d1
4:      move.w #0x0001,(%a2)
        dbra %d1,4b
        move.l #0x60000003,(%a1)        | plane B at 0xE000: tile 2 in palette line 1
        move.w #64*32-1,%d1
5:      move.w #0x2002,(%a2)
        dbra %d1,5b
        move.l #0x58000003,(%a1)        | sprite 0 at 0xD800: off the picture, end of the chain
        moveq #3,%d1
6:      move.w #0,(%a2)
        dbra %d1,6b

        bsr.w reset_effects
        move.w #0x8174,(%a1)            | display on, frame interrupt, DMA, mode 5
        move.w #0x2000,%sr              | every interrupt level accepted
forever:
        bra.s forever

| The three values as every frame starts: white bars, no scroll.
reset_effects:
        clr.w (count).l
        move.l #0xC0020000,(%a1)        | CRAM 2: colour 1
        move.w bar_colours(%pc),(%a2)
        move.l #0x40020010,(%a1)        | VSRAM 2: plane B
        move.w #0,(%a2)
        move.l #0x7C000003,(%a1)        | VRAM 0xFC00: plane A's horizontal scroll
        move.w #0,(%a2)
        rts

line_interrupt:
        movem.l %d0/%a0-%a2,-(%sp)
        lea 0xC00004,%a1
        lea 0xC00000,%a2
        addq.w #1,(count).l
        move.w (count).l,%d0
        and.w #7,%d0
        add.w %d0,%d0
        lea bar_colours(%pc),%a0
        move.l #0xC0020000,(%a1)
        move.w (%a0,%d0.w),(%a2)
        move.w (count).l,%d0
        mulu.w #3,%d0
        move.l #0x40020010,(%a1)
        move.w %d0,(%a2)
        move.w (count).l,%d0
        lsl.w #2,%d0
        move.l #0x7C000003,(%a1)
        move.w %d0,(%a2)
        movem.l (%sp)+,%d0/%a0-%a2
        rte

frame_interrupt:
        movem.l %d0/%a0-%a2,-(%sp)
        lea 0xC00004,%a1
        lea 0xC00000,%a2
        addq.w #1,(frames).l
        bsr.w reset_effects
        movem.l (%sp)+,%d0/%a0-%a2
        rte

        .even
registers:
        .word 0x8014                    | line interrupt on
        .word 0x8134                    | display off while setting up, mode 5
        .word 0x8230, 0x833C, 0x8407    | plane A 0xC000, window 0xF000, plane B 0xE000
        .word 0x856C, 0x8700            | sprites 0xD800, backdrop colour 0
        .word 0x8A1F                    | a line interrupt every 32 lines
        .word 0x8B00, 0x8C81, 0x8D3F    | one scroll value, 40 cells, scroll table 0xFC00
        .word 0x8F02, 0x9001            | increment 2, 64 x 32 planes
        .word 0x9100, 0x9200            | no window
registers_end:

colours:
        .word 0x0000, 0x0EEE            | line 0: black backdrop, white bars
        .rept 14
        .word 0x0000
        .endr
        .word 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000
        .word 0x0000, 0x0200, 0x0400, 0x0600, 0x0800, 0x0A00, 0x0C00, 0x0E00   | line 1: blues
colours_end:

bar_colours:
        .word 0x0EEE, 0x000E, 0x00E0, 0x00EE, 0x0E0E, 0x0EE0, 0x006E, 0x0888
        |     white   red     green   yellow  magenta cyan    orange  grey

tiles:
        .rept 8
        .long 0x11110000                | tile 1: four pixels of colour 1, four transparent
        .endr
        .long 0x88888888, 0x99999999, 0xAAAAAAAA, 0xBBBBBBBB   | tile 2: colours 8-15, a row each
        .long 0xCCCCCCCC, 0xDDDDDDDD, 0xEEEEEEEE, 0xFFFFFFFF
