| DMA as a cartridge sees it: work RAM to VRAM, a fill, a VRAM copy and ROM to CRAM, each read back
| through the data port; then a fill of length 0, which clears all 64 KB while the status shows
| the DMA busy.
        .include "harness.inc"

        .equ PALETTE, 0x800             | fixed address of the ROM source

start:
        move.w #0x2700,%sr
        lea 0xC00000,%a0                | data port
        lea 0xC00004,%a1                | control port
        move.w #0x8F02,(%a1)            | increment 2
        move.w #0x8114,(%a1)            | DMA enabled, display off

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
        move.w #0xDEAD,(%a0)            | the transfer is over: a plain write at VRAM 0x0020

        move.l #0x00000000,(%a1)        | VRAM read at 0
        move.w #0x1000,%d2
        moveq #15,%d1
2:      moveq #0,%d0
        move.w (%a0),%d0
        moveq #0,%d3
        move.w %d2,%d3
        check 1, %d3
        add.w #0x0101,%d2
        dbra %d1,2b
        check_w 2, (%a0), #0xDEAD       | VRAM 0x0020

| Fill: length 8 from VRAM 0x0100, increment 1. The data word is an ordinary write at 0x0100 and
| the address steps to 0x0101; then each unit puts the high byte at the address with bit 0
| inverted: 0x0100, 0x0103, 0x0102, ... 0x0109. Only 0x0101 keeps the low byte, 0x0108 stays 0.
        move.w #0x8F01,(%a1)
        move.w #0x9308,(%a1)
        move.w #0x9400,(%a1)
        move.w #0x9780,(%a1)            | mode 2
        move.l #0x41000080,(%a1)
        move.w #0xABCD,(%a0)
        move.w #0x8F02,(%a1)
        move.l #0x01000000,(%a1)        | VRAM read at 0x0100
        check_w 3, (%a0), #0xABCD
        moveq #2,%d1
3:      moveq #0,%d0
        move.w (%a0),%d0
        check 3, #0xABAB
        dbra %d1,3b
        check_w 4, (%a0), #0x00AB

| Copy: VRAM 0x0000 to VRAM 0x0200, eight bytes.
        move.w #0x8F01,(%a1)
        move.w #0x9308,(%a1)
        move.w #0x9400,(%a1)
        move.w #0x9500,(%a1)
        move.w #0x9600,(%a1)
        move.w #0x97C0,(%a1)            | mode 3
        move.l #0x020000C0,(%a1)        | copy code, VRAM 0x0200
        move.w #0x8F02,(%a1)
        move.l #0x02000000,(%a1)
        move.w #0x1000,%d2
        moveq #3,%d1
4:      moveq #0,%d0
        move.w (%a0),%d0
        moveq #0,%d3
        move.w %d2,%d3
        check 5, %d3
        add.w #0x0101,%d2
        dbra %d1,4b
        check_w 6, (%a0), #0

| ROM to CRAM, four words.
        move.w #0x9304,(%a1)
        move.w #0x9400,(%a1)
        move.w #0x9500 + ((PALETTE >> 1) & 0xFF),(%a1)
        move.w #0x9600 + ((PALETTE >> 9) & 0xFF),(%a1)
        move.w #0x9700,(%a1)
        move.l #0xC0000080,(%a1)        | CRAM 0 with DMA
        move.l #0x00000020,(%a1)        | CRAM read at 0
        lea PALETTE,%a2
        moveq #3,%d1
5:      moveq #0,%d0
        move.w (%a0),%d0
        moveq #0,%d3
        move.w (%a2)+,%d3
        check 7, %d3
        dbra %d1,5b

| A transfer of 8 KB from work RAM freezes the 68000 for 49 lines (167 bytes a line in blanking):
| started at the top of line 0, it ends in line 49 or 50.
1:      move.w 0xC00008,%d0
        lsr.w #8,%d0
        bne.s 1b
        move.w #0x9300,(%a1)            | 0x1000 words
        move.w #0x9410,(%a1)
        move.w #0x9500,(%a1)            | from 0xFF0000
        move.w #0x9680,(%a1)
        move.w #0x977F,(%a1)
        move.l #0x40000080,(%a1)
        moveq #0,%d0
        move.b 0xC00008,%d0
        sub.w #49,%d0
        cmp.w #1,%d0
        sls %d0
        and.l #1,%d0
        check 11, #1

| Fill of length 0: 0x10000 bytes of 0 from VRAM 0 with increment 1 clear the whole of VRAM, and
| the status shows the DMA busy until the fill's time has passed.
        move.l #0x7FFE0003,(%a1)        | a marker at VRAM 0xFFFE
        move.w #0x5A5A,(%a0)
        move.w #0x8F01,(%a1)
        move.w #0x9300,(%a1)
        move.w #0x9400,(%a1)
        move.w #0x9780,(%a1)
        move.l #0x40000080,(%a1)
        move.w #0x0000,(%a0)
        moveq #0,%d0
        move.w (%a1),%d0
        and.w #0x0002,%d0
        check 8, #0x0002
        moveq #0,%d2                    | polls while busy
6:      addq.l #1,%d2
        move.w (%a1),%d0
        btst #1,%d0
        bne.s 6b
        move.l %d2,%d0
        cmp.l #100,%d0                  | a fill of 64 KB lasts well over a frame
        scs %d0
        and.l #1,%d0
        check 9, #0
        move.w #0x8F02,(%a1)
        move.l #0x00000000,(%a1)
        moveq #0,%d0
        move.w #0x7FFF,%d1
7:      or.w (%a0),%d0
        dbra %d1,7b
        check 10, #0

        finish
idle:   bra.s idle

level4_handler:
level6_handler:
        rte

        .org PALETTE
        dc.w 0x0EEE, 0x00E0, 0x0E00, 0x000E
