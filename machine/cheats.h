// Cheat codes: decoding (pure) and applying them to a machine around every frame.
//
// Two forms, in any case:
//   Game Genie  XXXX-XXXX (the dash may be left out): eight characters of the code's alphabet
//               ABCDEFGHJKLMNPRSTVWXYZ0123456789, each worth 5 bits in that order (A = 0 .. 9 = 31),
//               40 bits in all from the first character's highest bit. Naming the address bits
//               A (bit 23) to X (bit 0) and the value bits a (bit 15) to p (bit 0), the 40 bits are
//                   ijklm nopIJ KLMNO PABCD EFGHd efgha bcQRS TUVWX
//               so SCRA-BJX0 is the word 0x5478 at 0x009C76.
//   raw         AAAAAA:VVVV (a word) or AAAAAA:VV (a byte): the address and value in hexadecimal,
//               up to six address digits.
// A word needs an even address. Where the address lands decides what a code does:
//   in the cartridge ROM: a patch, in force while a frame runs (the ROM is left as it was between
//     frames, so state files, snapshots and the cartridge's CRC do not see it);
//   in work RAM (0xE00000-0xFFFFFF, which mirrors the 64 KB): the value is written before every frame;
//   anywhere else: nothing (the code is refused when it is applied, see cheat_list::check).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class machine;

struct cheat {
    uint32_t address = 0;   // 24 bits
    uint16_t value = 0;
    bool byte = false;      // a raw code with two value digits
    bool enabled = true;
    std::string code;       // as written
};

// 0, or 1 with the reason in error ("'SCRA-BJX' is not a cheat code: ...").
int decode_cheat(const std::string& text, cheat& out, std::string& error);

// The codes of one cartridge, and the ROM words their patches replace while a frame runs.
class cheat_list {
public:
    std::vector<cheat> codes;

    // Checks every enabled code against the machine's cartridge: the problems (a code outside ROM
    // and work RAM) go to problems, naming the code; those codes are switched off. Returns their
    // number. Call it once the cartridge is loaded.
    int check(const machine& m, std::vector<std::string>& problems);

    // Before a frame: RAM codes write their values, ROM codes patch the image. After it: the ROM as
    // it was. The two calls come in pairs; with no enabled code they do nothing.
    void frame_starting(machine& m);
    void frame_ended(machine& m);

private:
    struct patch {
        uint32_t address;
        uint16_t original;
        bool byte;
    };
    std::vector<patch> applied_;
};

// The lines of a cheat file: one code a line, a name for it may follow after a space; a line that
// starts with '-' holds a code that is off; '#' starts a comment; blank lines are ignored. Every bad
// line goes to problems ("line 3: ...") and is skipped. Returns the number of bad lines.
int parse_cheat_file(const std::string& text, std::vector<cheat>& codes, std::vector<std::string>& problems);
