// The binary sections of the save file: each one written and read back, at both key widths, and
// the readers' answers to a section that is missing or cut short.
#include "save/save_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "analysis_fixture.h"

namespace tavon::test {
namespace {

// The hand-written moves and damaged images rely on this set-up: 33 holds the attacker's gold, 55
// is empty, and one gold is in hand. The 3 of H#3 is repeated as restore.moveCount, so a change
// here has to be carried into those tests.
const char* const kProblem = "H#3!BSK 33KI 22FU +KI GI, 11OU 13KY .";
// The bound is exclusive: an image with ply 40 is expected to be refused.
constexpr int kSlots = 40;  // ply slots of the solution image

// One temporary file serves as both ends of a round trip. A test writes through writer(), takes
// the bytes with written(), and reads them back through reader(); damaged bytes go in through
// rewrite(). Writers and readers share the stream's position, so only one of them can be in use at
// a time.
class SaveFormat : public AnalysisTest {
  protected:
    void SetUp() override {
        AnalysisTest::SetUp();
        stream = std::tmpfile();
    }
    void TearDown() override {
        if (stream) std::fclose(stream);
        AnalysisTest::TearDown();
    }

    // Writes from the stream's present position and does not clear the file. A second section in
    // the same test needs rewrite("") first, or a shorter result would keep the tail of the longer
    // one.
    SaveWriter writer(int width) { return SaveWriter{stream, width}; }
    // The bytes written so far; the stream is then read from its start.
    std::string written() {
        std::string bytes = fileText(stream);
        std::rewind(stream);
        return bytes;
    }
    SaveReader reader(int width) {
        // C streams opened for update need a positioning call between a write and a following
        // read; this rewind provides it, so reader() may directly follow a writer.
        std::rewind(stream);
        return SaveReader{stream, width, false};
    }
    // Replaces the stream's content.
    void rewrite(const std::string& bytes) {
        // A new file is opened because overwriting would leave old bytes behind any shorter
        // content, and the tests of cut sections depend on the stream really ending there. The
        // stream is left at its start, so a SaveReader can be made on it directly.
        std::fclose(stream);
        stream = std::tmpfile();
        std::fwrite(bytes.data(), 1, bytes.size(), stream);
        std::rewind(stream);
    }

