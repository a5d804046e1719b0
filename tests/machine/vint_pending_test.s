| A frame interrupt raised while the 68000 masks it waits: it is taken when the mask drops, once.
| A request pending while disabled is taken as soon as a register write enables it.
|
| Counts: level 6 at 0xFF0104.l.
        .include "harness.inc"

        .equ L6, 0xFF0104

start:
        move.w #0x2700,%sr
        lea 0xC00004,%a1
        move.w #0x8164,(%a1)            | display and frame interrupt on

| Wait, masked, for the request: the status shows it pending.
1:      move.w (%a1),%d0
        btst #7,%d0
        beq.s 1b
        bsr delay                       | it stays pending, not taken
        move.l (L6).l,%d0
        check 1, #0
        move.w #0x2600,%sr              | mask 6: still held back
        bsr delay
        move.l (L6).l,%d0
        check 2, #0
        move.w #0x2000,%sr              | taken now ...
        nop
        move.l (L6).l,%d0
        check 3, #1
        bsr delay                       | ... and only once
        move.l (L6).l,%d0
        check 4, #1
        moveq #0,%d0
        move.w (%a1),%d0                | and the status no longer shows it
        and.w #0x80,%d0
        check 5, #0

| Disabled, the next request is pending; a register write that enables it raises it at once.
        move.w #0x8144,(%a1)            | frame interrupt off
2:      move.w (%a1),%d0
        btst #7,%d0
        beq.s 2b
        bsr delay
        move.l (L6).l,%d0
        check 6, #1
        move.w #0x8164,(%a1)
        nop
        move.l (L6).l,%d0
        check 7, #2

        finish
idle:   bra.s idle

| About four lines of cycles.
delay:
        move.w #200,%d1
1:      dbra %d1,1b
        rts

level4_handler:
        rte

level6_handler:
        addq.l #1,(L6).l
        rte
