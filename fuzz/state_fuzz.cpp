// load_state on arbitrary state-file bytes, into the machine running a small cartridge, which then
// runs a frame and draws a picture. The bytes go in through an open file (fmemopen), the way the
// shell reads them. A file shorter than 140,408 bytes, or marked for another cartridge, must leave
// the machine as it was. The machine is built once; the frame before the load draws no picture,
// and the picture after it is drawn at one depth, chosen by the input's size (the depths take
// turns across inputs), so an input costs two frames and one picture.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frontend/state_file.h"
#include "fuzz/fuzz_support.h"
#include "machine/machine.h"

namespace {

fuzz::picture_buffers* pictures = nullptr;
machine* fuzzed = nullptr;   // the target's own machine, built once for every input
std::vector<uint8_t> before(state_file_bytes);
std::vector<uint8_t> after(state_file_bytes);

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::vector<uint8_t> rom = fuzz::small_cartridge();
    fuzzed = new machine;
    fuzz::attach_copy(*fuzzed, rom.data(), rom.size());
    pictures = new fuzz::picture_buffers;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!pictures) LLVMFuzzerInitialize(nullptr, nullptr);
    machine& m = *fuzzed;
    fuzz::power_on(m);
    // A frame first, so that the load lands on a machine in motion (no picture: none is looked at).
    m.picture_wanted = 0;
    m.run_frame();
    m.picture_wanted = 1;
    save_state(m, before.data());

    // fmemopen wants a non-empty buffer; an empty file is a file that reads nothing.
    static const uint8_t nothing = 0;
    std::FILE* file = size ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : fmemopen(const_cast<uint8_t*>(&nothing), 1, "rb");
    if (!file) std::abort();
    if (!size) std::fgetc(file);
    const int result = load_state(m, file);
    std::fclose(file);

    // A file marked as another cartridge's is refused as a short one is.
    const bool marked = size >= 80 && std::memcmp(data + 64, "VORN", 4) == 0;
    const bool foreign = marked && std::memcmp(data + 72, before.data() + 72, 8) != 0;
    if (size < state_file_bytes || foreign) {
        save_state(m, after.data());
        if (result != 1 || before != after) {
            std::fprintf(stderr, "state_fuzz: a short or foreign file (%zu bytes) changed the machine or was taken\n", size);
            std::abort();
        }
    } else if (result != 0) {
        std::fprintf(stderr, "state_fuzz: a whole file was refused\n");
        std::abort();
    }

    m.run_frame();
    pictures->draw(m, static_cast<int>(size % 5));
    return 0;
}
