// The end of a run through the interrupt path: a failed allocation or a signal before any search.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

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
// the search's checkpoint like it; outside a search they end the process as they always do.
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
    for (int sig : {SIGTERM, SIGHUP}) {
        EXPECT_EXIT(
            {
                catchInterruptSignal();
                ignoreInterruptSignal();
                raise(sig);
                std::exit(0);
            },
            ::testing::KilledBySignal(sig), "");
    }
}

}  // namespace
}  // namespace tavon
