/*
 * Holds the single problem object and returns it to its starting state at three depths, each wider
 * reset calling the next narrower one.
 */
#include "problem/problem.h"

#include <cstring>

namespace tavon {

Problem problem;

void Problem::resetPosition() {
    // The copy overwrites lastMove as well, so the pointer is set after it.
    position = emptyTemplate;
    position.lastMove = &nullMoveEntry;
}

void Problem::beginProblem() {
    resetPosition();
    title[0] = '\0';
    stipulation = 0;
    conditions = 0;
    moveCount = 0;
    seqFrom = 0;
    seqTo = 0;
    startCount = 0;
    positionSquares[0] = kNoSquare;
    positionSquares[1] = kNoSquare;
    // The pattern array stays allocated once made; only the sequence is forgotten.
    givenMoves.count = 0;
    explicitDefenderHand = false;
    defenderHandForm = DefenderHandForm::Implicit;
    hasNeutral = false;
    givenMoveLineNoted = false;
    givenMoveLines.clear();
}

void Problem::reset() {
    beginProblem();
    // The reader copies nonzero objects onto an empty board, so leftovers here would reappear in
    // the next problem.
    std::memset(objectBoard, 0, sizeof objectBoard);
    std::memset(objectCounts, 0, sizeof objectCounts);
}

}  // namespace tavon
