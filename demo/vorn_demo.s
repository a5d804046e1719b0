| Vorn's own demo cartridge.
|
| One screen that shows what the system does:
| - plane B, a checkerboard, scrolls right and up; plane A, pillars of bricks (high priority) and
|   stones (low priority), scrolls left and bobs. Every 256 frames the horizontal scroll switches
|   between one value for the whole screen and one value per 8-line row, when both planes wave;
| - the window plane holds the status lines at the top, which do not scroll;
| - two pairs of overlapping balls cross the screen: the upper pair has high priority and passes in
|   front of every pillar, the lower pair has low priority and passes behind the brick pillars but
|   in front of the stone ones;
| - plane B's colours fade out and in, copied into CRAM by DMA every frame;
| - the pad moves the arrow (A recolours it, B and C flip it, Start centres it) and every button
|   lights its letter on the status line;
| - a Z80 program keeps a BCD count in its RAM, which the 68000 reads through the Z80 window, and
|   plays the demo's tune (FM instruments, DAC drums and the PSG).
|
| Everything depends only on the frame number and the pad, never on the host's speed. The vertical
| interrupt (level 6) counts the frames from power-on, also while the set-up is still running, so
| the picture of frame N does not depend on how long the set-up takes. The work of a frame runs in
| the main loop right after the interrupt and ends well before the frame does, so a state saved
| between frames never holds a half-written VDP command.

	.equ	vdp_data, 0xC00000
	.equ	vdp_ctrl, 0xC00004
	.equ	z80_ram, 0xA00000
	.equ	z80_busreq, 0xA11100
	.equ	z80_reset, 0xA11200
	.equ	pad1_data, 0xA10003
	.equ	pad1_ctrl, 0xA10009
	.equ	version, 0xA10001

| VRAM layout. Tiles 0x20-0x5F are the font (tile number = character code), 0x60-0x6F the art.
	.equ	font_vram, 0x0400
	.equ	art_vram, 0x0C00
	.equ	window_table, 0xA000		| 64 x 64 cells
	.equ	plane_a_table, 0xC000		| 64 x 32 cells
	.equ	plane_b_table, 0xE000		| 64 x 32 cells
	.equ	sprite_table, 0xF000
	.equ	hscroll_table, 0xF400

| Name-table entry bits.
	.equ	high, 0x8000
	.equ	line1, 0x2000
	.equ	line2, 0x4000
	.equ	line3, 0x6000
	.equ	hflip, 0x0800
	.equ	vflip, 0x1000

| Work RAM.
	.equ	frame, 0xFF0000			| long: frames since power-on
	.equ	frame_bcd, 0xFF0004		| long: the same in BCD
	.equ	z80_count, 0xFF0008		| word: the Z80's count, read at the last interrupt
	.equ	cursor_x, 0xFF000A		| word
	.equ	cursor_y, 0xFF000C		| word
	.equ	ball_phase, 0xFF000E		| word: 0-351
	.equ	fade_level, 0xFF0010		| word: 0-7
	.equ	pad, 0xFF0012			| byte: held buttons, 1 = held: U D L R B C A Start
	.equ	tick, 0xFF0013			| byte: the tick last given to the Z80
	.equ	vblank_flag, 0xFF0014		| byte: set by the interrupt, cleared by the main loop
	.equ	fade_table, 0xFF0100		| 8 levels x 16 colours of palette line 1
	.equ	sprite_buf, 0xFF0200		| 5 sprites x 8 bytes
	.equ	hscroll_a, 0xFF0300		| 28 rows, plane A
	.equ	hscroll_b, 0xFF0340		| 28 rows, plane B

| Bits of the pad byte.
	.equ	pad_up, 0
	.equ	pad_down, 1
	.equ	pad_left, 2
	.equ	pad_right, 3
	.equ	pad_b, 4
	.equ	pad_c, 5
	.equ	pad_a, 6
	.equ	pad_start, 7

