/*
 * Streams 16-bit PCM to disk behind a 44-byte header. open() puts down a header with zero sizes,
 * each write() appends samples and adds to the running frame count, and close() turns that count
 * into the sizes it writes back at the start. Functions that can fail return 0 or 1, and the
 * message stays in the writer until the next open() or failure.
 */
#include "audio/wav_writer.h"

#include <cerrno>
#include <cstring>

namespace {

void put_u32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
void put_u16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// The largest data chunk a RIFF size field can describe.
constexpr int64_t max_data_bytes = 0xFFFFFFFFll - 36;

}  // namespace

void fill_wav_header(uint8_t* h, int32_t rate, int32_t channels, uint32_t riff_bytes, uint32_t data_bytes) {
    std::memcpy(h, "RIFF", 4);
    put_u32(h + 4, riff_bytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put_u32(h + 16, 16);
    put_u16(h + 20, 1);   // PCM
    put_u16(h + 22, static_cast<uint32_t>(channels));
    put_u32(h + 24, static_cast<uint32_t>(rate));
    // Bytes per second, then bytes per frame: 44100 Hz stereo gives 176400 and 4.
    put_u32(h + 28, static_cast<uint32_t>(rate * channels * 2));
    put_u16(h + 32, static_cast<uint32_t>(channels * 2));
    put_u16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put_u32(h + 40, data_bytes);
}

// The result is dropped here, so a caller that must know whether the file was finished calls
// close() itself.
wav_writer::~wav_writer() { close(); }

// Reads errno, so it must run straight after the failing call, before another library call can
// change it.
int wav_writer::fail(const char* what) {
    std::snprintf(error_, sizeof error_, "%s '%s': %s", what, path_, std::strerror(errno));
    return 1;
}

int wav_writer::write_header(uint32_t data_bytes) {
    uint8_t h[wav_header_bytes];
    // The RIFF size leaves out the first 8 bytes: 12 data bytes give 48.
    fill_wav_header(h, rate_, channels_, wav_header_bytes - 8 + data_bytes, data_bytes);
    return std::fwrite(h, 1, sizeof h, file_) == sizeof h ? 0 : fail("cannot write");
}

int wav_writer::open(const char* path, int32_t rate, int32_t channels) {
    // Finishes a file still open while path_, rate_ and frames_ still describe it.
    close();
    error_[0] = 0;
    std::snprintf(path_, sizeof path_, "%s", path ? path : "");
    if (!path || !*path || rate <= 0 || channels < 1 || channels > 8) {
        std::snprintf(error_, sizeof error_, "cannot write a WAV file '%s' at %d Hz with %d channels", path_, rate,
                      channels);
        return 1;
    }
    rate_ = rate;
    channels_ = channels;
    frames_ = 0;
    file_ = std::fopen(path, "wb");
    if (!file_) return fail("cannot create");
    if (write_header(0) != 0) {
        std::fclose(file_);
        file_ = nullptr;
        return 1;
    }
    return 0;
}

int wav_writer::write(const int16_t* samples, int32_t frames) {
    if (!file_) {
        std::snprintf(error_, sizeof error_, "no WAV file is open");
        return 1;
    }
    if (frames <= 0) return 0;
    // frames_ is 64-bit, so the product cannot wrap. Stereo stops at 1073741814 frames.
    if ((frames_ + frames) * channels_ * 2 > max_data_bytes) {
        std::snprintf(error_, sizeof error_, "'%s' would pass the 4 GB a WAV file can hold", path_);
        return 1;
    }
    // Little-endian on every host, in pieces of a fixed buffer.
    uint8_t bytes[4096];
    int64_t count = static_cast<int64_t>(frames) * channels_;
    while (count > 0) {
        // Counts samples, not frames, so a piece may end inside a frame.
        const int64_t n = count < 2048 ? count : 2048;
        for (int64_t i = 0; i < n; ++i) put_u16(bytes + 2 * i, static_cast<uint16_t>(samples[i]));
        if (std::fwrite(bytes, 2, static_cast<size_t>(n), file_) != static_cast<size_t>(n)) return fail("cannot write");
        samples += n;
        count -= n;
    }
    // Reached only when every piece went out, so a failed call adds nothing to the sizes.
    frames_ += frames;
    return 0;
}

int wav_writer::close() {
    if (!file_) return 0;
    int result = 0;
    const uint32_t data_bytes = static_cast<uint32_t>(frames_ * channels_ * 2);
    if (std::fflush(file_) != 0) result = fail("cannot write");
    // Files that can seek get their final sizes; pipes and devices keep the first header.
    if (result == 0 && std::fseek(file_, 0, SEEK_SET) == 0) result = write_header(data_bytes);
    // Closes even after an error, but keeps the earlier message.
    if (std::fclose(file_) != 0 && result == 0) result = fail("cannot close");
    file_ = nullptr;
    return result;
}

int write_wav_file(const char* path, const int16_t* samples, int32_t frames, int32_t rate, int32_t channels,
                   char* error) {
    wav_writer w;
    int result = w.open(path, rate, channels);
    if (result == 0) result = w.write(samples, frames);
    if (result == 0) result = w.close();
    // Copied before w is destroyed, which also closes the file if a step failed.
    if (result != 0 && error) std::snprintf(error, 300, "%s", w.error());
    return result;
}
