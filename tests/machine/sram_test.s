| Battery RAM on the odd bytes of 0x200001-0x203FFF (declared in the header) of a small cartridge:
| bytes, MOVEP words and longs written and read back, the even bytes empty, the write-protect bit of
| 0xA130F1, and the end of the RAM.
        .include "harness.inc"

        .org 0x1B0
        .ascii "RA"
        dc.b 0xF8, 0x20
        dc.l 0x200001, 0x203FFF

        .org 0x200
start:
        move.w #0x2700,%sr
        lea 0x200001,%a0

        move.b #0x12,(%a0)
        move.b #0x34,2(%a0)
        move.b #0x56,-1(%a0)            | 0x200000: no RAM there
        moveq #0,%d0
        move.b (%a0),%d0
        check 1, #0x12
        moveq #0,%d0
        move.b 2(%a0),%d0
        check 2, #0x34
        moveq #0,%d0
        move.w -1(%a0),%d0              | the word at 0x200000: RAM in its low byte only
        check 3, #0x0012

| Words and longs through MOVEP, as cartridges keep them in odd-byte RAM.
        move.w #0xABCD,%d1
        movep.w %d1,4(%a0)              | 0x200005, 0x200007
        moveq #0,%d0
        movep.w 4(%a0),%d0
        check 4, #0xABCD
        move.l #0x11223344,%d1
        movep.l %d1,0x3FF8(%a0)         | the last four: 0x203FF9-0x203FFF
        moveq #0,%d0
        movep.l 0x3FF8(%a0),%d0
        check 5, #0x11223344

| Write-protected, the RAM keeps its bytes; unprotected, it takes them again.
        move.b #0x03,0xA130F1
        move.b #0x99,(%a0)
        moveq #0,%d0
        move.b (%a0),%d0
        check 6, #0x12
        move.b #0x00,0xA130F1
        move.b #0x9A,8(%a0)             | 0x200009
        moveq #0,%d0
        move.b 8(%a0),%d0
        check 7, #0x9A

        moveq #0,%d0
        move.b 0x4000(%a0),%d0          | 0x204001: past its end
        check 8, #0

        finish
idle:   bra.s idle

level4_handler:
level6_handler:
        rte
