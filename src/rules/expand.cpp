// Expansion of one group under the capture rule.
//
// Design notes:
// - The entry buffer of a group is filled once by expandGroup and handed to the leap operation
//   and then the ride operation. Entries exchanged so that the piece ahead moves first stay
//   exchanged for the following vectors, distances and the ride after the leap.
// - Every lookup of a group move uses the tables of the kind that the first entry held when the
//   operation was called, each at the square of the piece concerned.
// - While a candidate is assembled, byte 3 of an entry holds the kind it would capture (255
//   none); making the move writes the real value into the stored block.
// - Existence contexts run the same enumerations; their finisher tries the candidate at once and
//   every loop stops as soon as one legal move was found.
#include "rules/expand.h"

#include <cstring>

#include "frame/monitor.h"
#include "frame/platform.h"
#include "pieces/catalogue.h"
#include "pieces/tables.h"
#include "problem/problem.h"
#include "problem/stipulation.h"
#include "rules/attacks.h"
#include "rules/generate.h"
#include "rules/make_move.h"
#include "search/keys.h"
#include "search/pools.h"
#include "frame/options.h"

namespace tavon {

namespace {

constexpr uint8_t kScratchMarks = kScratchPromotionOptional | kScratchPlaced;
constexpr uint8_t kMarkInterposeMany = 0x08;
constexpr uint8_t kMarkGoldWall = 0x04;
constexpr uint8_t kMarkSilverWall = 0x02;
constexpr uint8_t kMarksAll = kMarkInterposeMany | kMarkGoldWall | kMarkSilverWall;

inline int moverSide(const GenContext* c) { return c->attacker ? kAttackerSide : kDefenderSide; }
inline uint8_t ownBit(const GenContext* c) { return c->attacker ? kOwnerAttacker : kOwnerDefender; }
inline uint8_t opponentBit(const GenContext* c) { return c->attacker ? kOwnerDefender : kOwnerAttacker; }
inline bool isExistence(const GenContext* c) {
    return c->family == kFamilyAttackerExists || c->family == kFamilyDefenderExists;
}

inline uint32_t kindAttributes(int kind) {
    const PieceKind* record = kindRecord(kind);
    return record ? record->attributes : 0;
}
inline uint8_t twinOf(int kind) {
    const PieceKind* record = kindRecord(kind);
    return record ? record->neutralTwin : kNoKind;
}
inline bool inZone(bool attacker, int square) {
    int row = squareRow(square);
    return attacker ? row <= 2 : row >= 6;
}
inline int resultingKind(const MoveEntry& entry) {
    return entry.kind | ((entry.flags & kEntryPromotes) ? kPromotedBit : 0);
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

void tickIfDue(GenContext* c) {
    if (++c->expansionCounter >= kTickInterval) {
        c->expansionCounter = 0;
        tickGeneration();
    }
}

int popcount(const SquareSet& set) {
    return __builtin_popcount(set.words[0]) + __builtin_popcount(set.words[1]) + __builtin_popcount(set.words[2]);
}

// ---- Existence leaf test --------------------------------------------------------------------

bool existenceLeafLegal(GenContext* c, Position* position, const MoveEntry* entries) {
    int n = entries[0].count;
    MoveEntry move[kMaxGroupPieces + 1];
    std::memcpy(move, entries, sizeof(MoveEntry) * n);
    Position child;
    uint64_t conditions = problem.conditions;
    bool noDropMate = (kindAttributes(move[0].kind) & kAttrNoDropMate) &&
                      !(conditions & (kCondSimpleDropMate | kCondDropMateAllowed));
    uint8_t ownCheck = c->attacker ? kCheckAttackerKing : kCheckDefenderKing;
    uint8_t givesCheck = c->attacker ? kCheckDefenderKing : kCheckAttackerKing;
    int made = c->attacker ? makeAttackerMove(position, move, &child) : makeDefenderMove(position, move, &child);
    if (made != kLegal) return false;
    if (noDropMate || (conditions & kCondDropMate)) {
        computeAttacks(&child);
        if (child.checkFlags & ownCheck) return false;
        if (!(child.checkFlags & givesCheck)) return true;
        if (existenceHooks.checkRepeats && existenceHooks.checkRepeats(position, &child)) return false;
        // The opponent's replies are judged from this child: it needs keys of its own, since the
        // repetition walks of the nested test derive their keys from it.
        keys_step(*position, child);
        Position* saved[2] = {nullptr, nullptr};
        if (existenceHooks.enterPath) existenceHooks.enterPath(position, saved);
        int none = c->attacker ? defenderHasNoMove(&child) : attackerHasNoMove(&child);
        if (existenceHooks.leavePath) existenceHooks.leavePath(position, saved);
        if (existenceHooks.countCheck) existenceHooks.countCheck();
        if (!none) return true;
        return existenceHooks.mateLegal ? existenceHooks.mateLegal(&child) : dropMateRuleHolds(&child);
    }
    quickCheckTest(&child);
    if (child.checkFlags & ownCheck) return false;
    uint32_t repetitionSwitch = c->attacker ? kSearchHAS : kSearchYAS;
    if ((options.searchSwitches & repetitionSwitch) && (child.checkFlags & givesCheck) &&
        existenceHooks.checkRepeats && existenceHooks.checkRepeats(position, &child))
        return false;
    return true;
}

// The promotion alternatives of a candidate, each tried by the leaf test, in finisher order.
void existenceFinish(GenContext* c, Position* position, MoveEntry* entries, int depth) {
    int n = entries[0].count;
    for (int q = depth; q < n; ++q) {
        MoveEntry& entry = entries[q];
        if ((entry.scratch & kScratchPromotionOptional) && entry.to != entry.from) {
            existenceFinish(c, position, entries, q + 1);
            if (c->found) return;
            entry.flags |= kEntryPromotes;
            existenceFinish(c, position, entries, q + 1);
            entry.flags &= ~kEntryPromotes;
            return;
        }
    }
    if (existenceLeafLegal(c, position, entries)) c->found = 1;
}

// ---- Child creation ------------------------------------------------------------------------

void makeChild(GenContext* c, Position* position, MoveEntry* entries) {
    int n = entries[0].count;
    bool timing = options.x.B;
    int64_t t0 = timing ? clockMilliseconds() : 0;
    Node* node = node_alloc(1);
    int64_t t1 = timing ? clockMilliseconds() : 0;
    MoveBlock* block = move_block_alloc(n);
    int64_t t2 = timing ? clockMilliseconds() : 0;
    std::memcpy(block, entries, sizeof(MoveEntry) * n);
    Position* child = nodePosition(node);
    int result = c->attacker ? makeAttackerMove(position, block, child) : makeDefenderMove(position, block, child);
    if (result == kLegal)
        result = c->attacker ? acceptAttackerChild(position, child) : acceptDefenderChild(position, child);
    if (timing) {
        int64_t t3 = clockMilliseconds();
        ++c->profile.nodeCount;
        c->profile.getMoveMs += static_cast<uint64_t>(t2 - t1);
        if (!c->attacker) {
            c->profile.getNodeMs += static_cast<uint64_t>(t1 - t0);
            c->profile.moveTestMs += static_cast<uint64_t>(t3 - t2);
        }
    }
    if (result != kLegal) {
        move_block_free(block);
        child->lastMove = nullptr;
        position_free(child);
        node->position_or_chain.position = nullptr;
        node_release(node);
        return;
    }
    node->move = block;
    node->next_sibling = c->node->first_child;
    c->node->first_child = node;
    node->ply = child->ply;
    if (!c->attacker && block[0].from == kNoSquare) {
        uint8_t marks = block[0].scratch;
        if (marks & kMarkInterposeMany) node->flags |= kNodeDropCategory3;
        if (marks & kMarkGoldWall) node->flags |= kNodeDropCategory2;
        if (marks & kMarkSilverWall) node->flags |= kNodeDropCategory1;
        block[0].scratch &= ~kMarksAll;
        entries[0].scratch &= ~kMarksAll;
    }
}

// Step 3 of the attacker's finisher: could this candidate give check at all?
bool attackerMightCheck(const Position* position, const MoveEntry* entries, int n) {
    int king = position->defenderKingSquare;
    if (king == kNoSquare) return false;
    const uint8_t* uncover = rideUnionMap(kDefenderSide, king);
    for (int q = 0; q < n; ++q) {
        const MoveEntry& entry = entries[q];
        if (reaches(kAttackerSide, resultingKind(entry), entry.to, king)) return true;
        if (entry.from != entry.to && entry.from < kSquareCount && uncover[entry.from]) return true;
    }
    return false;
}

// The help self-mate's last ply: could this reply give check to the attacker's king?
bool defenderMightCheck(const Position* position, const MoveEntry* entries, int n) {
    int king = position->attackerKingSquare;
    if (king == kNoSquare) return false;
    const uint8_t* uncover = rideUnionMap(kAttackerSide, king);
    for (int q = 0; q < n; ++q) {
        const MoveEntry& entry = entries[q];
        if (reaches(kDefenderSide, resultingKind(entry), entry.to, king)) return true;
        if (entry.from != entry.to && entry.from < kSquareCount && uncover[entry.from]) return true;
    }
    return false;
}

void defenderFinish(GenContext* c, Position* position, MoveEntry* entries, int depth, bool checking) {
    int n = entries[0].count;
    for (int q = depth; q < n; ++q) {
        MoveEntry& entry = entries[q];
        if ((entry.scratch & kScratchPromotionOptional) && entry.to != entry.from) {
            defenderFinish(c, position, entries, q + 1, checking);
            entry.flags |= kEntryPromotes;
            defenderFinish(c, position, entries, q + 1, checking);
            entry.flags &= ~kEntryPromotes;
            return;
        }
    }
    tickIfDue(c);
    if (checking && !defenderMightCheck(position, entries, n)) return;
    makeChild(c, position, entries);
}

// H: a defender in check keeps only candidates that may answer it.
bool answersCheck(const Position* position, const MoveEntry* entries, int n) {
    if (!(position->checkFlags & kCheckDefenderKing)) return true;
    for (int q = 0; q < n; ++q) {
        const MoveEntry& entry = entries[q];
        if (kindAttributes(entry.kind) & (kAttrRoyal | kAttrNeutral)) return true;
        if (entry.captured != kNoKind) return true;
        if (entry.to < kSquareCount && squareSetHas(position->defenderCheckLine, entry.to)) return true;
    }
    return false;
}

// A complete board candidate goes to the family's finisher.
void passCandidate(GenContext* c, Position* position, MoveEntry* entries) {
    if (isExistence(c)) {
        existenceFinish(c, position, entries, 0);
    } else if (c->attacker) {
        finishAttackerMove(c, position, entries, 0);
    } else {
        if (!answersCheck(position, entries, entries[0].count)) return;
        kindTable.defenderFinishMove(c, position, entries, 0);
    }
}

// ---- Board moves ---------------------------------------------------------------------------

// B: one piece, every leap target.
void leapSingle(GenContext* c, Position* position, MoveEntry* entries) {
    MoveEntry& entry = entries[0];
    int from = entry.from;
    bool promotable = kindAttributes(entry.kind) & kAttrMayPromote;
    uint8_t enemy = opponentBit(c);
    for (const uint8_t* target = LeapTargets(moverSide(c), entry.kind, from); *target != kSquareListEnd; ++target) {
        int t = *target;
        if (t == from) continue;
        uint8_t code = position->board[t];
        bool capture = (code & enemy) != 0;
        if (code != 0 && !capture) continue;
        entry.to = static_cast<uint8_t>(t);
        entry.flags = 0;
        entry.captured = capture ? static_cast<uint8_t>(pieceKind(code)) : kNoKind;
        entry.scratch = (promotable && (inZone(c->attacker, from) || inZone(c->attacker, t))) ? kScratchPromotionOptional : 0;
        passCandidate(c, position, entries);
        if (c->found) return;
    }
}

// D: one piece, every square along every ray up to the first piece it may capture.
void rideSingle(GenContext* c, Position* position, MoveEntry* entries) {
    MoveEntry& entry = entries[0];
    int from = entry.from;
    bool promotable = kindAttributes(entry.kind) & kAttrMayPromote;
    uint8_t enemy = opponentBit(c);
    for (const uint8_t* const* ray = RideRays(moverSide(c), entry.kind, from); ray && *ray; ++ray) {
        int previous = from;
        for (const uint8_t* step = *ray; *step != kSquareListEnd; ++step) {
            int s = *step;
            if (s == previous || s == from) break;
            previous = s;
            uint8_t code = position->board[s];
            if (code == kPit) continue;
            bool capture = (code & enemy) != 0;
            if (code != 0 && !capture) break;
            entry.to = static_cast<uint8_t>(s);
            entry.flags = 0;
            entry.captured = capture ? static_cast<uint8_t>(pieceKind(code)) : kNoKind;
            entry.scratch = (promotable && (inZone(c->attacker, from) || inZone(c->attacker, s))) ? kScratchPromotionOptional : 0;
            passCandidate(c, position, entries);
            if (c->found) return;
            if (capture) break;
        }
    }
}

inline void swapEntries(GenContext* c, MoveEntry* entries, int a, int b) {
    MoveEntry held = entries[a];
    entries[a] = entries[b];
    entries[b] = held;
    uint8_t stop = c->stopSquare[a];
    c->stopSquare[a] = c->stopSquare[b];
    c->stopSquare[b] = stop;
}

// Moves the entry's piece to `to` on the scratch board, noting a capture.
inline void scratchMove(GenContext* c, MoveEntry& entry, int to) {
    entry.to = static_cast<uint8_t>(to);
    if (to == entry.from) return;
    uint8_t code = c->scratch[to];
    if (code & opponentBit(c)) entry.captured = static_cast<uint8_t>(pieceKind(code));
    c->scratch[to] = c->scratch[entry.from];
    c->scratch[entry.from] = 0;
}

// C: every piece of the group jumps by the same vector.
void leapGroup(GenContext* c, Position* position, MoveEntry* entries) {
    int n = entries[0].count;
    int side = moverSide(c);
    int groupKind = entries[0].kind;
    bool promotable = kindAttributes(groupKind) & kAttrMayPromote;
    uint8_t enemy = opponentBit(c);
    for (int i = 0; LeapTargets(side, groupKind, entries[0].from)[i] != kSquareListEnd; ++i) {
        std::memcpy(c->scratch, position->board, kSquareCount);
        for (int k = 0; k < n; ++k) entries[k].scratch &= ~kScratchMarks;
        bool moved = false;
        for (int k = 0; k < n;) {
            MoveEntry& entry = entries[k];
            entry.to = entry.from;
            entry.flags = kEntryCompound;
            entry.scratch = 0;
            entry.captured = kNoKind;
            int t = LeapTargets(side, groupKind, entry.from)[i];
            if (t == entry.from) {
                ++k;
                continue;
            }
            uint8_t code = c->scratch[t];
            if (isGroupPiece(c, code, entry.kind)) {
                int ahead = -1;
                for (int m = k + 1; m < n; ++m)
                    if (entries[m].from == t && !(entries[m].scratch & kScratchPlaced)) {
                        ahead = m;
                        break;
                    }
                if (ahead >= 0) {
                    swapEntries(c, entries, k, ahead);
                    continue;  // the piece ahead moves first
                }
            }
            entry.scratch = kScratchPlaced;
            if (code == 0 || (code & enemy)) {
                scratchMove(c, entry, t);
                if (promotable && (inZone(c->attacker, entry.from) || inZone(c->attacker, t)))
                    entry.scratch = kScratchMarks;
                moved = true;
            }
            ++k;
        }
        if (moved) {
            passCandidate(c, position, entries);
            if (c->found) return;
        }
    }
}

// E: every piece of the group slides along the same vector, distance by distance.
void rideGroup(GenContext* c, Position* position, MoveEntry* entries) {
    int n = entries[0].count;
    int side = moverSide(c);
    int groupKind = entries[0].kind;
    bool promotable = kindAttributes(groupKind) & kAttrMayPromote;
    uint8_t enemy = opponentBit(c);
    const uint8_t* const* firstRays = RideRays(side, groupKind, entries[0].from);
    if (!firstRays) return;
    for (int i = 0; RideRays(side, groupKind, entries[0].from)[i]; ++i) {
        for (int k = 0; k < n; ++k) c->stopSquare[k] = kNoSquare;
        for (int j = 0;; ++j) {
            std::memcpy(c->scratch, position->board, kSquareCount);
            for (int k = 0; k < n; ++k) entries[k].scratch &= ~kScratchMarks;
            bool progress = false;
            for (int k = 0; k < n; ++k) {
                // The farthest unplaced group piece on this piece's line moves first.
                int ahead = -1;
                int previous = entries[k].from;
                for (const uint8_t* step = RideRays(side, groupKind, entries[k].from)[i]; *step != kSquareListEnd; ++step) {
                    int s = *step;
                    if (s == previous) break;
                    previous = s;
                    uint8_t code = c->scratch[s];
                    if (code == 0 || code == kPit) continue;
                    if (!isGroupPiece(c, code, entries[k].kind)) break;
                    for (int m = k + 1; m < n; ++m)
                        if (entries[m].from == s && !(entries[m].scratch & kScratchPlaced)) {
                            ahead = m;
                            break;
                        }
                }
                if (ahead >= 0) swapEntries(c, entries, k, ahead);
                MoveEntry& entry = entries[k];
                entry.to = entry.from;
                entry.flags = kEntryCompound;
                entry.captured = kNoKind;
                entry.scratch |= kScratchPlaced;
                const uint8_t* ray = RideRays(side, groupKind, entry.from)[i];
                int s = ray[j];
                int target;
                if (s == entry.from) {
                    c->stopSquare[k] = entry.from;
                    target = entry.from;
                } else if (c->stopSquare[k] != kNoSquare) {
                    target = c->stopSquare[k];
                } else {
                    uint8_t code = c->scratch[s];
                    if (code == 0 || (code & enemy)) {
                        target = s;
                        if (j == 0 || s != ray[j - 1]) progress = true;
                        if (code) c->stopSquare[k] = static_cast<uint8_t>(s);
                    } else {
                        target = j >= 1 ? ray[j - 1] : entry.from;
                        c->stopSquare[k] = static_cast<uint8_t>(target);
                    }
                }
                scratchMove(c, entry, target);
                if (target != entry.from && promotable &&
                    (inZone(c->attacker, entry.from) || inZone(c->attacker, target)))
                    entry.scratch |= kScratchPromotionOptional;
            }
            if (!progress) break;
            passCandidate(c, position, entries);
            if (c->found) return;
            if (RideRays(side, groupKind, entries[0].from)[i][j + 1] == kSquareListEnd) break;
        }
    }
}

int leapOperation(GenContext* c, Position* position, MoveEntry* entries) {
    if (entries[0].count > 1)
        leapGroup(c, position, entries);
    else
        leapSingle(c, position, entries);
    return c->found ? 0 : 1;
}

int rideOperation(GenContext* c, Position* position, MoveEntry* entries) {
    if (entries[0].count > 1)
        rideGroup(c, position, entries);
    else
        rideSingle(c, position, entries);
    return c->found ? 0 : 1;
}

// ---- Drops ---------------------------------------------------------------------------------

enum class DropMode { Attacker, Defender, DefenderChecking, Existence };

// K: marks for the ordering of the defender's interpositions.
void interpositionMarks(const Position* position, MoveEntry* entries, int n) {
    const SquareSet& line = position->defenderCheckLine;
    if (popcount(line) == 1) return;
    int king = position->defenderKingSquare;
    const SquareSet& steps = kingStepMask(king);
    SquareSet near = {{line.words[0] & steps.words[0], line.words[1] & steps.words[1], line.words[2] & steps.words[2]}};
    int m = popcount(near);
    if (m > 2) return;
    int covered = 0;
    for (int q = 0; q < n; ++q)
        if (squareSetHas(line, entries[q].to)) ++covered;
    if (covered >= m + 1) entries[0].scratch |= kMarkInterposeMany;
    int kind = entries[0].kind;
    if (n > 2 && (kind == kSilver || kind == kGold)) {
        auto nextTo = [](int a, int b) {
            int dc = squareColumn(a) - squareColumn(b);
            int dr = squareRow(a) - squareRow(b);
            return dc >= -1 && dc <= 1 && dr >= -1 && dr <= 1;
        };
        int first = -1;
        for (int q = 0; q < n; ++q)
            if (squareSetHas(line, entries[q].to) && nextTo(entries[q].to, king)) {
                first = q;
                break;
            }
        if (first >= 0) {
            int count = 0;
            for (int q = 0; q < n; ++q)
                if (nextTo(entries[q].to, king) && nextTo(entries[q].to, entries[first].to)) ++count;
            if (count >= 3) entries[0].scratch |= (kind == kGold) ? kMarkGoldWall : kMarkSilverWall;
        }
    }
}

// The producing test of a drop of n pieces (entries 0..n-1 placed).
bool dropProduces(const GenContext* c, const Position* position, const MoveEntry* entries, int n, DropMode mode) {
    switch (mode) {
    case DropMode::Attacker: {
        int king = position->defenderKingSquare;
        if (king == kNoSquare) return false;
        for (int q = 0; q < n; ++q)
            if (reaches(kAttackerSide, entries[q].kind, entries[q].to, king)) return true;
        return false;
    }
    case DropMode::Defender:
    case DropMode::DefenderChecking: {
        if (mode == DropMode::DefenderChecking && !defenderMightCheck(position, entries, n)) return false;
        if (!(position->checkFlags & kCheckDefenderKing)) return true;
        for (int q = 0; q < n; ++q)
            if (squareSetHas(position->defenderCheckLine, entries[q].to)) return true;
        return false;
    }
    case DropMode::Existence: {
        if (!c->checkRequired) return true;
        const SquareSet& line = c->attacker ? position->attackerCheckLine : position->defenderCheckLine;
        for (int q = 0; q < n; ++q)
            if (squareSetHas(line, entries[q].to)) return true;
        return false;
    }
    }
    return false;
}

// J: a finished drop candidate.
void produceDrop(GenContext* c, Position* position, MoveEntry* entries, DropMode mode, bool fullLength) {
    if (mode == DropMode::Existence) {
        if (existenceLeafLegal(c, position, entries)) c->found = 1;
        return;
    }
    if (mode != DropMode::Attacker) {
        entries[0].scratch &= ~kMarksAll;
        if (fullLength && (position->checkFlags & kCheckDefenderKing) && entries[0].count > 1)
            interpositionMarks(position, entries, entries[0].count);
    }
    tickIfDue(c);
    makeChild(c, position, entries);
}

inline bool droppable(const Position* position, int side, int kind, bool dead, int square) {
    return position->board[square] == 0 && (!dead || mayStand(side, kind, square));
}

void dropDeeper(GenContext* c, Position* position, const HandGroup* group, int depth, DropMode mode) {
    MoveEntry* entries = c->entries;
    int side = moverSide(c);
    int kind = group->kinds[depth];
    uint32_t attributes = kindAttributes(kind);
    bool dead = attributes & kAttrDeadSquares;
    int previous = entries[depth - 1].to;
    int start = (attributes & kAttrOnePerColumn) ? (squareColumn(previous) + 1) * 9 : previous + 1;
    int first = start;
    while (first < kSquareCount && !droppable(position, side, kind, dead, first)) ++first;
    if (first >= kSquareCount) {
        // The squares ran out: the first attempt that runs out fixes how many pieces a drop places.
        if (c->placedDepth) return;
        c->placedDepth = depth;
        for (int q = 0; q < depth; ++q) entries[q].count = static_cast<uint8_t>(depth);
        if (dropProduces(c, position, entries, depth, mode)) produceDrop(c, position, entries, mode, false);
        return;
    }
    bool cut = mode == DropMode::Attacker && position->defenderKingSquare != kNoSquare;
    int kingColumn = squareColumn(position->defenderKingSquare);
    int reach = kindRecord(group->kinds[0])->reach;
    bool previousFarLeft = cut && kingColumn - squareColumn(previous) > reach;
    entries[depth] = kNullMove;
    entries[depth].kind = static_cast<uint8_t>(kind);
    entries[depth].flags = kEntryCompound;
    entries[depth].count = entries[0].count;
    for (int i = start; i < kSquareCount; ++i) {
        if (previousFarLeft && squareColumn(i) - kingColumn > reach) break;
        if (!droppable(position, side, kind, dead, i)) continue;
        entries[depth].to = static_cast<uint8_t>(i);
        entries[depth].count = entries[0].count;
        if (depth + 1 < entries[0].count) {
            dropDeeper(c, position, group, depth + 1, mode);
        } else {
            c->placedDepth = depth + 1;
            if (dropProduces(c, position, entries, depth + 1, mode)) produceDrop(c, position, entries, mode, true);
        }
        if (c->found) return;
    }
}

// I, depth 0.
void dropEnumerate(GenContext* c, Position* position, const HandGroup* group, DropMode mode) {
    MoveEntry* entries = c->entries;
    int side = moverSide(c);
    int kind = group->kinds[0];
    const PieceKind* record = kindRecord(kind);
    uint32_t attributes = record->attributes;
    bool dead = attributes & kAttrDeadSquares;
    bool pawnSingly = (attributes & kAttrPawnClass) && !c->fullBoardRule;
    bool cut = mode == DropMode::Attacker && position->defenderKingSquare != kNoSquare;
    int kingColumn = squareColumn(position->defenderKingSquare);
    c->placedDepth = 0;
    c->dropGroup = group;
    for (int i = 0; i < kSquareCount; ++i) {
        if (!droppable(position, side, kind, dead, i)) continue;
        if (cut && squareColumn(i) - kingColumn > record->reach) break;
        entries[0] = kNullMove;
        entries[0].kind = static_cast<uint8_t>(kind);
        entries[0].to = static_cast<uint8_t>(i);
        entries[0].flags = kEntryCompound;
        entries[0].count = static_cast<uint8_t>(c->placedDepth ? c->placedDepth : group->count);
        if (entries[0].count == 1 || pawnSingly) {
            bool produce = dropProduces(c, position, entries, 1, mode);
            entries[0].flags = 0;
            if (pawnSingly) entries[0].count = 1;
            if (produce) produceDrop(c, position, entries, mode, false);
        } else {
            dropDeeper(c, position, group, 1, mode);
        }
        if (c->found) return;
    }
}

}  // namespace

// ---- Kind operations 9-16 ------------------------------------------------------------------

int expandLeapAttacker(GenContext* c, Position* p, MoveEntry* e) { leapOperation(c, p, e); return 0; }
int expandRideAttacker(GenContext* c, Position* p, MoveEntry* e) { rideOperation(c, p, e); return 0; }
int expandLeapDefender(GenContext* c, Position* p, MoveEntry* e) { leapOperation(c, p, e); return 0; }
int expandRideDefender(GenContext* c, Position* p, MoveEntry* e) { rideOperation(c, p, e); return 0; }
int existsLeapAttacker(GenContext* c, Position* p, MoveEntry* e) { return leapOperation(c, p, e); }
int existsRideAttacker(GenContext* c, Position* p, MoveEntry* e) { return rideOperation(c, p, e); }
int existsLeapDefender(GenContext* c, Position* p, MoveEntry* e) { return leapOperation(c, p, e); }
int existsRideDefender(GenContext* c, Position* p, MoveEntry* e) { return rideOperation(c, p, e); }
int expandNothing(GenContext*, Position*, MoveEntry*) { return 0; }
int existsNothing(GenContext*, Position*, MoveEntry*) { return 1; }

// ---- Groups --------------------------------------------------------------------------------

namespace {

int opSlot(const GenContext* c, bool ride) {
    int base;
    switch (c->family) {
    case kFamilyAttackerChildren: base = kOpExpandLeapA; break;
    case kFamilyDefenderChildren: base = kOpExpandLeapD; break;
    case kFamilyAttackerExists: base = kOpExistsLeapA; break;
    default: base = kOpExistsLeapD; break;
    }
    return base - kOpExpandLeapA + (ride ? 1 : 0);
}

void callGroupOperations(GenContext* c, Position* position, const PieceKind* record) {
    ExpandOp leap = record->ops.expand[opSlot(c, false)];
    ExpandOp ride = record->ops.expand[opSlot(c, true)];
    if (leap) leap(c, position, c->entries);
    if (c->found) return;
    if (ride) ride(c, position, c->entries);
}

}  // namespace

void expandGroup(GenContext* c, Position* position, const BoardGroup* group) {
    const PieceKind* record = kindRecord(group->kinds[0]);
    if (!record) return;
    if ((record->attributes & kAttrPawnClass) && !c->fullBoardRule) {
        for (int q = 0; q < group->count; ++q) {
            c->entries[0] = kNullMove;
            c->entries[0].kind = group->kinds[q];
            c->entries[0].from = group->squares[q];
            c->entries[0].count = 1;
            callGroupOperations(c, position, record);
            if (c->found) return;
        }
        return;
    }
    for (int q = 0; q < group->count; ++q) {
        c->entries[q] = kNullMove;
        c->entries[q].kind = group->kinds[q];
        c->entries[q].from = group->squares[q];
        c->entries[q].count = group->count;
    }
    callGroupOperations(c, position, record);
}

int existsGroup(GenContext* c, Position* position, const BoardGroup* group) {
    c->found = 0;
    expandGroup(c, position, group);
    return c->found ? 0 : 1;
}

int expandDrops(GenContext* c, Position* position, const HandGroup* group, int depth) {
    if (depth == 0)
        dropEnumerate(c, position, group, DropMode::Attacker);
    else
        dropDeeper(c, position, group, depth, DropMode::Attacker);
    return 0;
}

int defenderDropGeneratorNormal(GenContext* c, Position* position, const HandGroup* group, int depth) {
    if (depth == 0)
        dropEnumerate(c, position, group, DropMode::Defender);
    else
        dropDeeper(c, position, group, depth, DropMode::Defender);
    return 0;
}

int defenderDropGeneratorChecking(GenContext* c, Position* position, const HandGroup* group, int depth) {
    if (depth == 0)
        dropEnumerate(c, position, group, DropMode::DefenderChecking);
    else
        dropDeeper(c, position, group, depth, DropMode::DefenderChecking);
    return 0;
}

int existsDrops(GenContext* c, Position* position, const HandGroup* group) {
    c->found = 0;
    dropEnumerate(c, position, group, DropMode::Existence);
    return c->found ? 0 : 1;
}

int finishAttackerMove(GenContext* c, Position* position, MoveEntry* entries, int depth) {
    int n = entries[0].count;
    for (int q = depth; q < n; ++q) {
        MoveEntry& entry = entries[q];
        if ((entry.scratch & kScratchPromotionOptional) && entry.to != entry.from) {
            finishAttackerMove(c, position, entries, q + 1);
            entry.flags |= kEntryPromotes;
            finishAttackerMove(c, position, entries, q + 1);
            entry.flags &= ~kEntryPromotes;
            return 0;
        }
    }
    tickIfDue(c);
    if (attackerMightCheck(position, entries, n)) makeChild(c, position, entries);
    return 0;
}

int defenderFinishMoveNormal(GenContext* c, Position* position, MoveEntry* entries, int depth) {
    defenderFinish(c, position, entries, depth, false);
    return 0;
}

int defenderFinishMoveChecking(GenContext* c, Position* position, MoveEntry* entries, int depth) {
    defenderFinish(c, position, entries, depth, true);
    return 0;
}

void registerExpandOperations() {
    ExpandOp* ops = operationRegistry.expand;
    ops[kOpExpandLeapA - kOpExpandLeapA] = expandLeapAttacker;
    ops[kOpExpandRideA - kOpExpandLeapA] = expandRideAttacker;
    ops[kOpExpandLeapD - kOpExpandLeapA] = expandLeapDefender;
    ops[kOpExpandRideD - kOpExpandLeapA] = expandRideDefender;
    ops[kOpExistsLeapA - kOpExpandLeapA] = existsLeapAttacker;
    ops[kOpExistsRideA - kOpExpandLeapA] = existsRideAttacker;
    ops[kOpExistsLeapD - kOpExpandLeapA] = existsLeapDefender;
    ops[kOpExistsRideD - kOpExpandLeapA] = existsRideDefender;
    operationRegistry.defenderDropGenerator = defenderDropGeneratorNormal;
    operationRegistry.defenderFinishMove = defenderFinishMoveNormal;
}

// ---- Process-wide state ---------------------------------------------------------------------

GenState genState = [] {
    GenState state{};
    state.attackerChildren.family = kFamilyAttackerChildren;
    state.attackerChildren.attacker = true;
    state.defenderChildren.family = kFamilyDefenderChildren;
    return state;
}();

void GenState::reset() {
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    attackerChildren.family = kFamilyAttackerChildren;
    attackerChildren.attacker = true;
    defenderChildren.family = kFamilyDefenderChildren;
    defenderChildren.attacker = false;
}

namespace {
// Registered when the rules engine is part of the program, before installOperations can run.
const bool expandOperationsRegistered = (registerExpandOperations(), true);
}  // namespace

}  // namespace tavon
