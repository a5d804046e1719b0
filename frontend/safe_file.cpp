#include "frontend/safe_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr size_t path_bytes = PATH_MAX;
constexpr int most_links = 40;   // as the kernel's own limit on a chain of links

int fail(safe_file_error* error, int number) {
    if (error) {
        error->number = number;
        std::snprintf(error->text, sizeof error->text, "%s", std::strerror(number));
    }
    return 1;
}

// Copies text into a path buffer; false when it does not fit.
bool copy_path(char* to, const char* from) {
    const size_t n = std::strlen(from);
    if (n >= path_bytes) return false;
    std::memcpy(to, from, n + 1);
    return true;
}

// The directory part of a path ("." when it has none) into dir.
void directory_of(const char* path, char* dir) {
    const char* slash = std::strrchr(path, '/');
    if (!slash) {
        std::strcpy(dir, ".");
    } else if (slash == path) {
        std::strcpy(dir, "/");
    } else {
        const size_t n = static_cast<size_t>(slash - path);
        std::memcpy(dir, path, n);
        dir[n] = '\0';
    }
}

// The final target of path: links followed (relative ones from the link's own directory). exists
// tells whether the target is there, and st holds its status then. 0, or an errno.
int resolve_target(const char* path, char* target, struct stat& st, bool& exists) {
    if (!copy_path(target, path)) return ENAMETOOLONG;
    for (int hop = 0;; ++hop) {
        if (::lstat(target, &st) != 0) {
            if (errno != ENOENT) return errno;
            exists = false;
            return 0;
        }
        if (!S_ISLNK(st.st_mode)) {
            exists = true;
            return 0;
        }
        if (hop == most_links) return ELOOP;
        char link[path_bytes];
        const ssize_t n = ::readlink(target, link, sizeof link - 1);
        if (n < 0) return errno;
        link[n] = '\0';
        if (link[0] == '/') {
            std::memcpy(target, link, static_cast<size_t>(n) + 1);
        } else {
            char dir[path_bytes];
            directory_of(target, dir);
            const size_t d = std::strlen(dir);
            if (d + 1 + static_cast<size_t>(n) >= path_bytes) return ENAMETOOLONG;
            std::memcpy(target, dir, d);
            target[d] = '/';
            std::memcpy(target + d + 1, link, static_cast<size_t>(n) + 1);
        }
    }
}

bool written_in_place(const struct stat& st) { return S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode); }

