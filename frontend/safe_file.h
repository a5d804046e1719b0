// Whole-file writes that never leave a file half written: every file the program writes (state
// files, battery RAM, pictures) goes through write_file_safely.
//
// A regular file (or a path that does not exist yet) is written to a temporary file of a name no
// other process uses, created exclusively (O_CREAT | O_EXCL) in the target's directory, flushed to
// the disk and renamed over the target. A symbolic link is followed to its final target, and that
// target is the file replaced: the link stays a link. The old file's permission bits (and, where
// the process may, its owner) pass to the new one; a target the process may not write (checked
// with the effective user's rights) is refused and left alone. Devices, pipes and sockets are
// written in place, never renamed over or removed. On any failure the target is as it was, the
// temporary this call created is removed (and only that one), and the caller gets the cause.
// Temporaries that an earlier process left beside the target (killed while it saved) are removed
// too, before the new one is made: only names of exactly this pattern for this target, older than
// this process and made by a process that no longer runs.
//
// Two processes saving to one name each write their own temporary; each rename replaces the whole
// file, so the file is always one complete version (the last rename wins) and each process reports
// its own write as it happened.
//
// Tested through its callers: tests/state (modes, links, read-only files as an unprivileged user,
// devices and pipes, two processes at once) and tests/badinput (full disks, device nodes, races of
// whole vorn-run processes, a run killed while it saves).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>

// What went wrong: the system's error number and its text (strerror).
struct safe_file_error {
    int number = 0;          // errno of the failing step; 0 when nothing failed
    char text[160] = {};     // for example "Permission denied" or "No space left on device"
};

// The steps of a write that decide whether it reaches the disk whole, as the system does them. Each
// returns what the system call returns, with errno set on failure. A caller (a test) passes its own
// to make a step fail or to see the order the steps ran in.
class file_operations {
public:
    virtual ~file_operations() = default;
    virtual ssize_t write(int fd, const void* data, size_t size);
    virtual int sync_file(int fd);              // the written file's data to the disk
    virtual int rename(const char* from, const char* to);
    virtual int sync_directory(int fd);         // a directory's entries (the rename) to the disk
};

// Writes size bytes at data as the whole content of path. 0, or 1 with error filled in. The steps go
// through operations (the system's own when none is given).
int write_file_safely(const char* path, const void* data, size_t size, safe_file_error* error,
                      file_operations* operations = nullptr);

// Opens path for reading without ever waiting on it: the open does not block (a FIFO with no
// writer would hold it forever), and only a regular file is taken; a folder, a pipe, a device or a
// socket is refused with the reason in error ("it is a pipe (FIFO), not a file"). The file returned
// reads as a normal blocking file. fd (close it), or -1 with error filled in.
int open_regular_file(const char* path, safe_file_error* error);
// The same as a stdio stream opened "rb" (fclose it), or null with error filled in.
std::FILE* open_regular_stream(const char* path, safe_file_error* error);

// A file written a piece at a time and put in place whole at the end, by the same rules as
// write_file_safely: begin makes the temporary beside the final target (a device or a pipe is
// opened in place instead); the caller writes through fd(), and may seek in it unless in_place();
// finish flushes it and renames it over the target; abandon (and the destructor) removes it and
// leaves the target as it was. A process killed on the way leaves the target as it was and the
// temporary behind, whole as far as the caller wrote it, until the next save of that target.
class file_in_progress {
public:
    file_in_progress() = default;
    ~file_in_progress();
    file_in_progress(const file_in_progress&) = delete;
    file_in_progress& operator=(const file_in_progress&) = delete;

    int begin(const char* path, safe_file_error* error);   // 0, or 1 with error filled in
    int fd() const { return fd_; }
    bool in_place() const { return in_place_; }
    int finish(safe_file_error* error);                     // 0, or 1 with error filled in
    void abandon();

private:
    int fd_ = -1;
    bool in_place_ = false;
    char target_[4096] = {};
    char dir_[4096] = {};
    char temporary_[4096] = {};
};

// Checks, without writing anything, that write_file_safely(path) could succeed as far as can be
// told beforehand: the directory exists and is a directory, the target is no directory, and an
// existing target is writable. 0, or 1 with error filled in.
int check_file_writable(const char* path, safe_file_error* error);
