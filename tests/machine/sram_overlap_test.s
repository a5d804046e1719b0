| Battery RAM on the odd bytes of 0x200001-0x203FFF under a cartridge ROM that reaches past
| 0x204000: 0xA130F1 bit 0 shows the RAM (1) or the ROM (0) there; after a reset the ROM shows.
        .include "harness.inc"

        .org 0x1B0
        .ascii "RA"
        dc.b 0xF8, 0x20
        dc.l 0x200001, 0x203FFF

        .org 0x200
start:
        move.w #0x2700,%sr
        lea 0x200001,%a0

| ROM selected: reads give the ROM, writes change nothing.
        moveq #0,%d0
        move.b (%a0),%d0
        check 1, #0xA1
        move.b #0x55,(%a0)
        moveq #0,%d0
        move.b (%a0),%d0
        check 2, #0xA1

| RAM selected: the RAM on the odd bytes, the ROM on the even ones and past the RAM.
        move.b #0x01,0xA130F1
        move.b #0x55,(%a0)
        moveq #0,%d0
        move.b (%a0),%d0
        check 3, #0x55
        moveq #0,%d0
        move.b -1(%a0),%d0
        check 4, #0xA0
        moveq #0,%d0
        move.w 0x3FFF(%a0),%d0          | 0x204000
        check 5, #0xB0B1

| ROM again; the RAM has kept its byte.
        move.b #0x00,0xA130F1
        moveq #0,%d0
        move.b (%a0),%d0
        check 6, #0xA1
        move.b #0x01,0xA130F1
        moveq #0,%d0
        move.b (%a0),%d0
        check 7, #0x55
        move.b #0x00,0xA130F1

        finish
idle:   bra.s idle

level4_handler:
level6_handler:
        rte

        .org 0x200000
        dc.b 0xA0, 0xA1, 0xA2, 0xA3
        .org 0x204000
        dc.b 0xB0, 0xB1
