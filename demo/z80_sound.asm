; The demo's Z80 program: a four-digit BCD count of the 68000's frame ticks, and a small sound
; driver that plays the demo's tune on the YM2612 (three FM instruments and DAC drums) and the PSG
; (an arpeggio and a hi-hat).
;
; The 68000 copies this program to Z80 RAM 0x0000, resets the Z80 and lets it run. Once a frame, at
; the vertical interrupt, it holds the Z80's bus, reads the count at 0x1F00-0x1F01 and bumps the tick
; byte at 0x1F02. Every tick the program has not seen yet adds one to the count, also when several
; came at once, and moves the tune on by one tick; eight ticks make a step of the tune. Between
; ticks the program plays the drum sample that is sounding into the YM2612's DAC, one byte per pass
; of its loop: the loop takes 445 T-states, so the samples play at 8.04 kHz. With no drum sounding
; it sleeps in HALT until the frame's interrupt (IM 1; the handler at 0x38 only enables interrupts
; again).

count_lo:	equ 0x1f00		; low two digits
count_hi:	equ 0x1f01		; high two digits
tick:		equ 0x1f02		; written by the 68000
seen:		equ 0x1f03		; the last tick counted
step_ticks:	equ 0x1f04		; ticks left in the current step
song_pos:	equ 0x1f06		; word: the current step's five bytes
drum_ptr:	equ 0x1f08		; word: the next drum sample, 0 when none sounds
drum_end:	equ 0x1f0a		; word
hat_vol:	equ 0x1f0c		; hi-hat attenuation, 15 = off
arp_vol:	equ 0x1f0d		; arpeggio attenuation

ym_addr1:	equ 0x4000		; part I address (reads: status)
ym_data1:	equ 0x4001
ym_addr2:	equ 0x4002		; part II address
ym_data2:	equ 0x4003
psg:		equ 0x7f11

ticks_per_step:	equ 8
dac_delay:	equ 18			; makes the drum loop 445 T-states

	org 0
	jp start
	defs 0x38 - 3
	ei			; 0x38: the frame's interrupt ends a HALT, nothing more
	ret
start:
	di
	ld sp,0x1ff0
	im 1
	call init_sound
	ei
loop:
	ld a,(tick)
	ld hl,seen
	sub (hl)		; ticks not counted yet
	jr nz,ticked
play:
	ld hl,(drum_ptr)
	ld a,h
	or l
	jr nz,sample
	halt			; no drum sounds: sleep until the next frame
	jr loop
sample:
	ld a,0x2a		; DAC data
	ld (ym_addr1),a
	ld a,(hl)
	ld (ym_data1),a
	inc hl
	ld de,(drum_end)
	or a
	sbc hl,de
	add hl,de		; carry: still inside the sample
	jr c,keep
	ld hl,0
keep:
	ld (drum_ptr),hl
	ld b,dac_delay
wait:
	djnz wait
	jr loop

ticked:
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
	push bc
	call music_tick
	pop bc
	djnz count
	jr play

; Writes E to YM2612 register D of part I (ym1) or part II (ym2), after the chip is no longer busy.
; Keeps BC and HL.
ym1:
	ld a,(ym_addr1)
	rlca
	jr c,ym1
	ld a,d
	ld (ym_addr1),a
	ld a,e
	ld (ym_data1),a
	ret
ym2:
	ld a,(ym_addr1)
	rlca
	jr c,ym2
	ld a,d
	ld (ym_addr2),a
	ld a,e
	ld (ym_data2),a
	ret

; Register and value pairs from HL until a register of 0, to part I (ym1_list) or II (ym2_list).
ym1_list:
	ld d,(hl)
	inc hl
	ld a,d
	or a
	ret z
	ld e,(hl)
	inc hl
	call ym1
	jr ym1_list
ym2_list:
	ld d,(hl)
	inc hl
	ld a,d
	or a
	ret z
	ld e,(hl)
	inc hl
	call ym2
	jr ym2_list

