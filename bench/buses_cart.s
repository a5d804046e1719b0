| A busy cartridge for the buses benchmark: the 68000 streams words into VRAM and CRAM, polls the
| status port, the pad and the HV counter and counts frame interrupts, while the Z80 runs a loop
| over its RAM and the bank window.
        .text
        .org 0
        dc.l 0x00FFFE00
        dc.l start
        .rept 28                        | vectors 2-29
        dc.l ignore
        .endr
        dc.l vblank                     | 0x78: level 6
        .rept 33
        dc.l ignore
        .endr

start:
        move.w #0x2700,%sr
        move.w #0x0100,0xA11100         | hold the Z80, reset it, load its program, let it go
        move.w #0x0000,0xA11200
        lea z80_program,%a2
        lea 0xA00000,%a3
        move.w #z80_program_end - z80_program - 1,%d1
1:      move.b (%a2)+,(%a3)+
        dbra %d1,1b
        move.w #0x0000,0xA11100
        move.w #0x0100,0xA11200         | out of reset
        lea 0xC00000,%a0
        lea 0xC00004,%a1
        move.w #0x8F02,(%a1)
        move.w #0x8164,(%a1)            | frame interrupt on
        move.w #0x2000,%sr

frame:
        move.l #0x40000000,(%a1)        | VRAM 0
        move.w #255,%d1
2:      move.w %d1,(%a0)
        move.w (%a1),%d0                | status
        move.b 0xA10003,%d2             | pad
        dbra %d1,2b
        move.l #0xC0000000,(%a1)        | CRAM 0
        moveq #63,%d1
3:      move.w %d1,(%a0)
        dbra %d1,3b
        move.w 0xC00008,%d3             | HV counter
        addq.l #1,(0xFF0000).l
        bra.s frame

vblank:
        addq.l #1,(0xFF0004).l
ignore:
        rte

z80_program:
        .incbin "buses_z80.bin"
z80_program_end:
        .even
