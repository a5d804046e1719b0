; The Z80's side of the bus test: an IN, the bank window onto 68000 work RAM (bank 0x1FE: 0xFF0000),
; a PUSH through the window, then a counter at 0x1F00 that runs for as long as the Z80 does.
        org 0
        di
        ld sp,0x1000
        in a,(0x10)
        ld (0x1F20),a
        ld hl,0x6000
        ld (hl),0
        ld (hl),1
        ld (hl),1
        ld (hl),1
        ld (hl),1
        ld (hl),1
        ld (hl),1
        ld (hl),1
        ld (hl),1
        ld a,(0x8300)           ; 68000 0xFF0300
        ld (0x1F10),a
        ld a,0x5A
        ld (0x8200),a           ; 68000 0xFF0200
        ld bc,0x1234
        ld sp,0x8402
        push bc                 ; 68000 0xFF0401 = 0x12, 0xFF0400 = 0x34
        ld sp,0x1000
count:  ld hl,(0x1F00)
        inc hl
        ld (0x1F00),hl
        jr count
