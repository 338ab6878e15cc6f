// The save file as a whole: the stamp line read back into the run counters, and a file written
// from a searched problem whose text part reads back as the same problem and whose sections
// follow the separator in their order.
#include "save/save_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "analysis_fixture.h"
#include "console/files.h"
#include "console/keys.h"
#include "console/platform.h"
#include "save/save_format.h"

namespace tavon::test {
namespace {

// Tests run side by side under ctest: each needs a save file of its own.
std::string uniqueSavePath() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return ::testing::TempDir() + "save_file_test_" + test->test_suite_name() + "_" + test->name() + "_" +
           std::to_string(::getpid()) + ".qzs";
}

class SaveFile : public AnalysisTest {};

TEST_F(SaveFile, TheStampLineRestoresTimeAndCounts) {
    struct Case {
        const char* text;  // after "解析時間："
        int64_t seconds;
        uint32_t millions, units, solutions;
    } cases[] = {
        {"1:02:05  解析局面数：1,234,567  検出解数：3  211MB", 3725, 1, 234567, 3},
        {"1分 5秒  解析局面数：250  336MB", 65, 0, 250, 0},
        {"12分34秒  解析局面数：1,000,000  検出解数：1,200", 754, 1, 0, 1200},
        {"5秒  解析局面数：1  生成手数：4  検出解数：2  12MB", 5, 0, 1, 2},
        {"0秒  解析局面数：8,721  検出解数：508  336MB", 0, 0, 8721, 508},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        runCounters.reset();
        time_t before = clockSeconds();
        ASSERT_TRUE(restoreTimeLine(c.text));
        EXPECT_EQ(runCounters.elapsed, c.seconds);
        EXPECT_EQ(runCounters.last_stamp, c.seconds);
        EXPECT_GE(runCounters.start_time, before);
        EXPECT_EQ(runCounters.time_base, runCounters.start_time - c.seconds);
        EXPECT_EQ(runCounters.nodes_millions, c.millions);
        EXPECT_EQ(runCounters.nodes_units, c.units);
        EXPECT_EQ(runCounters.solution_count, c.solutions);
    }
    // The counts are added to what is there, whole millions carried.
    runCounters.reset();
    runCounters.nodes_units = 900000;
    runCounters.solution_count = 1;
    ASSERT_TRUE(restoreTimeLine("3秒  解析局面数：150,000  検出解数：2"));
    EXPECT_EQ(runCounters.nodes_millions, 1u);
    EXPECT_EQ(runCounters.nodes_units, 50000u);
    EXPECT_EQ(runCounters.solution_count, 3u);
    for (const char* bad : {"", "解析局面数：5", "12", "1:02  解析局面数：1", "5分秒"}) {
        EXPECT_FALSE(restoreTimeLine(bad)) << bad;
    }
}

class SaveFileWritten : public AnalysisTest {
  protected:
    void TearDown() override {
        if (!path.empty()) std::remove(path.c_str());
        AnalysisTest::TearDown();
    }

    // Sets up the problem, searches it to the end with the limit, and writes the save file as if
    // the search had been interrupted at its root.
    std::string saveAfterSearch(const std::string& text, int limit) {
        setUpProblem(text);
        options.solutionLimit = limit;
        runCounters.monitor_interval = runCounters.next_check = 100000;
        console([] { solve_help(setupState.root); });
        path = uniqueSavePath();
        std::remove(path.c_str());  // a fresh save: without a terminal an earlier one is kept
        options.saveName = path;
        std::string shown = console([] { writeSaveFile(); });
        EXPECT_NE(shown.find("待避ファイル：" + path), std::string::npos);
        FILE* file = std::fopen(path.c_str(), "rb");
        EXPECT_NE(file, nullptr);
        std::string bytes = fileText(file);
        std::fclose(file);
        return bytes;
    }

