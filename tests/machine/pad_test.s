| The pads as a cartridge reads them: the control registers read back, the extension port empty,
| then TH toggled through three sequences a pause apart (longer than a six-button pad's timeout),
| each read after every write:
|   0xFF0100  pad 1, TH written high and low five times (10 bytes)
|   0xFF0110  pad 1, each value read written back with bit 6 cleared, then set (9 bytes)
|   0xFF0120  port 2, TH written high and low four times (8 bytes)
|   0xFF0130  pad 1 with TH an input, at 0xA10003 and 0xA10002 (2 bytes)
| The test compares the bytes with what each kind of pad shows.
        .include "harness.inc"

        .equ DATA1, 0xA10003
        .equ DATA2, 0xA10005
        .equ DATA_EXT, 0xA10007
        .equ CTRL1, 0xA10009
        .equ CTRL2, 0xA1000B
        .equ CTRL_EXT, 0xA1000D

| TH written high, then low, count + 1 times through port; each read after a write goes to (%a2)+.
        .macro toggle_th port, count
        moveq #\count,%d2
1:      move.b #0x40,\port
        nop
        nop
        move.b \port,(%a2)+
        move.b #0x00,\port
        nop
        nop
        move.b \port,(%a2)+
        dbra %d2,1b
        .endm

start:
        move.w #0x2700,%sr
        lea DATA1,%a0
        lea DATA2,%a1

| Control registers read back, at the odd address and the even one below it.
        move.b #0x40,CTRL1
        check_b 1, CTRL1, #0x40
        check_w 2, CTRL1-1, #0x4040
        move.b #0x40,CTRL2

| Nothing is plugged into the extension port: its inputs read high.
        check_b 3, DATA_EXT, #0x7F
        move.b #0x40,CTRL_EXT
        move.b #0x00,DATA_EXT
        check_b 4, DATA_EXT, #0x3F
        check_b 5, CTRL_EXT, #0x40

| Pad 1: TH high, low, high, ...
        bsr pause
        lea 0xFF0100,%a2
        toggle_th (%a0), 4

| The same as many cartridges write it: what was read, with bit 6 cleared, then set.
        move.b #0x40,(%a0)
        bsr pause
        lea 0xFF0110,%a2
        move.b (%a0),%d0
        move.b %d0,(%a2)+
        moveq #3,%d2
2:      andi.b #0xBF,%d0
        move.b %d0,(%a0)
        nop
        nop
        move.b (%a0),%d0
        move.b %d0,(%a2)+
        ori.b #0x40,%d0
        move.b %d0,(%a0)
        nop
        nop
        move.b (%a0),%d0
        move.b %d0,(%a2)+
        dbra %d2,2b

| Port 2: TH high, low, high, ...
        bsr pause
        lea 0xFF0120,%a2
        toggle_th (%a1), 3

| TH as an input: the pull-up holds it high whatever the latch says.
        move.b #0x00,(%a0)
        move.b #0x00,CTRL1
        move.b (%a0),0xFF0130
        move.b -1(%a0),0xFF0131

        finish
idle:   bra.s idle

| About 20000 cycles (2.6 ms) with TH left alone.
pause:  move.w #2000,%d1
1:      dbra %d1,1b
        rts

level4_handler:
level6_handler:
        rte
