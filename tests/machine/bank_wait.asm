; A streaming loop: one access a loop to the address at 0x1F80 (a read, or a write when 0x1F82 is
; not 0), counted in DE. 23 cycles a loop, and whatever the access waits.
        org 0
        di
        ld sp,0x1000
        ld hl,(0x1F80)
        ld de,0
        ld a,(0x1F82)
        or a
        jr nz,writes
reads:  ld a,(hl)
        inc de
        jp reads
writes: ld (hl),a
        inc de
        jp writes
