// A WAV file of 16-bit PCM, written as it grows: the header is rewritten with the final sizes when
// the file is closed (a file that cannot seek, such as a pipe, keeps the sizes of the first
// header). Errors leave a message in error().
#pragma once

#include <cstdint>
#include <cstdio>

constexpr uint32_t wav_header_bytes = 44;

// The 44-byte header of a 16-bit PCM file: its RIFF size field and its data chunk's size as given.
void fill_wav_header(uint8_t* header, int32_t rate, int32_t channels, uint32_t riff_bytes, uint32_t data_bytes);

class wav_writer {
public:
    wav_writer() = default;
    ~wav_writer();
    wav_writer(const wav_writer&) = delete;
    wav_writer& operator=(const wav_writer&) = delete;

    int open(const char* path, int32_t rate, int32_t channels);
    // Appends frames of interleaved samples.
    int write(const int16_t* samples, int32_t frames);
    int close();
    bool is_open() const { return file_ != nullptr; }
    int64_t frames_written() const { return frames_; }
    const char* error() const { return error_; }

private:
    int fail(const char* what);
    int write_header(uint32_t data_bytes);

    std::FILE* file_ = nullptr;
    int32_t rate_ = 0, channels_ = 0;
    int64_t frames_ = 0;
    char error_[300] = {};
    char path_[200] = {};
};

// Writes a whole WAV file at once: 0, or 1 with a message in `error` (room for 300 characters).
int write_wav_file(const char* path, const int16_t* samples, int32_t frames, int32_t rate, int32_t channels,
                   char* error);