init_sound:
	ld hl,patches1
	call ym1_list
	ld hl,patches2
	call ym2_list
	ld hl,psg_silence
	ld b,4
silence:
	ld a,(hl)
	ld (psg),a
	inc hl
	djnz silence
	ld a,15
	ld (hat_vol),a
	ld (arp_vol),a
	ld a,1
	ld (step_ticks),a
	ld hl,song
	ld (song_pos),hl
	ld hl,0
	ld (drum_ptr),hl
	ret

; One tick of the tune: the PSG parts fade, and every eighth tick the next step starts.
music_tick:
	ld a,(hat_vol)
	cp 15
	jr z,hat_quiet
	inc a
	ld (hat_vol),a
	or 0xf0			; noise attenuation
	ld (psg),a
hat_quiet:
	ld a,(arp_vol)
	cp 14
	jr nc,arp_quiet
	inc a
	ld (arp_vol),a
	or 0x90			; tone 0 attenuation
	ld (psg),a
arp_quiet:
	ld a,(step_ticks)
	dec a
	ld (step_ticks),a
	ret nz
	ld a,ticks_per_step
	ld (step_ticks),a
	ld ix,(song_pos)
	ld a,(ix+0)
	ld c,0			; FM channel 1
	call fm_note
	ld a,(ix+1)
	ld c,1			; FM channel 2
	call fm_note
	ld a,(ix+2)
	ld c,4			; FM channel 4 (part II)
	call fm_note
	ld a,(ix+3)
	call psg_note
	ld a,(ix+4)
	call drums
	ld de,5
	add ix,de
	push ix
	pop hl
	ld de,song_end
	or a
	sbc hl,de
	jr c,step_kept
	ld ix,song
step_kept:
	ld (song_pos),ix
	ret

; A = note byte (0 hold, 0xFF key off, else octave << 4 | semitone) for the FM channel whose key-on
; code is C (0-2 part I, 4-6 part II).
fm_note:
	or a
	ret z
	ld b,a
	ld d,0x28		; key off
	ld e,c
	call ym1
	ld a,b
	inc a
	ret z
	ld a,b
	and 0x0f
	add a,a
	ld e,a
	ld d,0
	ld hl,fnumbers
	add hl,de
	ld e,(hl)		; F-number low byte
	inc hl
	ld a,b
	and 0x70
	rrca			; the octave as the block, bits 3-5
	or (hl)			; F-number bits 8-10
	ld h,a
	ld a,c
	and 3
	add a,0xa4
	ld d,a
	ld l,e
	ld e,h
	call fm_write		; block and F-number high first,
	ld a,d
	sub 4
	ld d,a
	ld e,l
	call fm_write		; then the low byte
	ld a,c
	or 0xf0			; all four slots on
	ld e,a
	ld d,0x28
	jp ym1
fm_write:
	bit 2,c
	jp nz,ym2
	jp ym1

; A = note byte for PSG tone 0: the period of the semitone in octave 3, halved for each octave up.
psg_note:
	or a
	ret z
	ld b,a
	inc a
	jr nz,psg_tone
	ld a,0x9f		; off
	ld (psg),a
	ld a,15
	ld (arp_vol),a
	ret
psg_tone:
	ld a,b
	and 0x0f
	add a,a
	ld e,a
	ld d,0
	ld hl,periods
	add hl,de
	ld e,(hl)
	inc hl
	ld d,(hl)
	ld a,b
	rrca
	rrca
	rrca
	rrca
	and 7
	sub 3
	jr z,psg_period
	ld b,a
halve:
	srl d
	rr e
	djnz halve
psg_period:
	ld a,e
	and 0x0f
	or 0x80			; tone 0, low four bits
	ld (psg),a
	ld a,e
	srl d
	rra
	srl d
	rra
	srl d
	rra
	srl d
	rra
	and 0x3f		; bits 4-9
	ld (psg),a
	ld a,6
	ld (arp_vol),a
	or 0x90
	ld (psg),a
	ret

