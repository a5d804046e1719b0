| A cartridge that draws one fixed screen and then loops: plane A full of solid and striped tiles in
| two palette lines, over a backdrop that shows through the stripes' gaps. The picture never
| changes after the first frame, so any frame of it can be compared with any other. It asks for the
| 30-row mode: a PAL console shows 240 lines of it, the others 224.
    .text
    .long   0x00FFFE00              | stack pointer
    .long   start                   | program counter
    .rept   62
    .long   start                   | every exception starts again
    .endr

    .org    0x200
start:
    move.w  #0x2700,%sr
    lea     0xC00004,%a0            | VDP control port
    lea     0xC00000,%a1            | VDP data port

    lea     registers(%pc),%a2
    moveq   #(registers_end-registers)/2-1,%d1
1:  move.w  (%a2)+,(%a0)
    dbra    %d1,1b

    move.l  #0xC0000000,(%a0)       | CRAM from 0: two palette lines
    lea     colours(%pc),%a2
    moveq   #31,%d1
2:  move.w  (%a2)+,(%a1)
    dbra    %d1,2b

    move.l  #0x40200000,(%a0)       | VRAM from 0x0020: tiles 1 to 15 of one colour each
    moveq   #1,%d2
3:  move.l  %d2,%d3                 | the colour in all eight nibbles
    move.l  %d3,%d4
    lsl.l   #4,%d4
    or.l    %d4,%d3
    move.l  %d3,%d4
    lsl.l   #8,%d4
    or.l    %d4,%d3
    move.l  %d3,%d4
    swap    %d4
    clr.w   %d4
    or.l    %d4,%d3
    moveq   #7,%d1
4:  move.l  %d3,(%a1)
    dbra    %d1,4b
    addq.w  #1,%d2
    cmp.w   #16,%d2
    bne.s   3b

    lea     stripes(%pc),%a2        | tile 16: diagonal stripes with transparent gaps
    moveq   #7,%d1
5:  move.l  (%a2)+,(%a1)
    dbra    %d1,5b

    move.l  #0x40000003,(%a0)       | VRAM from 0xC000: plane A, 64 x 32 cells
    moveq   #0,%d5                  | row
6:  moveq   #0,%d6                  | column
7:  move.w  %d5,%d7
    add.w   %d6,%d7
    and.w   #15,%d7
    addq.w  #1,%d7                  | tile 1 + (row + column) mod 16
    move.w  %d5,%d4
    and.w   #1,%d4
    ror.w   #3,%d4                  | odd rows use palette line 1
    or.w    %d4,%d7
    move.w  %d7,(%a1)
    addq.w  #1,%d6
    cmp.w   #64,%d6
    bne.s   7b
    addq.w  #1,%d5
    cmp.w   #32,%d5
    bne.s   6b

forever:
    bra.s   forever

    .even
registers:
    .word   0x8004, 0x814C          | display on, no interrupts, 30 rows (a PAL console: 240 lines)
    .word   0x8230, 0x833C, 0x8407  | plane A 0xC000, window 0xF000, plane B 0xE000
    .word   0x856C, 0x8711          | sprites 0xD800, backdrop line 1 colour 1
    .word   0x8B00, 0x8C81, 0x8D3F  | one horizontal scroll, 40 cells, scroll table 0xFC00
    .word   0x8F02, 0x9001          | auto-increment 2, planes 64 x 32
    .word   0x9100, 0x9200          | no window
registers_end:
colours:
    .word   0x000, 0x00E, 0x0E0, 0xE00, 0x0EE, 0xE0E, 0xEE0, 0xEEE
    .word   0x008, 0x080, 0x800, 0x088, 0x808, 0x880, 0x888, 0x246
    .word   0x422, 0x24A, 0x62C, 0xA42, 0x2C6, 0xC26, 0x46A, 0x6A4
    .word   0xA64, 0x4A6, 0x2E8, 0x8E2, 0xE28, 0x28E, 0x82E, 0xCCC
stripes:
    .long   0xFF00FF00, 0x0FF00FF0, 0x00FF00FF, 0xF00FF00F
    .long   0xFF00FF00, 0x0FF00FF0, 0x00FF00FF, 0xF00FF00F
    .org    0x400