// Writes every byte; false with errno set otherwise.
bool write_all(file_operations& ops, int fd, const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ops.write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

int write_in_place(file_operations& ops, const char* target, const void* data, size_t size, safe_file_error* error) {
    // A named pipe waits here for its reader, as any program writing to one does.
    const int fd = ::open(target, O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return fail(error, errno);
    if (!write_all(ops, fd, data, size)) {
        const int e = errno;
        ::close(fd);
        return fail(error, e);
    }
    // Devices and pipes need not support a flush to the disk; only a real error counts.
    if (ops.sync_file(fd) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP) {
        const int e = errno;
        ::close(fd);
        return fail(error, e);
    }
    if (::close(fd) != 0 && errno != EINTR) return fail(error, errno);
    return 0;
}

// Checks what can be checked before writing: 0, or an errno.
int check_target(const char* target, const struct stat& st, bool exists) {
    if (exists) {
        if (S_ISDIR(st.st_mode)) return EISDIR;
        if (::faccessat(AT_FDCWD, target, W_OK, AT_EACCESS) != 0) return errno;
        if (written_in_place(st)) return 0;
    }
    const size_t n = std::strlen(target);
    if (n == 0) return ENOENT;
    if (target[n - 1] == '/') return EISDIR;
    char dir[path_bytes];
    directory_of(target, dir);
    struct stat dst{};
    if (::stat(dir, &dst) != 0) return errno;
    if (!S_ISDIR(dst.st_mode)) return ENOTDIR;
    if (::faccessat(AT_FDCWD, dir, W_OK | X_OK, AT_EACCESS) != 0) return errno;
    return 0;
}

// When this process started, to tell a temporary left by an earlier one from one being written now:
// on the coarse clock that stamps the files' times.
const struct timespec process_start = [] {
    struct timespec t{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &t);
    return t;
}();

// The temporaries' names: ".<the target's name, at most 100 characters>.<pid>-<count>-<stamp>.tmp".
constexpr size_t temporary_base_bytes = 100;

// The process id in name when it is a temporary of ours for base, else -1.
long temporary_owner(const char* name, const char* base) {
    const size_t b = std::min(std::strlen(base), temporary_base_bytes);
    if (name[0] != '.' || std::strncmp(name + 1, base, b) != 0 || name[1 + b] != '.') return -1;
    const char* p = name + 2 + b;
    auto digits = [&p]() {
        long value = 0;
        const char* first = p;
        while (*p >= '0' && *p <= '9' && p - first < 12) value = value * 10 + (*p++ - '0');
        return p > first && (*p < '0' || *p > '9') ? value : -1L;
    };
    const long pid = digits();
    if (pid <= 0 || *p++ != '-' || digits() < 0 || *p++ != '-') return -1;
    for (int i = 0; i < 8; ++i, ++p)
        if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f'))) return -1;
    return std::strcmp(p, ".tmp") == 0 ? pid : -1;
}

bool older_than_this_process(const struct stat& st) {
    return st.st_mtim.tv_sec < process_start.tv_sec ||
           (st.st_mtim.tv_sec == process_start.tv_sec && st.st_mtim.tv_nsec < process_start.tv_nsec);
}

// Removes the temporaries of earlier, ended processes for the target base in dir.
void remove_stale_temporaries(const char* dir, const char* base) {
    DIR* d = ::opendir(dir);
    if (!d) return;
    const int dir_fd = ::dirfd(d);
    while (const struct dirent* e = ::readdir(d)) {
        const long pid = temporary_owner(e->d_name, base);
        if (pid < 0 || pid == static_cast<long>(::getpid())) continue;
        struct stat st{};
        if (::fstatat(dir_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        if (!older_than_this_process(st)) continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;   // its maker may still run
        ::unlinkat(dir_fd, e->d_name, 0);
    }
    ::closedir(d);
}

const char* describe_kind(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return "it is a folder, not a file";
    if (S_ISFIFO(st.st_mode)) return "it is a pipe (FIFO), not a file";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "it is a device, not a file";
    if (S_ISSOCK(st.st_mode)) return "it is a socket, not a file";
    return "it is not a regular file";
}

// Distinguishes the temporaries of one process from one another (a counter shared by every write
// of the process, as the process id in the name is).
std::atomic<unsigned> temporary_counter = 0;

// Makes the temporary for target: hidden, beside it, with the process id and a counter in its name,
// and created only if no such file exists (so it is ours and ours alone); stale ones of ended
// processes go first. dir gets the target's folder. 0 with fd open, or an errno.
int make_temporary(const char* target, char* dir, char* temporary, int& fd) {
    directory_of(target, dir);
    const char* slash = std::strrchr(target, '/');
    const char* base = slash ? slash + 1 : target;
    remove_stale_temporaries(dir, base);
    fd = -1;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const unsigned count = ++temporary_counter;
        const unsigned stamp = static_cast<unsigned>(std::time(nullptr)) ^ (count * 2654435761u);
        // At most 100 characters of the target's name, so that the temporary's stays within NAME_MAX.
        static_assert(temporary_base_bytes == 100);
        const int n = std::snprintf(temporary, path_bytes, "%s/.%.100s.%ld-%u-%08x.tmp", dir, base,
                                    static_cast<long>(::getpid()), count, stamp);
        if (n < 0 || static_cast<size_t>(n) >= path_bytes) return ENAMETOOLONG;
        fd = ::open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) return 0;
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

// The old file's permissions, and its owner where this process may give it away.
void take_over_mode(int fd, const struct stat& st) {
    ::fchmod(fd, st.st_mode & 07777);
    if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) {
        if (::fchown(fd, st.st_uid, st.st_gid) == 0) ::fchmod(fd, st.st_mode & 07777);
    }
}

// The rename reaches the disk with its directory; a directory that cannot be flushed is no failure.
void sync_directory_of(file_operations& ops, const char* dir) {
    const int dir_fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        ops.sync_directory(dir_fd);
        ::close(dir_fd);
    }
}

}  // namespace

ssize_t file_operations::write(int fd, const void* data, size_t size) { return ::write(fd, data, size); }
int file_operations::sync_file(int fd) { return ::fsync(fd); }
int file_operations::rename(const char* from, const char* to) { return ::rename(from, to); }
int file_operations::sync_directory(int fd) { return ::fsync(fd); }

int open_regular_file(const char* path, safe_file_error* error) {
    if (error) *error = safe_file_error{};
    if (!path || !*path) {
        fail(error, ENOENT);
        return -1;
    }
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        fail(error, errno);
        return -1;
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        fail(error, e);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        if (error) {
            error->number = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
            std::snprintf(error->text, sizeof error->text, "%s", describe_kind(st));
        }
        return -1;
    }
    // A regular file never blocks, but its reads should not see EAGAIN from a stray flag either.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

std::FILE* open_regular_stream(const char* path, safe_file_error* error) {
    const int fd = open_regular_file(path, error);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        const int e = errno;
        ::close(fd);
        fail(error, e);
    }
    return file;
}