; A = drum bits: kick (bit 0) or snare (bit 1) on the DAC, hi-hat (bit 2) on the PSG noise.
drums:
	ld b,a
	bit 2,b
	jr z,no_hat
	ld a,0xe4		; white noise, fastest
	ld (psg),a
	ld a,3
	ld (hat_vol),a
	or 0xf0
	ld (psg),a
no_hat:
	bit 0,b
	jr z,no_kick
	ld hl,kick
	ld de,kick_end
	jr start_drum
no_kick:
	bit 1,b
	ret z
	ld hl,snare
	ld de,snare_end
start_drum:
	ld (drum_ptr),hl
	ld (drum_end),de
	ret

psg_silence:
	defb 0x9f,0xbf,0xdf,0xff

; F-numbers of the twelve semitones from C (the block gives the octave; A at block 4 is 440 Hz).
fnumbers:
	defw 644,682,723,766,811,859,910,965,1022,1083,1147,1215
; PSG periods of the semitones of octave 3 (A is 220 Hz).
periods:
	defw 855,807,762,719,679,641,605,571,539,508,480,453

; The instruments. Part I: channel 1 a bass (algorithm 0), channel 2 a lead (algorithm 4, with the
; LFO's vibrato), the DAC on. Part II: channel 4 an electric piano (algorithm 4), on the left only.
; Slot registers at +0, +4, +8, +C.
patches1:
	defb 0x22,0x0b			; LFO on, 6.4 Hz
	defb 0x27,0x00
	defb 0x28,0x00, 0x28,0x01, 0x28,0x02, 0x28,0x04, 0x28,0x05, 0x28,0x06
	defb 0x2b,0x80, 0x2a,0x80	; DAC on, at its centre
	; bass
	defb 0xb0,0x28, 0xb4,0xc0
	defb 0x30,0x01, 0x34,0x02, 0x38,0x01, 0x3c,0x01
	defb 0x40,0x1e, 0x44,0x25, 0x48,0x18, 0x4c,0x02
	defb 0x50,0x1f, 0x54,0x1f, 0x58,0x1f, 0x5c,0x1f
	defb 0x60,0x0a, 0x64,0x08, 0x68,0x0a, 0x6c,0x05
	defb 0x70,0x02, 0x74,0x02, 0x78,0x02, 0x7c,0x02
	defb 0x80,0x2a, 0x84,0x2a, 0x88,0x2a, 0x8c,0x38
	; lead
	defb 0xb1,0x34, 0xb5,0xc2
	defb 0x31,0x02, 0x35,0x01, 0x39,0x01, 0x3d,0x01
	defb 0x41,0x1c, 0x45,0x20, 0x49,0x0e, 0x4d,0x0e
	defb 0x51,0x1f, 0x55,0x1f, 0x59,0x1f, 0x5d,0x1f
	defb 0x61,0x04, 0x65,0x04, 0x69,0x04, 0x6d,0x04
	defb 0x71,0x01, 0x75,0x01, 0x79,0x01, 0x7d,0x01
	defb 0x81,0x25, 0x85,0x25, 0x89,0x25, 0x8d,0x25
	defb 0
patches2:
	; electric piano
	defb 0xb0,0x04, 0xb4,0x80
	defb 0x30,0x0e, 0x34,0x01, 0x38,0x02, 0x3c,0x01
	defb 0x40,0x28, 0x44,0x20, 0x48,0x10, 0x4c,0x10
	defb 0x50,0x1f, 0x54,0x1f, 0x58,0x1f, 0x5c,0x1f
	defb 0x60,0x0c, 0x64,0x08, 0x68,0x06, 0x6c,0x06
	defb 0x70,0x03, 0x74,0x03, 0x78,0x03, 0x7c,0x03
	defb 0x80,0x47, 0x84,0x47, 0x88,0x47, 0x8c,0x47
	defb 0

; The tune: four bars (A minor, F, C, G) of sixteen steps, five bytes a step: bass (FM 1),
; lead (FM 2), electric piano (FM 4), PSG arpeggio (tone 0), drums (bit 0 kick, bit 1 snare,
; bit 2 hi-hat). A note byte is octave << 4 | semitone (0 C ... 11 B); 0 holds, 0xFF keys off.
song:
	; Am
	defb 0x29,0x54,0x00,0x59,0x05
	defb 0x00,0x00,0x00,0x60,0x00
	defb 0xff,0x00,0x50,0x64,0x04
	defb 0x39,0x00,0xff,0x60,0x00
	defb 0x00,0x50,0x00,0x59,0x06
	defb 0xff,0x00,0x00,0x60,0x00
	defb 0x29,0x52,0x54,0x64,0x04
	defb 0x00,0x00,0xff,0x60,0x00
	defb 0x29,0x54,0x00,0x59,0x05
	defb 0x00,0x00,0x00,0x60,0x00
	defb 0xff,0x00,0x50,0x64,0x05
	defb 0x34,0x52,0xff,0x60,0x00
	defb 0x00,0x50,0x00,0x59,0x06
	defb 0xff,0x00,0x00,0x60,0x00
	defb 0x37,0x49,0x54,0x64,0x04
	defb 0xff,0x00,0xff,0x60,0x04
	; F
	defb 0x25,0x49,0x00,0x55,0x05
	defb 0x00,0x00,0x00,0x59,0x00
	defb 0xff,0x00,0x49,0x60,0x04
	defb 0x35,0x00,0xff,0x59,0x00
	defb 0x00,0x50,0x00,0x55,0x06
	defb 0xff,0x00,0x00,0x59,0x00
	defb 0x25,0x00,0x50,0x60,0x04
	defb 0x00,0x00,0xff,0x59,0x00
	defb 0x25,0x55,0x00,0x55,0x05
	defb 0x00,0x00,0x00,0x59,0x00
	defb 0xff,0x54,0x49,0x60,0x05
	defb 0x30,0x00,0xff,0x59,0x00
	defb 0x00,0x50,0x00,0x55,0x06
	defb 0xff,0x00,0x00,0x59,0x00
	defb 0x34,0x00,0x50,0x60,0x04
	defb 0xff,0x00,0xff,0x59,0x04
	; C
	defb 0x30,0x47,0x00,0x60,0x05
	defb 0x00,0x00,0x00,0x64,0x00
	defb 0xff,0x00,0x54,0x67,0x04
	defb 0x40,0x00,0xff,0x64,0x00
	defb 0x00,0x50,0x00,0x60,0x06
	defb 0xff,0x00,0x00,0x64,0x00
	defb 0x30,0x54,0x57,0x67,0x04
	defb 0x00,0x00,0xff,0x64,0x00
	defb 0x30,0x57,0x00,0x60,0x05
	defb 0x00,0x00,0x00,0x64,0x00
	defb 0xff,0x00,0x54,0x67,0x05
	defb 0x27,0x00,0xff,0x64,0x00
	defb 0x00,0x54,0x00,0x60,0x06
	defb 0xff,0x00,0x00,0x64,0x00
	defb 0x2b,0x50,0x57,0x67,0x04
	defb 0xff,0x00,0xff,0x64,0x04
	; G
	defb 0x27,0x52,0x00,0x57,0x05
	defb 0x00,0x00,0x00,0x5b,0x00
	defb 0xff,0x00,0x4b,0x62,0x04
	defb 0x37,0x00,0xff,0x5b,0x00
	defb 0x00,0x4b,0x00,0x57,0x06
	defb 0xff,0x00,0x00,0x5b,0x00
	defb 0x27,0x00,0x52,0x62,0x04
	defb 0x00,0x00,0xff,0x5b,0x00
	defb 0x27,0x47,0x00,0x57,0x05
	defb 0x00,0x00,0x00,0x5b,0x00
	defb 0xff,0x49,0x4b,0x62,0x05
	defb 0x32,0x00,0xff,0x5b,0x00
	defb 0x00,0x4b,0x00,0x57,0x06
	defb 0xff,0x00,0x00,0x5b,0x00
	defb 0x36,0x52,0x52,0x62,0x04
	defb 0xff,0x00,0xff,0x5b,0x04
song_end:

; The drums: 1024 bytes each at 8 kHz, offset binary (0x80 is silence); a kick (a falling
; sine) and a snare (noise over a short tone).
kick:
	defb 141,154,167,179,190,200,209,217,224,229,232,235,235,235,232,229
	defb 224,218,210,202,193,183,172,161,149,137,126,114,103,92,81,71
	defb 62,54,47,41,36,32,29,27,27,28,30,33,37,42,48,55
	defb 63,71,80,90,99,110,120,130,140,150,160,169,178,186,193,200
	defb 206,211,215,219,221,223,223,223,221,219,216,212,207,202,195,189
	defb 181,174,166,157,148,140,131,122,114,105,97,89,82,75,68,62
	defb 57,52,48,45,42,41,40,39,40,41,43,45,49,52,57,62
	defb 67,73,80,86,93,100,108,115,123,130,138,145,152,159,166,172
	defb 178,183,188,193,197,201,204,206,208,209,210,210,210,209,207,205
	defb 203,200,196,192,188,183,178,173,167,161,155,149,142,136,130,124
	defb 117,111,105,99,94,88,83,79,74,70,66,63,60,58,56,54
	defb 53,52,52,52,53,54,56,57,60,62,65,69,72,76,81,85
	defb 90,94,99,105,110,115,120,126,131,136,141,146,151,156,161,165
	defb 169,173,177,180,184,186,189,191,193,195,196,197,197,197,197,197
	defb 196,195,193,192,190,187,185,182,179,176,172,169,165,161,157,152
	defb 148,144,139,135,131,126,122,118,113,109,105,101,98,94,90,87
	defb 84,81,79,76,74,72,70,69,67,67,66,65,65,65,66,66
	defb 67,68,69,71,72,74,76,79,81,84,87,90,93,96,99,103
	defb 106,110,113,117,120,124,128,131,135,138,142,145,148,152,155,158
	defb 161,163,166,169,171,173,175,177,178,180,181,182,183,184,184,184
	defb 184,184,184,184,183,182,181,180,179,177,175,174,172,170,167,165
	defb 163,160,158,155,152,149,147,144,141,138,135,132,129,126,123,120
	defb 117,114,112,109,106,104,101,99,97,95,93,91,89,87,86,84
	defb 83,82,81,80,79,79,78,78,78,78,78,78,79,79,80,81
	defb 82,83,84,85,87,88,90,92,94,95,97,99,102,104,106,108
	defb 111,113,115,118,120,123,125,127,130,132,134,137,139,141,144,146
	defb 148,150,152,154,156,157,159,161,162,163,165,166,167,168,169,170
	defb 170,171,171,172,172,172,172,172,172,172,171,171,170,169,169,168
	defb 167,166,165,163,162,161,159,158,156,155,153,151,149,148,146,144
	defb 142,140,138,136,134,132,130,128,126,124,122,121,119,117,115,113
	defb 112,110,108,107,105,104,102,101,100,98,97,96,95,94,93,93
	defb 92,91,91,90,90,90,90,90,90,90,90,90,90,91,91,92
	defb 92,93,94,94,95,96,97,98,99,101,102,103,104,106,107,108
	defb 110,111,113,114,116,118,119,121,122,124,125,127,129,130,132,133
	defb 135,136,138,139,141,142,144,145,146,147,149,150,151,152,153,154
	defb 155,156,156,157,158,158,159,160,160,160,161,161,161,161,161,161
	defb 161,161,161,161,160,160,159,159,158,158,157,156,156,155,154,153
	defb 152,151,150,149,148,147,146,145,144,142,141,140,139,137,136,135
	defb 134,132,131,130,128,127,126,125,123,122,121,120,118,117,116,115
	defb 114,113,112,111,110,109,108,107,106,106,105,104,104,103,102,102
	defb 101,101,101,100,100,100,100,100,100,100,100,100,100,100,100,100
	defb 101,101,102,102,102,103,104,104,105,105,106,107,108,108,109,110
	defb 111,112,113,114,115,116,117,118,119,120,121,122,123,124,125,126
	defb 127,128,129,130,131,132,133,134,135,136,137,138,139,140,141,142
	defb 143,143,144,145,146,146,147,147,148,149,149,150,150,150,151,151
	defb 151,152,152,152,152,152,152,152,152,152,152,152,152,151,151,151
	defb 151,150,150,149,149,149,148,148,147,146,146,145,144,144,143,142
	defb 142,141,140,139,138,138,137,136,135,134,133,133,132,131,130,129
	defb 128,127,127,126,125,124,123,122,122,121,120,119,118,118,117,116
	defb 116,115,114,114,113,113,112,112,111,111,110,110,110,109,109,109
	defb 108,108,108,108,108,108,108,108,108,108,108,108,108,108,108,108
	defb 109,109,109,109,110,110,111,111,111,112,112,113,113,114,114,115
	defb 116,116,117,117,118,119,119,120,121,121,122,123,124,124,125,126
	defb 126,127,128,129,129,130,131,131,132,133,133,134,135,135,136,136
	defb 137,138,138,139,139,140,140,141,141,141,142,142,143,143,143,144
	defb 144,144,144,144,145,145,145,145,145,145,145,145,145,145,145,145
	defb 145,145,145,144,144,144,144,143,143,143,142,142,142,141,141,141
	defb 140,140,139,139,138,138,137,137,136,136,135,134,134,133,133,132
	defb 132,131,130,130,129,129,128,128,127,126,126,125,125,124,124,123
	defb 123,122,121,121,121,120,120,119,119,118,118,118,117,117,116,116
	defb 116,116,115,115,115,115,114,114,114,114,114,114,114,114,114,114
	defb 114,114,114,114,114,114,114,114,114,115,115,115,115,115,116,116
	defb 116,117,117,117,118,118,118,119,119,119,120,120,121,121,122,122
	defb 123,123,123,124,124,125,125,126,126,127,127,128,128,129,129,130
kick_end:
snare:
	defb 114,100,167,103,165,149,116,173,119,167,124,126,163,208,122,129
	defb 171,203,154,127,187,73,160,89,67,59,76,129,54,97,102,71
	defb 91,38,40,59,115,92,84,119,110,99,159,154,110,151,151,193
	defb 182,138,214,124,157,193,129,163,114,177,184,160,187,123,158,142
	defb 136,118,152,158,105,121,56,119,111,144,126,72,83,113,51,97
	defb 71,70,69,143,85,101,120,171,99,139,152,188,184,190,136,150
	defb 145,195,201,123,123,126,123,143,149,115,87,121,112,126,158,130
	defb 111,117,120,62,138,126,134,128,92,95,70,120,72,76,92,92
	defb 111,90,89,106,105,131,104,180,160,121,131,140,141,120,180,191
	defb 144,143,107,106,123,113,157,98,83,157,119,85,115,71,110,146
	defb 136,122,87,96,81,131,114,136,103,97,147,163,156,155,159,156
	defb 118,143,132,109,110,130,129,163,182,143,179,181,176,130,117,115
	defb 110,108,136,154,147,118,128,137,83,124,141,131,128,109,88,133
	defb 101,136,150,111,113,154,141,104,104,108,163,158,114,163,175,154
	defb 133,147,119,110,175,153,143,169,134,161,156,113,113,114,108,129
	defb 105,114,94,144,106,112,119,140,109,141,115,118,118,87,116,101
	defb 92,144,106,127,145,136,124,137,141,156,115,144,125,127,158,141
	defb 144,155,163,133,142,134,132,142,125,128,123,149,133,143,145,104
	defb 121,143,136,95,95,114,93,104,95,131,139,147,106,139,138,110
	defb 153,159,118,161,131,137,165,157,120,135,139,129,120,126,147,108
	defb 136,128,104,119,134,126,101,149,137,146,99,107,95,133,107,99
	defb 115,141,137,109,104,145,128,136,106,105,139,127,110,155,141,150
	defb 114,154,115,154,134,128,138,156,123,116,134,119,112,113,107,113
	defb 117,116,137,113,123,106,114,98,109,98,132,123,107,120,142,105
	defb 139,122,126,142,123,129,138,153,125,148,143,140,130,128,115,118
	defb 116,145,123,119,115,147,148,138,120,118,119,125,111,123,114,144
	defb 143,125,111,142,114,116,101,117,122,123,111,125,105,116,110,124
	defb 110,110,122,120,135,133,143,139,142,149,129,126,153,119,141,138
	defb 114,144,146,135,138,140,113,128,126,138,136,137,127,138,130,131
	defb 113,105,110,118,109,137,127,130,131,134,127,110,140,139,130,132
	defb 137,116,140,123,117,124,141,122,141,149,131,127,130,136,139,133
	defb 133,113,115,118,134,119,127,108,109,116,130,131,130,117,125,124
	defb 124,113,139,116,143,142,112,127,140,145,128,123,121,146,122,134
	defb 120,132,146,120,141,131,143,137,121,142,128,113,112,127,125,120
	defb 115,121,120,136,110,133,135,113,138,132,137,119,122,123,142,130
	defb 123,126,122,115,117,139,124,143,123,124,131,122,127,144,142,139
	defb 134,142,142,131,135,116,135,127,135,131,121,114,138,116,125,121
	defb 120,132,139,119,130,120,128,123,118,118,119,138,128,121,139,142
	defb 128,120,122,119,126,120,123,124,132,140,137,128,128,130,126,125
	defb 117,123,140,118,127,130,136,120,121,120,124,125,137,135,135,114
	defb 115,131,136,126,129,115,125,138,136,137,140,123,120,121,130,134
	defb 140,135,133,136,129,131,119,136,123,139,132,124,120,122,131,132
	defb 119,117,127,129,124,120,129,116,122,126,137,130,135,126,121,122
	defb 137,132,124,118,128,132,127,124,133,138,124,120,126,128,133,123
	defb 136,134,129,123,139,125,135,123,122,133,124,137,127,121,121,125
	defb 130,136,120,125,121,136,120,118,118,125,135,135,132,137,136,125
	defb 122,137,133,120,132,127,127,126,123,120,125,126,138,122,137,123
	defb 126,134,134,127,120,127,125,135,122,125,134,119,125,133,132,119
	defb 119,119,134,123,132,134,125,124,136,130,124,132,125,125,120,133
	defb 136,131,136,121,124,129,137,136,127,125,127,128,135,123,133,132
	defb 133,132,129,125,124,125,132,120,122,131,123,120,120,128,125,135
	defb 134,135,124,121,122,128,131,127,124,127,130,131,132,134,131,123
	defb 134,126,130,127,132,124,125,125,123,134,129,125,126,135,128,124
	defb 132,130,134,122,127,132,132,133,121,124,122,123,134,129,134,126
	defb 133,127,125,132,135,123,130,130,125,127,124,125,125,130,131,125
	defb 122,126,131,124,126,124,132,129,122,122,126,128,129,122,123,130
	defb 126,125,125,133,125,128,126,127,132,134,126,124,131,124,122,133
	defb 127,132,127,133,128,124,123,129,130,133,123,130,127,128,124,126
	defb 128,133,123,128,131,133,124,123,133,133,127,122,132,126,132,129
	defb 131,124,131,125,127,132,132,124,125,127,128,127,124,126,131,133
	defb 123,129,131,123,132,124,129,129,130,126,127,129,127,130,127,127
	defb 123,129,128,125,130,131,127,124,127,124,124,127,124,127,128,123
	defb 129,124,130,131,128,124,128,127,133,125,132,133,131,131,125,133
	defb 128,133,132,125,131,132,124,127,130,125,132,126,131,124,128,132
snare_end:
