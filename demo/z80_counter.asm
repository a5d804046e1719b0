; The demo's Z80 program: a four-digit BCD count of the 68000's frame ticks.
;
; The 68000 copies this program to Z80 RAM 0x0000, resets the Z80 and lets it run. Once a frame, at
; the vertical interrupt, it holds the Z80's bus, reads the count at 0x1F00-0x1F01 and bumps the tick
; byte at 0x1F02. The program sleeps in HALT; the vertical interrupt request wakes it every frame
; (interrupts stay disabled, so the request is refused and the program just goes on after the HALT).
; Every tick it has not seen yet adds one to the count, also when several came at once. Everything it
; keeps is in RAM, so it can be restarted from 0x0000 at any moment without losing or doubling a
; count.

count_lo:	equ 0x1f00		; low two digits
count_hi:	equ 0x1f01		; high two digits
tick:		equ 0x1f02		; written by the 68000
seen:		equ 0x1f03		; the last tick counted

	org 0
	di
	ld sp,0x1ff0
	im 1
loop:
	ld a,(tick)
	ld hl,seen
	sub (hl)		; ticks not counted yet
	jr z,sleep
	ld b,a
	ld a,(tick)
	ld (hl),a
count:
	ld a,(count_lo)
	add a,1
	daa
	ld (count_lo),a
	ld a,(count_hi)
	adc a,0
	daa
	ld (count_hi),a
	djnz count
sleep:
	halt
	jr loop
