// A file replaced whole or not at all: the target changes only at a commit whose every write
// reached the device, and no temporary file is left behind either way.
#include "console/safe_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

namespace tavon::test {
namespace {

class SafeFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/tavon_safe_file_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        target = dir + "/QZ000.qzs";
    }
    void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0); }

    static void write(const std::string& path, const std::string& content) {
        std::ofstream(path, std::ios::binary) << content;
    }
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Names in the directory besides the target.
    int others() {
        int count = 0;
        std::string listing = dir + "/list";
        std::system(("ls -A '" + dir + "' > '" + listing + "'").c_str());
        std::ifstream in(listing);
        for (std::string name; std::getline(in, name);) count += name != "QZ000.qzs" && name != "list";
        std::remove(listing.c_str());
        return count;
    }

    std::string dir, target;
};

TEST_F(SafeFileTest, ACommitReplacesTheTargetWhole) {
    write(target, "earlier");
    SafeFile safe;
    ASSERT_TRUE(safeFileOpen(safe, target));
    EXPECT_EQ(safe.temporary.rfind(target, 0), 0u) << "the temporary file is beside the target";
    std::string big(1 << 20, 'x');
    std::fwrite(big.data(), 1, big.size(), safe.file);
    EXPECT_EQ(read(target), "earlier") << "the target changes only at the commit";
    ASSERT_TRUE(safeFileCommit(safe)) << safe.error;
    EXPECT_EQ(read(target), big);
    EXPECT_EQ(others(), 0);
}

TEST_F(SafeFileTest, AFullDeviceLeavesTheEarlierFile) {
    write(target, "earlier");
    SafeFile safe;
    ASSERT_TRUE(safeFileOpen(safe, target));
    // The temporary file's descriptor now writes to a device that is always full.
    int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    ASSERT_GE(::dup2(full, safe.fd), 0);
    ::close(full);
    std::string big(600 * 1024, 'x');
    std::fwrite(big.data(), 1, big.size(), safe.file);
    EXPECT_FALSE(safeFileCommit(safe));
    EXPECT_EQ(safe.error, ENOSPC);
    EXPECT_EQ(read(target), "earlier");
    EXPECT_EQ(others(), 0);
}

TEST_F(SafeFileTest, AFileThatCannotBeCreatedNamesItsReason) {
    SafeFile safe;
    EXPECT_FALSE(safeFileOpen(safe, dir + "/no_such_dir/QZ000.qzs"));
    EXPECT_EQ(safe.error, ENOENT);
    EXPECT_EQ(safe.file, nullptr);
}

TEST_F(SafeFileTest, AnAbandonedWriteLeavesNothing) {
    write(target, "earlier");
    SafeFile safe;
    ASSERT_TRUE(safeFileOpen(safe, target));
    std::fputs("half", safe.file);
    safeFileAbandon(safe);
    EXPECT_EQ(read(target), "earlier");
    EXPECT_EQ(others(), 0);
    // A target that did not exist is created by the commit alone.
    std::remove(target.c_str());
    ASSERT_TRUE(safeFileOpen(safe, target));
    std::fputs("new", safe.file);
    ASSERT_TRUE(safeFileCommit(safe));
    EXPECT_EQ(read(target), "new");
}

// A process id that no process has (any more).
pid_t deadProcess() {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// A save killed before its rename leaves its temporary file; the next save of the same name
// removes those of processes that are gone, and nothing a live writer may still be writing.
TEST_F(SafeFileTest, TheNextSaveRemovesTheTemporaryFilesOfDeadWriters) {
    const std::string dead = std::to_string(deadProcess()), locked = std::to_string(deadProcess());
    pid_t alive = ::fork();
    if (alive == 0) {
        ::pause();
        ::_exit(0);
    }
    struct Case {
        std::string name;
        bool removed;
    } cases[] = {
        {"QZ000.qzs.tmp" + dead, true},
        {"QZ000.qzs.tmp" + dead + "-2", true},
        {"QZ000.qzs.tmp" + std::to_string(alive), false},  // its writer lives
        {"QZ000.qzs.tmp" + locked, false},                 // a writer holds its lock
        {"QZ001.qzs.tmp" + dead, false},                   // another save's
        {"QZ000.qzs.tmp" + dead + "x", false},             // not a temporary file's name
        {"QZ000.qzs.tmp", false},
    };
    for (const Case& c : cases) write(dir + "/" + c.name, "half");
    int lock = ::open((dir + "/QZ000.qzs.tmp" + locked).c_str(), O_RDONLY);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    SafeFile safe;
    ASSERT_TRUE(safeFileOpen(safe, target));
    std::fputs("new", safe.file);
    ASSERT_TRUE(safeFileCommit(safe));
    ::close(lock);
    ::kill(alive, SIGKILL);
    ::waitpid(alive, nullptr, 0);
    EXPECT_EQ(read(target), "new");
    for (const Case& c : cases) EXPECT_EQ(::access((dir + "/" + c.name).c_str(), F_OK) != 0, c.removed) << c.name;
}

// Runs that save side by side may pick the same free name: a commit that must not replace takes
// the name only while it is free, and otherwise keeps its file for another name.
TEST_F(SafeFileTest, ACommitThatMustNotReplaceLeavesAFileThereAlone) {
    write(target, "another run's");
    SafeFile safe;
    ASSERT_TRUE(safeFileOpen(safe, target));
    std::fputs("mine", safe.file);
    EXPECT_FALSE(safeFileCommitNew(safe, target));
    EXPECT_EQ(safe.error, EEXIST);
    EXPECT_EQ(read(target), "another run's");
    const std::string spare = dir + "/QZ001.qzs";
    ASSERT_TRUE(safeFileCommitNew(safe, spare)) << safe.error;
    EXPECT_EQ(read(spare), "mine");
    EXPECT_EQ(read(target), "another run's");
    std::remove(spare.c_str());
    EXPECT_EQ(others(), 0) << "no temporary file is left";
}

}  // namespace
}  // namespace tavon::test
