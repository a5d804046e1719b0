| A sound test cartridge: the two chips at full level, one after the other, for the WAV output.
|  1. FM channel 1 as one sine at full level (slot 4 alone, total level 0, algorithm 7), about
|     441 Hz, for some 1.02 s (twelve turns of a 655,360-cycle wait).
|  2. Slot 4 keyed off, then PSG tone 0 at 0 dB, period 0xFE (440 Hz), until the program stops.
| Interrupts stay masked.

	.include "sound_cart.inc"
	.equ	psg_port, 0xC00011

start:
	move.w	#0x2700,%sr
	move.w	#0x0100,(z80_busreq).l		| the Z80's bus is ours,
	move.w	#0x0100,(z80_reset).l		| and the Z80 (with the YM2612) out of reset
	lea	(ym_port0).l,%a0
	lea	(ym_port1).l,%a1
	lea	(fm_sine).l,%a2
1:	move.b	(%a2)+,%d0			| register, value pairs up to a register of 0
	beq.s	2f
	move.b	(%a2)+,%d1
	bsr	ym_write
	bra.s	1b

2:	moveq	#11,%d2				| twelve turns of 65,536 x 10 cycles
3:	moveq	#-1,%d3
4:	dbra	%d3,4b
	dbra	%d2,3b

	moveq	#0x28,%d0
	moveq	#0x00,%d1			| channel 1's slots off
	bsr	ym_write
	lea	(psg_port).l,%a3
	move.b	#0x8E,(%a3)			| tone 0, period 0xFE
	move.b	#0x0F,(%a3)
	move.b	#0x90,(%a3)			| at 0 dB
stop:
	bra.s	stop

	ym_write_routine

fm_sine:
	dc.b	0xB0, 0x07			| algorithm 7, no feedback
	dc.b	0xB4, 0xC0			| both sides
	dc.b	0x30, 0x01, 0x34, 0x01, 0x38, 0x01, 0x3C, 0x01	| multiple 1
	dc.b	0x40, 0x7F, 0x44, 0x7F, 0x48, 0x7F, 0x4C, 0x00	| slots 1-3 silent, slot 4 full
	dc.b	0x5C, 0x1F			| slot 4: instant attack
	dc.b	0x6C, 0x00, 0x7C, 0x00, 0x8C, 0x0F	| no decay, fastest release
	dc.b	0xA4, 0x22			| block 4, F-number 0x244
	dc.b	0xA0, 0x44
	dc.b	0x28, 0x80			| slot 4 of channel 1 on
	dc.b	0x00
	.even
