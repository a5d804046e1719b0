| A sound test cartridge: two DAC ramps for the WAV output.
|  1. A 68000 loop of exactly 960 cycles per value writes eight ramps of 256 values to the DAC:
|     7,990 values a second.
|  2. Timer A at 1017 overflows every 7 samples; the 68000 polls its flag, resets it and writes the
|     next value: eight more ramps at 7,610 values a second.
| Then the DAC rests at its centre (0x80) and the program stops in a loop. Interrupts stay masked.

	.include "sound_cart.inc"
	.equ	loop_delay, 92			| 8 + 4 + 4 + (10 x 92 + 14) + 10 = 960 cycles a value


start:
	move.w	#0x2700,%sr
	move.w	#0x0100,(z80_busreq).l		| the Z80's bus is ours,
	move.w	#0x0100,(z80_reset).l		| and the Z80 (with the YM2612) out of reset
	lea	(ym_port0).l,%a0
	lea	(ym_port1).l,%a1
	moveq	#0x2B,%d0
	move.b	#0x80,%d1
	bsr	ym_write			| DAC on
	moveq	#0x2A,%d0
	move.b	#0x80,%d1
	bsr	ym_write			| and the address stays at 0x2A

| 1. The counted loop.
	moveq	#0,%d0
	move.w	#8*256-1,%d1
ramp:
	move.b	%d0,(%a1)			| 8
	addq.b	#1,%d0				| 4
	moveq	#loop_delay,%d2			| 4
1:	dbra	%d2,1b				| 10 a turn, 14 at the end
	dbra	%d1,ramp			| 10

| 2. Paced by timer A.
	moveq	#0x24,%d0
	move.b	#1017 >> 2,%d1
	bsr	ym_write
	moveq	#0x25,%d0
	moveq	#1017 & 3,%d1
	bsr	ym_write
	moveq	#0x27,%d0
	moveq	#0x15,%d1			| load, enable and reset timer A
	bsr	ym_write
	moveq	#0,%d3
	move.w	#8*256-1,%d4
tick:
	btst	#0,(%a0)
	beq.s	tick
	moveq	#0x27,%d0
	moveq	#0x15,%d1			| the flag off; the timer runs on
	bsr	ym_write
	moveq	#0x2A,%d0
	move.b	%d3,%d1
	bsr	ym_write
	addq.b	#1,%d3
	dbra	%d4,tick

	moveq	#0x2A,%d0
	move.b	#0x80,%d1
	bsr	ym_write
stop:
	bra.s	stop

	ym_write_routine
