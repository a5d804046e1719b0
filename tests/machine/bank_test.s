| A 5 MB cartridge marked "SEGA SSF": code run from area 1 while its bank register shows page 1,
| page 9 and a page past the image's end, and data read through the same bank. Results go to
| 0xFF0100 on; 0xFF0000 becomes 1 at the end.
        .text
        .org 0
        dc.l 0x00FFFE00
        dc.l start

        .org 0x100
        .ascii "SEGA SSF        "

        .org 0x200
start:
        move.w #0x2700,%sr
        lea 0xFF0100,%a0
        jsr 0x080000                    | page 1
        move.b %d0,(%a0)+
        move.b #9,0xA130F3
        jsr 0x080000                    | page 9, fetched through the bank
        move.b %d0,(%a0)+
        move.b 0x080004,(%a0)+          | page 9's marker
        move.b #12,0xA130F3             | past the image's end
        move.b 0x080004,(%a0)+
        move.b #1,0xA130F3
        jsr 0x080000
        move.b %d0,(%a0)+
        move.b 0x080004,(%a0)+
        move.w #1,0xFF0000
idle:   bra.s idle

        .org 0x080000
        moveq #1,%d0
        rts
        dc.b 0x11

        .org 0x480000
        moveq #9,%d0
        rts
        dc.b 0x99

        .org 0x4FFFFE
        dc.w 0