    FILE* stream = nullptr;
};

// The width is the number of bytes a ply or depth takes. 255 is the largest value of one byte and
// 256 the first that needs two, so both sides of the step are checked.
TEST_F(SaveFormat, KeyWidthFollowsTheMoveCount) {
    EXPECT_EQ(saveKeyWidth(1), 1);
    EXPECT_EQ(saveKeyWidth(255), 1);
    EXPECT_EQ(saveKeyWidth(256), 2);
    EXPECT_EQ(saveKeyWidth(1001), 2);
}

TEST_F(SaveFormat, IntegersAreLittleEndianInTheirWidth) {
    SaveWriter out = writer(2);
    out.unsignedLE(0x0A0B0C0D, 4);
    out.key(0x0102);
    out.unsignedLE(0x0807060504030201ULL, 8);
    std::string bytes = written();
    // 4 + 2 + 8 = 14 bytes, lowest byte first: 0x0A0B0C0D becomes 0D 0C 0B 0A, and the key 0x0102
    // becomes 02 01 at width 2.
    EXPECT_EQ(bytes, std::string("\x0D\x0C\x0B\x0A\x02\x01\x01\x02\x03\x04\x05\x06\x07\x08", 14));
    SaveReader in = reader(2);
    EXPECT_EQ(in.unsignedLE(4), 0x0A0B0C0Du);
    EXPECT_EQ(in.key(), 0x0102u);
    EXPECT_EQ(in.unsignedLE(8), 0x0807060504030201ULL);
    EXPECT_FALSE(in.failed);
    // The 14 bytes are used up by now, so even one more byte lies past the end. The caller learns
    // of it through failed, not through the returned number.
    in.unsignedLE(1);
    EXPECT_TRUE(in.failed) << "a read past the end is noticed";
}

TEST_F(SaveFormat, CurrentLineRoundTrip) {
    setUpProblem(kProblem);
    std::vector<MoveEntry> first = simpleMove(5, 0, 12);
    std::vector<MoveEntry> second = compoundMove(1, {{22, 21}, {33, 32}});
    second[0].captured = 14;
    // The scratch byte is one of the 7 bytes per entry compared below, so this mark shows that it
    // is saved as well.
    second[1].scratch = 0x40;
    // Slot k holds the move that led to ply k. Slot 0 is null because no move led to the root, and
    // the 2 passed to the writer is the last ply, not the array's length.
    const MoveEntry* line[] = {nullptr, first.data(), second.data()};
    SaveWriter out = writer(1);
    writeLineSection(out, line, 2);
    std::string bytes = written();
    // tag, count (2 bytes), n and 7 bytes per entry for each ply, tag.
    ASSERT_EQ(bytes.size(), size_t(4 + 2 + 1 + 7 + 1 + 14 + 4));
    // The explicit length 6 is needed because the count's high byte is zero; a plain C string
    // would end before it.
    EXPECT_EQ(bytes.substr(0, 6), std::string("#LM#\x02\x00", 6));

    // The slots start out non-null so that the null checks below prove the reader clears slot 0
    // and the slots past the last ply, instead of leaving what was there.
    std::vector<const MoveEntry*> table(40, &nullMoveEntry);
    int count = -1;
    SaveReader in = reader(1);
    ASSERT_EQ(readLineSection(in, table.data(), 40, &count), kSectionRead);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(table[0], nullptr);
    ASSERT_NE(table[1], nullptr);
    ASSERT_NE(table[2], nullptr);
    EXPECT_EQ(std::memcmp(table[1], first.data(), 7), 0);
    EXPECT_EQ(std::memcmp(table[2], second.data(), 14), 0);
    for (int ply = 3; ply < 40; ++ply) EXPECT_EQ(table[ply], nullptr) << ply;
}

// The result tells two situations apart: without the opening tag the answer is kSectionNotOpened,
// while each fault tried after that tag gives kSectionNotClosed, whether the bytes end early or
// hold an impossible value.
TEST_F(SaveFormat, CurrentLineRefusals) {
    setUpProblem(kProblem);
    std::vector<MoveEntry> first = simpleMove(5, 0, 12);
    const MoveEntry* line[] = {nullptr, first.data()};
    SaveWriter out = writer(1);
    writeLineSection(out, line, 1);
    // These are 4 + 2 + 1 + 7 + 4 = 18 bytes: tag, count, number of entries, one entry, tag.
    // Keeping 9 of them ends the data after 2 of the entry's 7 bytes.
    std::string good = written();
    std::vector<const MoveEntry*> table(40, nullptr);
    int count = 0;
    // In the hand-written records the entry starts with kind, origin, destination and captured
    // kind. 05 14 C8 is kind 5 from 20 to 200, and 28 14 13 is kind 40 from 20 to 19, so each has
    // a single byte out of range. FF 00 is a count of 255 against 40 slots.
    struct Case {
        std::string bytes;
        SectionResult expected;
    } cases[] = {
        {"", kSectionNotOpened},
        {"#MT#" + good.substr(4), kSectionNotOpened},
        {good.substr(0, good.size() - 1), kSectionNotClosed},
        {good.substr(0, good.size() - 4) + "#MT#", kSectionNotClosed},
        {good.substr(0, 9), kSectionNotClosed},
        {std::string("#LM#\x01\x00\x00", 7) + "#LM#", kSectionNotClosed},  // a move of no entries
        {std::string("#LM#\xFF\x00", 6), kSectionNotClosed},               // more plies than slots
        {std::string("#LM#\x01\x00\x01\x05\x14\xC8\xFF\x00\x00\x01", 13) + "#LM#", kSectionNotClosed},  // to 200
        {std::string("#LM#\x01\x00\x01\x28\x14\x13\xFF\x00\x00\x01", 13) + "#LM#", kSectionNotClosed},  // kind 40
    };
    for (const Case& c : cases) {
        rewrite(c.bytes);
        SaveReader in{stream, 1, false};
        EXPECT_EQ(readLineSection(in, table.data(), 40, &count), c.expected) << c.bytes.size();
    }
}

TEST_F(SaveFormat, LastSolutionRoundTrip) {
    setUpProblem(kProblem);
    // A copy, so that the changes below do not reach the set-up position.
    Position solution = *setupState.positions[0];
    std::vector<MoveEntry> move = compoundMove(5, {{0, 12}, {0, 21}});
    solution.lastMove = move.data();
    solution.ply = 3;
    solution.childCount = 77;
    // The byte has to be a valid one, or the reader would refuse the image: 0x80 marks an owner
    // and the low bits give kind 5, the gold.
    solution.board[at(55)] = 0x85;
    const char* text = "12金打 同玉<11 22金打 まで 3手\n";

    // A search saved before its first solution has neither a move nor a text.
    struct Case {
        bool withMove;
        const char* text;
    } cases[] = {{true, text}, {false, text}, {false, ""}};
    for (const Case& c : cases) {
        bool withMove = c.withMove;
        SCOPED_TRACE(std::string(withMove ? "with move, " : "without move, ") + c.text);
        rewrite("");
        // On the writing side "no move" is the address of the shared nullMoveEntry, not a null
        // pointer.
        solution.lastMove = withMove ? move.data() : &nullMoveEntry;
        SaveWriter out = writer(1);
        writeSolutionSection(out, solution, c.text);
        std::string bytes = written();
        // Tag, 176 bytes of image, the move if there is one (its entry count and two entries of 7
        // bytes), two bytes besides the text's own, the text, tag. Without move and text that is 4
        // + 176 + 2 + 4 = 186.
        size_t expected = 4 + 176 + (withMove ? 1 + 14 : 0) + 2 + std::strlen(c.text) + 4;
        EXPECT_EQ(bytes.size(), expected);
        // The marker lies at offset 8 of the image, behind the 4 bytes of the tag. This is why the
        // comparison of the restored position further down starts at byte 16.
        EXPECT_EQ(bytes[4 + 8], withMove ? 1 : 0) << "the move marker";

        SaveReader in = reader(1);
        // The caller has to consume the opening tag before readSolutionSection. readLineSection
        // differs: it reads its opening tag itself.
        ASSERT_TRUE(in.tag(kTagSolution));
        Position restored{};
        // The old content shows that an empty text is really stored as an empty string.
        char buffer[256] = "old";
        ASSERT_EQ(readSolutionSection(in, restored, buffer, sizeof buffer, kSlots), kSectionRead);
        EXPECT_STREQ(buffer, c.text);
        EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(&restored) + 16,
                              reinterpret_cast<const char*>(&solution) + 16, 160),
                  0);
        if (withMove) {
            ASSERT_NE(restored.lastMove, nullptr);
            EXPECT_EQ(std::memcmp(restored.lastMove, move.data(), 14), 0);
        } else {
            // The way back is not symmetric: what was written from nullMoveEntry is read as a null
            // pointer, so users of the restored position must test for null before they look at
            // the move.
            EXPECT_EQ(restored.lastMove, nullptr);
        }
    }
    // A text longer than the buffer is cut and terminated; an unclosed section is refused.
    rewrite("");
    SaveWriter out = writer(1);
    writeSolutionSection(out, solution, text);
    std::string bytes = written();
    SaveReader in = reader(1);
    in.tag(kTagSolution);
    Position restored{};
    // Room for 4 bytes and the terminator. The cut counts bytes, not characters, so in UTF-8 it
    // falls inside the third character of the text.
    char small[5];
    // A text that does not fit is no error. The reader still has to pass over the rest of it, or
    // it would not find the closing tag and could not answer kSectionRead.
    ASSERT_EQ(readSolutionSection(in, restored, small, sizeof small, kSlots), kSectionRead);
    EXPECT_EQ(std::string(small), std::string(text, 4));
    // Two bytes less leave half of the closing tag, with everything before it complete.
    rewrite(bytes.substr(0, bytes.size() - 2));
    SaveReader cut{stream, 1, false};
    cut.tag(kTagSolution);
    EXPECT_EQ(readSolutionSection(cut, restored, small, sizeof small, kSlots), kSectionNotClosed);
}

