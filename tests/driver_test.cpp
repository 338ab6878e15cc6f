// The search driver's output: stamp lines, the memory table, verdict words, the closing lines,
// analysis messages, and whole runs of small problems with sequential searches.
#include "analysis/stamp_line.h"
#include "analysis/driver.h"

#include "analysis_fixture.h"
#include "console/charset.h"
#include "console/platform.h"
#include "problem/stipulation.h"

namespace tavon::test {
namespace {

// The tests write straight into the global problem, options, counters and pools, then compare the
// printed text byte for byte, padding included. Whatever a test leaves unset must therefore still
// hold its starting value. The expected literals are CP932, the form the output file gets.
class Driver : public AnalysisTest {};

// Time takes three forms: 3725 s is 1*3600 + 2*60 + 5, hence 1:02:05; 65 s gives minutes with the
// seconds padded to two places; 5 s gives seconds alone. The position count joins two counters, so
// 4294 millions and 967295 units read 4,294,967,295. The solution count appears only when it is
// above zero.
TEST_F(Driver, StampTimeFormsAndCounts) {
    problem.stipulation = kStipHelpMate;
    struct Case {
        int64_t elapsed;
        uint32_t units, millions, solutions;
        const char* expected;
    } cases[] = {
        {3725, 0, 0, 0, "解析時間：1:02:05  解析局面数：0"},
        {65, 1234567, 0, 0, "解析時間：1分 5秒  解析局面数：1,234,567"},
        {5, 0, 1, 3, "解析時間：5秒  解析局面数：1,000,000  検出解数：3"},
        {600, 1, 0, 0, "解析時間：10分 0秒  解析局面数：1  生成手数：1"},
        // Commas at the group boundaries, in the position count and the solutions alike.
        {0, 999, 0, 1000, "解析時間：0秒  解析局面数：999  検出解数：1,000"},
        {0, 1000, 0, 999999, "解析時間：0秒  解析局面数：1,000  検出解数：999,999"},
        {0, 345, 12, 100000, "解析時間：0秒  解析局面数：12,000,345  検出解数：100,000"},
        {0, 967295, 4294, 4294967295u, "解析時間：0秒  解析局面数：4,294,967,295  検出解数：4,294,967,295"},
    };
    for (const Case& c : cases) {
        runCounters.reset();
        runCounters.elapsed = c.elapsed;
        runCounters.nodes_units = c.units;
        runCounters.nodes_millions = c.millions;
        runCounters.solution_count = c.solutions;
        // A UTF-8 console gets the stamp's own UTF-8 form, written beside the text.
        setLocaleUtf8ForTest(true);
        // The interval of -1 prints at once, with the time stored in elapsed rather than one read
        // from the clock.
        std::string shown = console([] {
            out_puts("\n");
            stamp_line(stdout, -1);
        });
        // Switched back before the second stamp, because stampText() is compared with the
        // unconverted CP932 literal. That stamp reuses the same counters, so moving whole millions
        // out of the units must leave the total unchanged.
        setLocaleUtf8ForTest(false);
        EXPECT_EQ(shown, "\n" + cp932ToUtf8(c.expected)) << c.elapsed;
        EXPECT_EQ(stampText(), c.expected) << c.elapsed;
    }
    // Best play names its count differently and shows the depth reached while no solution is known.
    problem.stipulation = kStipMate;
    // Clears the last table row's units, millions and solutions, which would otherwise show up in
    // the best-play lines.
    runCounters.reset();
    runCounters.max_depth = 7;
    options.runMode = 2;
    EXPECT_EQ(stampText(), "解析時間：0秒  展開局面数：0  到達深度：7  0MB");
    options.runMode = 4;
    EXPECT_EQ(stampText(), "解析時間：0秒  展開局面数：0  0MB");
}

// Stamping also changes the counters: 2,500,000 units become 2 millions and 500,000 units. The
// next checkpoint drops by the same 2,000,000, from 2,600,000 to 600,000, so it stays 100,000
// positions ahead. Left alone, it would come two million positions late.
TEST_F(Driver, StampCarriesMillionsAndMovesTheHelpCheckpoint) {
    problem.stipulation = kStipHelpMate;
    runCounters.nodes_units = 2500000;
    runCounters.next_check = 2600000;
    EXPECT_EQ(stampText(), "解析時間：0秒  解析局面数：2,500,000");
    EXPECT_EQ(runCounters.nodes_millions, 2u);
    EXPECT_EQ(runCounters.nodes_units, 500000u);
    EXPECT_EQ(runCounters.next_check, 600000u);
}

TEST_F(Driver, StampRateWaitsForItsSeconds) {
    problem.stipulation = kStipHelpMate;
    // Puts the start 100 seconds back with the last stamp at second 99, so one second has passed:
    // too few for an interval of 5, enough for 0.
    runCounters.time_base = clockSeconds() - 100;
    runCounters.last_stamp = 99;
    FILE* out = openOutputFile();
    stamp_line(out, 5);
    EXPECT_EQ(fileText(out), "");
    stamp_line(out, 0);
    // Only the start of the line is compared: 100 seconds read as 1分40秒.
    EXPECT_EQ(fileText(out).rfind("解析時間：1分40秒  ", 0), 0u);
    EXPECT_GE(runCounters.last_stamp, 100);
}

// The escape table figures fit 24 bytes an entry and 8 a bucket, in decimal megabytes rounded up:
// 0x800000 buckets take 67.1 million bytes, shown as 68MB. A move row adds up its chunk sizes, so
// two chunks of 100,000 give 200,000, and class 0 comes after class 1.
TEST_F(Driver, MemoryTableColumnsAreAsWideAsTheirWidestFigure) {
    problem.stipulation = kStipHelpMate;
    pools.nodeChunks = 1;
    pools.positionChunks = 1;
    pools.moveClasses[1].chunkCount = 1;
    pools.moveClasses[1].chunks[0].size = 1000000;
    pools.moveClasses[1].peak = 16;
    pools.moveClasses[0].chunkCount = 2;
    pools.moveClasses[0].chunks[0].size = 100000;
    pools.moveClasses[0].chunks[1].size = 100000;
    pools.moveClasses[0].peak = 1234;
    escapeTables.attacker.entryCount = 1000000;
    escapeTables.attacker.bucketCount = 0x800000;
    escapeTables.defender.entryCount = 2000000;
    escapeTables.defender.bucketCount = 0x400000;
    const std::string expected = "【メモリ使用状況】\n"
                                 " 　ノード：  100,000（ 6MB）\n"
                                 " 　　局面：   10,000（ 2MB）\n"
                                 "　手1[ 1]：1,000,000（ 7MB）［        16（1MB）］\n"
                                 "　手*[ 2]：  200,000（ 2MB）［     1,234（1MB）］\n"
                                 " 攻逃局面：1,000,000（24MB）／ヘッダ：0x800000（68MB）\n"
                                 " 受逃局面：2,000,000（48MB）／ヘッダ：0x400000（34MB）\n"
                                 "\n";
    FILE* out = openOutputFile();
    memory_table(out);
    EXPECT_EQ(fileText(out), expected);
    EXPECT_EQ(console([] { memory_table(stdout); }), expected);

    // A chunk count of two digits takes its whole field; a table size shows its hex letters.
    pools.moveClasses[2].chunkCount = 12;
    escapeTables.defender.bucketCount = 0xabcdef;
    std::string table = console([] { memory_table(stdout); });
    EXPECT_NE(table.find("\n　手2[12]："), std::string::npos) << table;
    EXPECT_NE(table.find("\n 受逃局面：2,000,000（48MB）／ヘッダ：0xabcdef（91MB）\n"), std::string::npos) << table;
    // Back to zero so that class 2 has no row in the best-play table below; a class without chunks
    // is left out.
    pools.moveClasses[2].chunkCount = 0;

    // Best play has no escape tables; narrower figures make narrower columns.
    problem.stipulation = kStipMate;
    pools.moveClasses[1].chunkCount = 0;
    pools.moveClasses[0].chunkCount = 0;
    EXPECT_EQ(console([] { memory_table(stdout); }), "【メモリ使用状況】\n"
                                                     " 　ノード：100,000（6MB）\n"
                                                     " 　　局面： 10,000（2MB）\n"
                                                     "\n");
    // The chunks above are bare figures set by hand, so the pools are emptied before another test
    // can use them.
    pools.reset();
}

// Negative limits pick the word for an early stop. Otherwise a help problem is cut off once its
// solutions reach the limit: 9 of 10 is complete, 10 of 10 is not. Best play also needs a cook,
// and 2 cooks with 3 of 10 solutions still count as complete.
TEST_F(Driver, VerdictWords) {
    struct Case {
        uint32_t stipulation;
        int limit;
        uint32_t solutions, cooks;
        const char* word;
    } cases[] = {
        {kStipHelpMate, 10, 0, 0, "全検完了\n"},  {kStipHelpMate, 10, 9, 0, "全検完了\n"},
        {kStipHelpMate, 10, 10, 0, "余詰打切\n"}, {kStipHelpSelfMate, 1, 1, 0, "余詰打切\n"},
        {kStipHelpMate, -1, 0, 0, "駒余打切\n"},  {kStipHelpMate, -2, 0, 0, "早詰打切\n"},
        {kStipHelpMate, -3, 0, 0, "別詰打切\n"},  {kStipHelpMate, -4, 0, 0, "制限時間打切\n"},
        {kStipMate, 10, 10, 0, "検討完了\n"},  // the limit reached without a cook
        {kStipMate, 10, 10, 2, "余詰打切\n"},     {kStipSelfMate, 10, 3, 2, "検討完了\n"},
    };
    for (const Case& c : cases) {
        problem.stipulation = c.stipulation;
        options.solutionLimit = c.limit;
        runCounters.solution_count = c.solutions;
        runCounters.cook_count = c.cooks;
        EXPECT_STREQ(verdictWord(), c.word) << c.stipulation << " " << c.limit << " " << c.solutions;
    }
}

// With no solution the verdict opens with 不詰, on the console and in the file alike; one solution
// drops that line.
TEST_F(Driver, VerdictLinesAndStatistics) {
    problem.stipulation = kStipHelpMate;
    problem.moveCount = 3;
    runCounters.nodes_units = 55;
    FILE* out = openOutputFile();
    std::string shown = console([] { print_verdict(); });
    EXPECT_EQ(shown, "不詰\n\n解析時間：0秒  解析局面数：55  全検完了\n\n");
    EXPECT_EQ(fileText(out), "不詰\n\n解析時間：0秒  解析局面数：55  全検完了\n\n");

    // /XV9: the generation statistics; a quiet file gets no verdict at all.
    std::fclose(file);
    // A fresh file, so that the empty text expected at the end is not hidden by the first verdict.
    out = openOutputFile();
    options.noEcho = true;
    options.x.V = 9;
    runCounters.solution_count = 1;
    // Both percentages are the 55 positions over the row's total: 55/1,100 is 5.0% and 55/220 is
    // 25.0%.
    rulesCounters.moveMakeCount = 1100;
    rulesCounters.fullPassCount = 200;
    rulesCounters.quickTestCount = 20;
    shown = console([] { print_verdict(); });
    EXPECT_EQ(shown, "解析時間：0秒  解析局面数：55  検出解数：1  全検完了\n"
                     "\n  生成手数 節＋葉：1,100+0=1,100( 5.0%)\n"
                     "生成局面数 節＋葉：200+20=220(25.0%)\n"
                     "\n");
    EXPECT_EQ(fileText(out), "");
}

// A stamp of 1 goes wherever the text goes, while 9 keeps it on the console and leaves only the
// text in the file. With toFile at 0 the file stays empty.
TEST_F(Driver, ReportLineArguments) {
    problem.stipulation = kStipMate;
    FILE* out = openOutputFile();
    struct Case {
        int clear, stamp, toFile;
        const char* console;
        const char* file;
    } cases[] = {
        {0, 0, 0, "text", ""},
        {0, 0, 1, "text", "text"},
        {1, 0, 1, "text", "text"},
        {0, 1, 1, "解析時間：0秒  展開局面数：0\n\ntext", "解析時間：0秒  展開局面数：0\n\ntext"},
        {0, 9, 1, "解析時間：0秒  展開局面数：0\n\ntext", "text"},
    };
    for (const Case& c : cases) {
        // Each case gets its own file and reset output state, so text from the case before cannot
        // enter the comparison.
        std::fclose(file);
        out = openOutputFile();
        outputReset();
        EXPECT_EQ(console([&] { report_line("text", c.clear, c.stamp, c.toFile); }), c.console) << c.stamp;
        EXPECT_EQ(fileText(out), c.file) << c.stamp;
    }
}

}  // namespace
}  // namespace tavon::test
