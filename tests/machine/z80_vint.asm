; Counts the Z80's interrupts at 0x1F00 and stores, at 0x1F01, the HV counter's V byte read through
; the bank window (bank 0x180: 68000 0xC00000).
        org 0
        di
        im 1
        ld sp,0x1000
        ld hl,0x6000
        ld (hl),0
        ld (hl),0
        ld (hl),0
        ld (hl),0
        ld (hl),0
        ld (hl),0
        ld (hl),0
        ld (hl),1
        ld (hl),1
        ei
idle:   jr idle

        ds 0x38-$
        push af
        ld a,(0x8008)
        ld (0x1F01),a
        ld a,(0x1F00)
        inc a
        ld (0x1F00),a
        pop af
        ei
        reti
