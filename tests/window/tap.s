| A cartridge that counts presses of Start on pad 1: the count in the byte at 0xFF0000, the level
| Start had at the last read at 0xFF0001. It reads the pad over and over, so a press that lasts one
| frame counts once. The display stays off.
    .text
    .long   0x00FFFE00              | stack pointer
    .long   start                   | program counter
    .rept   62
    .long   start
    .endr

    .org    0x100
    .ascii  "SEGA MEGA DRIVE "
    .org    0x150
    .ascii  "TAP COUNTER"

    .org    0x200
start:
    move.w  #0x2700,%sr
    move.b  #0x40,0xA10009          | pad 1: TH is an output
    lea     0xFF0000,%a0
    clr.w   (%a0)
loop:
    move.b  #0x00,0xA10003          | TH low: Start in bit 5, active low
    nop
    nop
    move.b  0xA10003,%d0
    not.b   %d0
    and.b   #0x20,%d0               | 0x20 while Start is held
    move.b  1(%a0),%d1
    move.b  %d0,1(%a0)
    cmp.b   %d1,%d0
    beq.s   loop
    tst.b   %d0
    beq.s   loop
    addq.b  #1,(%a0)                | a new press
    bra.s   loop
    .org    0x400