| Control-port command words: write to VRAM, CRAM or VSRAM at a fixed address.
	.macro	vram_write addr
	move.l	#0x40000000 + (((\addr) & 0x3FFF) << 16) + ((\addr) >> 14),(%a6)
	.endm
	.macro	cram_write addr
	move.l	#0xC0000000 + (((\addr) & 0x3FFF) << 16) + ((\addr) >> 14),(%a6)
	.endm
	.macro	vsram_write addr
	move.l	#0x40000010 + (((\addr) & 0x3FFF) << 16) + ((\addr) >> 14),(%a6)
	.endm
| The same with the DMA bit, as a value in %d1 for dma_to_vdp.
	.macro	vram_dma addr
	move.l	#0x40000080 + (((\addr) & 0x3FFF) << 16) + ((\addr) >> 14),%d1
	.endm
	.macro	cram_dma addr
	move.l	#0xC0000080 + (((\addr) & 0x3FFF) << 16) + ((\addr) >> 14),%d1
	.endm

	.text
| ---------------------------------------------------------------------------------------------
| Exception vectors.
	.long	0x00FFFE00			| supervisor stack
	.long	start
	.rept	22				| bus error to the reserved vectors
	.long	fault
	.endr
	.rept	6				| spurious interrupt, levels 1 to 5
	.long	ignore
	.endr
	.long	vblank				| level 6: the vertical interrupt
	.long	ignore				| level 7
	.rept	32				| TRAPs and the rest
	.long	fault
	.endr

| ---------------------------------------------------------------------------------------------
| Cartridge header.
	.org	0x100
	.ascii	"SEGA MEGA DRIVE "
	.ascii	"(C)VORN 2026.DEC"
	.ascii	"VORN DEMO CARTRIDGE"
	.org	0x150, 0x20
	.ascii	"VORN DEMO CARTRIDGE"
	.org	0x180, 0x20
	.ascii	"GM 00000000-00"
	.word	0				| checksum, unused
	.ascii	"J"
	.org	0x1A0, 0x20
	.long	0, rom_end - 1
	.long	0xFF0000, 0xFFFFFF
	.org	0x1F0, 0x20
	.ascii	"JUE"
	.org	0x200, 0x20

| ---------------------------------------------------------------------------------------------
| Start-up. Also the target of the console's reset: everything the demo uses is set up again.
start:
	move.w	#0x2700,%sr
	move.b	(version).l,%d0			| consoles with a version above 0 want the
	andi.b	#0x0F,%d0			| letters SEGA before the VDP answers
	beq.s	1f
	move.l	#0x53454741,(0xA14000).l
1:	lea	(vdp_data).l,%a5
	lea	(vdp_ctrl).l,%a6

	lea	(0xFF0000).l,%a0		| clear the variables
	move.w	#0x400/4-1,%d0
1:	clr.l	(%a0)+
	dbra	%d0,1b

	lea	vdp_registers(%pc),%a0
	moveq	#vdp_registers_end - vdp_registers - 1,%d0
	lsr.w	#1,%d0
1:	move.w	(%a0)+,(%a6)
	dbra	%d0,1b

| The Z80 first, so that the first vertical interrupt already finds it running; from here on the
| interrupt counts the frames while the rest of the set-up goes on.
	bsr	start_z80
	move.w	#0x2000,%sr

| Clear all of VRAM with a DMA fill: 0x8000 words, advancing 2 bytes each.
	move.w	#0x9300,(%a6)
	move.w	#0x9480,(%a6)
	move.w	#0x9780,(%a6)
	move.l	#0x40000080,(%a6)
	move.w	#0,(%a5)
	bsr	wait_dma

	cram_write 0				| the four palette lines
	lea	palette(%pc),%a0
	moveq	#32-1,%d0
1:	move.l	(%a0)+,(%a5)
	dbra	%d0,1b

	vsram_write 0				| no vertical scroll yet
	move.l	#0,(%a5)