int check_file_writable(const char* path, safe_file_error* error) {
    if (!path || !*path) return fail(error, ENOENT);
    char target[path_bytes];
    struct stat st{};
    bool exists = false;
    if (int e = resolve_target(path, target, st, exists)) return fail(error, e);
    if (int e = check_target(target, st, exists)) return fail(error, e);
    return 0;
}

int write_file_safely(const char* path, const void* data, size_t size, safe_file_error* error,
                      file_operations* operations) {
    file_operations system_operations;
    file_operations& ops = operations ? *operations : system_operations;
    if (error) *error = safe_file_error{};
    if (!path || !*path || (!data && size > 0)) return fail(error, EINVAL);
    char target[path_bytes];
    struct stat st{};
    bool exists = false;
    if (int e = resolve_target(path, target, st, exists)) return fail(error, e);
    if (int e = check_target(target, st, exists)) return fail(error, e);
    if (exists && written_in_place(st)) return write_in_place(ops, target, data, size, error);

    char dir[path_bytes];
    char temporary[path_bytes];
    int fd = -1;
    if (int e = make_temporary(target, dir, temporary, fd)) return fail(error, e);
    auto give_up = [&](int e) {
        if (fd >= 0) ::close(fd);
        ::unlink(temporary);
        return fail(error, e);
    };
    if (exists) take_over_mode(fd, st);
    if (!write_all(ops, fd, data, size)) return give_up(errno);
    if (ops.sync_file(fd) != 0) return give_up(errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return give_up(errno);
    if (ops.rename(temporary, target) != 0) return give_up(errno);
    sync_directory_of(ops, dir);
    return 0;
}

file_in_progress::~file_in_progress() { abandon(); }

int file_in_progress::begin(const char* path, safe_file_error* error) {
    abandon();
    if (error) *error = safe_file_error{};
    if (!path || !*path) return fail(error, EINVAL);
    struct stat st{};
    bool exists = false;
    if (int e = resolve_target(path, target_, st, exists)) return fail(error, e);
    if (int e = check_target(target_, st, exists)) return fail(error, e);
    if (exists && written_in_place(st)) {
        fd_ = ::open(target_, O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0) return fail(error, errno);
        in_place_ = true;
        return 0;
    }
    if (int e = make_temporary(target_, dir_, temporary_, fd_)) return fail(error, e);
    if (exists) take_over_mode(fd_, st);
    in_place_ = false;
    return 0;
}

int file_in_progress::finish(safe_file_error* error) {
    if (error) *error = safe_file_error{};
    if (fd_ < 0) return fail(error, EBADF);
    file_operations ops;
    if (!in_place_ && ops.sync_file(fd_) != 0) {
        const int e = errno;
        abandon();
        return fail(error, e);
    }
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0 && errno != EINTR) {
        const int e = errno;
        if (!in_place_) ::unlink(temporary_);
        return fail(error, e);
    }
    if (in_place_) return 0;
    if (ops.rename(temporary_, target_) != 0) {
        const int e = errno;
        ::unlink(temporary_);
        return fail(error, e);
    }
    sync_directory_of(ops, dir_);
    return 0;
}

void file_in_progress::abandon() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    if (!in_place_) ::unlink(temporary_);
}
