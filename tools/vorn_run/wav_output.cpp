/*
 * Streams 16-bit samples into a WAV file while its header keeps pace with the data. Opening writes
 * a header for zero bytes and leaves the position just past it; each write appends samples, and
 * once a second's worth of frames has gathered the header is rewritten in place; closing does that
 * a last time before the file is finished. Failures pass through fail, which records the reason
 * and abandons the file.
 */
#include "tools/vorn_run/wav_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

bool write_all(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        // The kernel may take only part of the data, so the rest is offered again from where it
        // stopped.
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A return of 0 sets no errno, and the callers build their message from errno.
            if (n == 0) errno = ENOSPC;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

int wav_output::fail(const char* what, const safe_file_error& cause) {
    error_ = std::string("cannot ") + what + " the sound '" + path_ + "': " + cause.text;
    file_.abandon();
    return 1;
}

int wav_output::fail(const char* what, int number) {
    safe_file_error cause;
    cause.number = number;
    std::snprintf(cause.text, sizeof cause.text, "%s", std::strerror(number));
    return fail(what, cause);
}

// The header with the sizes so far; in place (a pipe), the sizes of a stream of unknown length.
int wav_output::write_header() {
    const bool stream = file_.in_place();
    const uint32_t data = stream ? static_cast<uint32_t>(wav_most_bytes - (wav_header_bytes - 8)) : static_cast<uint32_t>(data_bytes_);
    uint8_t h[wav_header_bytes];
    // The outer size counts what follows its own 8 bytes: the rest of the header plus the data.
    fill_wav_header(h, rate_, channels_, stream ? static_cast<uint32_t>(wav_most_bytes) : data + wav_header_bytes - 8, data);
    if (stream) return write_all(file_.fd(), h, sizeof h) ? 0 : 1;
    // pwrite leaves the file position alone, so samples go on being appended at the end.
    return ::pwrite(file_.fd(), h, sizeof h, 0) == static_cast<ssize_t>(sizeof h) ? 0 : 1;
}

int wav_output::open(const char* path, int32_t rate, int32_t channels) {
    path_ = path ? path : "";
    rate_ = rate;
    channels_ = channels;
    data_bytes_ = 0;
    since_header_ = 0;
    safe_file_error cause;
    if (file_.begin(path, &cause)) return fail("write", cause);
    if (write_header()) return fail("write", errno);
    if (!file_.in_place() && ::lseek(file_.fd(), wav_header_bytes, SEEK_SET) < 0) return fail("write", errno);
    return 0;
}

int wav_output::write(const int16_t* samples, int32_t frames) {
    if (!is_open()) return 1;
    if (frames <= 0) return 0;
    const size_t bytes = static_cast<size_t>(frames) * static_cast<size_t>(channels_) * 2;
    // Keeps write_header's 32-bit sums from wrapping.
    if (data_bytes_ + bytes + wav_header_bytes > wav_most_bytes) return fail("write", EFBIG);
    // The samples are little-endian in the file, as they are in memory here.
    if (!write_all(file_.fd(), samples, bytes)) return fail("write", errno);
    data_bytes_ += bytes;
    since_header_ += static_cast<uint64_t>(frames);
    if (since_header_ >= static_cast<uint64_t>(rate_) && !file_.in_place()) {
        // Every second: a kill from here on leaves a file that says what it holds.
        if (write_header()) return fail("write", errno);
        since_header_ = 0;
    }
    return 0;
}

int wav_output::close() {
    if (!is_open()) return 1;
    if (!file_.in_place() && write_header()) return fail("write", errno);
    safe_file_error cause;
    if (file_.finish(&cause)) return fail("write", cause);
    return 0;
}
