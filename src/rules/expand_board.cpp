// Board moves under the capture rule: a single piece leaps and rides as an ordinary piece; a
// group of several moves by one vector at once, the piece ahead first, pieces that cannot move
// staying; a group ride goes distance by distance while some piece progresses.
//
// Every lookup of a group move uses the tables of the kind that the first entry held when the
// operation was called, each at the square of the piece concerned. Entries exchanged so that
// the piece ahead moves first stay exchanged for the following vectors, distances and the ride
// after the leap. While a candidate is assembled, byte 3 of an entry holds the kind it would
// capture (255 none); making the move writes the real value into the stored block.
#include "rules/expand.h"

#include <cstring>
#include <utility>

#include "rules/expand_internal.h"

namespace tavon {

using namespace expansion;

namespace {

// ---- Board moves ---------------------------------------------------------------------------

// Where a single piece may choose to promote: the mover and the origin are fixed for all its
// targets, so only the target's zone is asked per candidate.
struct PromotionZone {
    bool attacker;
    bool everywhere;  // the piece may promote and stands in the zone: every move may promote
    bool intoZone;    // the piece may promote and stands outside: moves into the zone may
    PromotionZone(const GenContext* c, const MoveEntry& entry) : attacker(c->attacker) {
        bool promotable = kindAttributes(entry.kind) & kAttrMayPromote;
        everywhere = promotable && inZone(attacker, entry.from);
        intoZone = promotable && !everywhere;
    }
    uint8_t scratchFor(int to) const {
        return (everywhere || (intoZone && inZone(attacker, to))) ? kScratchPromotionOptional : 0;
    }
};

// B: one piece, every leap target.
void leapSingle(GenContext* c, Position* position, MoveEntry* entries) {
    MoveEntry& entry = entries[0];
    int from = entry.from;
    const PromotionZone zone(c, entry);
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
        entry.scratch = zone.scratchFor(t);
        passCandidate(c, position, entries);
        if (c->found) return;
    }
}

// D: one piece, every square along every ray up to the first piece it may capture.
void rideSingle(GenContext* c, Position* position, MoveEntry* entries) {
    MoveEntry& entry = entries[0];
    int from = entry.from;
    const PromotionZone zone(c, entry);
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
            entry.scratch = zone.scratchFor(s);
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

// C: every piece of the group jumps by the same vector. Each piece's list of targets is looked up
// once and follows its entry when entries are exchanged (every list of a kind has one target per
// vector, so the first list bounds the vectors). The entries from k on are never placed yet for
// the vector at hand: only those are searched for the piece ahead, without asking their marks.
void leapGroup(GenContext* c, Position* position, MoveEntry* entries) {
    int n = entries[0].count;
    int side = moverSide(c);
    int groupKind = entries[0].kind;
    bool attacker = c->attacker;
    bool promotable = kindAttributes(groupKind) & kAttrMayPromote;
    uint8_t own = ownBit(c), enemy = opponentBit(c);
    uint8_t* scratch = c->scratch;
    const uint8_t* lists[kMaxGroupPieces];
    for (int k = 0; k < n; ++k) lists[k] = LeapTargets(side, groupKind, entries[k].from);
    for (int i = 0; lists[0][i] != kSquareListEnd; ++i) {
        std::memcpy(scratch, position->board, kSquareCount);
        bool moved = false;
        // Every entry's marks are written afresh below (an exchanged entry when it is reached).
        for (int k = 0; k < n;) {
            MoveEntry& entry = entries[k];
            int from = entry.from;
            entry.to = static_cast<uint8_t>(from);
            entry.flags = kEntryCompound;
            entry.scratch = 0;
            entry.captured = kNoKind;
            int t = lists[k][i];
            if (t == from) {
                ++k;
                continue;
            }
            uint8_t code = scratch[t];
            if ((code & own) && isGroupPiece(c, code, entry.kind)) {
                int ahead = -1;
                for (int m = k + 1; m < n; ++m)
                    if (entries[m].from == t) {
                        ahead = m;
                        break;
                    }
                if (ahead >= 0) {
                    swapEntries(c, entries, k, ahead);
                    const uint8_t* list = lists[k];
                    lists[k] = lists[ahead];
                    lists[ahead] = list;
                    continue;  // the piece ahead moves first
                }
            }
            entry.scratch = kScratchPlaced;
            if (code == 0 || (code & enemy)) {
                // The move on the scratch board, noting a capture.
                entry.to = static_cast<uint8_t>(t);
                if (code) entry.captured = static_cast<uint8_t>(pieceKind(code));
                scratch[t] = scratch[from];
                scratch[from] = 0;
                if (promotable && (inZone(attacker, from) || inZone(attacker, t))) entry.scratch = kScratchMarks;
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

// The group piece that moves first along this piece's line: of the group's pieces standing on the
// line (empty squares and pits are passed over, any other piece ends the line), the farthest one
// not yet placed; -1 when there is none. The pieces are placed in the order of their entries, so
// the ones not yet placed are those after `piece`.
inline int farthestUnplacedOnLine(const GenContext* c, const MoveEntry* entries, int piece, int n,
                                  const uint8_t* line) {
    int ahead = -1;
    int previous = entries[piece].from;
    const uint8_t* scratch = c->scratch;
    for (const uint8_t* step = line; *step != kSquareListEnd; ++step) {
        int s = *step;
        if (s == previous) break;  // the line has left the board: it repeats its last square
        previous = s;
        uint8_t code = scratch[s];
        if (code == 0 || code == kPit) continue;
        if (!isGroupPiece(c, code, entries[piece].kind)) break;
        for (int other = piece + 1; other < n; ++other)
            if (entries[other].from == s) {
                ahead = other;
                break;
            }
    }
    return ahead;
}

// True when some other piece of the group stands on the line (the group's origins are `origins`):
// only then can a piece be found ahead on it, at any distance.
inline bool otherOriginOnLine(const SquareSet& origins, int from, const uint8_t* line) {
    int previous = from;
    for (const uint8_t* step = line; *step != kSquareListEnd; ++step) {
        int s = *step;
        if (s == previous) break;
        previous = s;
        if (squareSetHas(origins, s)) return true;
    }
    return false;
}

// Where a piece of the group stands once the group has slid distance + 1 squares along its line.
// A piece whose line leaves the board at the first step stays; one that stopped at a shorter
// distance stays where it stopped. Otherwise it goes to the square at this distance when that is
// empty or holds an enemy piece (a capture, where its slide ends), or stops on the square before
// a piece of its own side. `moved` is set when the piece reaches a square it had not reached at
// the distance before.
int slideTarget(GenContext* c, int piece, const MoveEntry& entry, const uint8_t* line, int distance, bool& moved) {
    int s = line[distance];
    if (s == entry.from) {
        c->stopSquare[piece] = entry.from;
        return entry.from;
    }
    if (c->stopSquare[piece] != kNoSquare) return c->stopSquare[piece];
    uint8_t code = c->scratch[s];
    if (code == 0 || (code & opponentBit(c))) {
        if (distance == 0 || s != line[distance - 1]) moved = true;
        if (code) c->stopSquare[piece] = static_cast<uint8_t>(s);
        return s;
    }
    int before = distance >= 1 ? line[distance - 1] : entry.from;
    c->stopSquare[piece] = static_cast<uint8_t>(before);
    return before;
}

// E: every piece of the group slides along the same ride vector, distance by distance, and each
// distance at which some piece gets further is one candidate. The pieces are placed in order, the
// one ahead on a line before the one behind it, so that a piece may follow into the square the
// other leaves; a piece that captures or meets its own side stops there for the longer distances.
void rideGroup(GenContext* c, Position* position, MoveEntry* entries) {
    int n = entries[0].count;
    int side = moverSide(c);
    int groupKind = entries[0].kind;
    bool attacker = c->attacker;
    bool promotable = kindAttributes(groupKind) & kAttrMayPromote;
    // Each piece's rays are looked up once and follow its entry when entries are exchanged; so do
    // its line for the vector at hand and whether another piece of the group stands on that line
    // (every ray list of a kind has one ray per vector, so the first bounds the vectors).
    const uint8_t* const* rays[kMaxGroupPieces];
    const uint8_t* lines[kMaxGroupPieces];
    bool mayLead[kMaxGroupPieces];
    SquareSet origins;
    squareSetClear(origins);
    for (int k = 0; k < n; ++k) {
        rays[k] = RideRays(side, groupKind, entries[k].from);
        squareSetAdd(origins, entries[k].from);
    }
    if (!rays[0]) return;
    uint8_t* scratch = c->scratch;
    for (int vector = 0; rays[0][vector]; ++vector) {
        for (int piece = 0; piece < n; ++piece) {
            c->stopSquare[piece] = kNoSquare;
            lines[piece] = rays[piece][vector];
            mayLead[piece] = otherOriginOnLine(origins, entries[piece].from, lines[piece]);
        }
        for (int distance = 0;; ++distance) {
            std::memcpy(scratch, position->board, kSquareCount);
            bool progress = false;
            for (int piece = 0; piece < n; ++piece) {
                int ahead = mayLead[piece] ? farthestUnplacedOnLine(c, entries, piece, n, lines[piece]) : -1;
                if (ahead >= 0) {
                    swapEntries(c, entries, piece, ahead);
                    std::swap(rays[piece], rays[ahead]);
                    std::swap(lines[piece], lines[ahead]);
                    std::swap(mayLead[piece], mayLead[ahead]);
                }
                MoveEntry& entry = entries[piece];
                entry.to = entry.from;
                entry.flags = kEntryCompound;
                entry.captured = kNoKind;
                // The marks of the distance before are dropped here, as the piece is reached.
                entry.scratch = static_cast<uint8_t>((entry.scratch & ~kScratchMarks) | kScratchPlaced);
                int target = slideTarget(c, piece, entry, lines[piece], distance, progress);
                scratchMove(c, entry, target);
                if (target != entry.from && promotable && (inZone(attacker, entry.from) || inZone(attacker, target)))
                    entry.scratch |= kScratchPromotionOptional;
            }
            if (!progress) break;
            passCandidate(c, position, entries);
            if (c->found) return;
            if (lines[0][distance + 1] == kSquareListEnd) break;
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

// The defender's leaps in an existence test when the refusal surely refuses every candidate they
// would pass on: no piece of the group can land on a square that answers the checks, none can
// take a royal piece, its kinds are neither royal nor neutral, and a group of several cannot
// promote. Each candidate is counted towards the tick as the refusal counts it (once per
// promotion alternative), none is assembled. A candidate is a leap target off the piece's own
// square, empty or held by the attacker (a single piece); for a group, a vector by which some
// piece reaches such a square (a piece blocked by a group piece that moves first only follows
// it). False, with nothing counted, when some candidate might stand.
[[gnu::noinline]] bool leapsAllRefused(GenContext* c, Position* position, const MoveEntry* entries) {
    int n = entries[0].count;
    int groupKind = entries[0].kind;
    for (int k = 0; k < n; ++k) {
        if (!kindEntry(entries[k].kind)) return false;
        uint32_t attributes = kindAttributes(entries[k].kind);
        if ((attributes & (kAttrRoyal | kAttrNeutral)) || (n > 1 && (attributes & kAttrMayPromote))) return false;
    }
    ExistenceView& view = c->existenceView;
    if (view.parent != position) describeParent(view, position);
    SquareBits answers;
    if (!checkAnswerSquares(view, answers)) return false;
    const uint8_t* board = position->board;
    bool promotable = kindAttributes(groupKind) & kAttrMayPromote;
    int counted = 0;
    const uint8_t* first = LeapTargets(kDefenderSide, groupKind, entries[0].from);
    for (int i = 0; first[i] != kSquareListEnd; ++i) {
        bool moves = false;
        for (int k = 0; k < n; ++k) {
            int from = entries[k].from;
            int t = LeapTargets(kDefenderSide, groupKind, from)[i];
            if (t == from) continue;
            // Wherever a piece might land: an empty square, the attacker's piece, or a square a
            // group piece leaves.
            if (answers.has(t)) return false;
            uint8_t code = board[t];
            if (code & kOwnerAttacker) {
                if (kindAttributes(pieceKind(code)) & kAttrRoyal) return false;
            } else if (code != kEmpty) {
                continue;
            }
            moves = true;
            if (n == 1) counted += promotable && (inZone(false, from) || inZone(false, t)) ? 2 : 1;
        }
        if (moves && n > 1) ++counted;
    }
    for (int k = 0; k < counted; ++k) tickIfDue(c);
    return true;
}

// The steps of a lone royal piece of the defender that cannot promote, in an existence test: as
// leapSingle and the existence finisher give them, each verdict read off the view at once (a
// refused step counts towards the tick), the others handed to the leaf test.
int royalStepsExist(GenContext* c, Position* position, MoveEntry* entries) {
    MoveEntry& entry = entries[0];
    int from = entry.from;
    ExistenceView& view = c->existenceView;
    if (view.parent != position) describeParent(view, position);
    const uint8_t* board = position->board;
    for (const uint8_t* target = LeapTargets(kDefenderSide, entry.kind, from); *target != kSquareListEnd; ++target) {
        int t = *target;
        if (t == from) continue;
        uint8_t code = board[t];
        bool capture = (code & kOwnerAttacker) != 0;
        if (code != 0 && !capture) continue;
        entry.to = static_cast<uint8_t>(t);
        entry.flags = 0;
        entry.captured = capture ? static_cast<uint8_t>(pieceKind(code)) : kNoKind;
        entry.scratch = 0;
        bool takesRoyal = capture && (kindAttributes(pieceKind(code)) & kAttrRoyal);
        DefenderVerdict verdict = takesRoyal ? defenderVerdict(view, entries) : royalStepVerdict(view, from, t);
        if (verdict == DefenderVerdict::Refused) {
            tickIfDue(c);
            continue;
        }
        if (existenceLeafLegal(c, position, entries, verdict == DefenderVerdict::SafeKingStep)) {
            c->found = 1;
            return 0;
        }
    }
    return 1;
}

}  // namespace

// ---- Kind operations 9-16 ------------------------------------------------------------------

int expandLeapAttacker(GenContext* c, Position* p, MoveEntry* e) {
    leapOperation(c, p, e);
    return 0;
}
int expandRideAttacker(GenContext* c, Position* p, MoveEntry* e) {
    rideOperation(c, p, e);
    return 0;
}
int expandLeapDefender(GenContext* c, Position* p, MoveEntry* e) {
    leapOperation(c, p, e);
    return 0;
}
int expandRideDefender(GenContext* c, Position* p, MoveEntry* e) {
    rideOperation(c, p, e);
    return 0;
}
int existsLeapAttacker(GenContext* c, Position* p, MoveEntry* e) { return leapOperation(c, p, e); }
int existsRideAttacker(GenContext* c, Position* p, MoveEntry* e) { return rideOperation(c, p, e); }
int existsLeapDefender(GenContext* c, Position* p, MoveEntry* e) {
    uint32_t attributes = kindAttributes(e[0].kind);
    if (attributes & kAttrRoyal) {
        if (e[0].count == 1 && !(attributes & (kAttrNeutral | kAttrMayPromote)) && kindEntry(e[0].kind))
            return royalStepsExist(c, p, e);
    } else if (leapsAllRefused(c, p, e)) {
        return 1;
    }
    return leapOperation(c, p, e);
}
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
    const PieceKind* record = kindEntry(group->kinds[0]);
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

}  // namespace tavon
