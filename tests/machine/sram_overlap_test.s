| Battery RAM on the odd bytes of 0x200001-0x203FFF under a cartridge ROM that reaches past
| 0x204000: 0xA130F1 bit 0 shows the RAM (1) or the ROM (0) there; after a reset the ROM shows.
        .include "harness.inc"

        odd_sram_header

        .org 0x200
start:
        move.w #0x2700,%sr
        lea 0x200001,%a0

| ROM selected: reads give the ROM, writes change nothing.
        check_b 1, (%a0), #0xA1
        move.b #0x55,(%a0)
        check_b 2, (%a0), #0xA1

| RAM selected: the RAM on the odd bytes, the ROM on the even ones and past the RAM.
        move.b #0x01,0xA130F1
        move.b #0x55,(%a0)
        check_b 3, (%a0), #0x55
        check_b 4, -1(%a0), #0xA0
        check_w 5, 0x3FFF(%a0), #0xB0B1 | 0x204000

| ROM again; the RAM has kept its byte.
        move.b #0x00,0xA130F1
        check_b 6, (%a0), #0xA1
        move.b #0x01,0xA130F1
        check_b 7, (%a0), #0x55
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
