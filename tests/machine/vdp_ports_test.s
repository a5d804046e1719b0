| Register writes and the two-word command latch, the status port, the version register, the pad,
| the work RAM mirror, a write to ROM and the bus request port, as a cartridge sees them. The test
| holds Up and A on the pad.
        .include "harness.inc"

start:
        move.w #0x2700,%sr
        lea 0xC00000,%a0
        lea 0xC00004,%a1

| A register write sets the increment.
        move.w #0x8F04,(%a1)
        move.l #0x40000000,(%a1)
        move.w #0x1111,(%a0)
        move.w #0x2222,(%a0)            | lands at VRAM 4
        move.w #0x8F02,(%a1)
        move.l #0x00000000,(%a1)        | VRAM read at 0
        check_w 1, (%a0), #0x1111
        check_w 2, (%a0), #0
        check_w 3, (%a0), #0x2222

| After a first word, a register-looking word is the command's second half: VRAM 0x8010, and
| the increment stays 2 (as a register write it would have become 6).
        move.w #0x4010,(%a1)
        move.w #0x8F06,(%a1)
        move.w #0x3333,(%a0)
        move.w #0x4444,(%a0)
        move.l #0x00100002,(%a1)        | VRAM read at 0x8010
        check_w 4, (%a0), #0x3333
        check_w 5, (%a0), #0x4444

| A register write after a write command clears the command's code: the next data word does not
| land (the address still steps), until a new command.
        move.l #0x40200000,(%a1)        | VRAM write at 0x0020
        move.w #0x8F02,(%a1)
        move.w #0x5555,(%a0)            | lands nowhere
        move.l #0x40220000,(%a1)        | VRAM write at 0x0022
        move.w #0x6666,(%a0)
        move.l #0x00200000,(%a1)        | VRAM read at 0x0020
        check_w 17, (%a0), #0
        check_w 18, (%a0), #0x6666

| Status: the write FIFO reads empty, never full; an NTSC console; the display is off, so
| vertical blanking shows.
        moveq #0,%d0
        move.w (%a1),%d0
        and.l #0xFF09,%d0
        check 6, #0x0208
        move.b 0xC00006,%d0             | a mirror of the status
        and.l #0xFF,%d0
        check 7, #0x02
        move.w #0x8144,(%a1)            | display on
        check_w 8, 0xC00018, #0x0C80    | an unused VDP port: open bus, the check's cmpi.l #imm,%d0

| In active display the write FIFO fills: four words written at once leave it full; it then
| drains and reads empty again.
        move.w #0x8144,(%a1)            | display on
1:      move.w 0xC00008,%d0
        lsr.w #8,%d0
        cmp.w #0x10,%d0                 | line 16
        bne.s 1b
        move.l #0x60000003,(%a1)        | VRAM 0xE000
        move.l #0x12345678,(%a0)
        move.l #0x12345678,(%a0)
        moveq #0,%d0
        move.w (%a1),%d0
        and.w #0x0300,%d0
        check 18, #0x0100
        move.w #1000,%d1                | polls until empty
2:      move.w (%a1),%d0
        btst #9,%d0
        dbne %d1,2b
        and.l #0x0200,%d0
        check 19, #0x0200
        move.w #0x8104,(%a1)            | display off again

| Version register.
        check_b 9, 0xA10001, #0xA0      | overseas, NTSC, no expansion unit
        check_w 10, 0xA10000, #0x00A0

| First pad, both halves: Up and A held.
        move.b #0x40,0xA10009           | TH is an output
        move.b #0x40,0xA10003
        check_b 11, 0xA10003, #0x7E
        move.b #0x00,0xA10003
        check_b 12, 0xA10003, #0x22
        move.b #0x40,0xA10003

| Work RAM repeats from 0xE00000; ROM ignores writes.
        move.w #0x5AA5,0xE00100
        check_w 13, 0xFF0100, #0x5AA5
        move.w #0x1234,rom_word
        check_w 14, rom_word, #0xCAFE

| Bus request port.
        move.w #0x0100,0xA11100
        check_busreq 15, #0x0000
        move.w #0x0000,0xA11100
        check_busreq 16, #0x0100
        move.w #0x0100,0xA11100

| A byte read of the data port takes half of a word read.
        move.l #0x00000000,(%a1)
        check_b 17, 0xC00001, #0x11

        finish
idle:   bra.s idle

level4_handler:
level6_handler:
        rte

rom_word:
        dc.w 0xCAFE
