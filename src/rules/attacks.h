// Attack maps and check detection. After a move the engine needs both king squares, whether each
// king is attacked and, for a check along a line, the squares on which it could be blocked.
// computeAttacks finds all of it; quickCheckTest only answers "is either king in check".
//
// A leaper attacks each square of its leap list except its own square. A rider attacks, along each
// ray, the first square that is neither empty nor a pit; a ray leaving the board at its first step
// attacks nothing. Neutral pieces attack for both sides and are attacked by both.
#pragma once

#include <cstdint>

#include "pieces/kinds.h"
#include "base/position.h"

namespace tavon {

// Run counters of the rules engine since start-up (printed in the generation statistics).
struct RulesCounters {
    uint64_t fullPassCount;   // computeAttacks runs
    uint64_t quickTestCount;  // quickCheckTest runs
    uint64_t moveMakeCount;   // makeAttackerMove / makeDefenderMove calls, failed ones included
    void reset();
};
extern RulesCounters rulesCounters;

// The full pass: king squares, checkFlags (0x80, 0x40, 0x20, 0x10) and the two check lines. The
// caller has cleared checkFlags and both lines and set both king squares to 81 (resetCheckState).
void computeAttacks(Position* position);
// The check state as the full pass expects to find it: no check, empty lines, no king squares.
inline void resetCheckState(Position* position) {
    position->checkFlags = 0;
    squareSetClear(position->defenderCheckLine);
    squareSetClear(position->attackerCheckLine);
    position->attackerKingSquare = kNoSquare;
    position->defenderKingSquare = kNoSquare;
}
// Sets only checkFlags bits 7 and 6; stops as soon as both are known. King squares untouched.
void quickCheckTest(Position* position);

// A position's pieces, listed once for the passes of all its children. A child differs from its
// parent only on the squares its move touches (origins and destinations), so its pass starts
// from this list instead of a scan of the board: the untouched pieces are taken from it, the
// touched squares are read on the child's board.
struct BoardPiece {
    const PieceKind* kind;
    uint8_t square;
    uint8_t owner;
    uint8_t kindNumber;
};
struct BoardPieces {
    int count;
    bool unlisted;                    // a piece with owner bits but no kind record was left out
    int royalCount[2];                // per attacking side
    uint8_t royals[2][kSquareCount];  // [kAttackerSide]: owner bit 6 royal, [kDefenderSide]: bit 7
    BoardPiece pieces[kSquareCount];
};
// A piece of one side with its reach map from its square.
struct SidePiece {
    BoardPiece piece;
    const uint8_t* reach;
};
struct ParentPieces {
    BoardPieces list;
    // Per attacking side: indices into list.pieces of that side's pieces whose reach marks one of
    // the royal pieces it attacks on the parent's board, and the same pieces copied.
    int reacherCount[2];
    uint8_t reachers[2][kSquareCount];
    BoardPiece reacherPieces[2][kSquareCount];
    // Per attacking side: all its pieces in square order (neutral ones on both sides), listed by
    // the first pass that needs them (-1: not yet).
    mutable int sideCount[2];
    mutable SidePiece sidePieces[2][kSquareCount];
    // Per attacking side: the squares of list.royals (0-63, 64-80) and the last of them in square
    // order (-1: none), the king square the full pass leaves.
    uint64_t royalMask[2][2];
    int16_t lastRoyal[2];
    // The step (origin * 256 + destination) of the defender's only royal piece that the refusal
    // on the parent's board found unattacked (-1: none): its child's pass needs no test of the
    // attacker's pieces.
    mutable int safeRoyalStep;
};
void listParentPieces(const Position* parent, ParentPieces& pieces);
// The listed parent's pieces of one side with their reach maps (sidePieces), listed when first
// asked; returns their count.
[[gnu::noinline]] void listSidePieces(const ParentPieces& pieces, int side);
inline int sidePiecesOf(const ParentPieces& pieces, int side) {
    if (pieces.sideCount[side] < 0) listSidePieces(pieces, side);
    return pieces.sideCount[side];
}

// The full pass of a child made from the listed parent by the move `entries` (the child's check
// state reset as for computeAttacks): the answers of computeAttacks on the child, counted as such
// in rulesCounters.
void computeChildAttacks(const ParentPieces& parent, Position* child, const MoveEntry* entries);
// The same pass for the acceptance tests: false, with the child's check state left incomplete,
// as soon as the child is refused for its check on the defender's king (the attacker's move must
// give it, the defender's may not leave it); true with the full pass's answers otherwise.
bool passChildForAcceptance(const ParentPieces& parent, Position* child, const MoveEntry* entries, bool defenderMoved);
// quickCheckTest's answer on the child for the check bits asked for (kCheckDefenderKing,
// kCheckAttackerKing or both); the others stay 0. Not counted: the caller counts its quick tests.
void quickChildCheckTest(const ParentPieces& parent, Position* child, const MoveEntry* entries, uint8_t checkBits);

// Board operations 1-8 of the kind table: (position, square of the piece, its kind).
// The mark operations return 0; the tests answer 0 (no check), 1 (check found) or -1 (check
// found and the other king is already in check: the pass may stop).
int markAttacksLeapAttacker(Position* position, int square, int kind);
int markAttacksRideAttacker(Position* position, int square, int kind);
int markAttacksLeapDefender(Position* position, int square, int kind);
int markAttacksRideDefender(Position* position, int square, int kind);
int testCheckLeapAttacker(Position* position, int square, int kind);
int testCheckRideAttacker(Position* position, int square, int kind);
int testCheckLeapDefender(Position* position, int square, int kind);
int testCheckRideDefender(Position* position, int square, int kind);

// Puts the eight operations above into the catalogue's operation registry, from which
// installOperations fills the kinds' tables (part of registerRulesOperations).
void registerBoardOperations();

}  // namespace tavon
