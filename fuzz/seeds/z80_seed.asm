; A seed program for fuzz_z80: block moves, ports, index registers, the handler ranges and
; interrupt mode 2.
    org 0
    ld sp, 0x3ff0
    ld hl, 0x1000
    ld de, 0x4100
    ld bc, 16
    ldir
    ld hl, 0x4200
    ld bc, 8
    cpir
    ld ix, 0x4000
    ld iy, 0x8000
    ld a, (ix+5)
    ld (iy-3), a
    rlc (ix+2)
    bit 7, (iy+1)
    set 3, (ix+0)
    in a, (0x10)
    out (0x90), a
    ld c, 0x20
    in b, (c)
    ld b, 4
    ld hl, 0x4300
    inir
    ld b, 2
    otir
    ld a, 0x55
    ld (0x7fff), a
    ld a, 0x12
    ld i, a
    im 2
    ei
    push bc
    pop de
    exx
    ex af, af'
    daa
    neg
    ld a, r
    halt
    jr 0
