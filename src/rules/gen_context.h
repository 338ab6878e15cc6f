// Generation state of one move-generation family: the attacker's children, the defender's
// children, and each call of a legal-move existence test (those nest, so every call keeps a
// context of its own on the stack). The entry buffer holds the compound move being assembled.
#pragma once

#include <cstdint>

#include "pieces/kinds.h"
#include "base/position.h"
#include "rules/attacks.h"
#include "rules/existence_view.h"
#include "rules/parent_refusals.h"

namespace tavon {

struct GenCaller;

constexpr int kMaxGroupPieces = 80;
constexpr int kMaxHandGroups = 15;
constexpr int kMaxBoardGroups = 32;
constexpr uint8_t kHandGroupMixed = 0x80;  // a kind together with its neutral twin
constexpr int kTickInterval = 300000;      // candidates between two generation ticks

// Pieces of the hand to drop at once, in drop order (own kind first, then the neutral twin).
struct HandGroup {
    uint8_t kinds[kMaxGroupPieces];
    uint8_t count;
    uint8_t mark;  // kHandGroupMixed
};

// Pieces on the board of one kind (and its neutral twin), in increasing square order.
struct BoardGroup {
    uint8_t squares[kMaxGroupPieces];
    uint8_t kinds[kMaxGroupPieces];
    uint8_t count;
};

enum GenFamily : uint8_t {
    kFamilyAttackerChildren,
    kFamilyDefenderChildren,
    kFamilyAttackerExists,
    kFamilyDefenderExists,
};

// Profiling counters of the /X B timing lines (milliseconds and the child nodes requested).
struct GenProfile {
    uint64_t getNodeMs;
    uint64_t getMoveMs;
    uint64_t moveTestMs;
    uint64_t nodeCount;
};

struct GenContext {
    GenFamily family;
    bool attacker;               // the side to move of this family
    bool unguarded;              // existence: drops never need to block a check
    bool checkRequired;          // existence drop test: a placement must touch the check line
    bool fullBoardRule;          // !FBSK: pawn-class kinds move and drop as a group too
    const GenCaller* caller;     // the caller's sink, hooks and mode (nested tests inherit it)
    Position* position;          // position being expanded
    int expansionCounter;        // finished candidates since the generator was entered
    int placedDepth;             // pieces placed by the current multi-piece drop, 0 = not yet known
    int found;                   // existence: 1 once a legal move was found; any family: stop now
    bool refused;                // a group of the mover was refused (found is set too)
    const HandGroup* dropGroup;  // hand group being dropped
    // The squares on which a piece of the dropped group makes the drop one that counts (for the
    // attacker: reaches the king; against a line check: on the line), per kind of the group, and
    // per depth the last such square of the pieces from there on; usefulGroup null: not known.
    const HandGroup* usefulGroup;
    uint8_t usefulKinds[2];
    uint64_t usefulSquares[2][2];             // per kind: squares 0-63, 64-80
    int16_t lastUseful[kMaxGroupPieces + 1];  // -1: none
    // The squares a piece of the dropped group may go to (empty, not dead for its kind), per kind
    // of the group (its first kind, then its last), in the words of usefulSquares.
    uint8_t openKinds[2];
    uint64_t openSquares[2][2];
    MoveEntry entries[kMaxGroupPieces + 1];
    uint8_t stopSquare[kMaxGroupPieces + 1];  // group ride: square where each entry stopped
    uint8_t scratch[kSquareCount];            // scratch board of a group move
    HandGroup handGroups[kMaxHandGroups];
    int handGroupCount;
    BoardGroup boardGroups[kMaxBoardGroups];
    int boardGroupCount;
    const Position* listedParent;  // the position parentPieces lists, null until the first candidate
    ParentPieces parentPieces;
    ParentRefusals refusals;      // filled from parentPieces when first asked
    ExistenceView existenceView;  // an existence test's refusals of the defender, without the list
    // A children family makes and tests each candidate here; only an accepted child is copied
    // into the sink's storage.
    Position madeChild;
    MoveEntry madeMove[kMaxGroupPieces + 1];
    GenProfile profile;
};

// Process-wide state of the two children families.
struct GenState {
    GenContext attackerChildren;
    GenContext defenderChildren;
    void reset();  // clears both children families
};
extern GenState genState;

}  // namespace tavon
