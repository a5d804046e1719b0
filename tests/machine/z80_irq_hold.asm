; Enables interrupts a set time after line 224 (the frame interrupt's line) begins, for about 100
; cycles, and counts the interrupts taken meanwhile. 0x1F10: the delay, in DJNZ steps of 13 cycles,
; from the V counter read that first shows 0xE0. 0x1F00: interrupts taken; 0x1F01: 1 once
; interrupts are disabled again.
        org 0
        di
        im 1
        jp main

        ds 0x38-$
        push hl
        ld hl,0x1F00
        inc (hl)
        pop hl
        reti

main:   ld sp,0x1000
        ld hl,0x6000            ; bank 0x180: 68000 0xC00000
        ld (hl),0
        ld (hl),0
        ld (hl),0
        ld (hl),0
        ld (hl),0
        ld (hl),0
        ld (hl),0
        ld (hl),1
        ld (hl),1
before: ld a,(0x8008)           ; the V counter; first leave line 224 if the Z80 starts in it
        cp 0xE0
        jr z,before
wait:   ld a,(0x8008)
        cp 0xE0
        jr nz,wait
        ld a,(0x1F10)
        ld b,a
delay:  djnz delay
        ei
        ld b,8
window: djnz window
        di
        ld a,1
        ld (0x1F01),a
idle:   jr idle
