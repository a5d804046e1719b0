; The Z80's own side of the bus, seen from the inside. Results at 0x1F00-0x1F05 for the 68000 to
; check; 0x1F40 counts the starts from reset; 0x1F20 counts for as long as the Z80 runs.
        org 0
        di
        ld sp,0x1000
        ld hl,0x1F40
        inc (hl)
        ld a,0x55               ; RAM twice: 0x2000 shows 0x0000 and the other way round
        ld (0x0123),a
        ld a,(0x2123)
        ld (0x1F00),a
        ld a,0xAA
        ld (0x3124),a
        ld a,(0x1124)
        ld (0x1F01),a
        ld a,(0x6000)           ; nothing answers at 0x6000-0x7EFF
        ld (0x1F02),a
        ld a,(0x7000)
        ld (0x1F03),a
        ld a,(0x7EFF)
        ld (0x1F04),a
        ld a,(0x7F04)           ; VDP status, high byte
        ld (0x1F05),a
        ld a,0x93               ; a byte at the control port: the register write 0x9393
        ld (0x7F04),a
        ld a,0x40               ; VRAM write at 0x0040: the words 0x4040 and 0x0000
        ld (0x7F04),a
        xor a
        ld (0x7F05),a
        ld a,0x12               ; a byte at the data port: the word 0x1212
        ld (0x7F00),a
count:  ld hl,(0x1F20)
        inc hl
        ld (0x1F20),hl
        jr count