// The tree of a line: the root with all its children, the first child with all its children,
// and in it the second grandchild with its children; every other node alone.
class SaveTree : public SaveFormat {
  protected:
    // The predicate handed to writeTreeSection. A node's children are written only where it holds,
    // so the flag set by expand() decides how much of the tree reaches the file.
    static bool onLine(const Node* node) { return node->flags & kHelpNodeSearching; }

    // Generates the children of a node for the given side and marks the node as being on the line.
    // The side must fit the node's ply, since the restore derives it from the ply.
    void expand(Node* node, bool attacker) {
        Position* position = nodePosition(node);
        position->childCount = 0;
        if (attacker)
            generateAttackerMoves(node, position);
        else
            generateDefenderMoves(node, position);
        for (Node* child = node->first_child; child; child = child->next_sibling) {
            // Each child's keys are worked out from the parent's position. They have to be in
            // place here because the round trip compares them with the keys the restore arrives
            // at.
            keys_step(*position, *nodePosition(child));
            // Node and position each carry a ply; the node's copy is the one the round trip
            // compares.
            child->ply = nodePosition(child)->ply;
        }
        node->flags |= kHelpNodeSearching;
    }

    void buildTree() {
        setUpProblem(kProblem);
        root = setupState.root;
        root->ply = 0;
        // The sides alternate from here: attacker at ply 0, defender at ply 1, attacker at ply 2.
        // The restore settings express the same with attackerMovesOnEven.
        expand(root, true);
        ASSERT_NE(root->first_child, nullptr);
        Node* child = root->first_child;
        expand(child, false);
        ASSERT_NE(child->first_child, nullptr);
        // Taking the second grandchild puts a node without children ahead of the expanded one, so
        // the reader must cope with both among siblings. If there is only one grandchild, that one
        // is used.
        Node* grandchild = child->first_child->next_sibling ? child->first_child->next_sibling : child->first_child;
        expand(grandchild, true);
    }

    // Every node in pre-order with its ply, move and position.
    static void collect(const Node* node, std::vector<const Node*>& out) {
        // The parent goes in before its children and siblings keep their order, so equal indexes
        // in two collected trees of the same shape mean corresponding nodes.
        out.push_back(node);
        for (const Node* child = node->first_child; child; child = child->next_sibling) collect(child, out);
    }

