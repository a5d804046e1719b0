| Data-port reads as a cartridge sees them: VRAM, CRAM, VSRAM and the 8-bit VRAM read, by word and
| by byte, with the bits the console leaves undefined taken from the write FIFO (the word written
| four writes before), the address advancing by register 15; and the sprite table scanned through
| the port.
        .include "harness.inc"

start:
        move.w #0x2700,%sr
        lea 0xC00000,%a0
        lea 0xC00004,%a1
        move.w #0x8F02,(%a1)

        move.l #0x41000000,(%a1)        | VRAM 0x0100: 0x1234 0x5678
        move.w #0x1234,(%a0)
        move.w #0x5678,(%a0)
        move.l #0xC0020000,(%a1)        | CRAM word 1: 0x0ACE
        move.w #0x0ACE,(%a0)
        move.l #0x40020010,(%a1)        | VSRAM word 1: 0x02BC
        move.w #0x02BC,(%a0)
        move.l #0x60000003,(%a1)        | four words of 0xF1F1 at VRAM 0xE000
        move.l #0xF1F1F1F1,(%a0)
        move.l #0xF1F1F1F1,(%a0)

        move.l #0x01000000,(%a1)        | VRAM read at 0x0100
        check_w 1, (%a0), #0x1234
        check_w 2, (%a0), #0x5678
        move.l #0x01000000,(%a1)
        move.l (%a0),%d0                | a long read is two words
        check 3, #0x12345678
        move.l #0x01010000,(%a1)        | at an odd address: bit 0 is ignored
        check_w 4, (%a0), #0x1234
        move.l #0x01000000,(%a1)
        check_b 5, (%a0), #0x12         | a byte read: the high half of a word read
        check_b 6, 1(%a0), #0x78        | the low half of the next word

        move.l #0x00020020,(%a1)        | CRAM read, word 1
        check_w 7, (%a0), #0xFBDF       | 0x0ACE, and 0xF111 from the FIFO
        move.l #0x00020010,(%a1)        | VSRAM read, word 1
        check_w 8, (%a0), #0xF2BC
        move.l #0x01000030,(%a1)        | 8-bit VRAM read at 0x0100
        check_w 9, (%a0), #0xF134

| A palette saved through CRAM reads and written back comes back the same.
        move.l #0xC0000000,(%a1)
        move.w #0x0E42,(%a0)
        move.w #0x024E,(%a0)
        move.l #0x00000020,(%a1)
        move.w (%a0),%d2
        move.w (%a0),%d3
        move.l #0xC0000000,(%a1)
        move.w #0,(%a0)
        move.w #0,(%a0)
        move.l #0xC0000000,(%a1)
        move.w %d2,(%a0)
        move.w %d3,(%a0)
        move.l #0x00000020,(%a1)
        moveq #0,%d0
        move.w (%a0),%d0
        and.w #0x0EEE,%d0
        check 10, #0x0E42
        moveq #0,%d0
        move.w (%a0),%d0
        and.w #0x0EEE,%d0
        check 11, #0x024E

| The sprite table at VRAM 0xD800, scanned through the port: sprite 0 links to 1, 1 ends it.
        move.l #0x58000003,(%a1)
        move.l #0x00800501,(%a0)        | y 0x80, size 0x05, link 1
        move.l #0x00010090,(%a0)
        move.l #0x00A00F00,(%a0)        | y 0xA0, size 0x0F, link 0
        move.l #0x000200A0,(%a0)
        move.w #0x8F08,(%a1)            | one sprite entry a step
        move.l #0x18020003,(%a1)        | VRAM read at 0xD802: size and link
        check_w 12, (%a0), #0x0501
        check_w 13, (%a0), #0x0F00

        finish
idle:   bra.s idle

level4_handler:
level6_handler:
        rte
