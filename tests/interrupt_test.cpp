// The end of a run through the interrupt path: a failed allocation, or a signal before, during or
// after a search.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "console/charset.h"
#include "console/finish.h"
#include "console/interrupt.h"
#include "console/output.h"

namespace tavon {
namespace {

std::string utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

TEST(FrameInterruptDeathTest, FailedAllocationEndsWithCode9) {
    std::string expected = utf8(u8"^ノード構造体領域メモリ割当てエラー\\.\\.\\.\nシグナル受信 - 0\n$");
    EXPECT_EXIT(
        {
            setLocaleUtf8ForTest(true);
            interrupts.reset();
            fatalAllocation("ノード構造体領域");
        },
        ::testing::ExitedWithCode(9), expected);
    // While a search runs the message stands apart from the progress line.
    expected = utf8(u8"^\n\n局面構造体領域メモリ割当てエラー\\.\\.\\.\n");
    EXPECT_EXIT(
        {
            setLocaleUtf8ForTest(true);
            interrupts.reset();
            interrupts.searchStart = 1;
            fatalAllocation("局面構造体領域");
        },
        ::testing::ExitedWithCode(9), expected);
}

TEST(FrameInterruptDeathTest, TheSignalIsHandledOnlyWhenCaught) {
    // Ignored: the process goes on.
    ignoreInterruptSignal();
    raise(SIGINT);
    SUCCEED();
    std::string expected = utf8(u8"^シグナル受信 - 2\n$");
    EXPECT_EXIT(
        {
            setLocaleUtf8ForTest(true);
            interrupts.reset();
            catchInterruptSignal();
            raise(SIGINT);
        },
        ::testing::ExitedWithCode(9), expected);
    expected = utf8(u8"^\nシグナル受信 - 1\n$");
    EXPECT_EXIT(
        {
            setLocaleUtf8ForTest(true);
            onInterrupt(1);
        },
        ::testing::ExitedWithCode(9), expected);
}

// SIGTERM (job runners) and SIGHUP (a closed terminal) stop a search as SIGINT does, held until
// the search's checkpoint like it.
TEST(FrameInterruptDeathTest, TermAndHangUpStopASearchLikeTheInterrupt) {
    struct Case {
        int sig;
        const char8_t* expected;
    } cases[] = {{SIGINT, u8"^held\nシグナル受信 - 2\n$"},
                 {SIGTERM, u8"^held\nシグナル受信 - 15\n$"},
                 {SIGHUP, u8"^held\n\nシグナル受信 - 1\n$"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sig);
        EXPECT_EXIT(
            {
                setLocaleUtf8ForTest(true);
                interrupts.reset();
                catchInterruptSignal();
                holdInterruptSignal();
                raise(c.sig);
                // Held: nothing happens before the checkpoint.
                err_puts("held\n");
                deliverPendingInterrupt();
                std::exit(0);
            },
            ::testing::ExitedWithCode(9), utf8(c.expected));
    }
}

class SignalOutsideASearch : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/tavon_signal_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0); }
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string dir;
};

FILE* outputFileForTest = nullptr;

// Outside a search they end the run at once, as the interrupt does before any search: but what
// standard output kept (it is buffered when it is not a terminal) and what the output file's
// stream holds are written out first.
TEST_F(SignalOutsideASearch, TermAndHangUpEndTheRunWithWhatWasPrinted) {
    struct Case {
        int sig;
        const char8_t* expected;
    } cases[] = {{SIGTERM, u8"^シグナル受信 - 15\n$"}, {SIGHUP, u8"^\nシグナル受信 - 1\n$"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sig);
        const std::string console = dir + "/console", file = dir + "/file";
        EXPECT_EXIT(
            {
                setLocaleUtf8ForTest(true);
                interrupts.reset();
                ::dup2(::open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
                outputFileForTest = std::fopen(file.c_str(), "w");
                interrupts.flushOutputFile = [] { std::fflush(outputFileForTest); };
                ignoreInterruptSignal();
                out_bufferForTest(true);
                out_puts("見本 kept by the console\n");
                std::fputs("kept by the output file's stream\n", outputFileForTest);
                raise(c.sig);
                std::exit(0);
            },
            ::testing::ExitedWithCode(9), utf8(c.expected));
        EXPECT_EQ(read(console), utf8(u8"見本 kept by the console\n"));
        EXPECT_EQ(read(file), "kept by the output file's stream\n");
    }
    // The interrupt signal itself stays ignored outside a search.
    ignoreInterruptSignal();
    raise(SIGINT);
    SUCCEED();
}

// A signal that comes while a write to the console is under way waits for it: the write comes
// out whole, once, and then the run ends. The write is held up by a full pipe whose reader
// starts draining only once the signal has been sent.
struct HeldWrite {
    pthread_t writer;
    int pipeRead;
    int go;
};
HeldWrite heldWrite;

[[noreturn]] void writeThroughAFullPipe(const std::string& text, const std::string& copy, const std::string& done) {
    int data[2];
    int go[2];
    if (::pipe(data) != 0 || ::pipe(go) != 0) std::_Exit(3);
    ::fcntl(data[1], F_SETPIPE_SZ, 4096);
    if (::fork() == 0) {
        // The reader: waits for the word (or the writer's end), then copies everything to a file.
        ::close(data[1]);
        ::close(go[1]);
        char byte;
        while (::read(go[0], &byte, 1) < 0 && errno == EINTR) {
        }
        int out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        char buffer[8192];
        ssize_t n;
        while ((n = ::read(data[0], buffer, sizeof buffer)) > 0)
            if (::write(out, buffer, size_t(n)) != n) std::_Exit(5);
        ::close(out);
        ::rename(copy.c_str(), done.c_str());
        std::_Exit(0);
    }
    ::close(go[0]);
    ::dup2(data[1], STDOUT_FILENO);
    ::close(data[1]);
    setLocaleUtf8ForTest(false);
    interrupts.reset();
    ignoreInterruptSignal();
    out_bufferForTest(false);
    heldWrite = {pthread_self(), data[0], go[1]};
    std::thread([] {
        // Once the pipe is full the writer is stuck inside its write.
        for (int available = 0; available < 4096; ::usleep(1000)) ::ioctl(heldWrite.pipeRead, FIONREAD, &available);
        pthread_kill(heldWrite.writer, SIGTERM);
        ::usleep(50000);
        if (::write(heldWrite.go, "g", 1) != 1) std::_Exit(6);
    }).detach();
    out_write(text.data(), text.size());
    std::_Exit(0);
}

TEST_F(SignalOutsideASearch, AWriteUnderWayIsFinishedFirst) {
    const std::string copy = dir + "/copy", done = dir + "/done";
    const std::string text(200000, 'x');
    EXPECT_EXIT(writeThroughAFullPipe(text, copy, done), ::testing::ExitedWithCode(9), "^シグナル受信 - 15\n$");
    for (int wait = 0; wait < 3000 && ::access(done.c_str(), F_OK) != 0; ++wait) ::usleep(10000);
    const std::string copied = read(done);
    EXPECT_EQ(copied.size(), text.size());
    EXPECT_TRUE(copied == text);
}

}  // namespace
}  // namespace tavon
