/*
 * Turns the step vectors of piece templates into per-square lookup tables for each kind and side.
 * Leap lists and rays are built first; the reach maps, reverse sets, ray maps and dead squares are
 * then derived from those lists, not from the vectors. Equal lists are shared between sides and
 * kinds by copying pointers, and later stages recognise sharing by comparing those pointers. All
 * built lists and maps live in bump pools that are released together by MoveTables::reset, so a
 * kind can be rebuilt without invalidating what others share. Kinds are built in MovableKinds
 * order, because sharing looks only at kinds earlier in that list.
 */
#include "pieces/tables.h"

#include <cstdlib>
#include <cstring>

#include "console/output.h"
#include "console/finish.h"
#include "pieces/catalogue.h"

namespace tavon {

// Zeroed at start, so its pointers are null until allocateKindTables points them at the spare
// entries.
MoveTables moveTables;

namespace {

// Spare entries: the table of square 81 and of every kind without such moves.
const uint8_t emptySquareList[1] = {kSquareListEnd};
// The addresses of emptySquareList and emptyRayList also serve as marks: a table whose entry for
// square 0 is one of them was not built.
const uint8_t* const emptyRayList[1] = {nullptr};
const uint8_t emptyMap[kMapBytes] = {};
const SquareSet emptyReachedFrom[kTableSquares] = {};

// Bump pools, never freed during a run. Blocks are chained so that they stay reachable.
struct PoolBlock {
    // The older block; release follows this chain to free them all.
    PoolBlock* previous;
    size_t size;  // in units
    size_t used;
    // The alignment lets the same block type hold bytes, pointers and square sets.
    alignas(8) unsigned char data[];
};

// Hands out memory in units of a fixed size. Blocks never move or grow, so a returned pointer
// stays valid until release.
struct BumpPool {
    const char* areaName;
    size_t unit;
    size_t blockUnits;
    // Clears a block once, when it is allocated; that is enough because no unit is handed out
    // twice.
    bool zeroFill;
    PoolBlock* current;

