// The escape tables only ever leave out lines without a solution: random help problems solved
// with both tables, with both switched off, with tables so small that their entries are reused
// all the time, and interrupted at a random node, saved and resumed, all give the same
// solutions in the same order. The number of problems comes from TAVON_PROPERTY_CASES (make
// property runs many more than make test), the first of them from TAVON_PROPERTY_SEED.
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "analysis_fixture.h"
#include "save/save_file.h"

namespace tavon::test {
namespace {

struct OverBudget {};
struct Interrupt {};

// What one search run collects through the search's observers.
struct RunWatch {
    std::vector<std::string> lines;
    uint64_t budget = 0;  // nodes; 0 for none
    int64_t stopAt = -1;  // the node at which the run is interrupted
    int64_t nodes = 0;    // nodes counted, every length of a range included
};
RunWatch* watch = nullptr;

std::string lineText(const Position* final) {
    std::string line;
    for (int ply = 1; ply <= final->ply; ++ply) {
        const MoveEntry* move = (ply == final->ply ? final : setupState.positions[ply])->lastMove;
        for (int i = 0; i < move->count; ++i)
            line += std::to_string(move[i].kind) + ":" + std::to_string(move[i].from) + ">" +
                    std::to_string(move[i].to) + ((move[i].flags & kEntryPromotes) ? "+" : "") +
                    (i + 1 < move->count ? "," : " ");
    }
    return line;
}

void onSolution(const Position* final) { watch->lines.push_back(lineText(final)); }

// Called where the monitor is: an interrupt stops the search at the same place.
void onNode() {
    ++watch->nodes;
    if (watch->budget && uint64_t(watch->nodes) > watch->budget) throw OverBudget{};
    if (watch->nodes == watch->stopAt) throw Interrupt{};
}

// A random problem: a stipulation, a length, a capture rule, a few pieces of each side with
// groups (two or three of a kind) on the board and in the attacker's hand. Some are searched
// for a range of lengths. The kings' squares and the pieces may make a problem that the reader
// refuses; the caller draws again.
struct ProblemMaker {
    std::mt19937 random;
    explicit ProblemMaker(uint32_t seed) : random(seed) {}

    int below(int n) { return int(random() % uint32_t(n)); }
    bool chance(int percent) { return below(100) < percent; }

    std::string square(std::set<int>& used) {
        for (;;) {
            int file = 1 + below(9), rank = 1 + below(9);
            int code = file * 10 + rank;
            if (used.insert(code).second) return std::to_string(code);
        }
    }

    // Board pieces of one side: `count` kinds, each alone or as a group.
    std::string pieces(std::set<int>& used, int count) {
        static const char* const kinds[] = {"FU", "KY", "KE", "GI", "KI", "KA", "HI", "TO", "UM", "RY"};
        std::string text;
        for (int k = 0; k < count; ++k) {
            const char* kind = kinds[below(10)];
            int group = chance(40) ? 2 + below(2) : 1;
            for (int g = 0; g < group; ++g) text += " " + square(used) + kind;
        }
        return text;
    }

    std::string hand(int kinds) {
        static const char* const names[] = {"FU", "KY", "KE", "GI", "KI", "KA", "HI"};
        std::string text;
        std::set<int> taken;
        for (int k = 0; k < kinds; ++k) {
            int kind = below(7);
            if (!taken.insert(kind).second) continue;
            int count = chance(40) ? 2 : 1;
            text += std::string(" ") + names[kind] + (count > 1 ? std::to_string(count) : "");
        }
        return text;
    }

    std::string problem() {
        int form = below(10);
        const char* stipulation = form < 6 ? "H#" : form < 8 ? "HS#" : "HS=";
        bool self = form >= 6;
        int length = 3 + below(7);
        bool range = !self && chance(15);
        std::set<int> used;
        std::string attacker = pieces(used, 1 + below(3));
        if (self || chance(50)) attacker += " " + square(used) + "OU";
        std::string hand = this->hand(below(3));
        std::string defender = " " + square(used) + "OU" + pieces(used, below(3));
        std::string defenderHand = chance(40) ? " +0" : chance(50) ? " +" : " +" + this->hand(1);
        std::string text = std::string(stipulation) + (range ? "" : std::to_string(length)) +
                           (chance(50) ? "!BSK" : "!FBSK") + attacker + " +" + hand + "," + defender + defenderHand;
        text += range ? " ##1-" + std::to_string(length) + " ." : " .";
        return text;
    }
};

int fromEnvironment(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::atoi(text) : fallback;
}

// The table as it would stand with only `entries` entries (the option clamps the entry count far
// above what these problems fill); false when more than that are already in use.
bool shrinkTable(EscapeTable& table, uint64_t entries) {
    if (!table.buckets) return true;
    escapeChainFresh(table);  // every free entry on the list, in the order they are taken
    uint64_t free = 0;
    for (EscapeEntry* e = table.freeList; e; e = e->next) ++free;
    uint64_t live = table.entryCount - free;
    if (live > entries) return false;
    EscapeEntry** link = &table.freeList;
    for (uint64_t k = 0; k < entries - live && *link; ++k) link = &(*link)->next;
    *link = nullptr;
    table.entryCount = entries;
    return true;
}

enum class Tables { Off, Default, Small };

class EscapeSoundness : public AnalysisTest {
  protected:
    void TearDown() override {
        watch = nullptr;
        if (!path.empty()) std::remove(path.c_str());
        if (!directory.empty()) ::rmdir(directory.c_str());
        AnalysisTest::TearDown();
    }