    std::string path;
};

TEST_F(SaveFileWritten, TheTextPartIsTheProblemAndTheSectionsFollowInOrder) {
    std::string bytes = saveAfterSearch("/MHE=1000000\n/L3\n『題』\nH#3!BSK 33KI 22FU +KI GI, 11OU 13KY .", 3);
    size_t separator = bytes.find('\x1A');
    ASSERT_NE(separator, std::string::npos);
    std::string text = bytes.substr(0, separator);
    EXPECT_EQ(text.rfind(";tavon ", 0), 0u) << text;
    EXPECT_NE(text.find("\n/I"), std::string::npos);
    EXPECT_NE(text.find("\n/MHE=1000000"), std::string::npos) << text;
    EXPECT_NE(text.find("\n/L3\n"), std::string::npos);
    EXPECT_NE(text.find("\n『題』\n"), std::string::npos);
    size_t stamp = text.find("\n解析時間：");
    ASSERT_NE(stamp, std::string::npos);
    EXPECT_NE(text.find("検出解数：3", stamp), std::string::npos) << text;
    EXPECT_NE(text.find("\n最終検索手順：\n", stamp), std::string::npos);

    std::string binary = bytes.substr(separator + 1);
    size_t lm = binary.find("#LM#"), mt = binary.find("#MT#"), hn = binary.find("#HN#"), he = binary.find("#HE#");
    EXPECT_EQ(lm, 0u);
    ASSERT_NE(mt, std::string::npos);
    ASSERT_NE(hn, std::string::npos);
    ASSERT_NE(he, std::string::npos);
    EXPECT_LT(lm, mt);
    EXPECT_LT(mt, hn);
    EXPECT_LT(hn, he);
    EXPECT_EQ(binary.find("#YE#"), std::string::npos) << "the defender's table was not named";
    // The reuse depth of the tables follows them (tag, 2 bytes, tag), and the floors of the nodes
    // of the line close the file: tag, their count (2 bytes), 4 bytes each, tag.
    size_t fl = binary.find("#FL#");
    ASSERT_NE(fl, std::string::npos);
    ASSERT_GE(fl, 14u);
    EXPECT_EQ(binary.substr(fl - 14, 4), "#HE#");
    EXPECT_EQ(binary.substr(fl - 10, 4), "#KD#");
    EXPECT_EQ(binary.substr(fl - 4, 4), "#KD#");
    EXPECT_EQ(uint8_t(binary[fl - 6]) | uint8_t(binary[fl - 5]) << 8, int(escapeTables.keep_depth));
    ASSERT_GE(binary.size(), fl + 10);
    size_t floors = uint8_t(binary[fl + 4]) | uint8_t(binary[fl + 5]) << 8;
    EXPECT_EQ(binary.size(), fl + 4 + 2 + 4 * floors + 4);
    EXPECT_EQ(binary.substr(binary.size() - 4), "#FL#");

    // The text part reads back as the same problem.
    std::string rule = ruleText();
    setUpProblem(text);
    EXPECT_EQ(ruleText(), rule);
    EXPECT_EQ(options.solutionLimit, 3);
    EXPECT_TRUE(options.mheNamed);
}

TEST_F(SaveFileWritten, TheGivenMovesGoWithTheProblem) {
    std::string bytes = saveAfterSearch("/EMOVES=12KI打\nH#3!BSK 33KI 22FU +KI GI, 11OU 13KY .", 10);
    std::string text = bytes.substr(0, bytes.find('\x1A'));
    EXPECT_NE(text.find("\n/EMOVES=12"), std::string::npos) << text;
    std::string rule = ruleText();
    setUpProblem(text);
    EXPECT_EQ(ruleText(), rule);
    EXPECT_EQ(problem.givenMoves.count, 1);
}

TEST_F(SaveFileWritten, TheEscapeSectionsAreTheTablesInUse) {
    struct Case {
        const char* options;
        bool attacker, defender;
    } cases[] = {{"", true, true}, {"/MHE=1000000\n", true, false}, {"/MHE-,YE-\n", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        std::string bytes = saveAfterSearch(std::string(c.options) + "H#3!BSK 33KI 22FU +KI GI, 11OU 13KY .", 2);
        std::string binary = bytes.substr(bytes.find('\x1A') + 1);
        EXPECT_EQ(binary.find("#HE#") != std::string::npos, c.attacker);
        EXPECT_EQ(binary.find("#YE#") != std::string::npos, c.defender);
        if (!c.attacker && !c.defender) {
            EXPECT_EQ(binary.substr(binary.size() - 4), "#HN#");
        }
    }
}

// A search stopped at a solution (as an interrupt stops it), saved, read back and resumed finds
// the remaining solutions of the whole search, in its order.
struct StopSearch {};
std::vector<std::string>* found = nullptr;
int stopAt = -1;

void collect(const Position* position) {
    std::string line;
    for (int ply = 1; ply <= position->ply; ++ply) {
        const Position* step = ply == position->ply ? position : setupState.positions[ply];
        const MoveEntry* move = step->lastMove;
        for (int i = 0; i < move->count; ++i)
            line += std::to_string(move[i].kind) + ":" + std::to_string(move[i].from) + ">" +
                    std::to_string(move[i].to) + ((move[i].flags & kEntryPromotes) ? "+" : "") +
                    (i + 1 < move->count ? "," : " ");
    }
    // The solution that would come next is left for the resumed search: it is not recorded yet.
    if (stopAt >= 0 && int(found->size()) == stopAt) throw StopSearch{};
    found->push_back(line);
}

TEST_F(SaveFileWritten, AResumedSearchFindsTheRemainingSolutionsInOrder) {
    const std::string text = "/L100\nH#7!BSK 33KI 22FU +KI GI, 11OU 13KY .";
    struct Case {
        const char* options;
        int stopAt;
    } cases[] = {{"", 1}, {"", 37}, {"/MHE=1000000,YE=1000000\n", 60}, {"", 99}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.options) + std::to_string(c.stopAt));
        std::vector<std::string> reference, parts;
        found = &reference;
        stopAt = -1;
        setUpProblem(c.options + text);
        helpSearch.solutionObserver = collect;
        runCounters.monitor_interval = runCounters.next_check = 100000;
        console([] { solve_help(setupState.root); });
        ASSERT_EQ(reference.size(), size_t(100));

        found = &parts;
        stopAt = c.stopAt;
        setUpProblem(c.options + text);
        helpSearch.solutionObserver = collect;
        runCounters.monitor_interval = runCounters.next_check = 100000;
        console([] {
            try {
                solve_help(setupState.root);
            } catch (const StopSearch&) {
            }
        });
        ASSERT_EQ(parts.size(), size_t(c.stopAt));
        path = uniqueSavePath();
        std::remove(path.c_str());  // a fresh save: without a terminal an earlier one is kept
        options.saveName = path;
        console([] { writeSaveFile(); });

        std::string shown, err;
        ASSERT_EQ(resumeFrom(path, shown, err), 0) << err;
        EXPECT_NE(shown.find("再開（" + path + "）"), std::string::npos);
        EXPECT_EQ(runCounters.solution_count, uint32_t(c.stopAt));
        EXPECT_TRUE(driver.resuming);
        EXPECT_EQ(options.solutionLimit, 100);
        stopAt = -1;
        helpSearch.solutionObserver = collect;
        runCounters.monitor_interval = runCounters.next_check = 100000;
        console([] { solve_help(setupState.root); });
        EXPECT_EQ(parts, reference);
        EXPECT_EQ(runCounters.solution_count, 100u);
    }
    found = nullptr;
}