    Node* root = nullptr;
};

TEST_F(SaveTree, RoundTripAtBothWidths) {
    buildTree();
    std::vector<const Node*> original;
    collect(root, original);
    ASSERT_GT(original.size(), size_t(5));

    // Indexed by the width itself; element 0 stays unused.
    std::string bytesAt[3];
    for (int width : {1, 2}) {
        SCOPED_TRACE(width);
        rewrite("");
        SaveWriter out = writer(width);
        writeTreeSection(out, root, onLine);
        bytesAt[width] = written();
        // The root's record: its ply in the key width, the last-sibling, children and position
        // bits, its child count, no move.
        const std::string& bytes = bytesAt[width];
        ASSERT_GT(bytes.size(), size_t(16));
        EXPECT_EQ(bytes.substr(0, 4), "#HN#");
        EXPECT_EQ(bytes.substr(4, size_t(width)), std::string(size_t(width), '\0'));
        // 0x01 says that a position belongs to the record, 0x02 that the node is the last of its
        // siblings, 0x04 that its children follow. The root has all three.
        EXPECT_EQ(uint8_t(bytes[4 + size_t(width)]), 0x07);
        int32_t rootChildren = 0;
        // Copied with memcpy because the count starts at 4 + width + 1, which is offset 6 at width
        // 1 and not aligned for an int32_t.
        std::memcpy(&rootChildren, bytes.data() + 5 + width, 4);
        EXPECT_EQ(rootChildren, nodePosition(root)->childCount);
        EXPECT_EQ(bytes[9 + width], 0);
        EXPECT_EQ(bytes.substr(bytes.size() - 4), "#HN#");

        // The reader does not create the root. It needs a node that already holds the set-up
        // position, because the children's positions come from replaying their moves on it.
        Node* fresh = node_alloc(1);
        *nodePosition(fresh) = *nodePosition(root);
        // The copied count belongs to the old tree, while the fresh root has no children yet.
        nodePosition(fresh)->childCount = 0;
        std::vector<Position*> path(64, nullptr);
        std::vector<Node*> line(64, nullptr);
        TreeRestore restore{};
        restore.attackerMove = replayAttackerMove;
        restore.defenderMove = replayDefenderMove;
        restore.moveCount = 3;
        // With this set, moves made from even plies are replayed as the attacker's and the others
        // as the defender's. The wrong value would replay the first child's move for the wrong
        // side.
        restore.attackerMovesOnEven = true;
        restore.pathPositions = path.data();
        restore.lineNodes = line.data();
        restore.lineSlots = 63;
        SaveReader in = reader(width);
        ASSERT_TRUE(in.tag(kTagTree));
        ASSERT_TRUE(readTreeSection(in, fresh, restore));
        // readTreeSection stops before the closing tag and leaves it to the caller, although
        // writeTreeSection writes both tags.
        EXPECT_TRUE(in.tag(kTagTree));
        // The root's record fills the node passed in and is not counted, so a tree of 10 nodes
        // gives 9.
        EXPECT_EQ(restore.nodesRead, original.size() - 1);

        std::vector<const Node*> restored;
        collect(fresh, restored);
        ASSERT_EQ(restored.size(), original.size());
        // Starts at 1 because the test itself copied the root's position; comparing it would prove
        // nothing about the reader.
        for (size_t i = 1; i < original.size(); ++i) {
            SCOPED_TRACE(i);
            const Node* a = original[i];
            const Node* b = restored[i];
            const Position* pa = nodePosition(a);
            const Position* pb = nodePosition(b);
            EXPECT_EQ(a->ply, b->ply);
            ASSERT_EQ(a->move->count, b->move->count);
            for (int e = 0; e < a->move->count; ++e) {
                EXPECT_EQ(a->move[e].kind, b->move[e].kind);
                EXPECT_EQ(a->move[e].from, b->move[e].from);
                EXPECT_EQ(a->move[e].to, b->move[e].to);
                EXPECT_EQ(a->move[e].captured, b->move[e].captured);
            }
            EXPECT_EQ(std::memcmp(pa->board, pb->board, sizeof pa->board), 0);
            EXPECT_EQ(std::memcmp(pa->attackerHand, pb->attackerHand, sizeof pa->attackerHand), 0);
            EXPECT_EQ(std::memcmp(pa->defenderHand, pb->defenderHand, sizeof pa->defenderHand), 0);
            EXPECT_EQ(pa->board_key, pb->board_key);
            EXPECT_EQ(pa->hand_key, pb->hand_key);
            EXPECT_EQ(b->board_key, pb->board_key);
            EXPECT_EQ(pa->checkFlags, pb->checkFlags);
            // Only the bit for the side to move is compared; the other flags are not required to
            // match.
            EXPECT_EQ(pa->flags & kFlagDefenderToMove, pb->flags & kFlagDefenderToMove);
            bool expanded = a->first_child != nullptr;
            // A node without children has to come back with a count of 0, whatever count its
            // original position carries.
            EXPECT_EQ(pb->childCount, expanded ? pa->childCount : 0);
            EXPECT_EQ(b->first_child != nullptr, expanded);
        }
        // The nodes with children stand in the path positions and the line, by ply.
        EXPECT_EQ(line[0], fresh);
        EXPECT_EQ(line[1], fresh->first_child);
        ASSERT_NE(line[2], nullptr);
        EXPECT_EQ(path[2], nodePosition(line[2]));
        // The nodes at ply 3 were generated but never expanded, so none of them enters the line.
        EXPECT_EQ(line[3], nullptr);
    }
    // Every record's ply takes one byte more at width 2, the root's included.
    EXPECT_EQ(bytesAt[2].size() - bytesAt[1].size(), original.size());
}

