// Searches stopped at a solution (as an interrupt stops them), saved, read back and resumed,
// compared with the same search run without a stop: the solutions in their order, the final
// counts and the state of the escape tables, also when the tables are small enough that their
// entries are reused before and after the stop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "analysis_fixture.h"
#include "save/save_file.h"
#include "save/save_format.h"

namespace tavon::test {
namespace {

struct StopSearch {};

struct Collector {
    std::vector<std::string> lines;
    int stopAt = -1;  // the solution that is left for the resumed search
};
Collector* collector = nullptr;

std::string lineText(const Position* position) {
    std::string line;
    for (int ply = 1; ply <= position->ply; ++ply) {
        const Position* step = ply == position->ply ? position : setupState.positions[ply];
        const MoveEntry* move = step->lastMove;
        for (int i = 0; i < move->count; ++i)
            line += std::to_string(move[i].kind) + ":" + std::to_string(move[i].from) + ">" +
                    std::to_string(move[i].to) + ((move[i].flags & kEntryPromotes) ? "+" : "") +
                    (i + 1 < move->count ? "," : " ");
    }
    return line;
}

void collect(const Position* position) {
    if (collector->stopAt >= 0 && int(collector->lines.size()) == collector->stopAt) throw StopSearch{};
    collector->lines.push_back(lineText(position));
}

// The table as it would stand with only `entries` entries: the free list keeps what those
// entries leave free. (The option clamps the entry count far above what a test can fill.)
void shrinkTable(EscapeTable& table, uint64_t entries) {
    escapeChainFresh(table);
    uint64_t free = 0;
    for (EscapeEntry* e = table.freeList; e; e = e->next) ++free;
    uint64_t live = table.entryCount - free;
    ASSERT_LE(live, entries);
    uint64_t keep = entries - live;
    EscapeEntry** link = &table.freeList;
    for (uint64_t k = 0; k < keep && *link; ++k) link = &(*link)->next;
    *link = nullptr;
    table.entryCount = entries;
}

uint64_t nodeCount() { return uint64_t(runCounters.nodes_millions) * 1000000 + runCounters.nodes_units; }

// Everything a later sweep or probe of a table depends on: the entries bucket by bucket in their
// order, with depth and refs, and the histogram.
std::string tableImage(const EscapeTable& table) {
    std::string image;
    for (uint64_t b = 0; table.buckets && b < table.bucketCount; ++b) {
        for (const EscapeEntry* e = table.buckets[b]; e; e = e->next)
            image += std::to_string(b) + ":" + std::to_string(e->board_key) + "/" + std::to_string(e->hand_key) + "/" +
                     std::to_string(e->depth) + "/" + std::to_string(e->refs) + " ";
    }
    for (int r = 0; table.histogram && r < kReferenceCounters; ++r)
        if (table.histogram[r]) image += "h" + std::to_string(r) + "=" + std::to_string(table.histogram[r]) + " ";
    return image;
}

class SaveResume : public AnalysisTest {
  protected:
    void TearDown() override {
        if (!path.empty()) std::remove(path.c_str());
        collector = nullptr;
        AnalysisTest::TearDown();
    }

    struct Outcome {
        std::vector<std::string> lines;
        uint64_t nodes = 0;
        uint32_t solutions = 0;
        int reuses = 0;  // reuse lines printed
        uint16_t keepDepth = 0;
        std::string attacker, defender;
    };

    void prepare(const std::string& text) {
        setUpProblem(text);
        if (entries > 0) {
            shrinkTable(escapeTables.attacker, entries);
            shrinkTable(escapeTables.defender, entries);
        }
        helpSearch.solutionObserver = collect;
        runCounters.monitor_interval = runCounters.next_check = 100000;
    }

    static int reuseLines(const std::string& shown) {
        int count = 0;
        for (size_t at = shown.find("を再使用します"); at != std::string::npos;
             at = shown.find("を再使用します", at + 1))
            ++count;
        return count;
    }

    Outcome finish(Collector& c, const std::string& shown, int reusesBefore) {
        Outcome o;
        o.lines = c.lines;
        o.nodes = nodeCount();
        o.solutions = runCounters.solution_count;
        o.reuses = reusesBefore + reuseLines(shown);
        o.keepDepth = escapeTables.keep_depth;
        o.attacker = tableImage(escapeTables.attacker);
        o.defender = tableImage(escapeTables.defender);
        return o;
    }

    Outcome uninterrupted(const std::string& text) {
        Collector c;
        collector = &c;
        prepare(text);
        std::string shown = console([] { solve_help(setupState.root); });
        return finish(c, shown, 0);
    }

    // Stopped before solution stopAt, saved, read back and resumed to the end.
    Outcome resumed(const std::string& text, int stopAt, bool* stopped) {
        Collector c;
        c.stopAt = stopAt;
        collector = &c;
        prepare(text);
        *stopped = false;
        std::string shown = console([&] {
            try {
                solve_help(setupState.root);
            } catch (const StopSearch&) {
                *stopped = true;
            }
        });
        int reuses = reuseLines(shown);
        path = ::testing::TempDir() + "save_resume_test_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + std::to_string(::getpid()) +
               ".qzs";
        std::remove(path.c_str());  // a fresh save: without a terminal an earlier one is kept
        options.saveName = path;
        console([] { writeSaveFile(); });

        std::string resumeShown, err;
        EXPECT_EQ(resumeFrom(path, resumeShown, err), 0) << err;
        if (entries > 0) {
            shrinkTable(escapeTables.attacker, entries);
            shrinkTable(escapeTables.defender, entries);
        }
        c.stopAt = -1;
        helpSearch.solutionObserver = collect;
        runCounters.monitor_interval = runCounters.next_check = 100000;
        shown = console([] { solve_help(setupState.root); });
        return finish(c, shown, reuses);
    }

