// The runner's WAV file: 16-bit PCM written as the run goes, through a temporary that replaces the
// target only when the run ends well (a device or a pipe is written in place). The header's sizes
// are brought up to date after every second of sound, so a run that is killed leaves a playable
// temporary (and the old file as it was); a pipe, which cannot seek, gets the sizes that mean
// "until the end" (0xFFFFFFFF).
#pragma once

#include <cstdint>
#include <string>

#include "audio/wav_writer.h"
#include "frontend/safe_file.h"

// The most a WAV file can say it holds: its sizes are 32-bit.
constexpr uint64_t wav_most_bytes = 0xFFFFFFFFu;

class wav_output {
public:
    // 0, or 1 with the reason in error().
    int open(const char* path, int32_t rate, int32_t channels);
    int write(const int16_t* samples, int32_t frames);
    // Brings the header up to date and puts the file in place. 0, or 1 with the reason.
    int close();
    bool is_open() const { return file_.fd() >= 0; }
    const std::string& error() const { return error_; }

private:
    int fail(const char* what, const safe_file_error& cause);
    int fail(const char* what, int number);
    int write_header();

    file_in_progress file_;
    std::string path_;
    int32_t rate_ = 0, channels_ = 0;
    uint64_t data_bytes_ = 0;
    uint64_t since_header_ = 0;   // frames since the header was last brought up to date
    std::string error_;
};