TEST_F(SaveTree, NodesOffTheLineAreWrittenAlone) {
    buildTree();
    // The second grandchild is no longer searching its children: only its own record is written.
    Node* grandchild = root->first_child->first_child->next_sibling ? root->first_child->first_child->next_sibling
                                                                    : root->first_child->first_child;
    size_t children = 0;
    for (Node* n = grandchild->first_child; n; n = n->next_sibling) ++children;
    SaveWriter out = writer(1);
    writeTreeSection(out, root, onLine);
    size_t full = written().size();
    // The children stay linked in memory and only the predicate's answer changes, so the two
    // outputs differ by exactly the records of these children.
    grandchild->flags &= ~kHelpNodeSearching;
    rewrite("");
    SaveWriter again = writer(1);
    writeTreeSection(again, root, onLine);
    size_t cut = written().size();
    EXPECT_GT(children, size_t(0));
    EXPECT_LT(cut, full);
    // This relies on the dropped records being equally long. With one entry per move each takes 1
    // + 1 + 4 + 1 + 7 = 14 bytes at width 1, so 10 children would account for 140.
    EXPECT_EQ((full - cut) % children, size_t(0)) << "whole records only";
}

TEST_F(SaveTree, ACutTreeIsRefused) {
    buildTree();
    SaveWriter out = writer(1);
    writeTreeSection(out, root, onLine);
    std::string bytes = written();
    // 4 bytes are the opening tag alone; 12 are the tag, the root's 7 bytes and one byte of the
    // first child. The last cut removes 6 because the reader does not look at the closing tag:
    // only a loss beyond those 4 bytes damages a record.
    for (size_t keep : {size_t(4), size_t(12), bytes.size() / 2, bytes.size() - 6}) {
        SCOPED_TRACE(keep);
        rewrite(bytes.substr(0, keep));
        Node* fresh = node_alloc(1);
        *nodePosition(fresh) = *nodePosition(root);
        std::vector<Position*> path(64, nullptr);
        // lineNodes stays null here. It is optional: the hand-written trees below are read
        // successfully without it.
        TreeRestore restore{};
        restore.attackerMove = replayAttackerMove;
        restore.defenderMove = replayDefenderMove;
        restore.moveCount = 3;
        restore.attackerMovesOnEven = true;
        restore.pathPositions = path.data();
        restore.lineSlots = 63;
        SaveReader in{stream, 1, false};
        in.tag(kTagTree);
        EXPECT_FALSE(readTreeSection(in, fresh, restore));
    }
}