    std::string path;
    uint64_t entries = 0;  // 0: the tables as the options size them
};

// A help mate with hundreds of solutions; small tables fill and are swept many times, and the
// sweeps move the reuse depth up and down.
const char* const kManySolutions = "/MHE=1000000,YE=1000000\n/EMHEH=255,MYEH=255\n/L400\n"
                                   "H#7!BSK 33KI 22FU +KI GI, 11OU 13KY .";

TEST_F(SaveResume, SweptTablesResumeToTheSameSolutionsCountsAndTables) {
    entries = 60;
    Outcome reference = uninterrupted(kManySolutions);
    ASSERT_GT(reference.lines.size(), size_t(50));
    ASSERT_GT(reference.reuses, 4) << "the tables must be swept for this test to mean anything";
    for (int stopAt : {1, 9, 33, 70, 120, 180, 260, 333}) {
        if (stopAt >= int(reference.lines.size())) continue;
        SCOPED_TRACE("stopped before solution " + std::to_string(stopAt));
        bool stopped = false;
        Outcome o = resumed(kManySolutions, stopAt, &stopped);
        ASSERT_TRUE(stopped);
        EXPECT_EQ(o.lines, reference.lines);
        EXPECT_EQ(o.solutions, reference.solutions);
        EXPECT_EQ(o.nodes, reference.nodes);
        EXPECT_EQ(o.reuses, reference.reuses);
        EXPECT_EQ(o.keepDepth, reference.keepDepth);
        EXPECT_TRUE(o.attacker == reference.attacker) << "MHE differs";
        EXPECT_TRUE(o.defender == reference.defender) << "MYE differs";
    }
}

// A node stopped while judging its children judges them again after the resume: the hits its
// probes counted are written as not yet counted, and the running table keeps them.
TEST_F(SaveResume, HitsOfANodeStoppedWhileJudgingAreWrittenUncounted) {
    setUpProblem("/MHE=1000000\nH#7!BSK 33KI 22FU +KI GI, 11OU 13KY .");
    Position position = *setupState.positions[0];
    position.board_key = 0x123456789ULL;
    position.hand_key = 5;
    mhe_store(position, 3, 7);
    auto writtenRefs = [&] {
        path = ::testing::TempDir() + "save_resume_test_hits_" + std::to_string(::getpid()) + ".qzs";
        std::remove(path.c_str());  // a fresh save: without a terminal an earlier one is kept
        options.saveName = path;
        console([] { writeSaveFile(); });
        FILE* saved = std::fopen(path.c_str(), "rb");
        std::string bytes = fileText(saved);
        std::fclose(saved);
        size_t section = bytes.find("#HE#", bytes.find('\x1A'));
        // tag, bucket (4), depth (1), board key (8), hand key (4), refs (1)
        return section == std::string::npos ? -1 : int(uint8_t(bytes[section + 4 + 4 + 1 + 8 + 4]));
    };
    const EscapeEntry* entry = escapeLookup(escapeTables.attacker, position.board_key, position.hand_key);
    ASSERT_NE(entry, nullptr);
    escapeJudgingStart();
    EXPECT_EQ(mhe_probe(position, 3, 7), 1);
    EXPECT_EQ(mhe_probe(position, 5, 7), 1);
    EXPECT_EQ(entry->refs, 3);
    EXPECT_EQ(writtenRefs(), 1);
    EXPECT_EQ(entry->refs, 3);
    EXPECT_EQ(escapeTables.attacker.histogram[3], 1u);
    EXPECT_EQ(escapeTables.attacker.histogram[1], 0u);
    // Once the node is judged its hits stay counted.
    escapeJudgingEnd();
    EXPECT_EQ(writtenRefs(), 3);
}

// A help self-mate whose defender mates with its last pawn before the last ply: found while its
// parent judges its children, recorded once the judging is over, once.
TEST_F(SaveResume, AMateFoundWhileJudgingIsRecordedAfterTheJudging) {
    Collector c;
    collector = &c;
    prepare("HS#3!BSK!SF 19OU 55HI, 91OU 27KI 38KI +FU .");
    console([] { solve_help(setupState.root); });
    ASSERT_EQ(c.lines.size(), 1u);
    EXPECT_EQ(c.lines[0],
              std::to_string(int(kPawn)) + ":" + std::to_string(kNoSquare) + ">" + std::to_string(at(18)) + " ");
    EXPECT_EQ(runCounters.solution_count, 1u);
    EXPECT_FALSE(escapeTables.judging);
}

// A help mate of 257 moves: every ply and depth of the binary part takes two bytes, the root's
// record included; the resumed search ends as the uninterrupted one did.
TEST_F(SaveResume, TwoBytePliesResumeToTheSameSolutions) {
    const char* const text = "/L12\nH#257!BSK 33KI 22FU +KI GI, 11OU 13KY .";
    Outcome reference = uninterrupted(text);
    ASSERT_EQ(reference.lines.size(), size_t(12));
    for (int stopAt : {2, 11}) {
        SCOPED_TRACE("stopped before solution " + std::to_string(stopAt));
        bool stopped = false;
        Outcome o = resumed(text, stopAt, &stopped);
        ASSERT_TRUE(stopped);
        EXPECT_EQ(o.lines, reference.lines);
        EXPECT_EQ(o.nodes, reference.nodes);
        EXPECT_TRUE(o.attacker == reference.attacker) << "MHE differs";
        EXPECT_TRUE(o.defender == reference.defender) << "MYE differs";
        // The root's record: ply 0 in two bytes, then its flags (a position, the last sibling).
        FILE* saved = std::fopen(path.c_str(), "rb");
        ASSERT_NE(saved, nullptr);
        std::string bytes = fileText(saved);
        std::fclose(saved);
        size_t tree = bytes.find("#HN#", bytes.find('\x1A'));
        ASSERT_NE(tree, std::string::npos);
        EXPECT_EQ(bytes[tree + 4], 0);
        EXPECT_EQ(bytes[tree + 5], 0);
        EXPECT_EQ(uint8_t(bytes[tree + 6]) & 0x03, 0x03);
    }
}

// A save file whose MHE section holds more entries than the table /M named may have: the
// restore ends the run with the table's area name instead of reusing what it has restored.
TEST_F(SaveResume, ANamedTableThatRunsOutWhileRestoredEndsTheRun) {
    const char* const text = "/MHE=1000000\n/L3\nH#7!BSK 33KI 22FU +KI GI, 11OU 13KY .";
    bool stopped = false;
    Collector c;
    c.stopAt = 1;
    collector = &c;
    prepare(text);
    console([&] {
        try {
            solve_help(setupState.root);
        } catch (const StopSearch&) {
            stopped = true;
        }
    });
    ASSERT_TRUE(stopped);
    path = ::testing::TempDir() + "save_resume_test_full_" + std::to_string(::getpid()) + ".qzs";
    std::remove(path.c_str());  // a fresh save: without a terminal an earlier one is kept
    options.saveName = path;
    console([] { writeSaveFile(); });
    FILE* saved = std::fopen(path.c_str(), "rb");
    ASSERT_NE(saved, nullptr);
    std::string bytes = fileText(saved);
    std::fclose(saved);
    size_t section = bytes.find("#HE#", bytes.find('\x1A'));
    ASSERT_NE(section, std::string::npos);
    ASSERT_EQ(bytes.find("#YE#", section), std::string::npos) << "only MHE was named";

    // One entry more than the table holds, all in bucket 0: depth (1 byte), keys, refs.
    std::string table = "#HE#";
    table.append("\0\0\0\0", 4);
    const uint64_t count = 1000001;
    table.reserve(table.size() + count * 14 + 16);
    for (uint64_t k = 1; k <= count; ++k) {
        table.push_back(1);
        for (int i = 0; i < 8; ++i) table.push_back(char(k >> (8 * i)));
        table.append("\0\0\0\0\1", 5);
    }
    table.push_back(0);
    table += "#HE#";
    bytes = bytes.substr(0, section) + table;
    saved = std::fopen(path.c_str(), "wb");
    ASSERT_NE(saved, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), saved);
    std::fclose(saved);

    for (size_t k = 1; k < lineSlots; ++k) setupState.positions[k] = nullptr;
    resetAll();
    options.saveName = path;
    options.saveFile = std::fopen(path.c_str(), "rb");
    ASSERT_NE(options.saveFile, nullptr);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(resume_search(), ::testing::ExitedWithCode(9), "攻方逃れ局面");
    if (options.saveFile) std::fclose(options.saveFile);
    options.saveFile = nullptr;
}

// A sequential search saved in a later length: the file names the length it was searching, and
// the resumed search goes on in that length to the solutions of the uninterrupted one.
TEST_F(SaveResume, ASequentialSearchResumesInItsLength) {
    const char* const text = "/L30\nH#1-9!BSK 33KI 22FU +KI GI, 11OU 13KY .";
    auto runAll = [this](const char* problemText, bool resume) {
        if (!resume) prepare(problemText);
        helpSearch.solutionObserver = collect;
        bool stopped = false;
        console([&] {
            try {
                run_search();
            } catch (const StopSearch&) {
                stopped = true;
            }
        });
        return stopped;
    };
    Collector reference;
    collector = &reference;
    ASSERT_FALSE(runAll(text, false));
    int length = problem.moveCount;
    ASSERT_GT(length, 1) << "the first lengths must have no solution";
    ASSERT_GT(reference.lines.size(), size_t(3));

    Collector parts;
    parts.stopAt = 2;
    collector = &parts;
    ASSERT_TRUE(runAll(text, false));
    EXPECT_EQ(problem.moveCount, length);
    path = ::testing::TempDir() + "save_resume_test_range_" + std::to_string(::getpid()) + ".qzs";
    std::remove(path.c_str());  // a fresh save: without a terminal an earlier one is kept
    options.saveName = path;
    console([] { writeSaveFile(); });
    FILE* saved = std::fopen(path.c_str(), "rb");
    ASSERT_NE(saved, nullptr);
    std::string bytes = fileText(saved);
    std::fclose(saved);
    std::string textPart = bytes.substr(0, bytes.find('\x1A'));
    EXPECT_NE(textPart.find(" ##" + std::to_string(length) + "-9\n"), std::string::npos) << textPart;

    std::string shown, err;
    ASSERT_EQ(resumeFrom(path, shown, err), 0) << err;
    EXPECT_EQ(problem.moveCount, length);
    EXPECT_EQ(problem.seqTo, 9);
    parts.stopAt = -1;
    ASSERT_FALSE(runAll(text, true));
    EXPECT_EQ(parts.lines, reference.lines);
    EXPECT_EQ(problem.moveCount, length);
}

}  // namespace
}  // namespace tavon::test
