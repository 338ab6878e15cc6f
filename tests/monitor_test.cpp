// The search monitor: every key, the current depth and the shown line, the dancing display, and
// the interrupt keys with the partial report.
#include "frame/monitor.h"

#include <unistd.h>

#include <csignal>

#include "analysis_fixture.h"
#include "console/charset.h"
#include "console/keys.h"
#include "console/platform.h"
#include "problem/stipulation.h"

namespace tavon::test {
namespace {

const std::vector<MoveEntry> goldMove = simpleMove(kGold, 33, 22);   // 22金<33
const std::vector<MoveEntry> kingMove = simpleMove(kKing, 11, 12);   // 12玉<11
const std::vector<MoveEntry> otherKing = simpleMove(kKing, 11, 21);  // 21玉<11

std::string boardText(const Position& position) {
    FILE* f = std::tmpfile();
    writeBoard(position, f);
    std::string text = fileText(f);
    std::fclose(f);
    return text;
}

std::string memoryText() {
    FILE* f = std::tmpfile();
    memory_table(f);
    std::string text = fileText(f);
    std::fclose(f);
    return text;
}

class Monitor : public AnalysisTest {
  protected:
    void SetUp() override {
        AnalysisTest::SetUp();
        setUpProblem("「題」H#5!BSK 13FU +KI, 11OU + .");
        setLine({goldMove, kingMove, goldMove});
    }
};

TEST_F(Monitor, SwitchKeysToggleAndReport) {
    struct Case {
        int key;
        const char* first;
        const char* second;
    } cases[] = {
        {'D', "key-[D]: dancing ON...\n", "key-[D]: dancing OFF...\n"},
        {'d', "key-[D]: dancing ON...\n", "key-[D]: dancing OFF...\n"},
        {'G', "key-[G]: more 1-sec gen-move ON...\n", "key-[G]: more 1-sec gen-move OFF...\n"},
        {'g', "key-[G]: more 1-sec gen-move ON...\n", "key-[G]: more 1-sec gen-move OFF...\n"},
    };
    for (const Case& c : cases) {
        bool& flag = (c.key == 'D' || c.key == 'd') ? options.x.D : options.x.B;
        ASSERT_FALSE(flag);
        EXPECT_EQ(console([&] { handleMonitorKey(c.key); }), c.first);
        EXPECT_TRUE(flag);
        EXPECT_EQ(console([&] { handleMonitorKey(c.key); }), c.second);
        EXPECT_FALSE(flag);  // twice is the first state again
    }
    // Keys without a meaning are ignored.
    for (int key : {int('x'), int('Z'), int(' '), 13, 27})
        EXPECT_EQ(console([&] { handleMonitorKey(key); }), "") << key;
}

TEST_F(Monitor, MonitorLevelKeysBelongToBestPlay) {
    // Help play: "+", "-" and "M" print nothing before a mate is known.
    for (int key : {'+', '-', 'M', 'm'}) EXPECT_EQ(console([&] { handleMonitorKey(key); }), "") << key;
    EXPECT_EQ(monitor.monitorLevel, 2);

    problem.stipulation = kStipMate;
    EXPECT_EQ(console([] { handleMonitorKey('+'); }), "");  // the monitor is off
    EXPECT_EQ(console([] { handleMonitorKey('m'); }), "key-[M]: monitor ON (2)...\n");
    EXPECT_EQ(console([] { handleMonitorKey('-'); }), "");  // never below 2
    EXPECT_EQ(console([] { handleMonitorKey('+'); }), "key-[+]: monitor ON (3)...\n");
    EXPECT_EQ(console([] { handleMonitorKey('+'); }), "key-[+]: monitor ON (4)...\n");
    EXPECT_EQ(console([] { handleMonitorKey('-'); }), "key-[-]: monitor ON (3)...\n");
    EXPECT_EQ(console([] { handleMonitorKey('M'); }), "key-[M]: monitor OFF...\n");
    EXPECT_FALSE(monitor.monitorOn);
    EXPECT_EQ(monitor.monitorLevel, 3);
}

TEST_F(Monitor, CurrentLineKeyShowsDepthBoardLineAndMemory) {
    const std::string expected = "key-[C]: 3手目\n\n" + boardText(positions[3]) + "22金<33 12玉<11 22金<33\n\n" +
                                 memoryText();
    EXPECT_EQ(console([] { handleMonitorKey('c'); }), expected);
    // The line is remembered as shown: three plies, then the null move up to the move count.
    EXPECT_EQ(setupState.shownMoves[1].entries[0].to, at(22));
    EXPECT_EQ(setupState.shownMoves[2].entries[0].to, at(12));
    EXPECT_EQ(setupState.shownMoves[4].entries[0].kind, kNoKind);
    EXPECT_EQ(setupState.shownMoves[5].entries[0].kind, kNoKind);

    problem.stipulation = kStipMate;
    std::string best = console([] { handleMonitorKey('C'); });
    EXPECT_EQ(best.rfind("key-[C]: 3手目 / monitor OFF\n\n", 0), 0u) << best;
}

TEST_F(Monitor, CurrentDepthStopsAtTheLineEndAndTheMoveCount) {
    EXPECT_EQ(currentDepth(), 3);
    positions[3].flags |= kFlagLeftLine;
    EXPECT_EQ(currentDepth(), 2);
    setLine({goldMove, kingMove, goldMove, kingMove, goldMove, kingMove, goldMove});
    EXPECT_EQ(currentDepth(), 5);  // never beyond the move count
}

TEST_F(Monitor, InformationAndMatePhaseKeys) {
    EXPECT_EQ(console([] { handleMonitorKey('i'); }), "題\nボカスカ協力詰 5手\n");
    options.x.D = true;
    console([] { handleMonitorKey('I'); });
    EXPECT_FALSE(options.x.D);

    // Once a solution was printed, "M" shows its final position and its text.
    setupState.blankPosition = positions[3];
    std::strcpy(setupState.solutionText, "22金<33 12玉<11 22金<33 まで 3手\n");
    EXPECT_EQ(console([] { handleMonitorKey('M'); }),
              "key-[M]: mate phase...\n" + boardText(positions[3]) + "22金<33 12玉<11 22金<33 まで 3手\n\n");
}

TEST_F(Monitor, DancingDisplayShowsWhereTheLineChanged) {
    options.x.D = true;
    runCounters.time_base = clockSeconds() - 20;
    std::string first = console([] { tickSearch(); });
    // Nothing was shown before: the display starts from the initial position.
    const std::string expectedFirst = "初形 - 3手目 22金<33\n" + boardText(*setupState.positions[0]) +
                                      "22金<33 12玉<11 22金<33\n\n";
    EXPECT_EQ(first.substr(0, expectedFirst.size()), expectedFirst) << first;
    EXPECT_NE(first.find("解析時間：20秒", expectedFirst.size()), std::string::npos) << first;

    // Within ten seconds only the stamp; later the change from ply 2 on.
    moves[1] = otherKing;
    positions[2].lastMove = moves[1].data();
    runCounters.time_base -= 5;
    std::string second = console([] { tickSearch(); });
    EXPECT_EQ(second.find("手目"), std::string::npos) << second;
    runCounters.time_base -= 6;
    outputReset();  // the stamp left its line open; the display would start on a new line
    std::string third = console([] { tickSearch(); });
    const std::string expectedThird = "1手目 22金<33 - 3手目 22金<33\n" + boardText(positions[1]);
    EXPECT_EQ(third.substr(0, expectedThird.size()), expectedThird) << third;

    // A tick within two seconds of the last one prints nothing.
    EXPECT_EQ(console([] { tickSearch(); }), "");
}

TEST_F(Monitor, BestPlayDancingDisplayShowsTheNumbers) {
    problem.stipulation = kStipMate;
    options.x.D = true;
    options.runMode = 5;
    setupState.nodes[0]->proof = PN_INFINITY;
    setupState.nodes[0]->disproof = 5;
    moves[2] = compoundMove(kGold, {{33, 22}, {34, 23}});
    positions[3].lastMove = moves[2].data();
    runCounters.time_base = clockSeconds() - 20;
    std::string shown = console([] { tickSearch(); });
    const std::string expected =
        "余詰検索中...\n初形 (∞, 5) [0, 0] -\n　　　　3手目 (22金<33,23金<34) (0, 0) [0, 0]\n" +
        boardText(*setupState.positions[0]);
    EXPECT_EQ(shown.substr(0, expected.size()), expected) << shown;
}

TEST_F(Monitor, InformationKeyShowsTheSequentialRange) {
    setUpProblem("H#!BSK 13FU +KI, 11OU + ##5 .");
    EXPECT_EQ(console([] { handleMonitorKey('I'); }), "ボカスカ協力詰 1手（順次検索：1-5）\n");
}

TEST_F(Monitor, PollKeysReadsOneKeyAndDropsTheRest) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    keysUseDescriptor(fds[0], false);
    ASSERT_EQ(write(fds[1], "dDD", 3), 3);
    EXPECT_EQ(console([] { pollKeys(); }), "key-[D]: dancing ON...\n");
    EXPECT_FALSE(keyWaiting());
    EXPECT_EQ(console([] { pollKeys(); }), "");  // nothing waiting
    // Between rounds only the interrupt keys count.
    ASSERT_EQ(write(fds[1], "dg", 2), 2);
    EXPECT_EQ(console([] { pollBetweenRounds(); }), "");
    EXPECT_TRUE(options.x.D);
    EXPECT_FALSE(options.x.B);
    close(fds[1]);
    close(fds[0]);
    keysReset();
}

TEST_F(Monitor, GenerationTickWaitsMoreThanASecond) {
    EXPECT_EQ(console([] { tickGeneration(); }), "");  // no search is running
    runCounters.time_base = clockSeconds() - 1;
    EXPECT_EQ(console([] { tickGeneration(); }), "");
    runCounters.time_base -= 1;
    EXPECT_NE(console([] { tickGeneration(); }).find("解析時間：2秒"), std::string::npos);
    EXPECT_EQ(monitor.lastGenerationTick, 2);
}

std::string utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

using MonitorDeathTest = Monitor;

TEST_F(MonitorDeathTest, InterruptKeysEndTheSearchWithCode9) {
    // No search yet: only the signal line.
    EXPECT_EXIT(
        {
            setLocaleUtf8ForTest(true);
            handleMonitorKey(kKeyCtrlC);
        },
        ::testing::ExitedWithCode(9), utf8(u8"^\\^C\nシグナル受信 - 2\n$"));
    // While searching, the partial report comes first; the console part is sent to the error
    // stream here so that it can be matched.
    EXPECT_EXIT(
        {
            setLocaleUtf8ForTest(true);
            dup2(STDERR_FILENO, STDOUT_FILENO);
            interrupts.searchStart = clockSeconds();
            interrupts.reportInterruptedSearch = printInterruptedSearch;
            runCounters.time_base = interrupts.searchStart;
            handleMonitorKey(kKeyCtrlQ);
        },
        ::testing::ExitedWithCode(9),
        utf8(u8"^\\^Q\n\n中断\n\n最終検索手順 \\(3\\)：\n\n22金<33 12玉<11 22金<33\n\n"
             u8"解析時間：0秒  解析局面数：0\n\n【メモリ使用状況】\n.*\nシグナル受信 - 3\n$"));
}

}  // namespace
}  // namespace tavon::test
