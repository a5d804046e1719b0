// Whole-file writes step by step: the order of the steps that put the new file on the disk, and
// what a failure at each of them leaves behind.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frontend/safe_file.h"

namespace {

namespace fs = std::filesystem;

// The system's operations, each one recorded, and one of them made to fail with an error number.
class recording_operations : public file_operations {
public:
    std::vector<std::string> steps;
    std::string failing;   // the step that fails; empty: none
    int failure = EIO;

    ssize_t write(int fd, const void* data, size_t size) override {
        if (steps.empty() || steps.back() != "write") steps.push_back("write");   // one entry for a run of writes
        if (failing == "write") return refuse();
        return file_operations::write(fd, data, size);
    }
    int sync_file(int fd) override { return step("sync_file") ? refuse() : file_operations::sync_file(fd); }
    int rename(const char* from, const char* to) override {
        return step("rename") ? refuse() : file_operations::rename(from, to);
    }
    int sync_directory(int fd) override {
        return step("sync_directory") ? refuse() : file_operations::sync_directory(fd);
    }

private:
    bool step(const char* name) {
        steps.push_back(name);
        return failing == name;
    }
    int refuse() {
        errno = failure;
        return -1;
    }
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class safe_file_test : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vorn-safe-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        target = dir / "file.bin";
        std::ofstream(target, std::ios::binary) << "old content";
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    // What is in the folder besides the target: a left temporary would show here.
    std::vector<std::string> others() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.path() != target) names.push_back(entry.path().filename().string());
        return names;
    }

    fs::path dir, target;
};

TEST_F(safe_file_test, the_data_reaches_the_disk_before_the_rename_and_the_rename_after_it) {
    recording_operations ops;
    const std::string data = "new content";
    safe_file_error error;
    ASSERT_EQ(write_file_safely(target.c_str(), data.data(), data.size(), &error, &ops), 0) << error.text;
    EXPECT_EQ(ops.steps, (std::vector<std::string>{"write", "sync_file", "rename", "sync_directory"}));
    EXPECT_EQ(read_file(target), data);
    EXPECT_TRUE(others().empty());
}

TEST_F(safe_file_test, a_failed_step_leaves_the_old_file_and_no_temporary) {
    struct row {
        const char* failing;
        int result;               // what the write reports
        const char* content;      // the target afterwards
        const char* why;
    };
    const row rows[] = {
        {"write", 1, "old content", "the data could not be written"},
        {"sync_file", 1, "old content", "the data did not reach the disk: no rename"},
        {"rename", 1, "old content", "the new file never took the name"},
        {"sync_directory", 0, "new content", "the new file is in place; an unflushable folder is no failure"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.why);
        std::ofstream(target, std::ios::binary | std::ios::trunc) << "old content";
        recording_operations ops;
        ops.failing = r.failing;
        const std::string data = "new content";
        safe_file_error error;
        EXPECT_EQ(write_file_safely(target.c_str(), data.data(), data.size(), &error, &ops), r.result);
        if (r.result) {
            EXPECT_EQ(error.number, EIO);
            EXPECT_STREQ(error.text, "Input/output error");
        }
        EXPECT_EQ(read_file(target), r.content);
        EXPECT_TRUE(others().empty()) << "a temporary was left: " << others().front();
        EXPECT_EQ(ops.steps.back(), r.failing) << "nothing runs after a failed step";
    }
}

// Temporaries a killed save left beside the target go at the next save of that target; nothing
// else does: not a temporary of another target, not one of a process still running, not one newer
// than this process, not a name that only looks alike.
TEST_F(safe_file_test, stale_temporaries_of_the_target_are_removed_and_nothing_else) {
    const long running = static_cast<long>(::getppid());   // alive for the whole test
    struct row {
        std::string name;
        bool stale;      // older than this process (else an hour newer)
        bool removed;
    };
    const row rows[] = {
        {".file.bin.4194400-1-0000abcd.tmp", true, true},            // an ended process's (past the largest pid)
        {".file.bin.4194401-17-deadbeef.tmp", true, true},
        {".file.bin." + std::to_string(running) + "-1-0000abcd.tmp", true, false},   // its maker still runs
        {".file.bin.4194402-1-0000abcd.tmp", false, false},           // newer than this process
        {".other.bin.4194400-1-0000abcd.tmp", true, false},           // another target's
        {".file.bin.4194400-1-0000ABCD.tmp", true, false},            // not the pattern: upper-case stamp
        {".file.bin.4194400-1-abcd.tmp", true, false},                // not the pattern: a short stamp
        {".file.bin.4194400-1-0000abcd.tmp.keep", true, false},
        {"file.bin.4194400-1-0000abcd.tmp", true, false},             // not hidden
        {".file.bin.tmp", true, false},
    };
    for (const row& r : rows) {
        std::ofstream(dir / r.name) << "left";
        const time_t when = r.stale ? 1000000000 : std::time(nullptr) + 3600;   // 2001, or in an hour
        const struct timespec times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (dir / r.name).c_str(), times, 0), 0);
    }
    const std::string data = "new content";
    safe_file_error error;
    ASSERT_EQ(write_file_safely(target.c_str(), data.data(), data.size(), &error), 0) << error.text;
    for (const row& r : rows) EXPECT_EQ(!fs::exists(dir / r.name), r.removed) << r.name;
    EXPECT_EQ(read_file(target), data);
}

}  // namespace
