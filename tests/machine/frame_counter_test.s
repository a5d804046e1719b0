| A cartridge whose state says where it is, for rewinding, cheats and movies:
|   0xFF0100.l  frames: counted by the frame interrupt
|   0xFF0104.w  energy: one less every frame (a RAM cheat holds it)
|   0xFF0106.w  the energy the frame interrupt saw, after taking one
|   0xFF0108.w  the sum of every pad 1 byte read, one a frame (the pads change where the game goes)
|   0xFF010A.w  the word at rom_value, copied by the main loop (a ROM cheat changes it)
        .include "harness.inc"

start:
        move.w #0x2700,%sr
        move.b #0x40,0xA10009           | pad 1's TH is an output
        move.b #0x40,0xA10003
        move.w #1000,(0xFF0104).l
        lea 0xC00004,%a1
        move.w #0x8164,(%a1)            | display and frame interrupt on
        move.w #0x2000,%sr
idle:   move.w rom_value,(0xFF010A).l
        bra.s idle

level6_handler:
        addq.l #1,(0xFF0100).l
        subq.w #1,(0xFF0104).l
        move.w (0xFF0104).l,(0xFF0106).l
        moveq #0,%d0
        move.b 0xA10003,%d0
        add.w %d0,(0xFF0108).l
        rte

level4_handler:
        rte

        .org 0x400
rom_value:
        dc.w 0x1234
        .org 0x800