// A tree of the root and one child, written by hand: every byte of the child's move and of both
// records is checked against the root's position before the move is made on it.
TEST_F(SaveTree, ARecordNoSearchCouldHaveMadeIsRefused) {
    setUpProblem(kProblem);  // the attacker has 33KI 22FU and 金銀 in hand; 11OU 13KY defend
    // Builds the 7 bytes of one move entry. The casts keep the low byte, so 200 and 255 arrive in
    // the file as C8 and FF.
    auto entry = [](int kind, int from, int to) {
        return std::string{char(kind), char(from), char(to), char(kNoKind), 0, 0, 1};
    };
    // The root's record is its ply, flags 0x07, a child count of 1 in four bytes and no entries;
    // the child follows at ply 1. n is given apart from the entries because it is a byte of its
    // own in the record.
    auto tree = [](const std::string& entries, int n, uint8_t rootPly = 0, uint8_t childFlags = 0x03) {
        std::string bytes = "#HN#";
        bytes += std::string{char(rootPly), 0x07, 1, 0, 0, 0, 0};
        bytes += std::string{1, char(childFlags), 0, 0, 0, 0, char(n)} + entries;
        return bytes + "#HN#";
    };
    // As an origin this value means a drop from the hand. The same value is refused as a
    // destination, which one of the cases checks.
    const int drop = kNoSquare;
    // The two cases that are read prove the hand-written frame itself valid, so the others fail
    // for the one thing they change. In the two-gold case each drop would be possible alone; only
    // counting the hand down entry by entry reveals the fault. Flags 0x0B add the unused bit 0x08,
    // and 0x02 lacks the position bit.
    struct Case {
        const char* what;
        std::string bytes;
        bool read;
    } cases[] = {
        {"a board move of the attacker's gold", tree(entry(5, at(33), at(32)), 1), true},
        {"a drop of the gold in hand", tree(entry(5, drop, at(55)), 1), true},
        {"origin 255", tree(entry(5, 255, at(32)), 1), false},
        {"destination 200", tree(entry(5, at(33), 200), 1), false},
        {"destination 81 (no square)", tree(entry(5, at(33), kNoSquare), 1), false},
        {"a kind beyond the kind table", tree(entry(40, at(33), at(32)), 1), false},
        {"a kind not in use", tree(entry(9, at(33), at(32)), 1), false},
        {"a board object as the moving kind", tree(entry(kPyramid, drop, at(55)), 1), false},
        {"a captured kind beyond the table", tree(std::string{5, char(at(33)), char(at(32)), 40, 0, 0, 1}, 1), false},
        {"an empty origin", tree(entry(5, at(55), at(54)), 1), false},
        {"the defender's king moved by the attacker", tree(entry(14, at(11), at(21)), 1), false},
        {"a drop of a kind not in hand", tree(entry(7, drop, at(55)), 1), false},
        {"two golds dropped from a hand of one", tree(entry(5, drop, at(55)) + entry(5, drop, at(56)), 2), false},
        {"a promoted kind dropped", tree(entry(kTokin, drop, at(55)), 1), false},
        {"a drop and a board step in one move", tree(entry(5, drop, at(55)) + entry(5, at(33), at(32)), 2), false},
        {"a move of no entries", tree("", 0), false},
        {"a record flag that is never written", tree(entry(5, at(33), at(32)), 1, 0, 0x0B), false},
        {"a record without its position", tree(entry(5, at(33), at(32)), 1, 0, 0x02), false},
        {"a root at another ply than the set-up's", tree(entry(5, at(33), at(32)), 1, 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rewrite(c.bytes);
        // Every case gets its own root, so nothing attached by an earlier case can influence the
        // next.
        Node* fresh = node_alloc(1);
        *nodePosition(fresh) = *nodePosition(setupState.root);
        nodePosition(fresh)->childCount = 0;
        fresh->ply = 0;
        std::vector<Position*> path(64, nullptr);
        TreeRestore restore{};
        restore.attackerMove = replayAttackerMove;
        restore.defenderMove = replayDefenderMove;
        restore.moveCount = 3;
        restore.attackerMovesOnEven = true;
        restore.pathPositions = path.data();
        restore.lineSlots = 63;
        SaveReader in{stream, 1, false};
        ASSERT_TRUE(in.tag(kTagTree));
        EXPECT_EQ(readTreeSection(in, fresh, restore), c.read);
        if (c.read) {
            ASSERT_NE(fresh->first_child, nullptr);
            // 4 bytes of tag, 7 of the root's record, 7 of the child's record before its entry,
            // then kind and origin: the destination is byte 20. The uint8_t cast keeps it a valid
            // index where char is signed.
            uint8_t to = uint8_t(c.bytes[4 + 7 + 7 + 2]);  // the child's destination
            // Finding the gold on the destination shows that the move was carried out on the
            // child's position, not merely stored.
            EXPECT_EQ(pieceKind(nodePosition(fresh->first_child)->board[to]), kGold);
        }
    }
}

// The last solution's image and move are checked before the solution takes them.
TEST_F(SaveFormat, ALastSolutionNoSearchCouldHaveMadeIsRefused) {
    setUpProblem(kProblem);
    Position good = *setupState.positions[0];
    good.ply = 3;
    std::vector<MoveEntry> move = simpleMove(5, 0, 12);
    good.lastMove = move.data();
    // Each case changes one thing in an image that is otherwise accepted. 0x89 is the owner bit
    // with kind 9, which is not in use; 0xA5 is the valid 0x85 with 0x20 added. The function gets
    // both the position and the move, so either can be damaged.
    struct Case {
        const char* what;
        void (*damage)(Position&, std::vector<MoveEntry>&);
    } cases[] = {
        {"a board byte of no kind", [](Position& p, std::vector<MoveEntry>&) { p.board[at(55)] = 0x89; }},
        {"a board byte with bit 5", [](Position& p, std::vector<MoveEntry>&) { p.board[at(55)] = 0xA5; }},
        {"a piece without an owner", [](Position& p, std::vector<MoveEntry>&) { p.board[at(55)] = kGold; }},
        {"an object with an owner", [](Position& p, std::vector<MoveEntry>&) { p.board[at(55)] = 0x80 | kRock; }},
        {"a negative hand", [](Position& p, std::vector<MoveEntry>&) { p.attackerHand[kGold] = -1; }},
        {"a king square beyond the board", [](Position& p, std::vector<MoveEntry>&) { p.defenderKingSquare = 90; }},
        {"a ply beyond the line", [](Position& p, std::vector<MoveEntry>&) { p.ply = kSlots; }},
        {"a move to square 200", [](Position&, std::vector<MoveEntry>& m) { m[0].to = 200; }},
        {"a move of a kind not in use", [](Position&, std::vector<MoveEntry>& m) { m[0].kind = 12; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Position damaged = good;
        std::vector<MoveEntry> damagedMove = move;
        c.damage(damaged, damagedMove);
        // Copying the position copies only the pointer, which still leads to the undamaged move.
        // Without this line the two cases that damage the move would write a valid section.
        damaged.lastMove = damagedMove.data();
        rewrite("");
        SaveWriter out = writer(1);
        writeSolutionSection(out, damaged, "x");
        SaveReader in = reader(1);
        ASSERT_TRUE(in.tag(kTagSolution));
        // Starting from the good image makes a premature copy visible: a reader that stored the
        // board before checking it would leave the damaged byte behind.
        Position restored = good;
        restored.lastMove = nullptr;
        char buffer[16] = "old";
        EXPECT_EQ(readSolutionSection(in, restored, buffer, sizeof buffer, kSlots), kSectionNotClosed);
        EXPECT_EQ(std::memcmp(restored.board, good.board, sizeof good.board), 0) << "left as it was";
    }
    // The undamaged image is read (the cases above fail for their damage alone).
    rewrite("");
    SaveWriter out = writer(1);
    writeSolutionSection(out, good, "x");
    SaveReader in = reader(1);
    ASSERT_TRUE(in.tag(kTagSolution));
    Position restored{};
    char buffer[16];
    EXPECT_EQ(readSolutionSection(in, restored, buffer, sizeof buffer, kSlots), kSectionRead);
}

// Escape tables built by hand: 16 buckets, a free list of plain entries.
class SaveEscapes : public SaveFormat {
  protected:
    // Sets up a table on vectors owned by the fixture. The table keeps raw pointers into them, so
    // they must not be resized afterwards; calling build() again resets everything, which the
    // loops use to start each round with empty tables.
    void build(EscapeTable& table, std::vector<EscapeEntry>& storage, std::vector<EscapeEntry*>& buckets,
               std::vector<uint32_t>& histogram) {
        std::memset(static_cast<void*>(&table), 0, sizeof table);
        storage.assign(64, EscapeEntry{});
        buckets.assign(16, nullptr);
        histogram.assign(kReferenceCounters, 0);
        // Chains the 64 entries in storage order and ends the list with null at the last one.
        for (size_t i = 0; i < storage.size(); ++i)
            storage[i].next = i + 1 < storage.size() ? &storage[i + 1] : nullptr;
        table.freeList = storage.data();
        table.buckets = buckets.data();
        table.bucketCount = 16;
        table.entryCount = storage.size();
        table.histogram = histogram.data();
        table.named = true;
    }
    // Moves the head of the free list to the front of a bucket and counts it in the histogram
    // under its refs. The free list is not checked for its end, so at most 64 entries can be put
    // in after one build().
    void put(EscapeTable& table, uint32_t bucket, uint16_t depth, uint64_t boardKey, uint32_t handKey, uint8_t refs) {
        EscapeEntry* entry = table.freeList;
        table.freeList = entry->next;
        entry->depth = depth;
        entry->board_key = boardKey;
        entry->hand_key = handKey;
        entry->refs = refs;
        entry->next = table.buckets[bucket];
        table.buckets[bucket] = entry;
        ++table.histogram[refs];
    }
    static std::vector<std::string> bucketEntries(const EscapeTable& table, uint32_t bucket) {
        std::vector<std::string> out;
        for (const EscapeEntry* e = table.buckets[bucket]; e; e = e->next) {
            // The longest text is 5 + 1 + 16 + 1 + 8 + 1 + 3 = 35 characters, so nothing is
            // truncated and different entries cannot look alike.
            char text[80];
            std::snprintf(text, sizeof text, "%u/%llx/%x/%u", e->depth, (unsigned long long)e->board_key, e->hand_key,
                          e->refs);
            out.push_back(text);
        }
        // Sorting takes the chain order out of the comparison: the test asks which entries a
        // bucket holds, not how they are linked.
        std::sort(out.begin(), out.end());
        return out;
    }

    EscapeTable source{}, target{};
    std::vector<EscapeEntry> sourceEntries, targetEntries;
    std::vector<EscapeEntry*> sourceBuckets, targetBuckets;
    std::vector<uint32_t> sourceHistogram, targetHistogram;
};

TEST_F(SaveEscapes, RoundTripAtBothWidths) {
    problem.moveCount = 300;  // an entry is never deeper than the problem's move count
    for (int width : {1, 2}) {
        SCOPED_TRACE(width);
        build(source, sourceEntries, sourceBuckets, sourceHistogram);
        build(target, targetEntries, targetBuckets, targetHistogram);
        // 300 needs the second byte of the depth; at width 1 it could not be stored, so 200 is
        // used there.
        uint16_t deep = width == 2 ? 300 : 200;
        // The entries cover the first and last bucket, a bucket with two entries, and keys with
        // all bits set, which would expose sign extension while bytes are joined.
        put(source, 0, 3, 0x1122334455667788ULL, 0xAABBCCDD, 1);
        put(source, 0, deep, 0x0102030405060708ULL, 0x01020304, 255);
        put(source, 9, 5, 0xFFFFFFFFFFFFFFFFULL, 0xFFFFFFFF, 7);
        put(source, 15, 1, 42, 43, 2);
        rewrite("");
        SaveWriter out = writer(width);
        writeEscapeSection(out, source, kTagAttackerEscapes);
        std::string bytes = written();
        size_t record = size_t(width) + 8 + 4 + 1;
        // Each of the three used buckets costs its 4-byte number and a closing depth of 0 in the
        // key width; empty buckets cost nothing. At width 1 that is 4 + 3 * 5 + 4 * 14 + 4 = 79
        // bytes. Since depth 0 ends a bucket, no entry can be written with it.
        EXPECT_EQ(bytes.size(), 4 + 3 * (4 + size_t(width)) + 4 * record + 4);
        EXPECT_EQ(bytes.substr(bytes.size() - 4), "#HE#");

        SaveReader in = reader(width);
        ASSERT_TRUE(in.tag(kTagAttackerEscapes));
        ASSERT_TRUE(readEscapeSection(in, target, kTagAttackerEscapes, "攻方逃れ局面構造体配列領域"));
        for (uint32_t b = 0; b < 16; ++b) EXPECT_EQ(bucketEntries(target, b), bucketEntries(source, b)) << b;
        // The section's size leaves no room for a histogram, so the reader has to rebuild it from
        // the refs of the entries.
        for (int r = 0; r < kReferenceCounters; ++r)
            EXPECT_EQ(targetHistogram[size_t(r)], sourceHistogram[size_t(r)]) << r;
        char next[5];
        EXPECT_FALSE(in.anyTag(next)) << "nothing follows the closing tag";
    }
}

TEST_F(SaveEscapes, AnEmptyTableIsJustItsTags) {
    build(source, sourceEntries, sourceBuckets, sourceHistogram);
    build(target, targetEntries, targetBuckets, targetHistogram);
    SaveWriter out = writer(1);
    writeEscapeSection(out, source, kTagDefenderEscapes);
    EXPECT_EQ(written(), "#YE##YE#");
    SaveReader in = reader(1);
    ASSERT_TRUE(in.tag(kTagDefenderEscapes));
    EXPECT_TRUE(readEscapeSection(in, target, kTagDefenderEscapes, "受方逃れ局面構造体配列領域"));
    for (uint32_t b = 0; b < 16; ++b) EXPECT_EQ(target.buckets[b], nullptr);
}

// Unlike the tree reader, readEscapeSection checks its closing tag itself, so a section that lacks
// only the last 2 bytes must fail as well.
TEST_F(SaveEscapes, ABucketOutsideTheTableOrACutSectionIsRefused) {
    build(source, sourceEntries, sourceBuckets, sourceHistogram);
    put(source, 3, 4, 1, 2, 1);
    SaveWriter out = writer(1);
    writeEscapeSection(out, source, kTagAttackerEscapes);
    std::string bytes = written();
    std::string outside = bytes;
    // The lowest byte of the bucket number follows the 4-byte tag. Buckets run from 0 to 15, which
    // makes 16 the first one outside.
    outside[4] = 16;  // bucket 16 of a table of 16
    problem.moveCount = 5;
    std::string deeper = bytes;
    // The depth comes after tag and bucket number, at byte 8. The 4 written there was within the
    // limit of 5.
    deeper[8] = 6;  // an entry deeper than the problem's 5 moves
    for (const std::string& damaged : {outside, deeper, bytes.substr(0, bytes.size() - 2), bytes.substr(0, 10)}) {
        // Built anew for each case, so entries taken over before an earlier refusal cannot affect
        // the next one.
        build(target, targetEntries, targetBuckets, targetHistogram);
        rewrite(damaged);
        SaveReader in{stream, 1, false};
        in.tag(kTagAttackerEscapes);
        EXPECT_FALSE(readEscapeSection(in, target, kTagAttackerEscapes, "攻方逃れ局面構造体配列領域"));
    }
}

}  // namespace
}  // namespace tavon::test
