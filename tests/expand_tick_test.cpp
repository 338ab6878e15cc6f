// The progress stamp during a long legal-move existence test: a defender in a double check holds
// four golds, so every one of the ~424,000 drops is tried and fails before the king's capture is
// found; the monitor must be reached within that one call, not only after it.
#include <gtest/gtest.h>

#include "analysis_fixture.h"
#include "frame/monitor.h"
#include "console/platform.h"
#include "search/children.h"

namespace tavon::test {
namespace {

class ExpandTick : public AnalysisTest {};

TEST_F(ExpandTick, ExistenceTestReachesTheMonitorWithinOneCall) {
    // Ranks 1 and 2 filled with defender pieces leave 58 empty squares: C(58, 4) drops of the golds.
    // The rook on 56 checks from next to the king, the bishop on 19 along 28-37-46; the king can
    // take the rook, a board move that is looked at only after every drop.
    std::string pieces;
    const char* second[] = {"KY", "KY", "KY", "KY", "KE", "KE", "KE", "KE", "GI"};
    for (int file = 1; file <= 9; ++file)
        pieces += " " + std::to_string(file * 10 + 1) + "FU " + std::to_string(file * 10 + 2) + second[file - 1];
    setUpProblem("H#2!BSK 19KA 56HI 99OU," + pieces + " 55OU +KI4 .");
    Position* root = setupState.positions[0];
    ASSERT_TRUE(root->flags & kFlagDefenderToMove);
    ASSERT_TRUE(root->checkFlags & kCheckDefenderKing);

    runCounters.time_base = clockSeconds() - 10;  // a search that has run for ten seconds
    monitor.lastGenerationTick = 0;
    int none = 1;
    std::string shown = console([&] { none = defenderHasNoMove(root); });
    EXPECT_EQ(none, 0);
    EXPECT_GE(monitor.lastGenerationTick, 10);
    EXPECT_NE(shown.find("解析時間："), std::string::npos) << shown;
    runCounters.time_base = 0;
}

}  // namespace
}  // namespace tavon::test
