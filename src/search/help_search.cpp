// The help-play search. Design:
// - Plain depth-first search to ply N: both sides cooperate, so every line that reaches the goal
//   is a solution and the whole tree is searched (up to the solution limit).
// - A node is expanded once; all its children are judged (keys, perpetual checks, the drop-mate
//   filters, the probes) before the first of them is searched, so the path tables hold the node's
//   judged children as well as the line itself.
// - When a node has searched all its children they are released with their positions; what a
//   later visit can reuse survives only as an escape-table entry (the position and the number of
//   remaining moves it was searched for).
// - Positions of a found solution carry the rejection mark, so that none of them is stored as an
//   escape, and the final move of a solution carries the solution mark, so that it is not
//   searched again.
// - An escape is stored only when its subtree came out empty on its own: a line inside it that
//   was cut because it repeated a position of the line above the node (or a judged sibling of a
//   node above, which another line to the node would not share) could be a solution on another
//   line. Each node keeps the floor of its subtree, the shallowest ply such a cut depended on;
//   cuts by positions entered inside the subtree and hits on escapes (themselves stored only
//   when sound) leave it where it is.
#include "search/help_search.h"

#include <cstring>

#include "rules/drop_mate.h"
#include "rules/kind_record.h"
#include "search/run_counters.h"
#include "base/settings.h"
#include "pieces/catalogue.h"
#include "problem/given_moves.h"
#include "problem/problem.h"
#include "problem/setup.h"
#include "problem/stipulation.h"
#include "search/children.h"
#include "search/escape_table.h"
#include "search/keys.h"
#include "search/mate_test.h"
#include "search/no_move_memo.h"
#include "search/path_table.h"
#include "search/search_hooks.h"

