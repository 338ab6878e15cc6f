// Pieces shared by the expansion units (board moves, drops, finishers): owner bits and zones of
// the moving side, kind attributes, and the steps every candidate goes through.
#pragma once

#include <cstdint>

#include "pieces/catalogue.h"
#include "pieces/tables.h"
#include "rules/gen_context.h"
#include "rules/generate.h"
#include "rules/kind_record.h"

namespace tavon::expansion {

constexpr uint8_t kScratchMarks = kScratchPromotionOptional | kScratchPlaced;
constexpr uint8_t kMarkInterposeMany = kDropInterposesMany;
constexpr uint8_t kMarkGoldWall = kDropGoldWall;
constexpr uint8_t kMarkSilverWall = kDropSilverWall;
constexpr uint8_t kMarksAll = kMarkInterposeMany | kMarkGoldWall | kMarkSilverWall;

inline int moverSide(const GenContext* c) { return c->attacker ? kAttackerSide : kDefenderSide; }
inline uint8_t ownBit(const GenContext* c) { return c->attacker ? kOwnerAttacker : kOwnerDefender; }
inline uint8_t opponentBit(const GenContext* c) { return c->attacker ? kOwnerDefender : kOwnerAttacker; }
inline bool isExistence(const GenContext* c) {
    return c->family == kFamilyAttackerExists || c->family == kFamilyDefenderExists;
}

inline uint8_t twinOf(int kind) {
    const PieceKind* record = kindEntry(kind);
    return record ? record->neutralTwin : kNoKind;
}
inline bool inZone(bool attacker, int square) {
    int row = squareRow(square);
    return attacker ? row <= 2 : row >= 6;
}
inline bool reaches(int side, int kind, int from, int target) {
    const uint8_t* map = ReachMap(side, kind, from);
    return map && map[target] != 0;
}

// A piece of the moving side of the entry's kind or its neutral twin.
inline bool isGroupPiece(const GenContext* c, uint8_t code, int entryKind) {
    if (!(code & ownBit(c))) return false;
    int kind = pieceKind(code);
    return kind == entryKind || kind == twinOf(entryKind);
}

// The pieces of the position being expanded, listed at its first candidate.
inline const ParentPieces& parentPiecesOf(GenContext* c, const Position* position) {
    if (c->listedParent != position) {
        listParentPieces(position, c->parentPieces);
        c->listedParent = position;
        c->refusals.attackerReady = c->refusals.defenderReady = false;
    }
    return c->parentPieces;
}

// The candidate's refusal read off the parent's board (the mover's acceptance test would refuse
// it once made). `boardAfter`: the board once the move is made, when the caller has it.
inline bool surelyRefused(GenContext* c, const Position* position, const MoveEntry* entries,
                          const uint8_t* boardAfter = nullptr) {
    const ParentPieces& listed = parentPiecesOf(c, position);
    return c->attacker ? attackerSurelyRefused(listed, c->refusals, position, entries, boardAfter)
                       : defenderSurelyRefused(listed, c->refusals, position, entries);
}

inline void tickIfDue(GenContext* c) {
    if (++c->expansionCounter >= kTickInterval) {
        c->expansionCounter = 0;
        if (c->caller->tick) c->caller->tick();
    }
}

// Bit counts without a library call: the build targets every x86-64, and the instruction that
// counts bits is not on all of them.
inline int popcount(uint32_t v) {
    v = v - ((v >> 1) & 0x55555555u);
    v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
    return static_cast<int>((((v + (v >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24);
}
inline int popcount(const SquareSet& set) {
    return popcount(set.words[0]) + popcount(set.words[1]) + popcount(set.words[2]);
}

// A complete board candidate goes to the family's finisher (the defender's after its in-check
// filter; an existence context tries it at once).
void passCandidate(GenContext* c, Position* position, MoveEntry* entries);
// Makes and tests one child in the sink's storage and hands it to the sink; a rejected candidate
// leaves no trace.
void makeChild(GenContext* c, Position* position, MoveEntry* entries);
// The existence leaf test of one complete candidate: true when it is a legal move.
// `ownCheckClear`: the view found it a safe king step (the mover's royal piece surely out of check).
bool existenceLeafLegal(GenContext* c, Position* position, const MoveEntry* entries, bool ownCheckClear = false);
// Could this candidate give check to the other side's king at all: a piece landing where it
// reaches the king, or leaving a square on a rider's line through it?
bool mightGiveCheck(const Position* position, const MoveEntry* entries, int n, bool attackerMoves);

}  // namespace tavon::expansion
