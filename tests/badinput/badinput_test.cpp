// Bad inputs at the program level, as one table: ROM files that cannot be loaded (or only just can),
// state files of every awkward size and content, and save directories that refuse the save. Every
// row runs twice: through the shell against the headless backend in this process, and through the
// vorn-run program as a subprocess. Each run starts in a fresh temporary working directory and is
// checked for its exit code, the messages it shows (exactly, or none), the state it ended in, and
// the state file it found there, which must survive unless the row saves successfully.
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "frontend/messages.h"
#include "frontend/session.h"
#include "frontend/shell.h"
#include "frontend/state_file.h"
#include "machine/machine.h"
#include "platform/headless.h"

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<uint8_t>;

// ---- files ------------------------------------------------------------------------------------

// The cartridge: stack at 0xFFFE00, every vector at 0x200, where it loops on one branch with every
// register left alone. So D0 is 0 after a reset and keeps whatever a loaded state gave it.
bytes looping_cartridge() {
    // An image of 1024 bytes: the 256-byte vector table, zeros up to 0x200, then the single
    // two-byte instruction. It is shorter than one 16 KB block, which matters to interleaved(),
    // where it has to be padded.
    bytes image(0x400, 0);
    auto put32 = [&](size_t at, uint32_t value) {
        // The 68000 reads its memory big-endian, so the high byte goes first: 0x00FFFE00 is stored
        // as 00 FF FE 00. The state file helper below writes its values the other way round.
        for (int i = 0; i < 4; ++i) image[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    };
    // On reset the 68000 takes its stack pointer from address 0 and its program counter from
    // address 4. The loop on the next line therefore starts at 4 and covers the start address
    // together with each exception vector up to 0xFC, so an exception lands in the same loop.
    put32(0, 0x00FFFE00);
    for (size_t vector = 4; vector < 0x100; vector += 4) put32(vector, 0x200);
    image[0x200] = 0x60;   // bra.s *
    // The displacement 0xFE is -2 and counts from the address after the opcode word, so 0x202 - 2
    // gives 0x200, the branch itself.
    image[0x201] = 0xFE;
    return image;
}

// Turns a plain image into the interleaved layout: a 512-byte header, then 16 KB blocks that hold
// their 8192 odd bytes first and their 8192 even bytes after them. In the cartridge's branch, 0xFE
// from 0x201 lands at 512 + 256 = 768 and 0x60 from 0x200 at 512 + 8192 + 256 = 8960.
bytes interleaved(const bytes& plain) {
    bytes padded(plain);
    // Rounds up to whole blocks, because the loop below reads 16384 bytes at a time and would run
    // past the end otherwise. The 1024-byte cartridge becomes (1024 + 16383) / 16384 = 1 block,
    // and a 4 MB image stays at exactly 256.
    padded.resize((plain.size() + 16383) / 16384 * 16384, 0);
    bytes file(512, 0);
    file[1] = 0x03;   // the header's marks
    file[8] = 0xAA;
    file[9] = 0xBB;
    for (size_t block = 0; block < padded.size(); block += 16384) {
        for (size_t j = 0; j < 8192; ++j) file.push_back(padded[block + 2 * j + 1]);
        for (size_t j = 0; j < 8192; ++j) file.push_back(padded[block + 2 * j]);
    }
    return file;
}

// The value differs both from the 0 that a reset leaves in D0 and from the 0xDEADBEEF that the
// shell test puts there before it runs, so finding it in D0 can only mean that the state file was
// loaded.
constexpr uint32_t marker_d0 = 0x12345678;

// A state file that resumes the cartridge's loop with D0 = marker_d0 and interrupts masked.
bytes good_state() {
    // Everything not set below stays zero, so a test that looks at a loaded state can rely on D0
    // alone. The offsets used here must agree with get32(end, 128) in the tests that read a saved
    // state back.
    bytes s(state_file_bytes, 0);
    const uint8_t header[8] = {'G', 'S', 'T', 0, 0, 0, 0xE0, 0x40};
    std::memcpy(s.data(), header, sizeof header);
    auto put32 = [&](size_t at, uint32_t value) {
        // State files keep their registers little-endian: marker_d0 is stored as 78 56 34 12, the
        // order in which get32 puts it together again.
        for (int i = 0; i < 4; ++i) s[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    put32(128, marker_d0);
    // The address registers start at 160, right after eight four-byte data registers from 128, and
    // A7 is the eighth of them: 7 * 4 = 28. It gets the same stack address that the cartridge's
    // own reset would set.
    put32(160 + 28, 0x00FFFE00);   // A7
    put32(200, 0x200);             // pc
    s[208] = 0x00;                 // sr = 0x2700
    s[209] = 0x27;
    return s;
}

// A file that cannot be opened gives an empty vector and no error. Callers that need the content
// therefore check its size first or compare it with bytes that are not empty.
bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Creates the file or replaces its whole content. The binary mode and the explicit length let NUL
// bytes through unchanged.
void write_file(const fs::path& path, const bytes& content) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
}

// Reads a little-endian value, so 78 56 34 12 gives 0x12345678. There is no bounds check: b must
// hold at least at + 4 bytes. The top byte is made unsigned before the shift, since a value of
// 0x80 or more shifted by 24 would not fit a signed int.
uint32_t get32(const bytes& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// A fresh working directory, removed afterwards (made writable again first).
class scratch {
public:
    scratch() {
        // mkdtemp writes the generated name over the six X characters, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/vorn-badinput-XXXXXX";
        if (!::mkdtemp(pattern)) std::abort();
        path_ = pattern;
    }
    ~scratch() {
        // The calls that take an error code report through it and do not throw, which matters in a
        // destructor: it also runs when a failed assertion leaves the test early.
        std::error_code ignored;
        // Removing a file needs write permission on the directory that holds it, and the read_only
        // rows leave save/ at 0555. Without this pass, remove_all would leave that directory and
        // its state file behind when the tests run as an ordinary user.
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(path_, ignored))
            if (e.is_directory(ignored)) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }
    // Copies are forbidden because each object removes its directory at the end; the first of two
    // copies to go would delete the files under the other one.
    scratch(const scratch&) = delete;
    scratch& operator=(const scratch&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// ---- the table --------------------------------------------------------------------------------

enum class rom_kind { none, empty, one_byte, odd, cartridge, smd_header, smd_header_plus_one, smd_cartridge,
                      smd_4mb_plus_one, plain_named_smd, sparse_64mb, sparse_3gb, directory, fifo };
enum class save_kind { directory, missing, read_only, file, state_is_directory };
enum class state_kind { none, good, short_0, short_1000, short_140407, good_200000, random, non_gst, other_cartridge };
enum class after_kind { not_run, reset, loaded, any };   // what D0 shows once the frames ran

struct message {
    std::string caption;
    std::string text;
};

// One case for both bad_input tests. set_up() turns rom, save and state into files, the run gets
// rom_path and key, and the remaining fields say what must be seen afterwards. The fields are
// filled by position in rows(), so a new one belongs at the end with a default value.
struct row {
    std::string name;
    // The path is relative to the scratch directory, which is the working directory of the run, so
    // messages quote it exactly as written here.
    std::optional<std::string> rom_path;   // the command line; none: an empty one (shell only)
    rom_kind rom;
    save_kind save;
    state_kind state;
    std::string key;                       // held in the first pass: "", "f5" or "f7"
    int exit_code;
    // The complete list in the order shown. An empty list means that the run must show no message
    // at all.
    std::vector<message> messages;
    after_kind after;
    bool state_saved = false;              // the first pass saved: the state file is new
    long file_size_limit = 0;              // the largest file the run may write (a full disk); 0: none
    // -1 stands for "the same as exit_code". A refused F5 is the case that differs: the shell
    // shows the message, goes on and ends with 0, while vorn-run ends with 1.
    int vorn_run_exit_code = -1;           // vorn-run's, where it differs (a scripted F5 that failed)
    std::string state_at = "";             // the state file's name, where the row names it itself
};

// These captions serve twice: as the expected text in the rows, and as the marks by which
// printed_messages() finds where a message starts on standard error. A caption missing from that
// function's list would make its messages invisible to the vorn_run test.
const std::string load_failed_caption = "Vorn Rom Load Failed";
const std::string save_failed_caption = "Vorn Couldn't Save State";
const std::string load_state_caption = "Vorn Couldn't Load State";
const std::string rom_warning_caption = "Vorn Rom Load Warning";

message load_failed(const std::string& path) {
    std::string text = "Vorn couldn't load '" + path +
                       "'\nPut a valid rom name on the command-line\n(or drag and drop the rom file onto Vorn).";
    // The expected text is cut at the length the message buffer can show, with one byte left for
    // the terminator. A row with a very long path can thus still demand an exact match and does
    // not need a looser comparison.
    if (text.size() > message_buffer_bytes - 1) text.resize(message_buffer_bytes - 1);
    return {load_failed_caption, text};
}
message save_failed(const std::string& name) {
    return {save_failed_caption, "Couldn't save to '" + name + "'\nTry making a directory called 'save'\n"};
}
// The cause is the system's own text for the error, for example "Permission denied" for EACCES or
// "File too large" for EFBIG. It takes the place of the advice to make a directory, which would
// not help in these cases.
message save_failed_because(const std::string& name, const std::string& cause) {
    return {save_failed_caption, "Couldn't save to '" + name + "'\n" + cause + "\n"};
}
message load_state_failed(const std::string& name) { return {load_state_caption, "Couldn't load from '" + name + "'\n"}; }
// Inside this function the int parameter bytes hides the vector type of the same name.
message last_block_ignored(const std::string& path, int bytes) {
    return {rom_warning_caption, "The last " + std::to_string(bytes) + " bytes of '" + path +
                                     "' are not a whole 16 KB block and were ignored\n"};
}

// Nested directories so that each name stays legal while the whole path passes 255 characters.
const std::string long_directory = std::string(100, 'a') + "/" + std::string(100, 'b');
const std::string long_rom = long_directory + "/" + std::string(60, 'c') + ".bin";   // 266 characters
const std::string long_missing = long_directory + "/" + std::string(100, 'd') + "/" + std::string(100, 'e') + "/" +
                                 std::string(100, 'f') + "/" + std::string(80, 'g') + ".bin";   // 589 characters
// printf would act on %s, %n and %x if the path were ever used as a format string, and not as an
// argument. The rows with this name expect it back letter for letter in the message and in the
// state file's name.
const std::string percent_rom = "rom%s%n%x.bin";

// Rows that expect exit code 1 go with load_failed() and A::not_run, since no frame runs without a
// cartridge. Where a good state lies in save/, A::loaded also shows that the ROM worked, because
// the marker in D0 must still be there after the frames. A::any is for contents whose effect on D0
// cannot be foretold, such as random bytes.
std::vector<row> rows() {
    // The state file that belongs to "rom.bin", the ROM name most rows use. A row with another ROM
    // name has to spell out its own state file in the expected messages.
    const std::string st = "save/rom.gsx";
    using R = rom_kind;
    using S = save_kind;
    using T = state_kind;
    using A = after_kind;
    return {
        // ROM files
        {"missing_rom", "rom.bin", R::none, S::directory, T::good, "", 1, {load_failed("rom.bin")}, A::not_run},
        {"empty_rom", "rom.bin", R::empty, S::directory, T::good, "", 1, {load_failed("rom.bin")}, A::not_run},
        {"one_byte_rom", "rom.bin", R::one_byte, S::directory, T::none, "", 0, {}, A::any},
        {"odd_length_rom", "rom.bin", R::odd, S::directory, T::good, "", 0, {}, A::loaded},
        {"smd_of_header_only", "rom.smd", R::smd_header, S::directory, T::good, "", 1, {load_failed("rom.smd")}, A::not_run},
        {"smd_of_header_and_one_byte", "rom.smd", R::smd_header_plus_one, S::directory, T::good, "", 1,
         {load_failed("rom.smd")}, A::not_run},
        {"smd_named_one_byte_is_plain", "rom.smd", R::one_byte, S::directory, T::none, "", 0, {}, A::any},
        {"smd_upper_case_loads", "rom.SMD", R::smd_cartridge, S::directory, T::good, "", 0, {}, A::loaded},
        {"smd_content_named_bin_loads", "rom.bin", R::smd_cartridge, S::directory, T::good, "", 0, {}, A::loaded},
        {"plain_named_smd_loads_as_plain", "rom.smd", R::plain_named_smd, S::directory, T::good, "", 0, {}, A::loaded},
        {"smd_4mb_and_one_byte_says_so", "rom.smd", R::smd_4mb_plus_one, S::directory, T::good, "", 0,
         {last_block_ignored("rom.smd", 1)}, A::loaded},
        {"sparse_64mb_rom", "rom.bin", R::sparse_64mb, S::directory, T::none, "", 0, {}, A::any},
        {"sparse_3gb_rom", "rom.bin", R::sparse_3gb, S::directory, T::good, "", 1, {load_failed("rom.bin")}, A::not_run},
        {"directory_as_rom", "rom.bin", R::directory, S::directory, T::good, "", 1, {load_failed("rom.bin")}, A::not_run},
        {"directory_as_smd", "rom.smd", R::directory, S::directory, T::good, "", 1, {load_failed("rom.smd")}, A::not_run},
        {"fifo_as_rom_is_refused_without_waiting", "rom.bin", R::fifo, S::directory, T::good, "", 1,
         {load_failed("rom.bin")}, A::not_run},
        {"long_path_rom_loads", long_rom, R::cartridge, S::directory, T::none, "f5", 0, {}, A::reset, true},
        {"two_dots_keep_the_whole_name", "rom.v1.bin", R::cartridge, S::directory, T::good, "", 0, {}, A::loaded,
         false, 0, -1, "save/rom.v1.gsx"},
        {"a_path_past_256_characters_keeps_its_name", long_rom, R::cartridge, S::directory, T::good, "", 0, {},
         A::loaded, false, 0, -1, "save/" + std::string(60, 'c') + ".gsx"},
        {"long_path_missing", long_missing, R::none, S::directory, T::none, "", 1, {load_failed(long_missing)}, A::not_run},
        {"percent_path_missing", percent_rom, R::none, S::directory, T::none, "", 1, {load_failed(percent_rom)}, A::not_run},
        {"percent_path_save_refused", percent_rom, R::cartridge, S::file, T::none, "f5", 0,
         {save_failed("save/rom%s%n%x.gsx")}, A::reset, false, 0, 1},
        {"no_command_line", std::nullopt, R::none, S::directory, T::none, "", 1, {load_failed("sonic1.smd")}, A::not_run},
        // State files found at start (silent) and on F7 (reported)
        {"state_good", "rom.bin", R::cartridge, S::directory, T::good, "", 0, {}, A::loaded},
        {"state_0_bytes", "rom.bin", R::cartridge, S::directory, T::short_0, "", 0, {}, A::reset},
        {"state_1000_bytes", "rom.bin", R::cartridge, S::directory, T::short_1000, "", 0, {}, A::reset},
        {"state_140407_bytes", "rom.bin", R::cartridge, S::directory, T::short_140407, "", 0, {}, A::reset},
        {"state_200000_bytes", "rom.bin", R::cartridge, S::directory, T::good_200000, "", 0, {}, A::loaded},
        {"state_random_bytes", "rom.bin", R::cartridge, S::directory, T::random, "", 0, {}, A::any},
        {"state_without_gst", "rom.bin", R::cartridge, S::directory, T::non_gst, "", 0, {}, A::loaded},
        {"f7_state_missing", "rom.bin", R::cartridge, S::directory, T::none, "f7", 0, {load_state_failed(st)}, A::reset},
        {"f7_state_1000_bytes", "rom.bin", R::cartridge, S::directory, T::short_1000, "f7", 0, {load_state_failed(st)},
         A::reset},
        {"f7_state_good", "rom.bin", R::cartridge, S::directory, T::good, "f7", 0, {}, A::loaded},
        {"state_of_another_cartridge_at_start", "rom.bin", R::cartridge, S::directory, T::other_cartridge, "", 0, {},
         A::reset},
        {"f7_state_of_another_cartridge", "rom.bin", R::cartridge, S::directory, T::other_cartridge, "f7", 0,
         {{load_state_caption, "Couldn't load from '" + st + "'\nIt holds the state of another cartridge\n"}},
         A::reset},
        // Saving on F5
        {"f5_saves", "rom.bin", R::cartridge, S::directory, T::short_1000, "f5", 0, {}, A::reset, true},
        {"f5_makes_the_missing_save_directory", "rom.bin", R::cartridge, S::missing, T::none, "f5", 0, {}, A::reset,
         true},
        {"f5_save_directory_read_only", "rom.bin", R::cartridge, S::read_only, T::good, "f5", 0,
         {save_failed_because(st, "Permission denied")}, A::loaded, false, 0, 1},
        {"f5_save_is_a_file", "rom.bin", R::cartridge, S::file, T::none, "f5", 0, {save_failed(st)}, A::reset, false, 0,
         1},
        {"f5_disk_full", "rom.bin", R::cartridge, S::directory, T::good, "f5", 0,
         {save_failed_because(st, "File too large")}, A::loaded, false, 65536, 1},
        {"f5_state_is_a_directory", "rom.bin", R::cartridge, S::state_is_directory, T::none, "f5", 0,
         {save_failed_because(st, "Is a directory")}, A::reset, false, 0, 1},
    };
}

// gtest prints a row by its name.
void PrintTo(const row& r, std::ostream* os) { *os << r.name; }

// The state file name the row's ROM path gives.
std::string state_name_of(const row& r) {
    // The usual name comes from save_files, which is frontend code itself, so a change of the
    // naming rule there would go unnoticed by these tests. Rows that check the rule therefore give
    // the answer themselves, as with "rom.v1.bin", which must give save/rom.v1.gsx and not
    // save/rom.gsx.
    if (!r.state_at.empty()) return r.state_at;
    char name[save_name_bytes];
    message_output to_standard_error;
    const save_files files(to_standard_error);   // the default folder, save/
    // Without a ROM path the default name is used, the same one that set_up() and the
    // no_command_line row's message go by.
    files.state_file_name(r.rom_path ? r.rom_path->c_str() : "sonic1.smd", name, sizeof name);
    return name;
}

// Each kind starts from good_state() and spoils one thing, so a row's result can be put down to
// that one difference. For none the good state is returned as well, but set_up() does not write
// it.
bytes state_content(state_kind kind) {
    bytes s = good_state();
    switch (kind) {
    case state_kind::none:
    case state_kind::good:
        return s;
    case state_kind::short_0:
        return {};
    case state_kind::short_1000:
        s.resize(1000);
        return s;
    case state_kind::short_140407:
        // One byte less than a whole state: the longest file that must still be refused as too
        // short.
        s.resize(state_file_bytes - 1);
        return s;
    case state_kind::good_200000: {
        // The fixed seed gives the same bytes on every run and with every standard library, so a
        // failure can be repeated. The good state in front is untouched; the extra bytes only
        // bring the file to 200000, and the row expects it to load all the same.
        std::mt19937 random(7);
        for (size_t i = state_file_bytes; i < 200000; ++i) s.push_back(static_cast<uint8_t>(random()));
        return s;
    }
    case state_kind::random: {
        std::mt19937 random(11);
        // Every byte is replaced, the signature and the registers included. No value of D0 can be
        // expected from this, so the row only asks that the run ends normally and leaves the file
        // alone.
        for (uint8_t& b : s) b = static_cast<uint8_t>(random());
        return s;
    }
    case state_kind::non_gst:
        // Only the first 14 bytes change, the signature among them; D0, A7 and the program counter
        // keep their good values. The row expects A::loaded, so the signature is not a condition
        // for loading.
        std::memcpy(s.data(), "NOT A GST FILE", 14);
        return s;
    case state_kind::other_cartridge:   // marked with a CRC-32 and size no cartridge here has
        // The literal contains NUL bytes, so its length is given as 16 and not measured as a
        // string. The registers further on stay good: the refusal must come from this mark and not
        // from damaged contents.
        std::memcpy(s.data() + 64, "VORN\1\0\0\0\x12\x34\x56\x78\0\4\0\0", 16);
        return s;
    }
    return s;
}

// Whether this process can write into a directory it may not write into (root can).
bool permissions_bind(const fs::path& read_only_dir) {
    // Actually creating a file is the test, since the mode bits alone do not tell what root may
    // do. Where the open succeeds, the probe is deleted again, so that the directory holds only
    // what the row put there.
    const fs::path probe = read_only_dir / "probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd < 0) return true;
    ::close(fd);
    ::unlink(probe.c_str());
    return false;
}

// Lays the row's files out in dir. Returns false when the row cannot be set up as meant (root and a
// read-only directory).
bool set_up(const row& r, const fs::path& dir) {
    const std::string rom = r.rom_path ? *r.rom_path : "sonic1.smd";
    const fs::path rom_file = dir / rom;
    // The long paths need their directories first. For long_missing this leaves only the last name
    // absent, so the row is about a missing file at the end of a valid path. For a plain "rom.bin"
    // the parent is the scratch directory itself and nothing happens.
    fs::create_directories(rom_file.parent_path());
    switch (r.rom) {
    case rom_kind::none: break;
    case rom_kind::empty: write_file(rom_file, {}); break;
    case rom_kind::one_byte: write_file(rom_file, {0x4E}); break;
    case rom_kind::odd: {
        bytes image = looping_cartridge();
        // One byte past the 1024 of the cartridge. The loop at 0x200 is untouched, so the row can
        // expect the state to load and run as usual.
        image.push_back(0x71);
        write_file(rom_file, image);
        break;
    }
    case rom_kind::cartridge: write_file(rom_file, looping_cartridge()); break;
    case rom_kind::smd_header:
    case rom_kind::smd_header_plus_one: {
        // 512 bytes are the header alone and 513 add a single byte of data. Neither contains a
        // whole 16 KB block, so both must be refused although the marks are right.
        bytes header(r.rom == rom_kind::smd_header ? 512 : 513, 0);
        header[8] = 0xAA;   // the interleaved layout's marks
        header[9] = 0xBB;
        write_file(rom_file, header);
        break;
    }
    case rom_kind::smd_cartridge: write_file(rom_file, interleaved(looping_cartridge())); break;
    case rom_kind::smd_4mb_plus_one: {
        bytes image = looping_cartridge();
        // 4 << 20 bytes are exactly 256 blocks, so interleaved() adds no padding and the byte
        // appended below is the only one outside a block. This gives the "last 1 bytes" in the
        // expected warning.
        image.resize(4 << 20, 0);
        bytes file = interleaved(image);
        file.push_back(0x99);
        write_file(rom_file, file);
        break;
    }
    case rom_kind::plain_named_smd: {
        bytes image = looping_cartridge();
        // 512 + 16384 = 16896 bytes is just what interleaved() makes of the small cartridge, so
        // neither the size nor the .smd name can settle the layout here. The text at 0x100 is
        // where a plain cartridge carries its console name; it ends before the code at 0x200.
        image.resize(512 + 16384, 0);   // a size that fits the interleaved layout, too
        std::memcpy(image.data() + 0x100, "SEGA GENESIS", 12);
        write_file(rom_file, image);
        break;
    }
    case rom_kind::sparse_64mb:
    case rom_kind::sparse_3gb: {
        const int fd = ::open(rom_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0);
        // ftruncate sets the length without writing data, so even the 3 GB file takes up next to
        // no disk space. The shift is done in off_t because 3 << 30 = 3221225472 does not fit a
        // 32-bit int.
        EXPECT_EQ(::ftruncate(fd, r.rom == rom_kind::sparse_3gb ? off_t{3} << 30 : off_t{64} << 20), 0);
        ::close(fd);
        break;
    }
    case rom_kind::directory: fs::create_directory(rom_file); break;
    // Opening a FIFO for reading normally blocks until somebody opens it for writing, and here
    // nobody does. A loader that simply opened it would hang the test and never reach the expected
    // message.
    case rom_kind::fifo: EXPECT_EQ(::mkfifo(rom_file.c_str(), 0600), 0); break;
    }

    const fs::path save = dir / "save";
    // A relative name such as save/rom.gsx is placed under the scratch directory, so the test can
    // look at the file whatever the current working directory is.
    const fs::path state = dir / state_name_of(r);
    switch (r.save) {
    case save_kind::missing: break;
    // The four bytes give check_files() something to compare: a save that replaced or emptied this
    // file would be noticed.
    case save_kind::file: write_file(save, {'k', 'e', 'e', 'p'}); break;
    case save_kind::directory:
    case save_kind::read_only:
    case save_kind::state_is_directory: fs::create_directory(save); break;
    }
    if (r.save == save_kind::state_is_directory) fs::create_directory(state);
    // The state can only be written where save/ is a directory; the rows with a missing save/ or a
    // file in its place have none.
    if (r.state != state_kind::none && fs::is_directory(save)) write_file(state, state_content(r.state));
    // This has to come after the state file was written, because from here on nothing can be
    // created in save/. A process that is not held back by the mode makes the row pointless, and
    // the false result turns into a skipped test.
    if (r.save == save_kind::read_only) {
        ::chmod(save.c_str(), 0555);
        if (!permissions_bind(save)) return false;
    }
    return true;
}

// What the directory looked like before the run, to compare after it.
struct snapshot {
    bool save_is_file = false;
    bytes save_file;
    bool state_exists = false;
    bytes state;
};

// Must be called after set_up() and before the run. Only regular files are recorded, so a
// directory at the state file's place counts as no state and is left out of the comparison later.
snapshot take_snapshot(const row& r, const fs::path& dir) {
    snapshot s;
    const fs::path save = dir / "save";
    s.save_is_file = fs::is_regular_file(save);
    if (s.save_is_file) s.save_file = read_file(save);
    const fs::path state = dir / state_name_of(r);
    s.state_exists = fs::is_regular_file(state);
    if (s.state_exists) s.state = read_file(state);
    return s;
}

// What every run must leave: the save file or the previous state file as it was (or, for a row that
// saves, a whole new one), and no half-written file beside it.
void check_files(const row& r, const fs::path& dir, const snapshot& before) {
    const fs::path save = dir / "save";
    if (before.save_is_file) {
        EXPECT_EQ(read_file(save), before.save_file) << "the file named save changed";
    }
    const fs::path state = dir / state_name_of(r);
    // A row that saves may replace the old content, so only the size can be checked: a whole
    // state, neither cut short nor left as the 1000 bytes that f5_saves starts with. The ASSERT
    // leaves just this function, not the calling test.
    if (r.state_saved) {
        ASSERT_TRUE(fs::is_regular_file(state)) << state;
        EXPECT_EQ(fs::file_size(state), state_file_bytes);
    } else if (before.state_exists) {
        EXPECT_EQ(read_file(state), before.state) << "the previous state file changed";
    } else if (r.save != save_kind::state_is_directory) {
        // Here no state existed before and none should have been saved. The state_is_directory row
        // is excluded, since something is meant to exist at that path.
        EXPECT_FALSE(fs::exists(state)) << "a state file appeared";
    }
    std::error_code ignored;
    if (fs::is_directory(save)) {
        // A save that was interrupted or refused may leave its unfinished copy under another name.
        // The loop looks at save/ itself, which is where the state files lie, and is skipped when
        // save is a file or missing.
        for (const fs::directory_entry& e : fs::directory_iterator(save, ignored)) {
            EXPECT_NE(e.path().extension(), ".tmp") << "a temporary file was left: " << e.path();
        }
    }
}

// The cartridge never changes D0, so its value after any number of frames tells how the machine
// started: 0 from a reset, 0x12345678 from the state file. The value is optional so that a caller
// without a result fails here and does not compare a made-up number.
void check_d0(const row& r, std::optional<uint32_t> d0) {
    switch (r.after) {
    case after_kind::not_run:
    case after_kind::any: return;
    case after_kind::reset:
        ASSERT_TRUE(d0.has_value());
        EXPECT_EQ(*d0, 0u) << "the machine did not start from its reset";
        return;
    case after_kind::loaded:
        ASSERT_TRUE(d0.has_value());
        EXPECT_EQ(*d0, marker_d0) << "the state file was not loaded";
        return;
    }
}

// Joining the messages into one string lets a single EXPECT_EQ check captions, texts, number and
// order, and gives a readable difference when it fails. An empty list becomes "(none)", so it
// stays visible in that output.
std::string describe(const std::vector<message>& messages) {
    std::string s;
    for (const message& m : messages) s += "[" + m.caption + "] " + m.text + "\n";
    return s.empty() ? "(none)" : s;
}

// Files written past limit bytes fail as on a full disk (EFBIG instead of a signal). Returns the
// limit in force before.
rlimit limit_file_size(long limit) {
    ::signal(SIGXFSZ, SIG_IGN);
    // By default SIGXFSZ ends a process that writes past the limit; with the signal ignored, the
    // write fails with EFBIG. An ignored signal stays ignored across execv, so setting it in a
    // forked child also works for the program started there.
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    rlimit now = before;
    // Only the soft limit is lowered. The hard limit stays, so an ordinary process may raise the
    // soft one again, which the shell test does right after the run.
    now.rlim_cur = static_cast<rlim_t>(limit);
    ::setrlimit(RLIMIT_FSIZE, &now);
    return before;
}

class bad_input : public testing::TestWithParam<row> {};

// ---- in this process: the shell against the headless backend ----------------------------------

struct pass_script {
    int passes = 0;
};

int end_after_two_passes(void* context, const shell_pass& pass) {
    pass_script& script = *static_cast<pass_script*>(context);
    // Releasing the keys at the end of the first pass makes a held F5 or F7 count for one pass
    // only. The second pass then runs without keys, and a single save or load gives at most one
    // message.
    static_cast<headless_platform*>(pass.screen)->release_keys();
    // Gives 0 after the first pass and 1 after the second, which ends the run. The test later
    // expects the count to be exactly 2.
    return ++script.passes >= 2;
}

TEST_P(bad_input, shell) {
    const row& r = GetParam();
    scratch dir;
    if (!set_up(r, dir.path())) GTEST_SKIP() << "permissions do not stop this process from writing";
    const snapshot before = take_snapshot(r, dir.path());
    // The working directory belongs to the whole process, so it is remembered and set back before
    // the checks. Otherwise the next test would start in a directory that the scratch destructor
    // has already removed.
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());

    headless_platform screen;
    if (r.key == "f5") screen.set_key(platform_key::f5, true);
    if (r.key == "f7") screen.set_key(platform_key::f7, true);
    session program(screen);
    {
        m68k_context registers = program.console().m68k.context();
        // D0 starts with a value that is neither 0 nor the marker. A::reset then really proves a
        // reset: had the machine never been started properly, 0xDEADBEEF would still be there and
        // the check would fail.
        registers.dreg[0] = 0xDEADBEEF;
        program.console().m68k.set_context(registers);
    }
    pass_script script;
    const shell_hooks hooks{&script, end_after_two_passes};
    rlimit unlimited{};
    // The limit holds for the whole test process, so it is set as late as possible and lifted
    // straight after run(). Files written by later checks or by gtest itself must not run into it.
    if (r.file_size_limit) unlimited = limit_file_size(r.file_size_limit);
    const int code = program.run(r.rom_path ? r.rom_path->c_str() : "", &hooks);
    if (r.file_size_limit) ::setrlimit(RLIMIT_FSIZE, &unlimited);
    fs::current_path(previous);

    EXPECT_EQ(code, r.exit_code);
    std::vector<message> shown;
    for (const shown_message& m : screen.messages()) shown.push_back({m.caption, m.text});
    EXPECT_EQ(describe(shown), describe(r.messages));
    // Rows that load no cartridge are left out, as they are not expected to reach any pass. For
    // all others the count shows that the run went on to its end, even after a message.
    if (r.after != after_kind::not_run) {
        EXPECT_EQ(script.passes, 2);
    }
    check_d0(r, program.console().m68k.context().dreg[0]);
    check_files(r, dir.path(), before);
}

// ---- as a subprocess: vorn-run ------------------------------------------------------------------

#ifdef VORN_RUN_PATH

struct process_result {
    // Stays at -1 when the fork or the wait failed, a value that no row expects.
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs vorn-run with the arguments in dir; standard output and error are kept.
process_result run_vorn(const fs::path& dir, const std::vector<std::string>& args, long file_size_limit = 0) {
    // Both files lie in the scratch directory itself and not in save/, so check_files() does not
    // meet them. They are deleted again once their content has been read.
    const fs::path out = dir / ".stdout", err = dir / ".stderr";
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The program must see the scratch directory as its working directory, as the rows use
        // relative names. The child leaves through _exit on failure, so it never returns into the
        // test code it shares with its parent.
        if (::chdir(dir.c_str()) != 0) ::_exit(127);
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(o, 1);
        ::dup2(e, 2);
        // The limit applies to every file the child writes, the redirected output included, so a
        // limited run's own messages have to fit as well. The smallest limit is 100 bytes, and the
        // picture error expected there has 61 characters.
        if (file_size_limit) limit_file_size(file_size_limit);
        std::vector<char*> argv;
        // execv takes pointers to non-const characters, so the path is copied from its literal
        // into an array. The list must end with a null pointer, which the last push_back adds.
        static char program[] = VORN_RUN_PATH;
        argv.push_back(program);
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program, argv.data());
        ::_exit(127);
    }
    process_result result;
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid) {
        // A normal end gives the program's own code. A signal gives 128 plus its number, as shells
        // do, so a crash with SIGSEGV shows up as 139 and cannot be mistaken for the expected 1. A
        // value of 127 means that the program could not be started.
        if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
        else if (WIFSIGNALED(status)) result.exit_code = 128 + WTERMSIG(status);
    }
    const bytes o = read_file(out), e = read_file(err);
    result.out.assign(o.begin(), o.end());
    result.err.assign(e.begin(), e.end());
    fs::remove(out);
    fs::remove(err);
    return result;
}

// The messages vorn-run printed, each as "caption: text" and a newline: a message starts at a line
// that begins with one of the captions and runs to the next one, or to vorn-run's own lines.
std::vector<message> printed_messages(const std::string& err) {
    const std::string captions[] = {load_failed_caption, save_failed_caption, load_state_caption, rom_warning_caption};
    // Each entry is the position of a caption together with the caption. A caption only counts at
    // the start of a line, so one that is quoted in the middle of a text does not split the
    // message.
    std::vector<std::pair<size_t, std::string>> starts;
    for (const std::string& c : captions)
        for (size_t p = err.find(c + ": "); p != std::string::npos; p = err.find(c + ": ", p + 1))
            if (p == 0 || err[p - 1] == '\n') starts.push_back({p, c});
    // The captions were searched one after another, so the hits are grouped by caption. Sorting by
    // position brings back the order in which they were printed and lets each message end where
    // the next begins.
    std::sort(starts.begin(), starts.end());
    std::vector<message> found;
    for (size_t i = 0; i < starts.size(); ++i) {
        // Skips the caption and the two characters ": ". For "Vorn Rom Load Failed" at position 0,
        // the text starts at 20 + 2 = 22.
        const size_t from = starts[i].first + starts[i].second.size() + 2;
        size_t to = i + 1 < starts.size() ? starts[i + 1].first : err.size();
        const size_t own = err.find("\nvorn-run: ", from);
        // The newline before vorn-run's own line belongs to the message, so the end is put just
        // behind it. The next line then drops exactly one newline, the one added when printing; a
        // text that itself ends in a newline keeps it and matches the row exactly.
        if (own != std::string::npos && own < to) to = own + 1;
        found.push_back({starts[i].second, err.substr(from, to > from ? to - from - 1 : 0)});
    }
    return found;
}

TEST_P(bad_input, vorn_run) {
    const row& r = GetParam();
    if (!r.rom_path) GTEST_SKIP() << "vorn-run always names its ROM";
    scratch dir;
    if (!set_up(r, dir.path())) GTEST_SKIP() << "permissions do not stop this process from writing";
    const snapshot before = take_snapshot(r, dir.path());
    // The runner starts from the state file in save/ only when asked, as the program always does.
    std::vector<std::string> args = {*r.rom_path, "--frames", "5", "--resume"};
    if (!r.key.empty()) {
        // Gives the key on frame 0 and none from frame 1 on, the counterpart of the shell test,
        // where the key is released after the first pass.
        std::ofstream(dir.path() / ".keys") << "0 " << r.key << "\n1\n";
        args.insert(args.end(), {"--input", ".keys"});
    }
    // Where the disk is full, the state cannot be saved to look at either.
    const bool look_at_end = r.after != after_kind::not_run && r.file_size_limit == 0;
    // The final state is the only view into the machine from outside the process. It is saved
    // outside save/, so it neither overwrites the state file under test nor counts as one that
    // appeared.
    if (look_at_end) args.insert(args.end(), {"--save-state", ".end.gsx"});

    const process_result result = run_vorn(dir.path(), args, r.file_size_limit);
    EXPECT_EQ(result.exit_code, r.vorn_run_exit_code >= 0 ? r.vorn_run_exit_code : r.exit_code) << result.err;
    EXPECT_EQ(describe(printed_messages(result.err)), describe(r.messages)) << result.err;
    if (look_at_end) {
        const bytes end = read_file(dir.path() / ".end.gsx");
        // The size must be right before D0 is read, because get32 does not check its bounds. The
        // ASSERT ends the test here when the file is missing, which read_file() reports as empty.
        ASSERT_EQ(end.size(), state_file_bytes) << result.err;
        check_d0(r, get32(end, 128));
        fs::remove(dir.path() / ".end.gsx");
    }
    fs::remove(dir.path() / ".keys");
    check_files(r, dir.path(), before);
}

#endif

// Each row's name becomes part of the test's name. gtest accepts only letters, digits and
// underscores there and wants no name twice, so new rows have to keep to that.
INSTANTIATE_TEST_SUITE_P(table, bad_input, testing::ValuesIn(rows()),
                         [](const testing::TestParamInfo<row>& info) { return info.param.name; });

#ifdef VORN_RUN_PATH

// vorn-run's own files (state files, the pad script): one it cannot read or write fails the run
// with exit code 1 and says which.
struct option_row {
    // Fields are filled by position, as in the main table. The ROM is always a good cartridge
    // here, so a failure comes from the option in args or from the files it names.
    std::string name;
    std::vector<std::string> args;   // after the ROM
    state_kind file;                 // written to in.gsx first
    int exit_code;
    std::string error;               // expected on standard error
    after_kind after;                // D0 in out.gsx, when the run saves there
    std::string script = "";         // written to keys.txt first, when not empty
    long file_size_limit = 0;        // as in the main table; out.gsx then holds a good state first,
                                     // which must survive the failed save
    bool full_device_link = false;   // full.gsx is a link to /dev/full: a save that wrongly renamed
                                     // over its target would replace the link, never the device
};

class vorn_run_options : public testing::TestWithParam<option_row> {};

TEST_P(vorn_run_options, files) {
    const option_row& r = GetParam();
    scratch dir;
    write_file(dir.path() / "rom.bin", looping_cartridge());
    if (r.file != state_kind::none) write_file(dir.path() / "in.gsx", state_content(r.file));
    if (!r.script.empty()) std::ofstream(dir.path() / "keys.txt") << r.script;
    // The link resolves to a device that refuses every write for lack of space. If a save went
    // wrong by renaming over its target, it would hit this link in the scratch directory, and the
    // run would end with 0 where the row expects 1.
    if (r.full_device_link) std::filesystem::create_symlink("/dev/full", dir.path() / "full.gsx");
    std::vector<std::string> args = {"rom.bin", "--frames", "2"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    // Written before the run and by the parent, which is not under the limit; only the child in
    // run_vorn() is.
    if (r.file_size_limit) write_file(dir.path() / "out.gsx", good_state());
    const process_result result = run_vorn(dir.path(), args, r.file_size_limit);
    EXPECT_EQ(result.exit_code, r.exit_code) << result.err;
    if (r.file_size_limit) {
        EXPECT_EQ(read_file(dir.path() / "out.gsx"), good_state()) << "the previous state file was lost";
    }
    // A row without an error demands complete silence on standard error. With one, the text may
    // stand anywhere in the output, so further lines around it are allowed.
    if (r.error.empty()) {
        EXPECT_EQ(result.err, "");
    } else {
        EXPECT_NE(result.err.find(r.error), std::string::npos) << result.err;
    }
    // Here not_run only means that out.gsx is not looked at. The save_to_dev_null row uses it too,
    // although its frames do run and its exit code is 0.
    if (r.after != after_kind::not_run) {
        const bytes end = read_file(dir.path() / "out.gsx");
        ASSERT_EQ(end.size(), state_file_bytes);
        EXPECT_EQ(get32(end, 128), r.after == after_kind::loaded ? marker_d0 : 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    table, vorn_run_options,
    testing::ValuesIn(std::vector<option_row>{
        {"load_missing", {"--load-state", "in.gsx"}, state_kind::none, 1,
         "vorn-run: cannot load the state file 'in.gsx'", after_kind::not_run},
        {"load_0_bytes", {"--load-state", "in.gsx"}, state_kind::short_0, 1,
         "vorn-run: cannot load the state file 'in.gsx'", after_kind::not_run},
        {"load_140407_bytes", {"--load-state", "in.gsx"}, state_kind::short_140407, 1,
         "vorn-run: cannot load the state file 'in.gsx'", after_kind::not_run},
        {"load_200000_bytes", {"--load-state", "in.gsx", "--save-state", "out.gsx"}, state_kind::good_200000, 0, "",
         after_kind::loaded},
        {"load_directory", {"--load-state", "."}, state_kind::none, 1, "vorn-run: cannot load the state file '.'",
         after_kind::not_run},
        {"save_into_missing_directory", {"--save-state", "nowhere/out.gsx"}, state_kind::none, 1,
         "vorn-run: cannot write the state file 'nowhere/out.gsx': No such file or directory", after_kind::not_run},
        {"save_to_full_device", {"--save-state", "full.gsx"}, state_kind::none, 1,
         "vorn-run: cannot save the state file 'full.gsx'", after_kind::not_run, "", 0, true},
        {"save_plain", {"--save-state", "out.gsx"}, state_kind::none, 0, "", after_kind::reset},
        {"save_to_dev_null", {"--save-state", "/dev/null"}, state_kind::none, 0, "", after_kind::not_run},
        {"save_over_a_state_on_a_full_disk", {"--save-state", "out.gsx"}, state_kind::none, 1,
         "vorn-run: cannot save the state file 'out.gsx'", after_kind::not_run, "", 65536},
        {"script_missing", {"--input", "keys.txt"}, state_kind::none, 1,
         "vorn-run: cannot read the input script 'keys.txt'", after_kind::not_run},
        {"script_is_a_directory", {"--input", "."}, state_kind::none, 1,
         "vorn-run: cannot read the input script '.'", after_kind::not_run},
        {"script_unknown_key", {"--input", "keys.txt"}, state_kind::none, 1,
         "vorn-run: keys.txt, line 2: unknown key 'jump'", after_kind::not_run, "0 up\n3 jump\n"},
        {"script_frames_out_of_order", {"--input", "keys.txt"}, state_kind::none, 1,
         "vorn-run: keys.txt, line 2: frame 3 does not come after frame 5", after_kind::not_run, "5 up\n3 down\n"},
        {"script_frame_too_large", {"--input", "keys.txt"}, state_kind::none, 1,
         "vorn-run: keys.txt, line 1: '99999999999999999999' is not a frame number", after_kind::not_run,
         "99999999999999999999 up\n"},
    }),
    [](const testing::TestParamInfo<option_row>& info) { return info.param.name; });

#endif

#ifdef VORN_RUN_PATH

// vorn-run against destinations and pad scripts that try to break it: pictures that cannot be
// written, endless and binary scripts, destinations that are checked before the first frame.
struct run_row {
    // The rows name the fields they set, and such initializers must follow the order of
    // declaration. Moving a field here means reordering it in every row that uses it.
    std::string name;
    std::string rom = "rom.bin";
    std::vector<std::string> args;                         // after the ROM
    // An empty function means there is nothing to prepare beyond rom.bin, which the test always
    // writes. The function gets the scratch directory and runs in the test's process, whose
    // working directory is a different one, so it must build full paths.
    std::function<bool(const fs::path&)> prepare = {};     // false: the row cannot be set up here
    // The default is failure, as most rows expect a refusal. A row that should succeed has to set
    // 0 itself.
    int exit_code = 1;
    std::string error = "";                                // expected in standard error
    // Tells apart a refusal before the first frame from a failure after the run: a picture for a
    // missing folder must be refused at once, while a full disk only shows when the picture is
    // written.
    bool runs_frames = false;                              // the closing summary line is printed
    std::function<std::string(const fs::path&)> check = {};   // "" when the directory is as it should be
    long file_size_limit = 0;
};

void PrintTo(const run_row& r, std::ostream* os) { *os << r.name; }

// Shared by two functions of one row: prepare sets it and check kills the process. kill() with -1
// would signal every process it may reach, so check must only run after prepare succeeded, which
// requires a value above 0. The test ensures this by skipping the row when prepare returns false.
pid_t pipe_writer = -1;   // the process that feeds the endless pipe, reaped by the row's check

bool write_text(const fs::path& path, const std::string& text) {
    // Binary mode keeps the text as given, including NUL bytes and CR LF line ends, which some of
    // the scripts are about. The constant true lets a row's prepare be a single return statement.
    std::ofstream(path, std::ios::binary) << text;
    return true;
}

std::string file_is(const fs::path& path, const std::string& text) {
    // A missing file reads as empty and is therefore reported as changed too, as long as the
    // expected text is not empty.
    const bytes b = read_file(path);
    return std::string(b.begin(), b.end()) == text ? "" : path.string() + " changed";
}

std::string no_temporary_in(const fs::path& dir) {
    // Looks at the directory itself and not below it. The empty string for "nothing found" allows
    // a row to add this result to that of file_is() and report both at once.
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".tmp") return "a temporary was left: " + e.path().string();
    return "";
}

// An expected error that ends in a newline also fixes where the message ends; one without leaves
// the rest of the line open. Standard output must begin with "frames " exactly in the rows that
// set runs_frames.
std::vector<run_row> run_rows() {
    // 10 << 20 is 10485760 characters without a single line end. The row's prepare keeps its own
    // copy, since this variable is gone by the time the test runs.
    const std::string long_line(10 << 20, 'a');
    return {
        {.name = "picture_on_a_full_disk_keeps_the_old_picture",
         .args = {"--frames", "2", "--screenshot", "shot.png"},
         .prepare = [](const fs::path& d) { return write_text(d / "shot.png", "the old picture"); },
         .error = "vorn-run: cannot write the picture 'shot.png': File too large",
         .runs_frames = true,
         .check = [](const fs::path& d) { return file_is(d / "shot.png", "the old picture") + no_temporary_in(d); },
         .file_size_limit = 100},
        {.name = "picture_to_a_device_node_keeps_the_node",
         .args = {"--frames", "2", "--screenshot", "node"},
         .prepare = [](const fs::path& d) { return ::mknod((d / "node").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0; },
         .error = "vorn-run: cannot write the picture 'node': No space left on device",
         .runs_frames = true,
         .check = [](const fs::path& d) {
             struct stat st{};
             // lstat looks at the entry itself, so a link put in the node's place would not pass.
             // The node must still be a character device; a save that renamed a finished file over
             // it would have left a regular file.
             return ::lstat((d / "node").c_str(), &st) == 0 && S_ISCHR(st.st_mode) ? "" : "the device node is gone";
         }},
        {.name = "picture_into_a_missing_folder_before_the_first_frame",
         .args = {"--frames", "5", "--screenshot", "none/x.png"},
         .error = "vorn-run: cannot write the picture 'none/x.png': No such file or directory"},
        {.name = "picture_under_a_file_before_the_first_frame",
         .args = {"--frames", "5", "--screenshot", "afile/x.png"},
         .prepare = [](const fs::path& d) { return write_text(d / "afile", "x"); },
         .error = "vorn-run: cannot write the picture 'afile/x.png': Not a directory"},
        {.name = "pictures_every_k_into_a_file",
         .args = {"--frames", "5", "--screenshots-every", "2", "afile"},
         .prepare = [](const fs::path& d) { return write_text(d / "afile", "x"); },
         .error = "vorn-run: cannot write pictures into 'afile': it is not a folder",
         .check = [](const fs::path& d) { return file_is(d / "afile", "x"); }},
        {.name = "state_under_a_file_before_the_first_frame",
         .args = {"--frames", "5", "--save-state", "afile/out.gsx"},
         .prepare = [](const fs::path& d) { return write_text(d / "afile", "x"); },
         .error = "vorn-run: cannot write the state file 'afile/out.gsx': Not a directory"},
        {.name = "no_picture_folder_when_the_cartridge_fails",
         .rom = "missing.bin",
         .args = {"--frames", "5", "--screenshots-every", "2", "shots"},
         .error = "Vorn couldn't load 'missing.bin'",
         .check = [](const fs::path& d) { return fs::exists(d / "shots") ? "the picture folder was made" : ""; }},
        {.name = "failing_pictures_say_the_state_was_not_saved",
         .args = {"--frames", "10", "--screenshots-every", "2", "shots", "--save-state", "out.gsx"},
         .prepare = [](const fs::path& d) { return fs::create_directories(d / "shots/frame-000004.png"); },
         .error = "vorn-run: cannot write the picture 'shots/frame-000004.png': Is a directory\n"
                  "vorn-run: the run stopped after frame 5; the state file 'out.gsx' was not saved\n",
         .runs_frames = true,
         .check = [](const fs::path& d) { return fs::exists(d / "out.gsx") ? "a state was saved" : ""; }},
        {.name = "state_of_another_cartridge_is_refused",
         .args = {"--frames", "2", "--load-state", "in.gsx"},
         .prepare = [](const fs::path& d) {
             bytes state = good_state();
             // The same bytes at the same place as in state_content() for other_cartridge; the two
             // have to be kept alike. The main table checks the refusal in save/, this row the one
             // for --load-state.
             std::memcpy(state.data() + 64, "VORN\1\0\0\0\x12\x34\x56\x78\0\4\0\0", 16);
             write_file(d / "in.gsx", state);
             return true;
         },
         .error = "vorn-run: cannot load the state file 'in.gsx': it was saved from another cartridge"},
        {.name = "script_from_dev_zero",
         .args = {"--frames", "2", "--input", "/dev/zero"},
         .error = "vorn-run: cannot read the input script '/dev/zero': it is a device, not a file\n"},
        {.name = "script_from_an_endless_pipe",
         .args = {"--frames", "2", "--input", "pipe"},
         .prepare = [](const fs::path& d) {
             if (::mkfifo((d / "pipe").c_str(), 0600) != 0) return false;
             pipe_writer = ::fork();
             if (pipe_writer == 0) {
                 // The open waits until a reader appears. If vorn-run refuses the pipe without
                 // opening it, this child stays here, which is why the row's check has to kill it
                 // and collect it with waitpid.
                 const int fd = ::open((d / "pipe").c_str(), O_WRONLY);
                 char lines[4096];
                 std::memset(lines, '\n', sizeof lines);
                 // Only ends when the open failed or nobody reads any longer. The endless supply
                 // of empty lines would keep a reader busy forever, as it never meets an end of
                 // file or a wrong line.
                 while (fd >= 0 && ::write(fd, lines, sizeof lines) > 0) {
                 }
                 ::_exit(0);
             }
             return pipe_writer > 0;
         },
         .error = "vorn-run: cannot read the input script 'pipe': it is a pipe (FIFO), not a file\n",
         .check = [](const fs::path&) {
             ::kill(pipe_writer, SIGKILL);
             ::waitpid(pipe_writer, nullptr, 0);
             return std::string();
         }},
        {.name = "script_with_a_10_mb_line",
         .args = {"--frames", "2", "--input", "keys.txt"},
         .prepare = [long_line](const fs::path& d) { return write_text(d / "keys.txt", long_line); },
         .error = "vorn-run: keys.txt, line 1: longer than 4096 bytes, the most a line may hold\n"},
        {.name = "script_with_a_nul_byte",
         .args = {"--frames", "2", "--input", "keys.txt"},
         .prepare = [](const fs::path& d) { return write_text(d / "keys.txt", std::string("0 up\n5 do\0wn\n", 13)); },
         .error = "vorn-run: keys.txt, line 2: a NUL byte at column 5; this is not a text file\n"},
        {.name = "script_with_a_byte_order_mark",
         .args = {"--frames", "2", "--input", "keys.txt"},
         .prepare = [](const fs::path& d) { return write_text(d / "keys.txt", "\xEF\xBB\xBF" "0 up\n"); },
         .error = "vorn-run: keys.txt, line 1: a byte-order mark (EF BB BF) opens the file; save it without one\n"},
        {.name = "script_with_cr_only_line_ends",
         .args = {"--frames", "2", "--input", "keys.txt"},
         .prepare = [](const fs::path& d) { return write_text(d / "keys.txt", "0 up\r5 down\r"); },
         .error = "vorn-run: keys.txt, line 1: a carriage return without a line feed (CR-only line ends); end lines "
                  "with LF or CR LF\n"},
        {.name = "script_with_cr_lf_line_ends",
         .args = {"--frames", "2", "--input", "keys.txt"},
         .prepare = [](const fs::path& d) { return write_text(d / "keys.txt", "0 up\r\n5 down\r\n"); },
         .exit_code = 0,
         .error = "",
         .runs_frames = true},
        // Outputs that would eat the ROM, an input or one another: refused before the first frame.
        {.name = "battery_ram_over_the_rom",
         .args = {"--frames", "2", "--sram", "rom.bin"},
         .error = "vorn-run: --sram 'rom.bin' is the same file as the ROM 'rom.bin'; it would be written over\n",
         .check = [](const fs::path& d) { return read_file(d / "rom.bin") == looping_cartridge() ? "" : "the ROM changed"; }},
        {.name = "state_over_the_rom_through_a_link",
         .args = {"--frames", "2", "--save-state", "link.gsx"},
         .prepare = [](const fs::path& d) { return ::symlink("rom.bin", (d / "link.gsx").c_str()) == 0; },
         .error = "vorn-run: --save-state 'link.gsx' is the same file as the ROM 'rom.bin'; it would be written over\n",
         .check = [](const fs::path& d) { return read_file(d / "rom.bin") == looping_cartridge() ? "" : "the ROM changed"; }},
        {.name = "sound_over_the_rom",
         .args = {"--frames", "2", "--wav", "./rom.bin"},
         .error = "vorn-run: --wav './rom.bin' is the same file as the ROM 'rom.bin'; it would be written over\n"},
        {.name = "picture_over_the_pad_script",
         .args = {"--frames", "2", "--input", "keys.txt", "--screenshot", "keys.txt"},
         .prepare = [](const fs::path& d) { return write_text(d / "keys.txt", "0 up\n"); },
         .error = "vorn-run: --screenshot 'keys.txt' is the same file as --input 'keys.txt'; it would be written over\n",
         .check = [](const fs::path& d) { return file_is(d / "keys.txt", "0 up\n"); }},
        {.name = "state_over_the_state_it_loads",
         .args = {"--frames", "2", "--load-state", "in.gsx", "--save-state", "in.gsx"},
         .prepare = [](const fs::path& d) {
             write_file(d / "in.gsx", good_state());
             return true;
         },
         .error = "vorn-run: --save-state 'in.gsx' is the same file as --load-state 'in.gsx'; it would be written over\n"},
        {.name = "two_outputs_one_new_file",
         .args = {"--frames", "2", "--sram", "out", "--save-state", "sub/../out"},
         .prepare = [](const fs::path& d) { return fs::create_directory(d / "sub"); },
         .error = "vorn-run: --sram 'out' is the same file as --save-state 'sub/../out'; it would be written over\n",
         .check = [](const fs::path& d) { return fs::exists(d / "out") ? "a file was written" : ""; }},
        {.name = "outputs_to_dev_null_together",
         .args = {"--frames", "2", "--sram", "/dev/null", "--save-state", "/dev/null", "--wav", "/dev/null"},
         .exit_code = 0,
         .runs_frames = true},
        // The battery RAM's file is checked with the others.
        {.name = "battery_ram_into_a_missing_folder",
         .args = {"--frames", "5", "--sram", "none/x.srm"},
         .error = "vorn-run: cannot write the battery RAM 'none/x.srm': No such file or directory\n"},
        {.name = "battery_ram_onto_a_folder",
         .args = {"--frames", "5", "--sram", "."},
         .error = "vorn-run: cannot write the battery RAM '.': Is a directory\n"},
        // Sound past what a WAV file can hold, and a full disk under it.
        {.name = "sound_past_4_gb",
         .args = {"--frames", "1400000", "--wav", "out.wav"},
         .error = "vorn-run: --frames 1400000 would make more sound than the 4 GB a WAV file can hold; --wav takes at "
                  "most 1338774 frames\n",
         .check = [](const fs::path& d) { return fs::exists(d / "out.wav") ? "a WAV file was made" : ""; }},
        {.name = "sound_on_a_full_disk_keeps_the_old_file",
         .args = {"--frames", "60", "--wav", "out.wav"},
         .prepare = [](const fs::path& d) { return write_text(d / "out.wav", "the old sound"); },
         .error = "vorn-run: cannot write the sound 'out.wav': File too large\n",
         .runs_frames = true,
         .check = [](const fs::path& d) { return file_is(d / "out.wav", "the old sound") + no_temporary_in(d); },
         .file_size_limit = 100000},
        // Inputs that would hold the start forever.
        {.name = "state_to_load_from_a_pipe",
         .args = {"--frames", "2", "--load-state", "pipe"},
         .prepare = [](const fs::path& d) { return ::mkfifo((d / "pipe").c_str(), 0600) == 0; },
         .error = "vorn-run: cannot load the state file 'pipe': it is a folder, a pipe or a device, not a file\n"},
        {.name = "rom_from_a_pipe",
         .rom = "pipe",
         .args = {"--frames", "2"},
         .prepare = [](const fs::path& d) { return ::mkfifo((d / "pipe").c_str(), 0600) == 0; },
         .error = "Vorn couldn't load 'pipe'"},
        // A state in save/ is the program's to resume; the runner takes it only with --resume.
        {.name = "a_state_in_save_is_not_taken_without_resume",
         .args = {"--frames", "2", "--save-state", "out.gsx"},
         .prepare = [](const fs::path& d) {
             // This row and the next use the same files and differ in --resume alone. save/rom.gsx
             // is the name that belongs to rom.bin; without the option, D0 in out.gsx must be 0
             // from the reset.
             fs::create_directory(d / "save");
             write_file(d / "save/rom.gsx", good_state());
             return true;
         },
         .exit_code = 0,
         .runs_frames = true,
         .check = [](const fs::path& d) { return get32(read_file(d / "out.gsx"), 128) == 0 ? "" : "it resumed"; }},
        {.name = "a_state_in_save_is_taken_with_resume",
         .args = {"--frames", "2", "--resume", "--save-state", "out.gsx"},
         .prepare = [](const fs::path& d) {
             // With --resume the same file must be taken, so out.gsx shows 0x12345678 in D0.
             // Together the two rows prove that the option, and not the mere presence of the file,
             // decides.
             fs::create_directory(d / "save");
             write_file(d / "save/rom.gsx", good_state());
             return true;
         },
         .exit_code = 0,
         .runs_frames = true,
         .check = [](const fs::path& d) { return get32(read_file(d / "out.gsx"), 128) == marker_d0 ? "" : "it did not resume"; }},
        {.name = "help", .args = {"--help"}, .exit_code = 0},
        {.name = "six_button_pads", .args = {"--frames", "2", "--pad", "6"}, .exit_code = 0, .runs_frames = true},
        {.name = "pads_of_another_kind", .args = {"--pad", "4"}, .exit_code = 2, .error = "vorn-run: --pad is 3 or 6, not '4'\n"},
        {.name = "script_control_bytes_are_quoted_printably",
         .args = {"--frames", "2", "--input", "keys.txt"},
         .prepare = [](const fs::path& d) { return write_text(d / "keys.txt", "0 up \x01\x1B[31mjump" + std::string(100, 'z') + "\n"); },
         .error = "vorn-run: keys.txt, line 1: unknown key '\\x01\\x1B[31mjumpzzzzzzzzzzzzzz...'\n"},
    };
}

class vorn_run_files : public testing::TestWithParam<run_row> {};

TEST_P(vorn_run_files, are_checked_and_kept) {
    const run_row& r = GetParam();
    scratch dir;
    write_file(dir.path() / "rom.bin", looping_cartridge());
    // Stops before vorn-run is started, so neither the run nor the row's check sees a
    // half-prepared directory.
    if (r.prepare && !r.prepare(dir.path())) GTEST_SKIP() << "cannot be set up here (a device node needs root)";
    std::vector<std::string> args = {r.rom};
    args.insert(args.end(), r.args.begin(), r.args.end());
    const process_result result = run_vorn(dir.path(), args, r.file_size_limit);
    EXPECT_EQ(result.exit_code, r.exit_code) << result.err;
    if (r.error.empty()) {
        EXPECT_EQ(result.err, "");
    } else {
        EXPECT_NE(result.err.find(r.error), std::string::npos) << result.err;
    }
    // Holds for every row, whatever the input. It is the 10 MB line and the key name with 100
    // trailing letters that would break it if a message quoted its input in full.
    EXPECT_LT(result.err.size(), 600u) << "the message quotes too much";
    for (char c : result.err) {
        // Bytes from 0x80 up are allowed, and the cast is needed for them: as a signed char they
        // would be negative and fail the comparison with 0x20. Escape (0x1B) and the other control
        // bytes must be written out as text, such as \x1B, so that they cannot act on a terminal.
        EXPECT_TRUE(c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)) << "a raw control byte";
    }
    // find() gives 0 only when the output begins with "frames ", so the same words further on, for
    // example in the help text, do not count as a summary.
    EXPECT_EQ(result.out.find("frames ") == 0, r.runs_frames) << "frames ran: " << result.out;
    if (r.check) {
        EXPECT_EQ(r.check(dir.path()), "");
    }
}

INSTANTIATE_TEST_SUITE_P(table, vorn_run_files, testing::ValuesIn(run_rows()),
                         [](const testing::TestParamInfo<run_row>& info) { return info.param.name; });

// Several vorn-run processes saving one state file again and again: each reports its own save, and
// the file is always one whole state.
TEST(vorn_run_race, runs_saving_one_file) {
    scratch dir;
    write_file(dir.path() / "rom.bin", looping_cartridge());
    // 4 processes with 25 runs each make 100 saves of the same file.
    constexpr int rounds = 25, processes = 4;
    std::vector<pid_t> runners;
    for (int who = 0; who < processes; ++who) {
        const pid_t pid = ::fork();
        // The child only starts runs and leaves through _exit. It must not return into the rest of
        // the test, where its copy of dir would remove the directory that the others are still
        // using.
        if (pid == 0) {
            for (int i = 0; i < rounds; ++i) {
                // All runners share one directory and with it the names .stdout and .stderr that
                // run_vorn() uses, so only the exit code is looked at here.
                const process_result r = run_vorn(dir.path(), {"rom.bin", "--frames", "2", "--save-state", "same.gsx"});
                if (r.exit_code != 0) ::_exit(1);
            }
            ::_exit(0);
        }
        runners.push_back(pid);
    }
    int odd_sizes = 0;
    for (pid_t pid : runners) {
        int status = 0;
        // WNOHANG returns 0 as long as the process is running, so the loop keeps looking at the
        // file while the runs replace it. Waiting for the end alone would only show the final file
        // and miss a short moment in which it is incomplete.
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            struct stat st{};
            // Before the first save the file does not exist; stat then fails, and this is not
            // counted. Any size other than a whole state means that a save became visible before
            // it was complete.
            if (::stat((dir.path() / "same.gsx").c_str(), &st) == 0 && st.st_size != static_cast<off_t>(state_file_bytes))
                ++odd_sizes;
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a run that saved reported a failure";
    }
    EXPECT_EQ(odd_sizes, 0) << "the file was seen at another size than a state's";
    // Checked once more after all runners have ended: a whole state must be there, and the next
    // line makes sure that no run left its temporary copy beside it.
    EXPECT_EQ(fs::file_size(dir.path() / "same.gsx"), state_file_bytes);
    EXPECT_EQ(no_temporary_in(dir.path()), "");
}

#endif

}  // namespace
