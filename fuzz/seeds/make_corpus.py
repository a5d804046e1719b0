#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<name>/.

Run from anywhere: python3 fuzz/seeds/make_corpus.py [demo.bin]. Needs m68k-linux-gnu-as,
m68k-linux-gnu-objcopy and z80asm for the two seed programs. A demo cartridge, when given, becomes
one more machine seed. The files are kept in the repository; run this again only to change them."""
import os
import random
import struct
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
corpus = os.path.join(here, '..', 'corpus')


def put(target, name, data):
    d = os.path.join(corpus, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), 'wb') as f:
        f.write(data)


def assemble_m68k(source, work):
    obj, out = os.path.join(work, 'm.o'), os.path.join(work, 'm.bin')
    subprocess.check_call(['m68k-linux-gnu-as', '-m68000', '-o', obj, source])
    subprocess.check_call(['m68k-linux-gnu-objcopy', '-O', 'binary', obj, out])
    return open(out, 'rb').read()


def assemble_z80(source, work):
    out = os.path.join(work, 'z.bin')
    subprocess.check_call(['z80asm', '-o', out, source])
    return open(out, 'rb').read()


# The small cartridge of fuzz_support.h, in 68000 order.
small_code = [
    0x46FC, 0x2000, 0x33FC, 0x0000, 0x00A1, 0x1200, 0x33FC, 0x0100, 0x00A1, 0x1200, 0x33FC, 0x0000,
    0x00A1, 0x1100, 0x41F9, 0x00C0, 0x0004, 0x43F9, 0x00C0, 0x0000, 0x30BC, 0x8174, 0x30BC, 0x8014,
    0x30BC, 0x8A10, 0x30BC, 0x8F02, 0x20BC, 0xC000, 0x0000, 0x32BC, 0x0EEE, 0x20BC, 0x4000, 0x0000,
    0x22BC, 0x1111, 0x1111, 0x5280, 0x23C0, 0x00FF, 0x0000, 0x1239, 0x00A1, 0x0003, 0x3439, 0x00C0,
    0x0008, 0x60EA, 0x5287, 0x4E73]
small_loop = 0x100 + 2 * small_code.index(0x5280)


def small_cartridge():
    handler = 0x100 + 2 * len(small_code) - 4
    rom = struct.pack('>II', 0x00FFFE00, 0x100) + struct.pack('>I', handler) * 62
    rom += b'\0' * (0x100 - len(rom))
    return rom + b''.join(struct.pack('>H', w) for w in small_code)


def interleave(plain):
    padded = plain + b'\0' * (-len(plain) % 16384)
    out = bytearray(512)
    for k in range(0, len(padded), 16384):
        block = padded[k:k + 16384]
        out += block[1::2] + block[0::2]
    return bytes(out)


def state_file(pc, sr, d0, vdp_regs, cram, vram, work_ram=b'', z80=b''):
    s = bytearray(140408)
    s[0:8] = b'GST\0\0\0\xe0\x40'
    struct.pack_into('<I', s, 128, d0)
    struct.pack_into('<I', s, 160 + 28, 0x00FFFE00)
    struct.pack_into('<I', s, 200, pc)
    struct.pack_into('<H', s, 208, sr)
    s[250:250 + len(vdp_regs)] = vdp_regs
    for i, c in enumerate(cram):
        struct.pack_into('<H', s, 274 + 2 * i, c)   # low byte first
    for i in range(40):
        struct.pack_into('<H', s, 402 + 2 * i, (i * 3) & 0x3FF)
    s[1140:1140 + len(z80)] = z80
    s[9336:9336 + len(work_ram)] = work_ram
    s[74872:74872 + len(vram)] = vram
    return bytes(s)


def picture_vram():
    vram = bytearray(65536)
    for t in range(1, 16):                       # tiles 1-15: stripes of colour t
        for row in range(8):
            vram[32 * t + 4 * row:32 * t + 4 * row + 4] = bytes([t * 17 if row % 2 else t << 4] * 4)
    for cell in range(64 * 32):                  # plane A at 0xC000, plane B at 0xE000
        entry = (cell % 15 + 1) | ((cell & 3) << 11) | ((cell & 0x40) << 9) | ((cell % 4) << 13)
        struct.pack_into('>H', vram, 0xC000 + 2 * cell, entry)
        struct.pack_into('>H', vram, 0xE000 + 2 * cell, (entry + 3) & 0xE7FF)
    for n in range(20):                          # a sprite chain at 0xD800, the last link back to 0
        y, size, link, pattern, x = 128 + 9 * n, n % 16, (n + 1) % 20, 0x8000 | (n % 15 + 1), 128 + 13 * n
        struct.pack_into('>HBBHH', vram, 0xD800 + 8 * n, y, size, link, pattern, x)
    for line in range(224):                      # horizontal scroll table at 0xFC00
        struct.pack_into('>HH', vram, 0xFC00 + 4 * line, line, (-line) & 0x3FF)
    return bytes(vram)


def long_cartridge(filler):
    """A cartridge of 39,984 bytes (fuzz_machine's longest input less its trailer) whose code runs
    from 0x9000, with filler before it and random bytes after, so that the fuzzer starts from
    inputs as long as it may make."""
    start = 0x9000
    handler = start + 2 * len(small_code) - 4
    rom = bytearray(struct.pack('>II', 0x00FFFE00, start) + struct.pack('>I', handler) * 62)
    rom += b'\0' * (0x100 - len(rom))
    while len(rom) < start:
        rom += filler[:start - len(rom)]
    rom += b''.join(struct.pack('>H', w) for w in small_code)
    rng = random.Random(40000)
    rom += bytes(rng.randrange(256) for _ in range(39984 - len(rom)))
    return bytes(rom)


def script_and_option_seeds():
    put('script', 'keys-and-comments', b'# pad script\n0\n10 up A  # held\n25\n30 Enter shift f5\n')
    put('script', 'cr-lf', b'0 up\r\n5 down\r\n')
    put('script', 'byte-order-mark', b'\xef\xbb\xbf0 up\n')
    put('script', 'nul-byte', b'0 up\n5 do\0wn\n')
    put('script', 'bad-frame', b'10 up\n5 down\n99999999999999999999 x\n')
    put('options', 'every-option', b'\0'.join([b'rom.bin', b'--frames', b'120', b'--input', b'keys.txt', b'--screenshot',
                                              b'a.png', b'--screenshots-every', b'10', b'shots', b'--load-state',
                                              b'in.gsx', b'--save-state', b'out.gsx', b'--sram', b'game.srm',
                                              b'--depth', b'24', b'--enhance']) + b'\0')
    put('options', 'bad-values', b'rom.bin\0--frames\0ten\0--depth\x0012\0')


def main():
    work = tempfile.mkdtemp()
    rng = random.Random(2026)

    # fuzz_rom: the name byte (0: rom.smd, 1: ROM.SMD, 5: rom.bin, 8: smd), then the file.
    put('rom', 'smd-3-blocks-and-tail', b'\0' + interleave(bytes(rng.randrange(256) for _ in range(3 * 16384))) + b'x' * 100)
    put('rom', 'smd-upper-header-only', b'\1' + b'\0' * 512)
    put('rom', 'smd-short', b'\0' + b'\0' * 100)
    put('rom', 'plain-cartridge', b'\5' + small_cartridge())
    put('rom', 'plain-odd', b'\5' + b'\1\2\3\4\5')
    put('rom', 'plain-named-smd', b'\x08' + small_cartridge())

    # fuzz_state: whole files on the small cartridge, one with code in work RAM, and awkward sizes.
    regs = bytes([0x14, 0x74, 0x30, 0x3C, 0x07, 0x6C, 0, 0x12, 0, 0, 0x20, 0x03, 0x81, 0x3F, 0, 2,
                  0x01, 0x85, 0x8C, 0, 0, 0, 0, 0])
    cram = [(i * 0x123) & 0x0EEE for i in range(64)]
    vram = picture_vram()
    ram_code = struct.pack('>' + 'H' * 6, 0x5281, 0x33C1, 0x00C0, 0x0000, 0x60F6, 0x4E71)
    z80 = bytes([0x3E, 0x01, 0x32, 0x00, 0x60, 0x3A, 0x00, 0x80, 0x18, 0xF6])
    good = state_file(small_loop, 0x2000, 0x12345678, regs, cram, vram, z80=z80)
    put('state', 'loop-picture', good)
    put('state', 'code-in-work-ram', state_file(0xFF0000, 0x2300, 1, regs, cram, vram, work_ram=ram_code))
    dma = bytearray(regs)
    dma[19:24] = bytes([0x20, 0x00, 0x00, 0x80, 0x7F])   # a DMA set up, length 32
    put('state', 'dma-registers', state_file(small_loop, 0x2700, 0, bytes(dma), cram, vram))
    put('state', 'stopped-traced', state_file(small_loop, 0xA000, 0, regs, cram, vram)[:210] + b'\1' +
        good[211:])
    put('state', 'long-200000', good + bytes(rng.randrange(256) for _ in range(200000 - len(good))))
    put('state', 'short-1000', good[:1000])
    with_z80 = bytearray(good)   # the Z80 area: registers, PC 0, SP 0x1FF0, mode 1, running, bank 0x1FF
    struct.pack_into('<12I', with_z80, 0x404, 0x1234, 0x5678, 0, 0, 0, 0, 0, 0x1FF0, 0, 0, 0, 0)
    with_z80[0x437], with_z80[0x439] = 1, 1
    struct.pack_into('<I', with_z80, 0x43C, 0x1FF)
    put('state', 'z80-area', bytes(with_z80))
    marked = bytearray(good)     # marked as another cartridge's
    marked[64:80] = b'VORN\1\0\0\0' + struct.pack('<II', 0x12345678, 0x400)
    put('state', 'marked-other-cartridge', bytes(marked))

    # fuzz_machine: a cartridge and its 16-byte trailer (frames, three pad words, switches, colours).
    trailer = bytes([2, 0x3F, 0x30, 0x3E, 0x10, 0x3F, 0x30, 1]) + struct.pack('<4H', 0x3FC0, 0x3FCC, 0x3DCC, 0x3F4C)
    put('machine', 'small-cartridge', small_cartridge() + trailer)
    put('machine', 'small-cartridge-plain', small_cartridge() + bytes([0, 0x3F, 0x30] + [0] * 13))
    m68k_program = assemble_m68k(os.path.join(here, 'm68k_seed.s'), work)
    put('machine', 'instruction-mix', m68k_program + trailer)
    put('machine', 'long-cartridge', long_cartridge(m68k_program) + trailer)
    if len(sys.argv) > 1:
        demo = open(sys.argv[1], 'rb').read()
        put('machine', 'demo-cartridge', demo + trailer)
        put('machine', 'demo-cartridge-long', (demo * 3)[:39984] + trailer)
    script_and_option_seeds()

    # fuzz_m68k: control (reset, one run), budget, level, the registers, the seed, the image.
    head = bytes([1]) + struct.pack('<hB', 20000, 6) + bytes(75) + struct.pack('<I', 0x5A5A)
    put('m68k', 'instruction-mix', head + m68k_program)
    loaded = bytes([2]) + struct.pack('<hBhB', 300, 4, -1, 0) + struct.pack('<8I', *range(8)) + \
        struct.pack('<8I', 0x100000, 0x200000, 0x300001, 0, 0, 0, 0, 0xFF0100) + \
        struct.pack('<IIHB', 0x400, 0x100, 0x2700, 0) + struct.pack('<I', 7)
    put('m68k', 'registers-loaded', loaded + m68k_program)

    # fuzz_z80: one run, budget, no event, registers (sp 0x3ff0 set by the program), state, seed, image.
    z80_program = assemble_z80(os.path.join(here, 'z80_seed.asm'), work)
    head = bytes([0]) + struct.pack('<hB', 3000, 1) + bytes(24) + bytes([0x12, 0, 0x06, 3])
    put('z80', 'instruction-mix', head + z80_program)
    put('z80', 'undefined-ed', head + bytes([0x00, 0xED, 0x00]))
    put('z80', 'index-bit-undefined', head + bytes([0xDD, 0xCB, 0x05, 0x00]))

    # fuzz_snapshot: mode (bit 0 raw), cartridge, then XOR records (3-byte offset, length, bytes).
    put('snapshot', 'raw-head-only', bytes([1, 0]) + b'VSNP' + struct.pack('<I', 1) + bytes(20))
    for kind in range(7):
        records = struct.pack('<I', 0x000100)[:3] + bytes([4, 0x55, 0xAA, 0x01, 0x80]) + \
            struct.pack('<I', 0xFFFFF0)[:3] + bytes([8]) + bytes(range(1, 9))
        put('snapshot', 'sealed-cartridge-%d' % kind, bytes([0, kind]) + records)


if __name__ == '__main__':
    main()