namespace tavon {

HelpSearchState helpSearch;

void HelpSearchState::reset() { *this = HelpSearchState{}; }

void help_note_floor(int floor) {
    HelpSearchState& s = helpSearch;
    if (s.activePly < 0 || size_t(s.activePly) >= s.floors.size()) return;
    int& at = s.floors[size_t(s.activePly)];
    if (floor < at) at = floor;
}

namespace {

constexpr uint32_t kHelpMonitorInterval = 100000;
// A help node that entered the path table of its side when it was judged; only such a node
// takes an entry out again when its parent is left.
constexpr uint16_t kNodeOnPath = 0x0001;

enum class Proc { Attacker, Defender, SelfAttacker, SelfDefender };

int searchNode(Node* node, Proc proc);

inline Position*& pathSlot(int ply) { return setupState.positions[ply]; }

inline bool has(uint64_t condition) { return (problem.conditions & condition) != 0; }
inline bool switchOn(uint32_t bit) { return (options.searchSwitches & bit) != 0; }

bool limitReached() {
    int limit = options.solutionLimit;
    return limit < 0 || runCounters.solution_count >= static_cast<uint32_t>(limit);
}

// The expanded-position count of a node entered, and the monitor checkpoint.
void countNode() {
    if (helpSearch.nodeObserver) helpSearch.nodeObserver();
    if (++runCounters.nodes_units >= runCounters.next_check) {
        uint32_t interval = runCounters.monitor_interval ? runCounters.monitor_interval : kHelpMonitorInterval;
        runCounters.next_check += interval;
        if (searchHooks.tickSearch) searchHooks.tickSearch();
    }
}

void record(Position* position) {
    int ply = position->ply;
    pathSlot(ply) = position;
    pathSlot(ply + 1) = nullptr;
    if (helpSearch.solutionObserver) helpSearch.solutionObserver(position);
    if (searchHooks.helpSolutionFound) searchHooks.helpSolutionFound(position);
}

bool isDropMateKind(int kind) {
    return kind != kNoKind && (kind == setupState.dropMateKinds[0] || kind == setupState.dropMateKinds[1]);
}

bool dropOfDropMateKind(const MoveEntry* move) {
    return move && move->kind != kNoKind && move->from == kNoSquare && isDropMateKind(move->kind);
}

bool handHoldsDropMateKind(const int8_t* hand) {
    for (uint8_t kind : setupState.dropMateKinds) {
        if (kind != kNoKind && kind < kHandSize && hand[kind] > 0) return true;
    }
    return false;
}

int handTotal(const int8_t* hand) {
    int total = 0;
    for (int kind = 1; kind < kHandSize; ++kind) total += hand[kind];
    return total;
}

// The fewest drops that can empty the attacker's hand: one per kind, since a drop puts every
// piece of its kind on the board at once, except that a pawn-class kind under ボカスカ alone is
// dropped a piece at a time. A neutral kind may go down with its twin and counts for nothing.
int dropsToEmptyHand(const int8_t* hand) {
    bool fullBoardRule = has(kCondFullBsk);
    int drops = 0;
    for (int kind = 1; kind < kHandSize; ++kind) {
        if (hand[kind] <= 0) continue;
        uint32_t attributes = kindAttributes(kind);
        if (attributes & kAttrNeutral) continue;
        drops += ((attributes & kAttrPawnClass) && !fullBoardRule) ? hand[kind] : 1;
    }
    return drops;
}

int piecesOnBoard(const Position* position, uint8_t owner) {
    int count = 0;
    for (int square = 0; square < kSquareCount; ++square) {
        if ((position->board[square] & kOwnerMask) == owner) ++count;
    }
    return count;
}

// The existence tests of the search, through its memory of them.
inline bool attackerHasNoMoveHere(Position* position) { return rememberedNoMove(position, true, false) != 0; }
inline bool defenderHasNoMoveHere(Position* position) { return rememberedNoMove(position, false, false) != 0; }

// The passes walk the children through the link that points at the current one, so that taking
// a child out costs nothing however many stay before it.
Node* unlinkAt(Node** link) {
    Node* child = *link;
    *link = child->next_sibling;
    child->first_child = nullptr;
    child->next_sibling = nullptr;
    return child;
}

void dropChild(Node* node, Node** link) {
    Node* child = unlinkAt(link);
    Position* position = nodePosition(child);
    if (child->flags & kNodeOnPath) path_remove(*position);
    position_free(position);
    child->position_or_chain.position = nullptr;
    node_release(child);
    --nodePosition(node)->childCount;
}

// Leaving a node: every child's position leaves the path table and goes back with the child.
void releaseChildren(Node* node) {
    Node* child = node->first_child;
    node->first_child = nullptr;
    while (child) {
        Node* next = child->next_sibling;
        Position* position = nodePosition(child);
        if (position) {
            if (child->flags & kNodeOnPath) path_remove(*position);
            position_free(position);
            child->position_or_chain.position = nullptr;
        }
        subtree_release(child->first_child);
        child->first_child = nullptr;
        child->next_sibling = nullptr;
        node_release(child);
        child = next;
    }
}

// The first pass: keys, and the perpetual checks of the moving side when HAS / YAS is on.
void firstPass(Node* node, bool attackerMoved) {
    Position* position = nodePosition(node);
    bool repetitionSwitch = switchOn(attackerMoved ? kSearchHAS : kSearchYAS);
    uint8_t checkBit = attackerMoved ? kCheckDefenderKing : kCheckAttackerKing;
    Node** link = &node->first_child;
    while (Node* child = *link) {
        Position* childPosition = nodePosition(child);
        keys_step(*position, *childPosition);
        child->board_key = childPosition->board_key;
        child->hand_key = childPosition->hand_key;
        child->ply = childPosition->ply;
        int examined = kNoFloor;
        if (repetitionSwitch && (childPosition->checkFlags & checkBit) &&
            checkRepeatsOnPath(childPosition, attackerMoved, &examined)) {
            // The count reached back to the position at ply examined.
            help_note_floor(examined + 1);
            dropChild(node, link);
            continue;
        }
        link = &child->next_sibling;
    }
}

// Whether a child at ply is probed (and so enters the path table of its side) after an
// attacker's or a defender's move.
bool probesAfterAttacker(int ply) {
    const HelpSearchState& s = helpSearch;
    int n = s.moveCount;
    const EscapeTable& mhe = escapeTables.attacker;
    return s.selfPlay ? (ply < n && mhe.active)
                      : (ply <= n && (mhe.active || switchOn(kSearchYAS)) && !switchOn(kSearchHAS));
}

bool probesAfterDefender(int ply) {
    const HelpSearchState& s = helpSearch;
    int n = s.moveCount;
    const EscapeTable& mye = escapeTables.defender;
    return s.selfPlay ? (ply <= n && (mye.active || switchOn(kSearchHAS)) && !switchOn(kSearchYAS))
                      : (ply < n && mye.active);
}

// The floor of the path entry of a child after a defender's move. Under YAS a child that checks
// stands in the path table only because the walk back along the defender's checks found it
// repeated too seldom; when that walk reached above the child, another line to the same node
// could drop the child instead and leave its repetitions uncut. (The attacker checks with every
// move, so a child of the attacker dropped on another line is dropped again wherever it repeats
// below: its own entry's ply is its floor.)
int defenderChildFloor(const Position* child) {
    int ply = child->ply;
    if (!switchOn(kSearchYAS) || !(child->checkFlags & kCheckAttackerKing)) return ply;
    int examined = kNoFloor;
    checkRepeatsOnPath(child, false, &examined);
    return examined + 1 < ply ? examined + 1 : ply;
}

// A repetition cut by the path table depends on the line from the entry's floor on.
inline void noteRepetition(const PathProbe& path) {
    if (path.cutFloor >= 0) help_note_floor(path.cutFloor);
}

// The second pass after an attacker's move: keep (true) or drop.
bool keepAttackerChild(Node* node, Node* child) {
    const HelpSearchState& s = helpSearch;
    int n = s.moveCount;
    Position* position = nodePosition(child);
    int ply = child->ply;
    // a. The last attacker's move must be a drop of a drop-mate kind when none is left in hand.
    if (!s.selfPlay && s.pawnDropGoal && ply == n - 2 && !handHoldsDropMateKind(position->attackerHand) &&
        !dropOfDropMateKind(child->move)) {
        return false;
    }
    // b. Under 打歩 a mate not given by a restricted drop does not count.
    if (has(kCondDropMate) && (position->checkFlags & kCheckDefenderKing) && !isRestrictedDrop(child->move) &&
        defenderHasNoMoveHere(position)) {
        return false;
    }
    // c. More drops needed to empty the hand than attacker's moves are left.
    if (has(kCondNoLeftover) && dropsToEmptyHand(position->attackerHand) > (n - ply) / 2) return false;
    // d. Repetitions and escapes already searched.
    if (probesAfterAttacker(ply)) {
        PathProbe path;
        int hit = mhe_probe(*position, ply, n, path);
        if (path.entered) child->flags |= kNodeOnPath;
        if (hit && !has(kCondExactCount)) {
            noteRepetition(path);
            return false;
        }
    }
    // e. Smoke: too many of the defender's pieces left to vanish in time.
    if (has(kCondSmoke)) {
        int excess = piecesOnBoard(position, kOwnerDefender) - (n - ply) / 2;
        if (s.selfPlay ? excess >= kSmokePieceLimit : excess > 1) return false;
    }
    (void)node;
    return true;
}

enum class Judged { Keep, Drop, Solved };

// The second pass after a defender's move.
Judged judgeDefenderChild(Node* node, Node* child) {
    const HelpSearchState& s = helpSearch;
    int n = s.moveCount;
    Position* position = nodePosition(child);
    int ply = child->ply;
    // a. A help self-mate whose defender has no drop-mate piece left: only a mating drop of one
    //    now ends the line (before ply N); nothing else can reach the goal.
    if (s.selfPlay && s.pawnDropGoal && ply == n - 2 && !handHoldsDropMateKind(position->defenderHand)) {
        bool mates = dropOfDropMateKind(child->move) && attackerHasNoMoveHere(position) &&
                     mate_accepted(position) == kLegal;
        return mates ? Judged::Solved : Judged::Drop;
    }
    // b. Under 打歩 a mate of the attacker not given by a restricted drop does not count.
    if (has(kCondDropMate) && (position->checkFlags & kCheckAttackerKing) && !isRestrictedDrop(child->move) &&
        attackerHasNoMoveHere(position)) {
        return Judged::Drop;
    }
    // c. Repetitions and escapes already searched.
    if (probesAfterDefender(ply)) {
        PathProbe path;
        path.enterFloor = defenderChildFloor(position);
        int hit = mye_probe(*position, ply, n, path);
        if (path.entered) child->flags |= kNodeOnPath;
        if (hit && !has(kCondExactCount)) {
            noteRepetition(path);
            return Judged::Drop;
        }
    }
    // d. Smoke: too many of the attacker's pieces left.
    if (has(kCondSmoke)) {
        int excess = piecesOnBoard(position, kOwnerAttacker) + handTotal(position->attackerHand) - (n - ply) / 2;
        if (s.selfPlay ? excess > 1 : excess >= kSmokePieceLimit) return Judged::Drop;
    }
    (void)node;
    return Judged::Keep;
}

// A child that ends its line while being judged is recorded once the judging is over, in its
// order: an interrupt during the judging then leaves nothing recorded that the resumed search,
// judging the node again, would record a second time.
void secondPass(Node* node, bool attackerMoved) {
    Node* solved = nullptr;
    Node** solvedTail = &solved;
    Node** link = &node->first_child;
    while (Node* child = *link) {
        Judged judged = attackerMoved ? (keepAttackerChild(node, child) ? Judged::Keep : Judged::Drop)
                                      : judgeDefenderChild(node, child);
        if (judged == Judged::Drop) {
            dropChild(node, link);
        } else if (judged == Judged::Solved) {
            unlinkAt(link);
            --nodePosition(node)->childCount;
            *solvedTail = child;
            solvedTail = &child->next_sibling;
        } else {
            link = &child->next_sibling;
        }
    }
    while (solved) {
        Node* next = solved->next_sibling;
        Position* position = nodePosition(solved);
        record(position);
        position_free(position);
        solved->position_or_chain.position = nullptr;
        solved->next_sibling = nullptr;
        node_release(solved);
        solved = next;
    }
}

void generateChildren(Node* node, Proc proc) {
    Position* position = nodePosition(node);
    const HelpSearchState& s = helpSearch;
    bool lastMove = node->ply + 1 >= s.moveCount;
    position->childCount = 0;
    switch (proc) {
    case Proc::Attacker:
        if (lastMove && s.pawnDropGoal)
            generateAttackerPawnDrops(node, position);
        else
            generateAttackerMoves(node, position);
        break;
    case Proc::SelfAttacker: generateAttackerMoves(node, position); break;
    case Proc::Defender: generateDefenderMoves(node, position); break;
    case Proc::SelfDefender:
        if (lastMove && s.pawnDropGoal) {
            generateDefenderPawnDrops(node, position);
        } else if (lastMove && !s.stalemateGoal) {
            // The help self-mate's last reply must check the attacker's king.
            generateDefenderChecks(node, position);
        } else {
            generateDefenderMoves(node, position);
        }
        break;
    }
}

// The goal test of the side to move in its own position: mated (HS#) or stalemated (HS=) for
// the attacker, mated for the defender (H#).
bool attackerReachedGoal(Position* position) {
    bool inCheck = (position->checkFlags & kCheckAttackerKing) != 0;
    if (helpSearch.stalemateGoal) {
        return !inCheck && rememberedNoMove(position, true, true) && mate_accepted(position) == kLegal;
    }
    return inCheck && attackerHasNoMoveHere(position) && mate_accepted(position) == kLegal;
}

bool defenderMated(Position* position) {
    return (position->checkFlags & kCheckDefenderKing) && defenderHasNoMoveHere(position) &&
           mate_accepted(position) == kLegal;
}

Proc nextProc(Proc proc) {
    switch (proc) {
    case Proc::Attacker: return Proc::Defender;
    case Proc::Defender: return Proc::Attacker;
    case Proc::SelfAttacker: return Proc::SelfDefender;
    case Proc::SelfDefender: return Proc::SelfAttacker;
    }
    return Proc::Attacker;
}

// A restored child's move is the saved move of its ply when every entry agrees in kind, origin,
// destination, captured kind and the promotion bit.
bool sameSavedMove(const MoveEntry* move, const MoveEntry* saved) {
    if (!move || !saved || move->count != saved->count) return false;
    for (int i = 0; i < move->count; ++i) {
        const MoveEntry& a = move[i];
        const MoveEntry& b = saved[i];
        if (a.kind != b.kind || a.from != b.from || a.to != b.to || a.captured != b.captured ||
            ((a.flags ^ b.flags) & kEntryPromotes))
            return false;
    }
    return true;
}

// The replayed child's entries take the flag bytes of the saved line's move.
void adoptSavedFlags(const MoveEntry* move, const MoveEntry* saved) {
    if (!move || !saved || move == saved) return;
    MoveEntry* entries = const_cast<MoveEntry*>(move);
    for (int i = 0; i < move->count && i < saved->count; ++i) {
        entries[i].flags = saved[i].flags;
        entries[i].scratch = saved[i].scratch;
    }
}

bool rejectionMarked(const Node* node) { return node->move && (node->move[0].scratch & kScratchRejectionMark); }

// Entering a node: the entry steps, the end of the line, generating and judging the children.
// Answers the node's answer when it ends here, or -1 when its children are to be searched.
// It and searchChildOnLine are built into searchNode: most positions are final ones, entered and
// left at once, and the calls between the three were a fair share of the search's own steps.
[[gnu::always_inline]] inline int enterNode(Node* node, Proc proc) {
    const HelpSearchState& s = helpSearch;
    Position* position = nodePosition(node);
    int n = s.moveCount;
    int ply = node->ply;
    bool attackerToMove = proc == Proc::Attacker || proc == Proc::SelfAttacker;
    bool endsBeforeN = proc == Proc::Attacker || proc == Proc::SelfDefender;

    // Nothing more to do: the solution limit is reached, or the line is longer than N.
    if (limitReached()) return 0;
    if (endsBeforeN ? ply >= n : ply > n) return 0;
    // The node is counted; an interrupt from here on stops inside this node's entry.
    helpSearch.entered = true;
    helpSearch.enteredMillions = runCounters.nodes_millions;
    helpSearch.enteredUnits = runCounters.nodes_units;
    countNode();
    // Listing mode lists the line and ends it at its depth.
    int listing = options.traceLevel;
    if (listing >= 1) {
        if (ply >= 1 && searchHooks.traceMoveLine && searchHooks.traceMoveLine(position) && ply > listing) return 0;
        if (endsBeforeN && ply >= listing) return 0;
    }
    // The end of the line: ply N reached, the goal tested.
    if (!endsBeforeN && ply >= n) {
        bool goal = proc == Proc::Defender ? defenderMated(position) : attackerReachedGoal(position);
        if (!goal) return 0;
        record(position);
        return 1;
    }

    // Generating and judging the children.
    if (attackerToMove && position->defenderKingSquare == kNoSquare) return 0;
    generateChildren(node, proc);
    firstPass(node, attackerToMove);
    // An interrupt from here to the end of the entry finds the node judging: a resumed search
    // enters it again, so the hits its probes counted are noted for the save to take back.
    escapeJudgingStart();
    secondPass(node, attackerToMove);

    int answer = -1;
    if (!node->first_child) {
        if (proc == Proc::SelfAttacker) {
            answer = attackerReachedGoal(position) ? 1 : 0;
        } else if (proc == Proc::Defender) {
            // A mate before ply N.
            answer = defenderMated(position) ? 1 : 0;
        }
        if (answer == 1) record(position);
    }
    escapeJudgingEnd();
    return answer;
}

// One child of a node on the current line, its path slot already set: a child already solved at
// a ply that cannot be the last is passed over, a child the given moves leave out is left out by
// its ply (the same position reached deeper would be searched in full), any other is searched and
// hands the floor of its subtree up to the node.
[[gnu::always_inline]] inline void searchChildOnLine(Node* node, Node* child, Proc childProc, bool skipSolved) {
    int childPly = node->ply + 1;
    const GivenMoves& given = problem.givenMoves;
    if (skipSolved && (child->move[0].scratch & kScratchSolutionMark)) return;
    if (hasGivenMoves(problem) && childPly <= given.count &&
        matchGivenMove(given.entries[childPly], child->move, node->move) == 0) {
        help_note_floor(0);
        return;
    }
    searchNode(child, childProc);
    helpSearch.activePly = node->ply;
    if (size_t(childPly) < helpSearch.floors.size()) help_note_floor(helpSearch.floors[size_t(childPly)]);
}

int searchNode(Node* node, Proc proc) {
    const HelpSearchState& s = helpSearch;
    Position* position = nodePosition(node);
    int n = s.moveCount;
    int ply = node->ply;
    bool attackerToMove = proc == Proc::Attacker || proc == Proc::SelfAttacker;
    bool endsBeforeN = proc == Proc::Attacker || proc == Proc::SelfDefender;  // its move is never the last + 1

    // A node of a resumed search's saved line keeps its restored children; only the child on the
    // saved line is searched (the children before it were searched before the save).
    Node* resumeAt = nullptr;
    helpSearch.activePly = ply;
    if (s.replaying) {
        const MoveEntry* saved = s.replayLine ? s.replayLine[ply + 1] : nullptr;
        for (Node* child = node->first_child; child && saved; child = child->next_sibling) {
            if (sameSavedMove(child->move, saved)) {
                resumeAt = child;
                break;
            }
        }
        // A saved line that does not continue here is not replayed further.
        if (!resumeAt) helpSearch.replaying = false;
    } else {
        // A node entered afresh starts with nothing cut below it (a replayed one keeps the floor
        // restored with its children).
        if (size_t(ply) < helpSearch.floors.size()) helpSearch.floors[size_t(ply)] = kNoFloor;
        int answer = enterNode(node, proc);
        if (answer >= 0) return answer;
    }

    // Searching the children.
    node->flags |= kHelpNodeSearching;
    int childPly = ply + 1;
    Proc childProc = nextProc(proc);
    bool skipSolved = endsBeforeN;
    for (Node* child = node->first_child; child; child = child->next_sibling) {
        pathSlot(childPly) = nodePosition(child);
        pathSlot(childPly + 1) = nullptr;
        if (resumeAt) {
            if (child != resumeAt) continue;
            resumeAt = nullptr;
            adoptSavedFlags(child->move, s.replayLine[childPly]);
            // The end of the saved line: that node is entered afresh.
            if (!s.replayLine[childPly + 1]) helpSearch.replaying = false;
        }
        searchChildOnLine(node, child, childProc, skipSolved);
    }
    pathSlot(childPly) = nullptr;
    node->flags &= ~kHelpNodeSearching;

    // Leaving the node.
    releaseChildren(node);
    bool sound = size_t(ply) < helpSearch.floors.size() && helpSearch.floors[size_t(ply)] > ply;
    bool storable = sound && !rejectionMarked(node) && !limitReached();
    if (attackerToMove) {
        const EscapeTable& mye = escapeTables.defender;
        if (mye.active && mye.used && ply < n && storable) mye_store(*position, ply, n);
    } else {
        const EscapeTable& mhe = escapeTables.attacker;
        if (mhe.active && mhe.used && ply + 1 < n && storable) mhe_store(*position, ply, n);
    }
    return 0;
}

// The existence tests' view of the search.
bool existenceCheckRepeats(const Position* parent, const Position* child) {
    Position keyed = *child;
    keys_step(*parent, keyed);
    keyed.ply = static_cast<uint16_t>(parent->ply + 1);
    // Whether the move counts as legal depends on the positions the walk looked at.
    int examined = kNoFloor;
    bool repeats = checkRepeatsOnPath(&keyed, (parent->flags & kFlagDefenderToMove) == 0, &examined);
    if (examined != kNoFloor) help_note_floor(examined + 1);
    return repeats;
}

// The opponent's replies are judged from the child: it needs keys of its own, since the
// repetition walks of the nested test derive their keys from it.
void existenceEnterReplies(Position* parent, Position* child, Position** saved) {
    keys_step(*parent, *child);
    int ply = parent->ply;
    saved[0] = pathSlot(ply);
    saved[1] = pathSlot(ply + 1);
    pathSlot(ply) = parent;
    pathSlot(ply + 1) = nullptr;
}

void existenceLeaveReplies(Position* parent, Position** saved) {
    int ply = parent->ply;
    pathSlot(ply) = saved[0];
    pathSlot(ply + 1) = saved[1];
}

}  // namespace

bool checkRepeatsOnPath(const Position* child, bool attackersCheck, int* examined) {
    int ply = child->ply;
    if (ply < 2 || !setupState.positions) return false;
    int allowance = options.x.L;
    if (allowance == kXLUnlimited) return false;
    if (allowance < 0) allowance = 0;
    uint8_t checkBit = attackersCheck ? kCheckDefenderKing : kCheckAttackerKing;
    int count = 0;
    for (int p = ply - 2; p >= 0; p -= 2) {
        const Position* earlier = setupState.positions[p];
        if (examined && p < *examined) *examined = p;
        if (!earlier || !(earlier->checkFlags & checkBit)) break;
        if (earlier->board_key == child->board_key && earlier->hand_key == child->hand_key && ++count > allowance) {
            return true;
        }
    }
    return false;
}

void help_restore_path(Node* child, bool attackerMoved) {
    Position* position = nodePosition(child);
    if (!position) return;
    int ply = child->ply;
    int n = helpSearch.moveCount;
    PathProbe path;
    if (attackerMoved ? probesAfterAttacker(ply) : probesAfterDefender(ply)) {
        if (attackerMoved) {
            mhe_probe(*position, ply, n, path);
        } else {
            path.enterFloor = defenderChildFloor(position);
            mye_probe(*position, ply, n, path);
        }
    }
    if (path.entered) child->flags |= kNodeOnPath;
}

void installHelpExistenceHooks() {
    existenceHooks.checkRepeats = existenceCheckRepeats;
    existenceHooks.enterReplies = existenceEnterReplies;
    existenceHooks.leaveReplies = existenceLeaveReplies;
    existenceHooks.mateLegal = mateLegalHook;
    existenceHooks.countCheck = countNode;
}

int help_attacker(Node* node) { return searchNode(node, Proc::Attacker); }
int help_defender(Node* node) { return searchNode(node, Proc::Defender); }
int help_self_attacker(Node* node) { return searchNode(node, Proc::SelfAttacker); }
int help_self_defender(Node* node) { return searchNode(node, Proc::SelfDefender); }

// The root's children one at a time, for a search shared out between workers: the steps of the
// children loop of searchNode for the one child, so that a child searched here is searched as
// the single search would search it.
void help_search_root_child(Node* root, Node* child) {
    Position* position = nodePosition(root);
    bool attackerToMove = (position->flags & kFlagDefenderToMove) == 0;
    Proc proc = helpSearch.selfPlay ? (attackerToMove ? Proc::SelfAttacker : Proc::SelfDefender)
                                    : (attackerToMove ? Proc::Attacker : Proc::Defender);
    bool endsBeforeN = proc == Proc::Attacker || proc == Proc::SelfDefender;
    int childPly = root->ply + 1;
    const GivenMoves& given = problem.givenMoves;
    root->flags |= kHelpNodeSearching;
    pathSlot(childPly) = nodePosition(child);
    pathSlot(childPly + 1) = nullptr;
    bool skip = (endsBeforeN && (child->move[0].scratch & kScratchSolutionMark)) ||
                (hasGivenMoves(problem) && childPly <= given.count &&
                 matchGivenMove(given.entries[childPly], child->move, root->move) == 0);
    if (!skip) searchNode(child, nextProc(proc));
    pathSlot(childPly) = nullptr;
}

Node* help_saved_root_child(Node* root) {
    const HelpSearchState& s = helpSearch;
    const MoveEntry* saved = s.replaying && s.replayLine ? s.replayLine[root->ply + 1] : nullptr;
    for (Node* child = root->first_child; child && saved; child = child->next_sibling) {
        if (sameSavedMove(child->move, saved)) return child;
    }
    return nullptr;
}

std::vector<Node*> help_saved_line(Node* root) {
    std::vector<Node*> line;
    const MoveEntry* const* saved = helpSearch.replaying ? helpSearch.replayLine : nullptr;
    for (Node* node = root; saved && node;) {
        line.push_back(node);
        const MoveEntry* move = saved[node->ply + 1];
        Node* next = nullptr;
        for (Node* child = node->first_child; child && move; child = child->next_sibling) {
            if (sameSavedMove(child->move, move)) {
                next = child;
                break;
            }
        }
        node = next;
    }
    return line;
}

bool help_take_saved_root_child(Node* root, Node* child) {
    int childPly = root->ply + 1;
    adoptSavedFlags(child->move, helpSearch.replayLine[childPly]);
    if (!helpSearch.replayLine[childPly + 1]) helpSearch.replaying = false;
    return helpSearch.replaying;
}

void help_release_saved_line(Node* child) {
    // Only the nodes of the saved line have their children restored.
    std::vector<Node*> line;
    for (Node* node = child; node && node->first_child;) {
        line.push_back(node);
        Node* next = node->first_child;
        while (next && !next->first_child) next = next->next_sibling;
        node = next;
    }
    for (size_t k = line.size(); k-- > 0;) releaseChildren(line[k]);
}

void help_search_root_share(Node* root, Node* child, int share, int shares, void (*atSlot)(int slot, int count)) {
    Position* position = nodePosition(root);
    bool attackerToMove = (position->flags & kFlagDefenderToMove) == 0;
    Proc proc = helpSearch.selfPlay ? (attackerToMove ? Proc::SelfAttacker : Proc::SelfDefender)
                                    : (attackerToMove ? Proc::Attacker : Proc::Defender);
    Proc childProc = nextProc(proc);
    bool endsBeforeN = proc == Proc::Attacker || proc == Proc::SelfDefender;
    int childPly = root->ply + 1;
    const GivenMoves& given = problem.givenMoves;
    root->flags |= kHelpNodeSearching;
    pathSlot(childPly) = nodePosition(child);
    pathSlot(childPly + 1) = nullptr;
    atSlot(0, 0);
    bool skip = (endsBeforeN && (child->move[0].scratch & kScratchSolutionMark)) ||
                (hasGivenMoves(problem) && childPly <= given.count &&
                 matchGivenMove(given.entries[childPly], child->move, root->move) == 0);
    helpSearch.activePly = childPly;
    if (size_t(childPly) < helpSearch.floors.size()) helpSearch.floors[size_t(childPly)] = kNoFloor;
    if (skip || enterNode(child, childProc) >= 0) {
        atSlot(-1, 0);
        pathSlot(childPly) = nullptr;
        return;
    }
    int count = 0;
    for (Node* grandchild = child->first_child; grandchild; grandchild = grandchild->next_sibling) ++count;
    // The children loop of searchNode for the grandchildren of this share.
    child->flags |= kHelpNodeSearching;
    int grandPly = childPly + 1;
    bool skipSolved = childProc == Proc::Attacker || childProc == Proc::SelfDefender;
    Proc grandProc = nextProc(childProc);
    int index = 0;
    for (Node* grandchild = child->first_child; grandchild; grandchild = grandchild->next_sibling, ++index) {
        if (index % shares != share) continue;
        atSlot(index + 1, count);
        pathSlot(grandPly) = nodePosition(grandchild);
        pathSlot(grandPly + 1) = nullptr;
        // The child itself is never stored here, but its floor is kept as searchNode keeps it.
        searchChildOnLine(child, grandchild, grandProc, skipSolved);
    }
    pathSlot(grandPly) = nullptr;
    child->flags &= ~kHelpNodeSearching;
    // Only a share of the child was searched: it is no escape of its own.
    releaseChildren(child);
    atSlot(-1, count);
    pathSlot(childPly) = nullptr;
}

int help_enter_root(Node* root) {
    Position* position = nodePosition(root);
    bool attackerToMove = (position->flags & kFlagDefenderToMove) == 0;
    Proc proc = helpSearch.selfPlay ? (attackerToMove ? Proc::SelfAttacker : Proc::SelfDefender)
                                    : (attackerToMove ? Proc::Attacker : Proc::Defender);
    // Entered afresh, as searchNode enters a node: nothing cut below it yet.
    helpSearch.activePly = root->ply;
    if (size_t(root->ply) < helpSearch.floors.size()) helpSearch.floors[size_t(root->ply)] = kNoFloor;
    return enterNode(root, proc);
}

void help_leave_root(Node* root) {
    root->flags &= ~kHelpNodeSearching;
    releaseChildren(root);
}

void help_prepare(Node* root) {
    HelpSearchState& s = helpSearch;
    s.moveCount = problem.moveCount;
    s.selfPlay = (problem.stipulation & (kStipHelpSelfMate | kStipHelpSelfStalemate)) != 0;
    s.stalemateGoal = (problem.stipulation & kStipHelpSelfStalemate) != 0;
    s.pawnDropGoal = has(kCondDropMate | kCondSimpleDropMate);
    installHelpExistenceHooks();
    noMoveMemoNewSearch();
    size_t slots = size_t(setupState.totalPlies) + kPlyMargin;
    if (s.floors.size() < slots) s.floors.resize(slots, kNoFloor);
    Position* position = nodePosition(root);
    root->ply = position->ply;
    pathSlot(root->ply) = position;
    pathSlot(root->ply + 1) = nullptr;
}

int solve_help(Node* root) {
    HelpSearchState& s = helpSearch;
    help_prepare(root);
    Position* position = nodePosition(root);
    bool attackerFirst = (position->flags & kFlagDefenderToMove) == 0;

    options.runMode = kRunModeSearch;
    int answer;
    if (s.selfPlay)
        answer = attackerFirst ? help_self_attacker(root) : help_self_defender(root);
    else
        answer = attackerFirst ? help_attacker(root) : help_defender(root);
    options.runMode = kRunModeSolve;
    return answer;
}

}  // namespace tavon