// Without a terminal the name chosen was free, but another run may take it before this save is
// written (batch children saving side by side): then the save goes to the next free name and the
// other run's file stays as it was.
TEST_F(SaveFileWritten, ANameTakenMeanwhileByAnotherRunIsLeftAlone) {
    setUpProblem("H#3!BSK 33KI 22FU +KI GI, 11OU 13KY .");
    options.solutionLimit = 2;
    runCounters.monitor_interval = runCounters.next_check = 100000;
    console([] { solve_help(setupState.root); });
    char pattern[] = "/tmp/tavon_save_race_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    options.saveName = dir + "/QZ000.qzs";
    std::string name = saveFileName();
    ASSERT_EQ(name, options.saveName);
    std::fclose(std::fopen(name.c_str(), "w"));  // the other run's save, empty
    int error = 0;
    SaveOutcome outcome = SaveOutcome::NotOpened;
    console([&] { outcome = writeSaveFileAs(name, &error); });
    EXPECT_EQ(outcome, SaveOutcome::Written) << error;
    EXPECT_EQ(name, dir + "/QZ001.qzs");
    EXPECT_EQ(fileSize(options.saveName.c_str()), 0) << "the other run's save was replaced";
    EXPECT_GT(fileSize(name.c_str()), 0);
    EXPECT_EQ(saveState.ownName, name) << "later saves of this run go to the file it wrote";
    ASSERT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

// Without a terminal nobody has agreed to replace a save file that is there: the save goes to the
// first free QZnnn.qzs beside it. A file the run owns (resumed from or written by it) is replaced.
TEST(SaveFileName, AnEarlierSaveIsKeptWithoutATerminal) {
    char pattern[] = "/tmp/tavon_save_name_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    int input = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(input, 0);
    struct Case {
        std::vector<std::string> existing;
        const char* named;
        bool terminal;
        const char* owned;
        const char* expected;
    } cases[] = {
        {{}, "QZ000.qzs", false, "", "QZ000.qzs"},
        {{"QZ000.qzs"}, "QZ000.qzs", false, "", "QZ001.qzs"},
        {{"QZ000.qzs", "QZ001.qzs", "QZ002.qzs"}, "QZ000.qzs", false, "", "QZ003.qzs"},
        {{"QZ000.qzs", "QZ002.qzs"}, "QZ000.qzs", false, "", "QZ001.qzs"},
        {{"mine.qzs"}, "mine.qzs", false, "", "QZ001.qzs"},
        {{"QZ000.qzs"}, "QZ000.qzs", true, "", "QZ000.qzs"},
        {{"QZ000.qzs"}, "QZ000.qzs", false, "QZ000.qzs", "QZ000.qzs"},
        {{"QZ000.qzs", "resumed.qzs"}, "QZ000.qzs", false, "resumed.qzs", "resumed.qzs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.named) + (c.terminal ? " terminal" : "") + " owned " + c.owned);
        for (const std::string& name : c.existing) std::fclose(std::fopen((dir + "/" + name).c_str(), "w"));
        options.reset();
        saveState.reset();
        options.saveName = dir + "/" + c.named;
        if (*c.owned) saveState.ownName = dir + "/" + c.owned;
        keysUseDescriptor(input, c.terminal);
        EXPECT_EQ(saveFileName(), dir + "/" + c.expected);
        for (const std::string& name : c.existing) std::remove((dir + "/" + name).c_str());
    }
    // Every spare name taken: no name, and the save is refused rather than replacing one.
    for (int number = 0; number <= 999; ++number) {
        char name[16];
        std::snprintf(name, sizeof name, "QZ%03d.qzs", number);
        std::fclose(std::fopen((dir + "/" + name).c_str(), "w"));
    }
    options.saveName = dir + "/QZ000.qzs";
    saveState.reset();
    keysUseDescriptor(input, false);
    EXPECT_EQ(saveFileName(), "");
    keysReset();
    options.reset();
    saveState.reset();
    ::close(input);
    ASSERT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

}  // namespace
}  // namespace tavon::test
