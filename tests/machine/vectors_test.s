| The 68000 starts from the image's reset vectors: stack 0xFF8000, program at 0x000300. The program
| stores the stack pointer and its own address in work RAM.
        .text
        .org 0
        dc.l 0x00FF8000
        dc.l start
        .org 0x300
start:
        move.l %sp,(0xFF0020).l
        lea start(%pc),%a0
        move.l %a0,(0xFF0024).l
        move.w #1,(0xFF0000).l
idle:   bra.s idle