| The font: one bit a pixel in ROM, ink colour 15 on paper colour 14 in VRAM.
	vram_write font_vram
	lea	font_glyphs(%pc),%a0
	move.w	#64*8-1,%d7
1:	move.b	(%a0)+,%d1
	moveq	#0,%d0
	moveq	#8-1,%d2
2:	lsl.l	#4,%d0
	add.b	%d1,%d1
	bcc.s	3f
	ori.b	#0x0F,%d0
	bra.s	4f
3:	ori.b	#0x0E,%d0
4:	dbra	%d2,2b
	move.l	%d0,(%a5)
	dbra	%d7,1b

	vram_write art_vram			| the plane and sprite tiles
	lea	art_tiles(%pc),%a0
	move.w	#(art_tiles_end - art_tiles) / 4 - 1,%d0
1:	move.l	(%a0)+,(%a5)
	dbra	%d0,1b

	bsr	build_fade_table
	bsr	fill_planes

	move.w	#152,(cursor_x).l
	move.w	#112,(cursor_y).l
	move.b	#0x40,(pad1_ctrl).l		| TH is an output

	move.w	#0x8174,(%a6)			| display on
	sf	(vblank_flag).l			| the first pass waits for the next interrupt

| ---------------------------------------------------------------------------------------------
| The main loop: one pass per vertical interrupt.
main_loop:
	stop	#0x2000
	tst.b	(vblank_flag).l
	beq.s	main_loop
	sf	(vblank_flag).l
	bsr	read_pad
	bsr	move_cursor
	bsr	update_sprites
	bsr	update_scroll
	bsr	update_fade
	bsr	update_text
	bra.s	main_loop

| The vertical interrupt. First, while holding the Z80's bus, trade the frame's tick for the Z80's
| count: the interrupt also wakes the Z80, and taking its bus at once keeps it from looking for the
| tick before it is there. Then count the frame.
vblank:
	movem.l	%d0/%a0-%a1,-(%sp)
	move.w	#0x0100,(z80_busreq).l
1:	btst	#0,(z80_busreq).l
	bne.s	1b
	move.b	(z80_ram + 0x1F01).l,%d0
	lsl.w	#8,%d0
	move.b	(z80_ram + 0x1F00).l,%d0
	move.w	%d0,(z80_count).l
	addq.b	#1,(tick).l
	move.b	(tick).l,(z80_ram + 0x1F02).l
	move.w	#0,(z80_busreq).l

	addq.l	#1,(frame).l
	lea	(frame_bcd+4).l,%a0
	lea	bcd_one+4(%pc),%a1
	andi.b	#0xEF,%ccr			| clear X
	abcd	-(%a1),-(%a0)
	abcd	-(%a1),-(%a0)
	abcd	-(%a1),-(%a0)
	abcd	-(%a1),-(%a0)
	addq.w	#1,(ball_phase).l
	cmpi.w	#352,(ball_phase).l
	blo.s	1f
	clr.w	(ball_phase).l
1:	st	(vblank_flag).l
	movem.l	(%sp)+,%d0/%a0-%a1
ignore:
	rte

| Anything unexpected: stop with the interrupts masked.
fault:
	stop	#0x2700
	bra.s	fault

| On this system DMA finishes inside the command; the wait is for consoles where it does not.
wait_dma:
	move.w	(%a6),%d0
	btst	#1,%d0
	bne.s	wait_dma
	rts

| ---------------------------------------------------------------------------------------------
| Set-up helpers.

| Palette line 1 scaled to the eight brightness levels 0 to 7, each channel level * c / 7.
build_fade_table:
	lea	(fade_table).l,%a1
	moveq	#0,%d6
1:	lea	palette+32(%pc),%a0
	moveq	#16-1,%d5
2:	move.w	(%a0)+,%d0
	moveq	#0,%d4
	moveq	#1,%d2				| shift of the channel: red 1, green 5, blue 9
	moveq	#3-1,%d3
3:	move.w	%d0,%d1
	lsr.w	%d2,%d1
	andi.w	#7,%d1
	mulu	%d6,%d1
	divu	#7,%d1
	lsl.w	%d2,%d1
	or.w	%d1,%d4
	addq.w	#4,%d2
	dbra	%d3,3b
	move.w	%d4,(%a1)+
	dbra	%d5,2b
	addq.w	#1,%d6
	cmpi.w	#8,%d6
	bne.s	1b
	rts

| Copy the Z80 program into Z80 RAM while holding its bus, clear its count, reset the Z80 and let it
| run. Short, so that it ends well inside the first frame.
start_z80:
	move.w	#0x0100,(z80_busreq).l
	move.w	#0x0100,(z80_reset).l
1:	btst	#0,(z80_busreq).l
	bne.s	1b
	lea	(z80_ram + 0x1F00).l,%a0	| the count, the tick and the stack
	move.w	#0x100-1,%d0
1:	clr.b	(%a0)+
	dbra	%d0,1b
	lea	(z80_ram).l,%a0
	lea	z80_program(%pc),%a1
	move.w	#z80_program_end - z80_program - 1,%d0
1:	move.b	(%a1)+,(%a0)+
	dbra	%d0,1b
	move.w	#0,(z80_reset).l		| reset pulse: the Z80 starts again at 0
	moveq	#16-1,%d0
1:	dbra	%d0,1b
	move.w	#0,(z80_busreq).l
	move.w	#0x0100,(z80_reset).l
	rts

| The name tables of the three planes.
fill_planes:
| Plane B: a checkerboard of 2 x 2-cell squares, palette line 1, low priority.
	vram_write plane_b_table
	moveq	#0,%d1				| row
1:	moveq	#0,%d2				| column
2:	move.w	%d2,%d0
	lsr.w	#1,%d0
	move.w	%d1,%d3
	lsr.w	#1,%d3
	eor.w	%d3,%d0
	andi.w	#1,%d0
	addi.w	#line1 + 0x60,%d0
	move.w	%d0,(%a5)
	addq.w	#1,%d2
	cmpi.w	#64,%d2
	bne.s	2b
	addq.w	#1,%d1
	cmpi.w	#32,%d1
	bne.s	1b

| Plane A: a pillar two cells wide every 8 columns, with a gap every 8 rows. Pillars alternate
| between high-priority bricks and low-priority stones.
	vram_write plane_a_table
	moveq	#0,%d1
1:	moveq	#0,%d2
2:	moveq	#0,%d0
	move.w	%d1,%d3
	andi.w	#7,%d3
	beq.s	4f				| gap row
	move.w	%d2,%d3
	andi.w	#7,%d3
	subq.w	#3,%d3
	cmpi.w	#1,%d3
	bhi.s	4f				| not columns 3 and 4 of the eight
	move.w	#high + line2 + 0x62,%d0
	btst	#3,%d2
	beq.s	4f
	move.w	#line2 + 0x63,%d0
4:	move.w	%d0,(%a5)
	addq.w	#1,%d2
	cmpi.w	#64,%d2
	bne.s	2b
	addq.w	#1,%d1
	cmpi.w	#32,%d1
	bne.s	1b

| Window: the three status lines, high priority, and nothing below them.
	lea	status_lines(%pc),%a0
	move.w	#window_table,%d5
	moveq	#3-1,%d6
1:	move.w	%d5,%d0
	move.w	#high,%d3
	bsr	print_at
	addi.w	#64*2,%d5
	dbra	%d6,1b
	rts

| ---------------------------------------------------------------------------------------------
| The work of one frame.

| The pad: TH high gives Up Down Left Right B C, TH low gives A and Start (both active low).
read_pad:
	lea	(pad1_data).l,%a0
	move.b	#0x40,(%a0)
	nop
	nop
	move.b	(%a0),%d0
	move.b	#0x00,(%a0)
	nop
	nop
	move.b	(%a0),%d1
	move.b	#0x40,(%a0)
	not.b	%d0
	andi.b	#0x3F,%d0
	not.b	%d1
	andi.b	#0x30,%d1
	lsl.b	#2,%d1				| A to bit 6, Start to bit 7
	or.b	%d1,%d0
	move.b	%d0,(pad).l
	rts

| The arrow: 2 pixels a frame, kept on the screen below the status lines.
move_cursor:
	move.b	(pad).l,%d2
	move.w	(cursor_x).l,%d0
	move.w	(cursor_y).l,%d1
	btst	#pad_up,%d2
	beq.s	1f
	subq.w	#2,%d1
1:	btst	#pad_down,%d2
	beq.s	1f
	addq.w	#2,%d1
1:	btst	#pad_left,%d2
	beq.s	1f
	subq.w	#2,%d0
1:	btst	#pad_right,%d2
	beq.s	1f
	addq.w	#2,%d0
1:	btst	#pad_start,%d2
	beq.s	1f
	move.w	#152,%d0
	move.w	#112,%d1
1:	tst.w	%d0
	bge.s	1f
	moveq	#0,%d0
1:	cmpi.w	#304,%d0
	ble.s	1f
	move.w	#304,%d0
1:	cmpi.w	#24,%d1
	bge.s	1f
	moveq	#24,%d1
1:	cmpi.w	#208,%d1
	ble.s	1f
	move.w	#208,%d1
1:	move.w	%d0,(cursor_x).l
	move.w	%d1,(cursor_y).l
	rts

| Five 2 x 2-cell sprites, linked 0 to 4: the arrow, then the high pair, then the low pair. Earlier
| sprites in the chain lie on top of later ones. The table goes to VRAM by DMA.
update_sprites:
	lea	(sprite_buf).l,%a0
	move.w	(cursor_y).l,%d0
	addi.w	#128,%d0
	move.w	%d0,(%a0)+
	move.w	#0x0501,(%a0)+			| 2 x 2 cells, next sprite 1
	move.w	#high + line3 + 0x6C,%d0
	move.b	(pad).l,%d2
	btst	#pad_a,%d2
	beq.s	1f
	move.w	#high + line2 + 0x6C,%d0
1:	btst	#pad_b,%d2
	beq.s	1f
	ori.w	#hflip,%d0
1:	btst	#pad_c,%d2
	beq.s	1f
	ori.w	#vflip,%d0
1:	move.w	%d0,(%a0)+
	move.w	(cursor_x).l,%d0
	addi.w	#128,%d0
	move.w	%d0,(%a0)+

	move.w	(frame+2).l,%d0			| bob: sine(2f) / 16, -8 to 7
	add.w	%d0,%d0
	andi.w	#0xFF,%d0
	lea	sine(%pc),%a1
	move.b	(%a1,%d0.w),%d4
	ext.w	%d4
	asr.w	#4,%d4
	move.w	(ball_phase).l,%d3		| 0-351

	move.w	#72+128,%d0			| sprite 1: red, high, moving right
	add.w	%d4,%d0
	move.w	%d0,(%a0)+
	move.w	#0x0502,(%a0)+
	move.w	#high + line3 + 0x64,(%a0)+
	move.w	%d3,%d1
	addi.w	#128-16,%d1
	move.w	%d1,(%a0)+
	addq.w	#6,%d0				| sprite 2: green, high, 10 right and 6 down
	move.w	%d0,(%a0)+
	move.w	#0x0503,(%a0)+
	move.w	#high + line3 + 0x68,(%a0)+
	addi.w	#10,%d1
	move.w	%d1,(%a0)+

	move.w	#144+128,%d0			| sprite 3: red, low, moving left twice as fast,
	sub.w	%d4,%d0				| so that it passes the pillars
	move.w	%d0,(%a0)+
	move.w	#0x0504,(%a0)+
	move.w	#line3 + 0x64,(%a0)+
	add.w	%d3,%d3				| 2 x phase, less 352 past 351
	cmpi.w	#352,%d3
	blo.s	1f
	subi.w	#352,%d3
1:	move.w	#320+128,%d1
	sub.w	%d3,%d1
	move.w	%d1,(%a0)+
	addq.w	#6,%d0				| sprite 4: green, low, the end of the chain
	move.w	%d0,(%a0)+
	move.w	#0x0500,(%a0)+
	move.w	#line3 + 0x68,(%a0)+
	addi.w	#10,%d1
	move.w	%d1,(%a0)+

	lea	(sprite_buf).l,%a0
	moveq	#5*8/2,%d0
	vram_dma sprite_table
	bra	dma_to_vdp

| Scrolling. Plane A: left 1 pixel a frame, vertical bob; in row mode every row adds
| sine(4f + 16r) / 16. Plane B: right half a pixel a frame, up half a pixel a frame; in row mode
| every row adds sine(2f + 8r) / 4. Row 0's values are the whole screen's in the other mode.
update_scroll:
	move.w	(frame+2).l,%d7
	move.w	#0x8B00,%d0			| register 11: whole-screen scroll
	btst	#8,%d7
	beq.s	1f
	move.w	#0x8B02,%d0			| per 8-line row
1:	move.w	%d0,(%a6)
	lea	(hscroll_a).l,%a0
	lea	(hscroll_b).l,%a1
	lea	sine(%pc),%a2
	move.w	%d7,%d2				| 4f, advancing 16 a row
	add.w	%d2,%d2
	add.w	%d2,%d2
	move.w	%d7,%d3				| 2f, advancing 8 a row
	add.w	%d3,%d3
	move.w	%d7,%d5
	lsr.w	#1,%d5				| f / 2
	moveq	#28-1,%d6
1:	move.w	%d2,%d0
	andi.w	#0xFF,%d0
	move.b	(%a2,%d0.w),%d0
	ext.w	%d0
	asr.w	#4,%d0
	sub.w	%d7,%d0
	move.w	%d0,(%a0)+
	move.w	%d3,%d0
	andi.w	#0xFF,%d0
	move.b	(%a2,%d0.w),%d0
	ext.w	%d0
	asr.w	#2,%d0
	add.w	%d5,%d0
	move.w	%d0,(%a1)+
	addi.w	#16,%d2
	addq.w	#8,%d3
	dbra	%d6,1b

	move.w	#0x8F20,(%a6)			| one entry every 32 bytes, the first line of a row
	lea	(hscroll_a).l,%a0
	moveq	#28,%d0
	vram_dma hscroll_table
	bsr	dma_to_vdp
	lea	(hscroll_b).l,%a0
	moveq	#28,%d0
	vram_dma hscroll_table+2
	bsr	dma_to_vdp
	move.w	#0x8F02,(%a6)

	vsram_write 0
	move.w	%d7,%d0				| plane A: sine(2f) / 16
	add.w	%d0,%d0
	andi.w	#0xFF,%d0
	move.b	(%a2,%d0.w),%d0
	ext.w	%d0
	asr.w	#4,%d0
	move.w	%d0,(%a5)
	move.w	%d5,(%a5)			| plane B: f / 2
	rts

| Plane B's palette line at a brightness going 0 to 7 and back every 64 frames, by DMA from the
| table in work RAM.
update_fade:
	move.w	(frame+2).l,%d0
	lsr.w	#2,%d0
	andi.w	#15,%d0
	cmpi.w	#8,%d0
	blo.s	1f
	eori.w	#15,%d0
1:	move.w	%d0,(fade_level).l
	lsl.w	#5,%d0
	lea	(fade_table).l,%a0
	adda.w	%d0,%a0
	moveq	#16,%d0
	cram_dma 0x20
	bra	dma_to_vdp

| The changing parts of the status lines.
update_text:
	move.w	#window_table + 33*2,%d0	| frame number
	bsr	set_vram_write
	move.l	(frame_bcd).l,%d0
	moveq	#6,%d1
	move.w	#high,%d3
	bsr	put_hex

	move.w	#window_table + 64*2 + 11*2,%d0	| the Z80's count
	bsr	set_vram_write
	move.w	(z80_count).l,%d0
	moveq	#4,%d1
	bsr	put_hex

	move.w	#window_table + 64*2 + 26*2,%d0	| scroll mode
	lea	text_full(%pc),%a0
	btst	#0,(frame+2).l
	beq.s	1f
	lea	text_rows(%pc),%a0
1:	bsr	print_at

	move.w	#window_table + 64*2 + 38*2,%d0	| fade level
	bsr	set_vram_write
	move.w	(fade_level).l,%d0
	moveq	#1,%d1
	bsr	put_hex

	move.w	#window_table + 2*64*2 + 5*2,%d0	| the buttons: lit while held
	bsr	set_vram_write
	lea	pad_letters(%pc),%a0
	move.b	(pad).l,%d2
	moveq	#8-1,%d4
1:	moveq	#0,%d0
	move.b	(%a0)+,%d1
	move.b	(%a0)+,%d0
	ori.w	#high + line2,%d0
	btst	%d1,%d2
	beq.s	2f
	ori.w	#line3,%d0
2:	move.w	%d0,(%a5)
	move.w	#high + 0x20,(%a5)
	dbra	%d4,1b

	move.w	#window_table + 2*64*2 + 28*2,%d0	| the arrow's place
	bsr	set_vram_write
	moveq	#0,%d0
	move.w	(cursor_x).l,%d0
	moveq	#3,%d1
	move.w	#high,%d3
	bsr	put_hex
	move.w	#window_table + 2*64*2 + 35*2,%d0
	bsr	set_vram_write
	move.w	(cursor_y).l,%d0
	moveq	#3,%d1
	bra	put_hex

| ---------------------------------------------------------------------------------------------
| VDP helpers. %a5 is the data port and %a6 the control port throughout.

| Sets the VRAM write address to %d0.w.
set_vram_write:
	andi.l	#0xFFFF,%d0
	lsl.l	#2,%d0				| address bits 15-14 to 17-16
	lsr.w	#2,%d0
	swap	%d0
	ori.l	#0x40000000,%d0
	move.l	%d0,(%a6)
	rts

| Writes the text at %a0 (ending with 0) to VRAM address %d0.w with the entry bits %d3.w. Leaves
| %a0 just past the end of the text.
print_at:
	bsr.s	set_vram_write
	moveq	#0,%d0
1:	move.b	(%a0)+,%d0
	beq.s	2f
	or.w	%d3,%d0
	move.w	%d0,(%a5)
	moveq	#0,%d0
	bra.s	1b
2:	rts

| Writes the low %d1.w hex digits of %d0.l (1 to 8) with the entry bits %d3.w.
put_hex:
	lea	hex_digits(%pc),%a1
	moveq	#8,%d2
	sub.w	%d1,%d2
	lsl.w	#2,%d2
	rol.l	%d2,%d0				| first digit to the top
	subq.w	#1,%d1
1:	rol.l	#4,%d0
	move.w	%d0,%d2
	andi.w	#0x0F,%d2
	move.b	(%a1,%d2.w),%d2
	andi.w	#0xFF,%d2
	or.w	%d3,%d2
	move.w	%d2,(%a5)
	dbra	%d1,1b
	rts

