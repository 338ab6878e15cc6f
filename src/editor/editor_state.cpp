/*
 * Defines the one EditorState the editor works on and the comparison by which the history finds a
 * state it already holds.
 */
#include "editor/editor_state.h"

#include <cstring>

namespace tavon {

EditorState editor;

// EditorState() also zeroes the members that have no initializer, such as pieceKeys, so no old key
// assignment survives.
void EditorState::reset() { *this = EditorState(); }

// addToHistory drops an older entry that is equal here, so a Snapshot field left out of this
// comparison would merge states that differ only in it.
bool Snapshot::sameState(const Snapshot& o) const {
    return std::memcmp(board, o.board, sizeof board) == 0 &&
           std::memcmp(attackerHand, o.attackerHand, sizeof attackerHand) == 0 &&
           std::memcmp(defenderHand, o.defenderHand, sizeof defenderHand) == 0 &&
           attackerKingSquare == o.attackerKingSquare && defenderKingSquare == o.defenderKingSquare &&
           std::memcmp(holdableKinds, o.holdableKinds, sizeof holdableKinds) == 0 && stipulation == o.stipulation &&
           conditions == o.conditions && std::memcmp(positionSquares, o.positionSquares, sizeof positionSquares) == 0 &&
           moveCount == o.moveCount && seqFrom == o.seqFrom && seqTo == o.seqTo && xLevel == o.xLevel &&
           std::memcmp(standardCounts, o.standardCounts, sizeof standardCounts) == 0 &&
           std::memcmp(objectBoard, o.objectBoard, sizeof objectBoard) == 0 &&
           std::memcmp(objectCounts, o.objectCounts, sizeof objectCounts) == 0 && title == o.title &&
           fairyLines == o.fairyLines;
}

}  // namespace tavon
