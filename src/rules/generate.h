// Generator entry points: the children of a position for either side (full or pawn drops only)
// and the legal-move existence tests (guarded or unguarded). Each entry point gathers the mover's
// pieces in hand and on the board into groups and hands every group to the expansion.
//
// The rules engine knows nothing of the search: whoever calls a generator supplies a GenCaller,
// the context that says where the children go (a ChildSink), what to call for the progress tick,
// the search's answers for the existence tests and the mode of generation.
//
// A children generator and its sink, candidate by candidate:
//   1. the generator has a complete candidate that passed its cheap filters (it may check, it may
//      answer the check);
//   2. the generator makes the move and runs the acceptance tests in storage of its own (the
//      move making writes the captured kinds and the same-square marks into the entries); a move
//      that is illegal, or a child refused by the acceptance tests (the attacker's move must give
//      check, nobody may leave his own king in check, the mirror test of a symmetric parent),
//      leaves no trace and asks the sink for nothing;
//   3. for an accepted child sink->newPosition() gives the Position it is copied into, then
//      sink->newMove(n) the block its n move entries are copied into (the child's lastMove
//      points at the block);
//   4. the accepted child has raised the parent's childCount by one and goes to
//      sink->take(child, dropMarks). The sink answers Keep (the child and its block are the
//      sink's now), Refuse (the generator gives the storage back through giveBack and lowers the
//      parent's childCount again) or Stop (kept, and the generator makes no further candidate).
// Children arrive in generation order: the hand groups' drops first, then the board groups.
// The generators allocate nothing themselves; every byte of a child comes from the sink.
#pragma once

#include <cstdint>

#include "rules/drop_mate.h"
#include "rules/gen_context.h"

namespace tavon {

// How a sink answers an accepted child.
enum class ChildAnswer : uint8_t { Keep, Refuse, Stop };

// Marks of the defender's drop of several pieces into a line check, for the ordering of the
// replies (any combination; 0 for every other move).
constexpr uint8_t kDropInterposesMany = 0x08;  // covers more of the check line than the squares next to the king
constexpr uint8_t kDropGoldWall = 0x04;        // three golds or more on squares next to the king
constexpr uint8_t kDropSilverWall = 0x02;      // the same with silvers

struct ChildSink {
    virtual Position* newPosition() = 0;
    virtual MoveEntry* newMove(int count) = 0;
    virtual ChildAnswer take(Position* child, uint8_t dropMarks) = 0;
    virtual void giveBack(Position* child, MoveEntry* move) = 0;

  protected:
    ~ChildSink() = default;
};

// What the existence tests ask of the search. The mating test of the existence leaf test (under
// the drop-mate conditions) asks whether the opponent has a reply to a checking candidate; around
// that nested test the search keeps its path in step. Every field may be null: no check repeats,
// the path is left alone, the drop-mate rule is dropMateRuleHolds and nothing is counted.
struct ExistenceHooks {
    // The counting perpetual-check test over the path positions: true = the check repeats too often.
    bool (*checkRepeats)(const Position* parent, const Position* child);
    // Before the opponent's replies to child are examined: the child gets keys of its own (the
    // repetition walks of the nested test derive their keys from it) and parent becomes the
    // path's position of its ply; the slots it replaces go to savedSlots.
    void (*enterReplies)(Position* parent, Position* child, Position** savedSlots);
    // After them: the slots back as they were.
    void (*leaveReplies)(Position* parent, Position** savedSlots);
    bool (*mateLegal)(const Position* child);
    // The expanded-position count with its monitor checkpoint, once per nested test.
    void (*countCheck)();
    void reset();
};

// The defender's replies a children generator makes: all of them, or (the last ply of a help
// self-mate, whose reply must check the attacker's king) only those that might give check.
enum class DefenderReplies : uint8_t { All, MightCheck };

// The caller's context of one generator call; nested existence tests inherit it.
struct GenCaller {
    ChildSink* sink = nullptr;                  // children generators: where the children go
    void (*tick)() = nullptr;                   // progress tick: after every generator call and
                                                // every kTickInterval candidates; null: none
    const ExistenceHooks* existence = nullptr;  // null: every hook absent
    DefenderReplies defenderReplies = DefenderReplies::All;
    // Under HAS (attacker) or YAS (defender) an existence test does not count a checking move
    // that repeats the check too often (checkRepeats).
    bool attackerRepeatTest = false;
    bool defenderRepeatTest = false;
    // The /X B profile: the clock in milliseconds it reads; null: no profile.
    int64_t (*clockMs)() = nullptr;
};

// What a generator call ended with. GroupRefused: the mover holds five pieces or more of one kind
// and its neutral twin, which the drop of a group does not support; nothing was generated (a
// children generator may have sent the children of earlier groups).
enum class GenStatus : uint8_t { Done, Stopped, GroupRefused };

GenStatus generateChildren(const GenCaller& caller, Position* position, bool attacker, bool pawnDropsOnly);

// 0 as soon as one legal move is found, 1 if there is none, kGroupRefusedAnswer when a group of
// the mover (here or in a nested test) is refused.
constexpr int kGroupRefusedAnswer = -1;
int hasNoMove(const GenCaller& caller, Position* position, bool attacker, bool unguarded);

// Groups of the mover (exposed for the tests and the tools). buildHandGroups answers
// kGroupRefusedAnswer for a kind and its neutral twin held five times or more.
constexpr int kMaxMixedHandGroup = 4;
int buildHandGroups(GenContext* context, const Position* position, bool pawnDropsOnly);
int buildBoardGroups(GenContext* context, const Position* position);

// Fills the catalogue's operation registry with the rules engine's operations (board passes,
// expansion and existence); installOperations copies them into the kinds. Called once at
// start-up, before the first problem is set up.
void registerRulesOperations();

}  // namespace tavon
