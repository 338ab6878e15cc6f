// Piece kinds: the catalogue template record, the per-kind record with its operation table,
// the attribute bits, the kind table and the three kind lists.
#pragma once

#include <cstdint>

#include "base/position.h"

namespace tavon {

// Attribute bits (template and kind record share the word).
constexpr uint32_t kAttrInUse = 0x80000000;
constexpr uint32_t kAttrOrdinary = 0x40000000;
constexpr uint32_t kAttrRoyal = 0x20000000;
constexpr uint32_t kAttrNeutral = 0x10000000;
constexpr uint32_t kAttrMayPromote = 0x08000000;
constexpr uint32_t kAttrPromotionForbidden = 0x04000000;  // !NP: promotable but not allowed
constexpr uint32_t kAttrPromoted = 0x02000000;
constexpr uint32_t kAttrHoldable = 0x01000000;
constexpr uint32_t kAttrHandClassMask = 0x03000000;  // 01 holdable, 11 promoted
constexpr uint32_t kAttrDeadSquares = 0x00800000;
constexpr uint32_t kAttrOnePerColumn = 0x00400000;
constexpr uint32_t kAttrTwoPerColumn = 0x00200000;
constexpr uint32_t kAttrNoDropMate = 0x00100000;
constexpr uint32_t kAttrPassable = 0x00080000;
constexpr uint32_t kAttrNullMover = 0x00040000;
constexpr uint32_t kAttrIndestructible = 0x00020000;
constexpr uint32_t kAttrOwnerless = 0x00008000;
constexpr uint32_t kAttrPawnClass = 0x00002000;
constexpr uint32_t kAttrCopy = 0x00000004;
constexpr uint32_t kAttrPromotionPending = 0x00000002;
constexpr uint32_t kAttrSharedRoyalFace = 0x00000001;

// Move flags.
constexpr uint32_t kMoveHasLeaps = 0x80000000;
constexpr uint32_t kMoveHasRides = 0x00800000;
constexpr uint32_t kMoveLongLeap = 0x10000000;

// Reserved dx value: a marker inside vector lists, never a step.
constexpr int32_t kVectorMarker = INT32_MIN;

struct MoveVector {
    int32_t dx;
    int32_t dy;
    int32_t limit;  // ride step limit, 0 unbounded
};

constexpr int kTemplateCount = 182;  // indices 1-181; 182 means not found
constexpr int kTemplateNotFound = 182;
constexpr int kMaxTemplateNames = 8;

struct PieceTemplate {
    const char* longName;
    const char* names[kMaxTemplateNames];  // face first, then codes; ended by nullptr
    const MoveVector* attackerLeaps;       // lists end with (0,0,0)
    const MoveVector* defenderLeaps;
    const MoveVector* attackerRides;
    const MoveVector* defenderRides;
    uint32_t attributes;
    uint32_t moveFlags;
    int16_t promotesTo;  // -1 if none
    int16_t origin;      // -1 unless copied into a fairy slot
    uint8_t standardCount;
};

struct GenContext;  // per-family generation state of the rules engine

// Operations 1-8: (position, square of the piece, kind). Operations 9-16: (context, position,
// entry buffer of the moving group).
using BoardOp = int (*)(Position* position, int square, int kind);
using ExpandOp = int (*)(GenContext* context, Position* position, MoveEntry* entries);

enum OpIndex {
    kOpMarkAttacksLeapA,
    kOpMarkAttacksRideA,
    kOpMarkAttacksLeapD,
    kOpMarkAttacksRideD,
    kOpTestCheckLeapA,
    kOpTestCheckRideA,
    kOpTestCheckLeapD,
    kOpTestCheckRideD,
    kOpExpandLeapA,
    kOpExpandRideA,
    kOpExpandLeapD,
    kOpExpandRideD,
    kOpExistsLeapA,
    kOpExistsRideA,
    kOpExistsLeapD,
    kOpExistsRideD,
    kOpCount
};

struct PieceOps {
    BoardOp board[8];    // entries 1-8
    ExpandOp expand[8];  // entries 9-16
};

struct PieceKind {
    const char* name;  // copy of the template's long name
    PieceOps ops;
    uint32_t attributes;
    uint32_t moveFlags;
    int16_t templateIndex;
    uint8_t neutralTwin;  // 255 if none
    uint8_t reach;        // horizontal reach, 8 for a sideways rider
};

inline bool hasAttr(const PieceKind* kind, uint32_t bits) { return kind && (kind->attributes & bits) == bits; }

}  // namespace tavon
