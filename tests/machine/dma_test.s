| DMA as a cartridge sees it: work RAM to VRAM, a fill, a VRAM copy and ROM to CRAM, each read back
| through the data port.
        .include "harness.inc"

        .equ PALETTE, 0x800             | fixed address of the ROM source

start:
        move.w #0x2700,%sr
        lea 0xC00000,%a0                | data port
        lea 0xC00004,%a1                | control port
        move.w #0x8F02,(%a1)            | increment 2

| Sixteen words in work RAM at 0xFF1000: 0x1000, 0x1101, 0x1202, ...
        lea 0xFF1000,%a2
        move.w #0x1000,%d0
        moveq #15,%d1
1:      move.w %d0,(%a2)+
        add.w #0x0101,%d0
        dbra %d1,1b

| Work RAM 0xFF1000 to VRAM 0x0000, 16 words.
        move.w #0x9310,(%a1)            | length 16
        move.w #0x9400,(%a1)
        move.w #0x9500,(%a1)            | source 0xFF1000 >> 1 = 0x7F8800
        move.w #0x9688,(%a1)
        move.w #0x977F,(%a1)            | mode 0
        move.l #0x40000080,(%a1)        | VRAM 0x0000 with DMA: runs within this write
        move.w #0xDEAD,(%a0)            | dropped while the DMA flag stays set

        move.l #0x40000000,(%a1)
        move.w #0x1000,%d2
        moveq #15,%d1
2:      moveq #0,%d0
        move.w (%a0),%d0
        moveq #0,%d3
        move.w %d2,%d3
        check 1, %d3
        add.w #0x0101,%d2
        dbra %d1,2b
        moveq #0,%d0
        move.w (%a0),%d0                | VRAM 0x0020: the dropped word is not there
        check 2, #0

| Fill: four words of 0xABCD from VRAM 0x0100.
        move.w #0x9304,(%a1)
        move.w #0x9400,(%a1)
        move.w #0x9780,(%a1)            | mode 2
        move.l #0x41000080,(%a1)
        move.w #0xABCD,(%a0)
        move.l #0x41000000,(%a1)
        moveq #3,%d1
3:      moveq #0,%d0
        move.w (%a0),%d0
        check 3, #0xABCD
        dbra %d1,3b
        moveq #0,%d0
        move.w (%a0),%d0
        check 4, #0

| Copy: VRAM 0x0000 to VRAM 0x0200, four words.
        move.w #0x9304,(%a1)
        move.w #0x9400,(%a1)
        move.w #0x9500,(%a1)
        move.w #0x9600,(%a1)
        move.w #0x97C0,(%a1)            | mode 3
        move.l #0x42000080,(%a1)
        move.l #0x42000000,(%a1)
        move.w #0x1000,%d2
        moveq #3,%d1
4:      moveq #0,%d0
        move.w (%a0),%d0
        moveq #0,%d3
        move.w %d2,%d3
        check 5, %d3
        add.w #0x0101,%d2
        dbra %d1,4b
        moveq #0,%d0
        move.w (%a0),%d0
        check 6, #0

| ROM to CRAM, four words.
        move.w #0x9304,(%a1)
        move.w #0x9400,(%a1)
        move.w #0x9500 + ((PALETTE >> 1) & 0xFF),(%a1)
        move.w #0x9600 + ((PALETTE >> 9) & 0xFF),(%a1)
        move.w #0x9700,(%a1)
        move.l #0xC0000080,(%a1)        | CRAM 0 with DMA
        move.l #0xC0000000,(%a1)
        lea PALETTE,%a2
        moveq #3,%d1
5:      moveq #0,%d0
        move.w (%a0),%d0
        moveq #0,%d3
        move.w (%a2)+,%d3
        check 7, %d3
        dbra %d1,5b

        finish
idle:   bra.s idle

level4_handler:
level6_handler:
        rte

        .org PALETTE
        dc.w 0x0EEE, 0x00E0, 0x0E00, 0x000E
