; The Z80's half of the buses benchmark: its own RAM directly, through the bus handler, and the
; bank window onto the 68000's ROM.
        org 0
        di
        ld sp,0x1000
loop:   ld a,(0x1000)
        inc a
        ld (0x1000),a
        ld a,(0x2000)
        ld (0x2001),a
        ld a,(0x8000)
        ld (0x1001),a
        jr loop