| DMA from 68000 memory: %a0 the source (even), %d0.w the length in words, %d1.l the command.
dma_to_vdp:
	move.w	#0x9300,%d2
	move.b	%d0,%d2
	move.w	%d2,(%a6)
	lsr.w	#8,%d0
	move.w	#0x9400,%d2
	move.b	%d0,%d2
	move.w	%d2,(%a6)
	move.l	%a0,%d0
	lsr.l	#1,%d0
	move.w	#0x9500,%d2
	move.b	%d0,%d2
	move.w	%d2,(%a6)
	lsr.l	#8,%d0
	move.w	#0x9600,%d2
	move.b	%d0,%d2
	move.w	%d2,(%a6)
	lsr.l	#8,%d0
	move.w	#0x9700,%d2
	move.b	%d0,%d2
	andi.b	#0x7F,%d2			| mode 0: 68000 to VDP
	move.w	%d2,(%a6)
	move.l	%d1,(%a6)
	rts

| ---------------------------------------------------------------------------------------------
| Data.

vdp_registers:
	.word	0x8004				| no horizontal interrupt
	.word	0x8134				| display off, vertical interrupt, DMA, mode 5
	.word	0x8200 + plane_a_table / 0x400
	.word	0x8300 + window_table / 0x400
	.word	0x8400 + plane_b_table / 0x2000
	.word	0x8500 + sprite_table / 0x200
	.word	0x8600
	.word	0x8700				| backdrop: palette line 0, colour 0
	.word	0x8800
	.word	0x8900
	.word	0x8AFF
	.word	0x8B00				| whole-screen scroll
	.word	0x8C81				| 40 cells
	.word	0x8D00 + hscroll_table / 0x400
	.word	0x8E00
	.word	0x8F02				| advance 2 bytes
	.word	0x9001				| planes 64 x 32 cells
	.word	0x9100				| window: no columns of its own
	.word	0x9203				| window: rows 0 to 2
vdp_registers_end:

| CRAM words: 0000 BBB0 GGG0 RRR0.
palette:
| Line 0: backdrop and text (14 paper, 15 ink).
	.word	0x0400, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0620, 0x0EEE
| Line 1: plane B, the one that fades (1 light square, 2 grid, 3 dot, 4 dark square).
	.word	0, 0x0A62, 0x0420, 0x0EC8, 0x0824, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
| Line 2: plane A (1-3 brick, 4 mortar, 5-7 stone), the recoloured arrow (9, 10), dim text.
	.word	0, 0x002A, 0x0006, 0x026E, 0x08AA, 0x0CCC, 0x0888, 0x0444
	.word	0, 0x0200, 0x0EE2, 0, 0, 0, 0x0620, 0x0866
| Line 3: sprites (1-3 red ball, 4-5 green ball, 8 outline, 9-10 arrow), lit text.
	.word	0, 0x022E, 0x0008, 0x0EEE, 0x02E2, 0x0080, 0, 0
	.word	0x0000, 0x0000, 0x00EE, 0, 0, 0, 0x0620, 0x02EE

status_lines:
	.asciz	" VORN DEMO CARTRIDGE       FRAME 000000 "
	.asciz	" Z80 COUNT 0000   HSCROLL FULL   FADE 0 "
	.asciz	" PAD U D L R A B C S      X 000  Y 000  "
text_full:
	.asciz	"FULL"
text_rows:
	.asciz	"ROWS"
| Bit of the pad byte and letter, in the order shown.
pad_letters:
	.byte	pad_up, 'U', pad_down, 'D', pad_left, 'L', pad_right, 'R'
	.byte	pad_a, 'A', pad_b, 'B', pad_c, 'C', pad_start, 'S'
hex_digits:
	.ascii	"0123456789ABCDEF"
	.even
bcd_one:
	.long	1

	.include "font.s"
	.even
	.include "art.s"
	.even

| The Z80 program, assembled separately.
z80_program:
	.incbin	"z80_sound.bin"
z80_program_end:
	.even

| The image is a whole number of 16 KB blocks, so its interleaved copy holds the same bytes.
	.balign	0x4000, 0
rom_end:
