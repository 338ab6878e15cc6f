// Shared set-up of the solution-output, driver and monitor tests: a problem read and set up from
// its text, a current line built from hand-made moves, and the captured console and output file.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "frame/process_state.h"
#include "analysis/driver.h"
#include "analysis/help_output.h"
#include "search/run_counters.h"
#include "console/output.h"
#include "console/text_file.h"
#include "console/interrupt.h"
#include "frame/monitor.h"
#include "frame/options.h"
#include "pieces/catalogue.h"
#include "pieces/environment.h"
#include "pieces/tables.h"
#include "problem/problem.h"
#include "problem/reader.h"
#include "problem/setup.h"
#include "problem/writer.h"
#include "rules/attacks.h"
#include "search/children.h"
#include "rules/make_move.h"
#include "save/save_file.h"
#include "search/escape_table.h"
#include "search/help_search.h"
#include "search/keys.h"
#include "search/path_table.h"
#include "search/pools.h"

namespace tavon::test {

// 11 -> 0, 99 -> 80.
inline uint8_t at(int number) { return uint8_t((number / 10 - 1) * 9 + (number % 10 - 1)); }

// A simple move; from 0 is a drop.
inline std::vector<MoveEntry> simpleMove(int kind, int from, int to, uint8_t flags = 0) {
    return {MoveEntry{uint8_t(kind), from == 0 ? uint8_t(kNoSquare) : at(from), at(to), kNoKind, flags, 0, 1}};
}

// A compound move of one kind: pairs of (from, to).
inline std::vector<MoveEntry> compoundMove(int kind, const std::vector<std::pair<int, int>>& steps) {
    std::vector<MoveEntry> move;
    for (auto [from, to] : steps)
        move.push_back(MoveEntry{uint8_t(kind), from == 0 ? uint8_t(kNoSquare) : at(from), at(to), kNoKind,
                                 kEntryCompound, 0, uint8_t(steps.size())});
    return move;
}

// Reads the file the test wrote to.
inline std::string fileText(FILE* file) {
    std::fflush(file);
    std::string text;
    std::rewind(file);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    return text;
}

class AnalysisTest : public ::testing::Test {
  protected:
    static void resetAll() { resetProcessState(); }

    void SetUp() override { resetAll(); }
    void TearDown() override {
        if (setupState.positions)
            for (size_t k = 1; k < lineSlots; ++k) setupState.positions[k] = nullptr;
        if (file) std::fclose(file);
        options.outputFile = nullptr;
        resetAll();
    }

    // Reads and sets up the problem; its echo is dropped.
    void setUpProblem(const std::string& text) {
        if (setupState.positions) {  // a second problem in one test
            for (size_t k = 1; k < lineSlots; ++k) setupState.positions[k] = nullptr;
            resetAll();
        }
        TextFile* input = textFromBytes(text + "\n");
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        int answer = readProblem(input, kDisplayNormal);
        textClose(input);
        std::string out = ::testing::internal::GetCapturedStdout();
        std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(answer, 0) << err << out;
        lineSlots = setupState.totalPlies + kPlyMargin;
        outputReset();
    }

    // The current line: the working positions of plies 1 .. moves.size(), made from the root with
    // the side to move alternating. Hands are emptied unless the test fills them afterwards.
    void setLine(const std::vector<std::vector<MoveEntry>>& line) {
        moves.assign(line.begin(), line.end());
        positions.assign(line.size() + 1, *setupState.positions[0]);
        bool defenderMovesAtOdd = (setupState.positions[0]->flags & kFlagDefenderToMove) != 0;
        for (size_t k = 1; k <= line.size(); ++k) {
            Position& p = positions[k];
            p.ply = uint16_t(k);
            p.lastMove = moves[k - 1].data();
            bool attackerMoved = (k % 2 == 1) != defenderMovesAtOdd;
            p.flags = attackerMoved ? kFlagDefenderToMove : 0;
            std::memset(p.attackerHand, 0, sizeof p.attackerHand);
            setupState.positions[k] = &p;
        }
        for (size_t k = line.size() + 1; k < lineSlots; ++k) setupState.positions[k] = nullptr;
    }

    Position* finalPosition() { return &positions.back(); }

    FILE* openOutputFile() {
        file = std::tmpfile();
        options.outputFile = file;
        return file;
    }

    template <class Body> std::string console(Body body) {
        ::testing::internal::CaptureStdout();
        body();
        return ::testing::internal::GetCapturedStdout();
    }

    // Forgets the stopped search as a new process would and resumes it from the save file at
    // path. Answers what resume_search answered (-2 if the file cannot be opened); what it showed
    // and what it put on the error stream go to shown and err.
    int resumeFrom(const std::string& path, std::string& shown, std::string& err) {
        for (size_t k = 1; k < lineSlots; ++k) setupState.positions[k] = nullptr;
        resetAll();
        options.saveName = path;
        options.saveFile = std::fopen(path.c_str(), "rb");
        if (!options.saveFile) return -2;
        int answer = -1;
        ::testing::internal::CaptureStderr();
        shown = console([&] { answer = resume_search(); });
        err = ::testing::internal::GetCapturedStderr();
        lineSlots = setupState.totalPlies + kPlyMargin;
        return answer;
    }

    size_t lineSlots = 0;
    std::vector<std::vector<MoveEntry>> moves;
    std::vector<Position> positions;
    FILE* file = nullptr;
};

}  // namespace tavon::test