    std::string withOptions(const std::string& problemLine, Tables tables) const {
        std::string text = "/L" + std::to_string(limit) + "\n";
        if (tables == Tables::Off) text += "/MHE-\n/MYE-\n/EMHEH=63,MYEH=63\n";
        // Named tables do not grow: the shrunk ones must reuse their entries.
        if (tables == Tables::Small) text += "/MHE=1000000,YE=1000000\n/EMHEH=63,MYEH=63\n";
        return text + problemLine;
    }

    // Reads and sets up the problem; false when the reader refuses it.
    bool read(const std::string& text) {
        if (setupState.positions)
            for (size_t k = 1; k < size_t(setupState.totalPlies) + kPlyMargin; ++k) setupState.positions[k] = nullptr;
        resetAll();
        lineSlots = 0;
        TextFile* input = textFromBytes(text + "\n");
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        int answer = readProblem(input, kDisplayNormal);
        textClose(input);
        ::testing::internal::GetCapturedStdout();
        ::testing::internal::GetCapturedStderr();
        if (answer != 0) return false;
        lineSlots = setupState.totalPlies + kPlyMargin;
        outputReset();
        return true;
    }

    void observe(RunWatch& w) {
        watch = &w;
        helpSearch.solutionObserver = onSolution;
        helpSearch.nodeObserver = onNode;
    }

    // Runs the driver; answers false when the run went over its budget or was interrupted.
    bool search() {
        bool ended = true;
        ::testing::internal::CaptureStderr();
        console([&] {
            try {
                run_search();
            } catch (const OverBudget&) {
                ended = false;
            } catch (const Interrupt&) {
                ended = false;
            }
        });
        ::testing::internal::GetCapturedStderr();
        return ended;
    }

    // A whole run; false when it went over the budget (or the problem is refused).
    bool solve(const std::string& problemLine, Tables tables, uint64_t entries, RunWatch& w) {
        if (!read(withOptions(problemLine, tables))) return false;
        if (tables == Tables::Small &&
            (!shrinkTable(escapeTables.attacker, entries) || !shrinkTable(escapeTables.defender, entries)))
            return false;
        observe(w);
        return search();
    }

    // Interrupted at node stopAt, saved, read back and resumed to the end. The lines of
    // both parts go to w. False when the run ended before that node.
    bool interruptAndResume(const std::string& problemLine, Tables tables, uint64_t entries, int64_t stopAt,
                            RunWatch& w) {
        if (!read(withOptions(problemLine, tables))) return false;
        if (tables == Tables::Small) {
            shrinkTable(escapeTables.attacker, entries);
            shrinkTable(escapeTables.defender, entries);
        }
        w.stopAt = stopAt;
        observe(w);
        if (search()) return false;
        if (path.empty()) {
            // A directory of its own: without a terminal a save never overwrites an earlier file.
            std::string pattern = ::testing::TempDir() + "escape_soundness_XXXXXX";
            EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
            directory = pattern;
            path = directory + "/QZ000.qzs";
        }
        std::remove(path.c_str());
        options.saveName = path;
        console([] { writeSaveFile(); });
        std::string shown, err;
        int answer = resumeFrom(path, shown, err);
        EXPECT_EQ(answer, 0) << err;
        if (answer != 0) return false;
        if (tables == Tables::Small) {
            shrinkTable(escapeTables.attacker, entries);
            shrinkTable(escapeTables.defender, entries);
        }
        w.stopAt = -1;
        observe(w);
        bool ended = search();
        EXPECT_TRUE(ended) << "the resumed run must end";
        return ended;
    }

    std::string path, directory;
    int limit = 3000;  // solutions
};

TEST_F(EscapeSoundness, RandomHelpProblemsFindTheSameSolutionsWithAndWithoutTheTables) {
    const int cases = fromEnvironment("TAVON_PROPERTY_CASES", 10);
    const uint32_t seed = uint32_t(fromEnvironment("TAVON_PROPERTY_SEED", 9));
    const uint64_t budget = uint64_t(fromEnvironment("TAVON_PROPERTY_NODES", 10000));
    ProblemMaker maker(seed);
    int compared = 0, pruned = 0, withSolutions = 0, resumed = 0;
    for (int drawn = 0; compared < cases && drawn < 50 * cases; ++drawn) {
        std::string line = maker.problem();
        // Problems over at once (no check to give, or the first move already ends them) say nothing.
        RunWatch reference;
        reference.budget = budget;
        if (!solve(line, Tables::Off, 0, reference) || reference.nodes < 50) continue;
        RunWatch tables;
        ASSERT_TRUE(solve(line, Tables::Default, 0, tables));
        ++compared;
        if (!reference.lines.empty()) ++withSolutions;
        SCOPED_TRACE(line);
        if (std::getenv("TAVON_PROPERTY_VERBOSE"))
            std::fprintf(stderr, "%s: %lld / %lld nodes, %zu solutions\n", line.c_str(), (long long)tables.nodes,
                         (long long)reference.nodes, reference.lines.size());
        EXPECT_EQ(tables.lines, reference.lines) << "the default tables hid or added a solution";
        if (tables.nodes < reference.nodes) ++pruned;

        uint64_t entries = 8 + uint64_t(maker.below(40));
        RunWatch small;
        if (solve(line, Tables::Small, entries, small)) {
            EXPECT_EQ(small.lines, reference.lines) << "tables of " << entries << " entries";
        }

        if (tables.nodes >= 2) {
            RunWatch parts;
            int64_t stopAt = 1 + int64_t(maker.random() % uint64_t(tables.nodes));
            Tables kind = maker.chance(25) ? Tables::Default : Tables::Small;
            if (interruptAndResume(line, kind, entries, stopAt, parts)) {
                ++resumed;
                EXPECT_EQ(parts.lines, reference.lines) << "interrupted at node " << stopAt;
            }
        }
    }
    EXPECT_EQ(compared, cases) << "too few problems within the node budget";
    // The comparison means something only if the tables cut lines and solutions were found.
    EXPECT_GT(pruned, cases / 3);
    EXPECT_GT(withSolutions, cases / 5);
    EXPECT_GT(resumed, cases / 5);
}

// Problems on which the tables once hid solutions, with the node at which a run is interrupted
// and resumed (a search of a range of lengths among them). The first solutions are compared.
TEST_F(EscapeSoundness, ProblemsThatOnceLostSolutions) {
    struct Case {
        const char* line;
        int64_t stopAt;
    };
    const Case cases[] = {
        {"H#8!BSK 69RY 86RY 49RY 48OU + FU KI, 74OU +0 .", 6825},
        {"H#!BSK 39KI 51KI 19TO 69HI 86HI 43OU + KY KI, 13OU +0 ##1-3 .", 83},
        {"H#!BSK 74UM 72UM 38UM 22UM + KI GI, 89OU + ##1-3 .", 30},
        {"H#!FBSK 26FU 35TO 77TO 74GI 58OU + GI, 92OU 66KY 36KE 43KE 27KE + KY ##1-3 .", 101},
        {"H#!FBSK 19KE 43KA 16RY +, 31OU +0 ##1-5 .", 900},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        RunWatch reference, tables, small, parts;
        ASSERT_TRUE(solve(c.line, Tables::Off, 0, reference));
        ASSERT_FALSE(reference.lines.empty());
        ASSERT_TRUE(solve(c.line, Tables::Default, 0, tables));
        EXPECT_EQ(tables.lines, reference.lines);
        ASSERT_TRUE(solve(c.line, Tables::Small, 42, small));
        EXPECT_EQ(small.lines, reference.lines);
        ASSERT_TRUE(interruptAndResume(c.line, Tables::Small, 42, c.stopAt, parts));
        EXPECT_EQ(parts.lines, reference.lines);
    }
}

// A help mate of seven moves with 58,070 solutions, one of which the tables used to hide: it
// passes through a position that an earlier line reached and left empty only because a rook
// returned to a square of that line. The same count with the tables as the options size them
// and with tables so small that the sweeps free entries all the time. Its search takes seconds
// in an optimised build, so it runs with make property (TAVON_PROPERTY_LONG set).
TEST_F(EscapeSoundness, AHelpMateOnceShortOfASolutionFindsThemAllWithAnyTableSize) {
    if (!std::getenv("TAVON_PROPERTY_LONG")) GTEST_SKIP() << "make property runs it";
    const std::string line = "H#7!FBSK 22HI 35HI 36TO 82OU +KE2 , 11GI 13OU + .";
    limit = 200000;
    RunWatch reference;
    ASSERT_TRUE(solve(line, Tables::Off, 0, reference));
    ASSERT_EQ(reference.lines.size(), 58070u);
    RunWatch tables;
    ASSERT_TRUE(solve(line, Tables::Default, 0, tables));
    EXPECT_TRUE(tables.lines == reference.lines) << tables.lines.size() << " solutions";
    EXPECT_LT(tables.nodes, reference.nodes);
    RunWatch small;
    ASSERT_TRUE(solve(line, Tables::Small, 20000, small));
    EXPECT_TRUE(small.lines == reference.lines) << small.lines.size() << " solutions";
    EXPECT_GT(escapeTables.attacker.freedLast + escapeTables.defender.freedLast, 0u) << "no entry was reused";
}

}  // namespace
}  // namespace tavon::test