    // A reservation of n units, contiguous; a reservation that does not fit starts a new block.
    void* reserve(size_t n) {
        // The rest of the old block is given up. With 10000 units of which 9995 are used, a
        // request for 9 opens a new block and leaves 5 unused. A request larger than blockUnits
        // gets a block of its own size.
        if (!current || current->used + n > current->size) {
            size_t units = n > blockUnits ? n : blockUnits;
            auto* block = static_cast<PoolBlock*>(std::malloc(sizeof(PoolBlock) + units * unit));
            if (!block) fatalAllocation(areaName);
            if (zeroFill) std::memset(block->data, 0, units * unit);
            block->previous = current;
            block->size = units;
            block->used = 0;
            current = block;
        }
        void* start = current->data + current->used * unit;
        current->used += n;
        return start;
    }
    // Leaves current null, so the next reserve starts afresh. Every table pointer into the pool is
    // invalid afterwards.
    void release() {
        while (current) {
            PoolBlock* previous = current->previous;
            std::free(current);
            current = previous;
        }
    }
};

BumpPool squarePool{"跳び移動先領域", 1, 10000, false, nullptr};
BumpPool rayListPool{"走り移動先領域", sizeof(uint8_t*), 1000, false, nullptr};
// A block of 82 maps has room for the 81 that one side of a kind needs when nothing is shared.
BumpPool mapPool{"移動先盤面領域", kMapBytes, 82, true, nullptr};
BumpPool standMapPool{"行き処のない駒領域", kMapBytes, 1, false, nullptr};
// One unit is a whole array of sets, one set per table square.
BumpPool reachedFromPool{"到達元領域", sizeof(SquareSet) * kTableSquares, 8, true, nullptr};

// A list reserved with its final length; every element is pre-set to the end marker, and taking
// more elements than reserved is an internal fault of the length computation.
struct SquareListWriter {
    // Starts at the head of the list and moves with each take, so callers must save it before the
    // first one.
    uint8_t* next;
    uint8_t* last;  // the end marker
    // A length of 8 reserves 9 bytes; the ninth keeps the end marker because take stops at last.
    // The pre-set also ends a list properly when fewer elements are taken.
    explicit SquareListWriter(size_t length) {
        next = static_cast<uint8_t*>(squarePool.reserve(length + 1));
        std::memset(next, kSquareListEnd, length + 1);
        last = next + length;
    }
    void take(int square) {
        if (next >= last) {
            err_printf("跳び移動先領域処理に異常がありました...\n");
            finish(9);
        }
        *next++ = static_cast<uint8_t>(square);
    }
};

// The same scheme for pointers to rays, with null as the end marker.
struct RayListWriter {
    const uint8_t** next;
    const uint8_t** last;
    explicit RayListWriter(size_t length) {
        next = static_cast<const uint8_t**>(rayListPool.reserve(length + 1));
        for (size_t i = 0; i <= length; ++i) next[i] = nullptr;
        last = next + length;
    }
    void take(const uint8_t* ray) {
        if (next >= last) {
            err_printf("走り移動先領域処理に異常がありました...\n");
            finish(9);
        }
        *next++ = ray;
    }
};

// Relies on the pool's zero fill: the marking functions write only the squares they reach.
uint8_t* newMap() { return static_cast<uint8_t*>(mapPool.reserve(1)); }
SquareSet* newReachedFrom() { return static_cast<SquareSet*>(reachedFromPool.reserve(1)); }

// Null for a missing record or an index outside 1-181, which also keeps kTemplateNotFound from
// being used as an entry.
const PieceTemplate* templateOf(const PieceKind* kind) {
    if (!kind || kind->templateIndex < 1 || kind->templateIndex > kTemplateCount - 1) return nullptr;
    return &pieceCatalogue[kind->templateIndex];
}

bool isStep(const MoveVector& v) { return v.dx != kVectorMarker; }

// Vector list of one class and side; null when the template has none.
const MoveVector* vectorList(const PieceTemplate* t, int side, bool rides) {
    if (!t) return nullptr;
    if (rides) return side == kAttackerSide ? t->attackerRides : t->defenderRides;
    return side == kAttackerSide ? t->attackerLeaps : t->defenderLeaps;
}

// All three fields must be zero; a marker has a nonzero dx and so does not end a list.
bool endOfList(const MoveVector& v) { return v.dx == 0 && v.dy == 0 && v.limit == 0; }

// Markers are not counted, so the result is the exact number of entries to reserve per square. A
// null list counts as 0.
int stepCount(const MoveVector* list) {
    int count = 0;
    if (list)
        for (const MoveVector* v = list; !endOfList(*v); ++v) count += isStep(*v);
    return count;
}

// Same steps in the same order; a leap's limit does not matter, a ride's does.
bool sameVectors(const MoveVector* a, const MoveVector* b, bool rides) {
    // Two lists without steps are not the same here. This test also keeps null lists out of the
    // loop below.
    if (stepCount(a) == 0 || stepCount(a) != stepCount(b)) return false;
    for (;; ++a, ++b) {
        while (!endOfList(*a) && !isStep(*a)) ++a;
        while (!endOfList(*b) && !isStep(*b)) ++b;
        // Markers were skipped on both sides, so a list with a marker before (0,-1) matches one
        // holding just (0,-1).
        if (endOfList(*a) || endOfList(*b)) return endOfList(*a) && endOfList(*b);
        if (a->dx != b->dx || a->dy != b->dy || (rides && a->limit != b->limit)) return false;
    }
}

bool onBoard(int column, int row) { return column >= 0 && column <= 8 && row >= 0 && row <= 8; }

// The most steps the vector can make on a 9x9 board from its best square, whatever the actual
// start. (1,0) gives 8, and (2,1) gives 4 because a fifth step would need 10 columns; a limit of 2
// cuts either to 2. The bound of 9 for unlimited rides is never reached by a vector that moves.
int rayLength(const MoveVector& v) {
    int bound = v.limit > 0 ? v.limit : 9;
    int length = 0;
    for (int k = 1; k <= bound; ++k) {
        if ((v.dx < 0 ? -v.dx : v.dx) * k > 8 || (v.dy < 0 ? -v.dy : v.dy) * k > 8) break;
        length = k;
    }
    return length;
}

// Every square gets one entry per step, in vector order, so all lists of the table have the same
// length. A step that leaves the board is entered as the start square itself: from column 0 a dx
// of -1 yields s. A null mover has its own square as one more entry at the end.
void buildLeapTargets(const MoveVector* list, bool nullMover, const uint8_t* table[kTableSquares]) {
    int steps = stepCount(list);
    for (int s = 0; s < kSquareCount; ++s) {
        SquareListWriter out(steps + (nullMover ? 1 : 0));
        table[s] = out.next;
        for (const MoveVector* v = list; !endOfList(*v); ++v) {
            if (!isStep(*v)) continue;
            int column = squareColumn(s) + v->dx, row = squareRow(s) + v->dy;
            out.take(onBoard(column, row) ? squareAt(column, row) : s);
        }
        if (nullMover) out.take(s);
    }
    table[kSquareCount] = emptySquareList;
}

// Each vector gives a ray of the same length from every square. Where the board ends, the last
// square reached is repeated: for (1,0) from column 6 the ray holds column 7, then column 8 seven
// times. If even the first step leaves the board, the whole ray is the start square, which
// isDeadSquare relies on.
void buildRideRays(const MoveVector* list, const uint8_t* const* table[kTableSquares]) {
    int rays = stepCount(list);
    for (int s = 0; s < kSquareCount; ++s) {
        RayListWriter rayList(rays);
        table[s] = rayList.next;
        for (const MoveVector* v = list; !endOfList(*v); ++v) {
            if (!isStep(*v)) continue;
            int length = rayLength(*v);
            SquareListWriter ray(length);
            // The head of the ray is stored before the steps are taken, since take advances next.
            rayList.take(ray.next);
            int previous = s;
            for (int k = 1; k <= length; ++k) {
                int column = squareColumn(s) + k * v->dx, row = squareRow(s) + k * v->dy;
                if (onBoard(column, row)) previous = squareAt(column, row);
                ray.take(previous);
            }
        }
    }
    table[kSquareCount] = emptyRayList;
}

// Entries that stand for a step off the board mark the start square as well, so a map can contain
// the piece's own square.
void markReach(uint8_t* map, const uint8_t* leaps, const uint8_t* const* rays) {
    for (const uint8_t* t = leaps; *t != kSquareListEnd; ++t) map[*t] = 255;
    for (const uint8_t* const* ray = rays; *ray; ++ray)
        for (const uint8_t* t = *ray; *t != kSquareListEnd; ++t) map[*t] = 255;
}

// The reverse of markReach: the square joins the set of every square its map marks. A ray that
// repeats a square has left the board and repeats it to its end.
void markReachedFrom(SquareSet* from, int square, const uint8_t* leaps, const uint8_t* const* rays) {
    for (const uint8_t* t = leaps; *t != kSquareListEnd; ++t) squareSetAdd(from[*t], square);
    // Stopping at the first repeat saves work without losing a square, and the comparison with the
    // ray's head avoids reading before its first element.
    for (const uint8_t* const* ray = rays; *ray; ++ray)
        for (const uint8_t* t = *ray; *t != kSquareListEnd && (t == *ray || *t != t[-1]); ++t)
            squareSetAdd(from[*t], square);
}

// Which ray from the square passes each target square (see RayToward).
void markRayToward(uint8_t* map, const uint8_t* const* rays) {
    // Rays are numbered from 1 because 0 in the map means that no ray passes.
    int index = 1;
    for (const uint8_t* const* ray = rays; *ray; ++ray, ++index) {
        for (const uint8_t* t = *ray; *t != kSquareListEnd; ++t) {
            // A square repeated within one ray finds its own index and stays unchanged. Where two
            // rays leave the board at once, both hold just the start square: the first writes 1,
            // the second finds 1 instead of 2 and writes kSeveralRays.
            if (map[*t] == 0)
                map[*t] = static_cast<uint8_t>(index < kSeveralRays ? index : kSeveralRays);
            else if (map[*t] != index)
                map[*t] = kSeveralRays;
        }
    }
}

// Points every square at a spare entry, so lists and maps can be read without null tests. The
// stand map is the exception: null there means that the side has no dead squares.
void clearKindTables(KindTables& tables) {
    for (int side = 0; side < 2; ++side) {
        for (int s = 0; s < kTableSquares; ++s) {
            tables.leapTargets[side][s] = emptySquareList;
            tables.rideRays[side][s] = emptyRayList;
            tables.reachMap[side][s] = emptyMap;
            tables.rayToward[side][s] = emptyMap;
        }
        tables.standMap[side] = nullptr;
        squareSetClear(tables.deadSquares[side]);
        tables.reachedFrom[side] = emptyReachedFrom;
    }
}

bool hasTables(int kind) {
    const PieceKind* record = kindRecord(kind);
    return record && (record->attributes & (kAttrInUse | kAttrOrdinary)) == (kAttrInUse | kAttrOrdinary);
}

// Looks for an earlier kind in use whose list of this class and side equals the given list.
const KindTables* earlierWithSameList(int kind, int side, const MoveVector* list, bool rides, bool nullMover) {
    // Stops at the kind itself: later kinds may not be built yet, and a kind must not find its own
    // tables.
    for (const uint8_t* k = MovableKinds; *k != kKindListEnd && *k != kind; ++k) {
        if (!hasTables(*k)) continue;
        const PieceKind* other = kindRecord(*k);
        // A null mover's lists carry an extra entry, so equal vectors alone do not make equal leap
        // lists.
        if (!rides && ((other->attributes & kAttrNullMover) != 0) != nullMover) continue;
        const KindTables& built = moveTables.kinds[*k];
        if (rides ? built.rideRays[side][0] == emptyRayList : built.leapTargets[side][0] == emptySquareList)
            continue;  // in use but its tables were never built
        if (sameVectors(list, vectorList(templateOf(other), side, rides), rides)) return &moveTables.kinds[*k];
    }
    return nullptr;
}

// A dead square: no leap and no ride leads anywhere from it.
bool isDeadSquare(const KindTables& tables, int side, int s) {
    // An entry equal to s is a step off the board or a null move, and neither counts as leading
    // away. With the single vector (0,-1), each square of row 0 is dead.
    int seen = 0;
    for (const uint8_t* t = tables.leapTargets[side][s]; *t != kSquareListEnd && seen < 25; ++t, ++seen)
        if (*t != s) return false;
    // The first element decides for a ray: if that step is off the board, so are all later ones.
    seen = 0;
    for (const uint8_t* const* ray = tables.rideRays[side][s]; *ray && seen < 25; ++ray, ++seen)
        if ((*ray)[0] != s) return false;
    return true;
}

}  // namespace

// The pools and the tables must go together, since the tables point into the pools. The cleared
// allocated flag makes the next allocateKindTables fill in the spare entries again.
void MoveTables::reset() {
    squarePool.release();
    rayListPool.release();
    mapPool.release();
    standMapPool.release();
    reachedFromPool.release();
    std::memset(this, 0, sizeof *this);
}

void allocateKindTables() {
    // buildKindTables calls this each time, so without the early return each build would wipe the
    // kinds built before it.
    if (moveTables.allocated) return;
    for (auto& tables : moveTables.kinds) clearKindTables(tables);
    moveTables.allocated = true;
}

// Builds or rebuilds one kind. Lists of an earlier build stay in the pools, so kinds sharing them
// are unaffected, and the memory returns only at MoveTables::reset. The ride union only gains
// marks here; rebuilding a kind does not take its former rays out.
void buildKindTables(int kind) {
    allocateKindTables();
    PieceKind* record = kindRecord(kind);
    const PieceTemplate* tmpl = templateOf(record);
    KindTables& tables = moveTables.kinds[kind];
    // Clearing comes before the test for a record, so a kind without one ends up with the spare
    // entries and not with old tables.
    clearKindTables(tables);
    if (!record || !tmpl) return;
    bool nullMover = (record->attributes & kAttrNullMover) != 0;

    // 1-2. Leap lists and rays, each shared with an earlier kind of the same list, and the
    // defender's with the attacker's own when they are equal.
    for (int side = 0; side < 2; ++side) {
        const MoveVector* leaps = vectorList(tmpl, side, false);
        if ((record->moveFlags & kMoveHasLeaps) && (stepCount(leaps) > 0 || nullMover)) {
            const KindTables* same = nullptr;
            // Works because the attacker's side is built first in this loop.
            if (side == kDefenderSide && sameVectors(leaps, vectorList(tmpl, kAttackerSide, false), false))
                same = &tables;
            if (!same) same = earlierWithSameList(kind, side, leaps, false, nullMover);
            if (same == &tables)
                std::memcpy(tables.leapTargets[side], tables.leapTargets[kAttackerSide], sizeof tables.leapTargets[0]);
            else if (same)
                std::memcpy(tables.leapTargets[side], same->leapTargets[side], sizeof tables.leapTargets[0]);
            else
                buildLeapTargets(leaps, nullMover, tables.leapTargets[side]);
        }
        const MoveVector* rides = vectorList(tmpl, side, true);
        if ((record->moveFlags & kMoveHasRides) && stepCount(rides) > 0) {
            const KindTables* same = nullptr;
            if (side == kDefenderSide && sameVectors(rides, vectorList(tmpl, kAttackerSide, true), true))
                same = &tables;
            // The null-mover argument has no effect for rides.
            if (!same) same = earlierWithSameList(kind, side, rides, true, false);
            if (same == &tables)
                std::memcpy(tables.rideRays[side], tables.rideRays[kAttackerSide], sizeof tables.rideRays[0]);
            else if (same)
                std::memcpy(tables.rideRays[side], same->rideRays[side], sizeof tables.rideRays[0]);
            else
                buildRideRays(rides, tables.rideRays[side]);
        }
    }

    // Reach maps: exact per kind and side, shared where both the leap lists and the rays are.
    for (int side = 0; side < 2; ++side) {
        // Without leaps and rays the spare map and sets from clearKindTables remain.
        if (tables.leapTargets[side][0] == emptySquareList && tables.rideRays[side][0] == emptyRayList) continue;
        const uint8_t* const* shared = nullptr;
        const SquareSet* sharedFrom = nullptr;
        // Comparing the entry of square 0 is enough, since tables are shared by copying them
        // whole. A kind with leaps from one kind and rays from another matches neither and gets
        // maps of its own.
        if (side == kDefenderSide && tables.leapTargets[1][0] == tables.leapTargets[0][0] &&
            tables.rideRays[1][0] == tables.rideRays[0][0]) {
            shared = tables.reachMap[0];
            sharedFrom = tables.reachedFrom[0];
        }
        for (const uint8_t* k = MovableKinds; !shared && *k != kKindListEnd && *k != kind; ++k) {
            const KindTables& other = moveTables.kinds[*k];
            if (hasTables(*k) && other.leapTargets[side][0] == tables.leapTargets[side][0] &&
                other.rideRays[side][0] == tables.rideRays[side][0]) {
                shared = other.reachMap[side];
                sharedFrom = other.reachedFrom[side];
            }
        }
        if (shared) {
            std::memcpy(tables.reachMap[side], shared, sizeof tables.reachMap[0]);
            tables.reachedFrom[side] = sharedFrom;
            continue;
        }
        // One pass over the squares fills both directions: the map of s, and s in the set of each
        // square it reaches.
        SquareSet* from = newReachedFrom();
        for (int s = 0; s < kSquareCount; ++s) {
            uint8_t* map = newMap();
            markReach(map, tables.leapTargets[side][s], tables.rideRays[side][s]);
            markReachedFrom(from, s, tables.leapTargets[side][s], tables.rideRays[side][s]);
            tables.reachMap[side][s] = map;
        }
        tables.reachedFrom[side] = from;
    }

    // Ray maps: shared wherever the rays are.
    for (int side = 0; side < 2; ++side) {
        // Ray maps depend on the rays alone, so they can be shared even where differing leaps
        // forced separate reach maps.
        if (tables.rideRays[side][0] == emptyRayList) continue;
        const uint8_t* const* shared = nullptr;
        if (side == kDefenderSide && tables.rideRays[1][0] == tables.rideRays[0][0]) shared = tables.rayToward[0];
        for (const uint8_t* k = MovableKinds; !shared && *k != kKindListEnd && *k != kind; ++k) {
            const KindTables& other = moveTables.kinds[*k];
            if (hasTables(*k) && other.rideRays[side][0] == tables.rideRays[side][0]) shared = other.rayToward[side];
        }
        if (shared) {
            std::memcpy(tables.rayToward[side], shared, sizeof tables.rayToward[0]);
            continue;
        }
        for (int s = 0; s < kSquareCount; ++s) {
            uint8_t* map = newMap();
            markRayToward(map, tables.rideRays[side][s]);
            tables.rayToward[side][s] = map;
        }
    }

    // The ride union maps: every square of every ray of every riding kind.
    for (int side = 0; side < 2; ++side)
        for (int s = 0; s < kSquareCount; ++s)
            for (const uint8_t* const* ray = tables.rideRays[side][s]; *ray; ++ray)
                for (const uint8_t* t = *ray; *t != kSquareListEnd; ++t) moveTables.rideUnion[side][s][*t] = 255;

    // 3. Dead squares. A kind without any vector never has them (it is not a piece that is stuck
    // somewhere, it never moves anywhere).
    uint8_t dead[2][kSquareCount] = {};
    bool anyDead[2] = {false, false};
    for (int side = 0; side < 2; ++side) {
        // Without this, isDeadSquare would find every square dead, as empty lists lead nowhere.
        if (stepCount(vectorList(tmpl, side, false)) == 0 && stepCount(vectorList(tmpl, side, true)) == 0) continue;
        for (int s = 0; s < kSquareCount; ++s)
            if (isDeadSquare(tables, side, s)) dead[side][s] = 1, anyDead[side] = true;
    }
    // 4. A neutral piece stands wherever it can stand for either side.
    if (record->attributes & kAttrNeutral) {
        // A square stays dead only if it is dead for both sides. If one side is stuck only on row
        // 0 and the other only on row 8, no dead square remains.
        bool both = anyDead[0] && anyDead[1];
        // Recomputed below, because the merge may leave no dead square at all.
        anyDead[0] = anyDead[1] = false;
        for (int s = 0; s < kSquareCount; ++s) {
            bool stays = both && dead[0][s] && dead[1][s];
            dead[0][s] = dead[1][s] = stays;
            if (stays) anyDead[0] = anyDead[1] = true;
        }
    }
    for (int side = 0; side < 2; ++side) {
        if (!anyDead[side]) continue;
        auto* map = static_cast<uint8_t*>(standMapPool.reserve(1));
        // 255 means the piece may stand there, 0 that the square is dead. The pool does not clear
        // its blocks, so the whole map is written.
        std::memset(map, 255, kMapBytes);
        for (int s = 0; s < kSquareCount; ++s)
            if (dead[side][s]) {
                map[s] = 0;
                squareSetAdd(tables.deadSquares[side], s);
            }
        tables.standMap[side] = map;
    }
    // The bit is set or cleared on each build, so it follows the current tables and not what the
    // record held before. One side with dead squares is enough to set it.
    if (anyDead[0] || anyDead[1])
        record->attributes |= kAttrDeadSquares;
    else
        record->attributes &= ~kAttrDeadSquares;
}

// Needs the king's leap tables to be built already. At the board's edge a mask can include s
// itself, because steps off the board are listed as s. buildKindTables does not refresh these
// masks.
void buildKingTables() {
    for (int s = 0; s < kSquareCount; ++s) {
        SquareSet& mask = moveTables.kingStep[s];
        squareSetClear(mask);
        for (const uint8_t* t = LeapTargets(kAttackerSide, kKing, s); *t != kSquareListEnd; ++t) squareSetAdd(mask, *t);
    }
}

// Going through MovableKinds in order gives earlierWithSameList finished tables to share. Kinds
// that are not both in use and ordinary are passed over, their tables left as they are.
void buildAllKindTables() {
    allocateKindTables();
    for (const uint8_t* k = MovableKinds; *k != kKindListEnd; ++k)
        if (hasTables(*k)) buildKindTables(*k);
    buildKingTables();
}

}  // namespace tavon
