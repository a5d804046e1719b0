| Battery RAM on the odd bytes of 0x200001-0x203FFF (declared in the header) of a small cartridge:
| bytes, MOVEP words and longs written and read back, the even bytes empty, the write-protect bit of
| 0xA130F1, and the end of the RAM.
        .include "harness.inc"

        odd_sram_header

        .org 0x200
start:
        move.w #0x2700,%sr
        lea 0x200001,%a0

        move.b #0x12,(%a0)
        move.b #0x34,2(%a0)
        move.b #0x56,-1(%a0)            | 0x200000: no RAM there
        check_b 1, (%a0), #0x12
        check_b 2, 2(%a0), #0x34
        check_w 3, -1(%a0), #0x0012     | the word at 0x200000: RAM in its low byte only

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
        check_b 6, (%a0), #0x12
        move.b #0x00,0xA130F1
        move.b #0x9A,8(%a0)             | 0x200009
        check_b 7, 8(%a0), #0x9A

        check_b 8, 0x4000(%a0), #0      | 0x204001: past its end

        finish
idle:   bra.s idle

level4_handler:
level6_handler:
        rte
