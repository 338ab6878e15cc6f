// The reference of the best-play cross-checks: a plain AND/OR walk over the generators, written
// from the rules of the game alone, and the random small problems it is compared on. Shared by
// the search's cross-check and the solution analysis's.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "console/text_file.h"
#include "problem/problem.h"
#include "problem/reader.h"
#include "problem/setup.h"
#include "problem/stipulation.h"
#include "problem/writer.h"
#include "rules/generate.h"
#include "search/best_search.h"
#include "search/children.h"
#include "search/keys.h"
#include "search/mate_test.h"
#include "search/node_table.h"
#include "search/pools.h"

namespace tavon {
namespace reference {

// Reads and sets up a problem; false (with the messages) when it is refused.
inline bool readBestProblem(const std::string& text, std::string* messages = nullptr) {
    TextFile* file = textFromBytes(text + "\n");
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    int answer = readProblem(file, kDisplayNormal);
    textClose(file);
    std::string out = ::testing::internal::GetCapturedStdout();
    std::string err = ::testing::internal::GetCapturedStderr();
    if (messages) *messages = err + out;
    return answer == 0;
}

// The reference: a plain AND/OR walk over the generators to ply N, written from the rules of
// the game alone (no proof numbers, no tables, no thresholds), with the same judgements of a
// mate, of the end of the line, of a reply that mates the attacker's king and of the hand loss.
// For a proven node it keeps the set of lengths a proof-number search may give it: an attacker
// node takes the shortest of the children proven when it settles, so any proven child may be the
// one; a mate in one is always among them, since every child is judged before any is searched.
struct Reference {
    enum State { Proven, Disproven, Excluded };
    struct Result {
        State state;
        uint32_t lengths;  // bit k: length k is possible
    };

    int moveCount = 0;
    bool selfMate = false;
    bool pawnGoal = false;

    static bool sameBoard(const Position* a, const Position* b) {
        return std::memcmp(a->board, b->board, sizeof a->board) == 0;
    }
    static bool sameHand(const Position* a, const Position* b) {
        return std::memcmp(a->attackerHand, b->attackerHand, sizeof a->attackerHand) == 0;
    }
    // Four plies up the board stood the same with no attacker's king and no fewer pieces in hand.
    static bool handLoss(const Position* child) {
        if (child->ply < 4) return false;
        const Position* earlier = setupState.positions[child->ply - 4];
        if (!sameBoard(earlier, child) || sameHand(earlier, child) || earlier->attackerKingSquare != kNoSquare)
            return false;
        for (int kind = 1; kind <= 13; ++kind)
            if (earlier->attackerHand[kind] < child->attackerHand[kind]) return false;
        return true;
    }

    // The children of a position, each with its own position and keys; released by the caller.
    std::vector<Position*> children(Position* p, bool attacker, bool pawnDrops, Node*& holder) {
        holder = node_alloc(0);
        holder->ply = p->ply;
        p->childCount = 0;
        if (attacker)
            pawnDrops ? generateAttackerPawnDrops(holder, p) : generateAttackerMoves(holder, p);
        else
            pawnDrops ? generateDefenderPawnDrops(holder, p) : generateDefenderMoves(holder, p);
        std::vector<Position*> list;
        for (Node* child = holder->first_child; child; child = child->next_sibling) {
            Position* c = nodePosition(child);
            keys_step(*p, *c);
            list.push_back(c);
        }
        return list;
    }
    static void release(Node* holder) {
        Node* child = holder->first_child;
        while (child) {
            Node* next = child->next_sibling;
            position_free(nodePosition(child));
            child->position_or_chain.position = nullptr;
            node_release(child);
            child = next;
        }
        holder->first_child = nullptr;
        node_release(holder);
    }

    static uint32_t shifted(uint32_t lengths) { return lengths << 1; }
    // The possible maxima over the children's possible lengths.
    static uint32_t maxima(const std::vector<uint32_t>& sets) {
        uint32_t result = 0;
        for (int m = 0; m < 31; ++m) {
            bool some = false, all = true;
            for (uint32_t set : sets) {
                if (set & (1u << m)) some = true;
                if (!(set & ((2u << m) - 1))) all = false;
            }
            if (some && all) result |= 1u << m;
        }
        return sets.empty() ? 1u : result;
    }

    Result attacker(Position* p) {
        const int ply = p->ply;
        setupState.positions[ply] = p;
        Node* holder;
        std::vector<Position*> list = children(p, true, !selfMate && pawnGoal && ply + 1 >= moveCount, holder);
        bool kept = false, mateInOne = false;
        uint32_t lengths = 0;
        for (Position* c : list) {
            setupState.positions[ply + 1] = c;
            bool inCheck = c->checkFlags & kCheckDefenderKing;
            if (inCheck && defenderHasNoMove(c)) {
                // A mate of the defender: the goal of #, a loss in S#.
                bool accepted = mate_accepted(c) == kLegal;
                if (accepted) {
                    kept = true;
                    if (!selfMate) {
                        mateInOne = true;
                        noteFirstMove(c, 1);
                    }
                }
                continue;
            }
            if (!inCheck && defenderHasNoMoveUnguarded(c)) continue;  // stalemate: dropped
            kept = true;
            if (ply + 1 >= moveCount) continue;
            Result r = defender(c);
            setupState.positions[ply] = p;
            if (r.state == Proven) {
                lengths |= shifted(r.lengths);
                noteFirstMove(c, 1 + lowestLength(r.lengths));
            }
        }
        release(holder);
        if (mateInOne) return {Proven, 1u << 1};
        if (lengths) return {Proven, lengths};
        if (!kept && selfMate && (p->checkFlags & kCheckAttackerKing) && attackerHasNoMove(p))
            return mate_accepted(p) == kLegal ? Result{Proven, 1u} : Result{Excluded, 0};
        return {Disproven, 0};
    }

    // The shortest of a set of possible lengths: at an attacker node the shortest over the
    // children, at a defender node the longest of the children's shortest, as the game is played.
    static int lowestLength(uint32_t lengths) { return lengths ? __builtin_ctz(lengths) : -1; }

    // Every first move of the attacker that mates, with its shortest length (root moves only).
    struct FirstMove {
        std::vector<MoveEntry> move;
        int shortest;
    };
    std::vector<FirstMove> firstMoves;
    void noteFirstMove(const Position* child, int shortest) {
        if (child->ply != 1) return;
        const MoveEntry* move = child->lastMove;
        int n = move->count > 0 ? move->count : 1;
        firstMoves.push_back({std::vector<MoveEntry>(move, move + n), shortest});
    }

    Result defender(Position* p) {
        const int ply = p->ply;
        setupState.positions[ply] = p;
        Node* holder;
        std::vector<Position*> list = children(p, false, selfMate && pawnGoal && ply + 1 >= moveCount, holder);
        if (list.empty()) {
            release(holder);
            bool mated = !selfMate && (p->checkFlags & kCheckDefenderKing) && defenderHasNoMove(p) &&
                         mate_accepted(p) == kLegal;
            return mated ? Result{Excluded, 0} : Result{Disproven, 0};
        }
        std::vector<Position*> open;
        std::vector<uint32_t> sets;
        bool escape = false;
        for (Position* c : list) {
            setupState.positions[ply + 1] = c;
            if (!selfMate && handLoss(c)) {
                escape = true;
                break;
            }
            bool checks = c->checkFlags & kCheckAttackerKing;
            if (checks && attackerHasNoMove(c)) {
                if (selfMate && mate_accepted(c) == kLegal) {
                    sets.push_back(1u);  // the goal: length 0
                    continue;
                }
                if (mate_legal(c) == kLegal) {
                    escape = true;
                    break;
                }
                continue;  // an illegal mate of the attacker's king: dropped
            }
            if (selfMate && ply + 1 >= moveCount) {
                escape = true;
                break;
            }
            open.push_back(c);
        }
        Result result{Proven, 0};
        if (escape) {
            result = {Disproven, 0};
        } else if (open.empty() && sets.empty()) {
            result = selfMate ? Result{Disproven, 0} : Result{Excluded, 0};
        } else {
            for (Position* c : open) {
                Result r = attacker(c);
                setupState.positions[ply] = p;
                if (r.state == Disproven) {
                    result = {Disproven, 0};
                    break;
                }
                if (r.state == Proven) sets.push_back(r.lengths);
            }
            if (result.state == Proven) result.lengths = shifted(maxima(sets));
        }
        release(holder);
        return result;
    }

    Result root() {
        moveCount = problem.moveCount;
        selfMate = (problem.stipulation & kStipMate) == 0;
        pawnGoal = (problem.conditions & (kCondDropMate | kCondSimpleDropMate)) != 0;
        installBestExistenceHooks();
        Position* p = setupState.positions[0];
        Position* saved[64];
        size_t slots = setupState.totalPlies + kPlyMargin;
        for (size_t k = 0; k < slots && k < 64; ++k) saved[k] = setupState.positions[k];
        Result r = bestAttackerToMove(0) ? attacker(p) : defender(p);
        for (size_t k = 0; k < slots && k < 64; ++k) setupState.positions[k] = saved[k];
        return r;
    }
};

// A small random problem: the defender's king on the first three ranks, a few attacker's pieces
// near it (now and then two of one kind, which move as one group), a small hand, now and then a
// defender's piece or a pawn in the defender's hand.
inline std::string randomProblem(std::mt19937& rnd, const char* stipulation) {
    static const char* const kinds[] = {"FU", "KY", "KE", "GI", "KI", "KA", "HI", "TO", "UM", "RY"};
    static const char* const handKinds[] = {"FU", "KY", "KE", "GI", "KI", "KA", "HI"};
    auto pick = [&](int n) { return int(rnd() % unsigned(n)); };
    bool used[10][10] = {};
    auto square = [&](int file, int rank) { return std::to_string(file) + std::to_string(rank); };
    int kingFile = 1 + pick(4), kingRank = 1 + pick(3);
    used[kingFile][kingRank] = true;
    auto nearSquare = [&](int& file, int& rank) {
        for (int tries = 0; tries < 50; ++tries) {
            file = kingFile + pick(7) - 3;
            rank = kingRank + pick(6) - 1;
            if (file >= 1 && file <= 9 && rank >= 1 && rank <= 9 && !used[file][rank]) {
                used[file][rank] = true;
                return true;
            }
        }
        return false;
    };
    std::string attacker;
    int pieces = 1 + pick(3);
    bool fileHasPawn[10] = {};
    for (int i = 0; i < pieces; ++i) {
        const char* kind = kinds[pick(10)];
        int copies = pick(4) == 0 ? 2 : 1;
        for (int k = 0; k < copies; ++k) {
            int file, rank;
            if (!nearSquare(file, rank)) continue;
            std::string name = kind;
            if ((name == "FU" || name == "KY") && rank == 1) name = "TO";
            if (name == "KE" && rank <= 2) name = "GI";
            if (name == "FU") {
                if (fileHasPawn[file]) name = "KI";
                fileHasPawn[file] = true;
            }
            attacker += square(file, rank) + name + " ";
        }
    }
    std::string hand = "+";
    int handCount = pick(3);
    for (int i = 0; i < handCount; ++i) {
        hand += handKinds[pick(7)];
        if (pick(4) == 0) hand += "2";
        hand += " ";
    }
    std::string defender = square(kingFile, kingRank) + "OU ";
    if (pick(3) == 0) {
        int file, rank;
        if (nearSquare(file, rank)) defender += square(file, rank) + (rank >= 8 ? "KI" : "GI") + " ";
    }
    std::string defenderHand = pick(4) == 0 ? "+FU" : "+";
    return std::string(stipulation) + (pick(5) == 0 ? "!FBSK " : "!BSK ") + attacker + hand + ", " + defender +
           defenderHand + " .";
}

// A self-mate: the attacker's king boxed in its corner by its own pawn and lance, the defender's
// king on the far corner held by a gold and a knight, and a few defender's pieces (and now and
// then an attacker's piece and a gold in hand) near the attacker's king, so that some of the
// defender's moves mate it.
inline std::string randomSelfMate(std::mt19937& rnd, const char* stipulation) {
    static const char* const attackerKinds[] = {"FU", "GI", "KI", "KA"};
    static const char* const defenderKinds[] = {"FU", "KY", "GI", "KI", "TO", "KE"};
    auto pick = [&](int n) { return int(rnd() % unsigned(n)); };
    bool used[10][10] = {};
    for (int sq : {19, 28, 29, 83, 93, 91}) used[sq / 10][sq % 10] = true;
    auto free = [&](int& file, int& rank) {
        for (int tries = 0; tries < 50; ++tries) {
            file = 1 + pick(4);
            rank = 3 + pick(6);
            if (!used[file][rank]) {
                used[file][rank] = true;
                return true;
            }
        }
        return false;
    };
    std::string attacker = "19OU 28FU 29KY 83KI 93KE ", defender = "91OU ";
    if (pick(2)) {
        int file, rank;
        std::string kind = attackerKinds[pick(4)];
        if (free(file, rank) && !(kind == "FU" && file == 2))
            attacker += std::to_string(file) + std::to_string(rank) + kind + " ";
    }
    bool defenderPawn[10] = {};
    // Half of them start from the pawn on 17 that mates from 18 with the lance behind it.
    int defenderPieces = 1 + pick(3);
    if (pick(2) && !used[1][6] && !used[1][7]) {
        used[1][6] = used[1][7] = true;
        defender += "16KY 17FU ";
        defenderPawn[1] = true;
        defenderPieces = pick(2);
    }
    for (int i = 0, n = defenderPieces; i < n; ++i) {
        int file, rank;
        if (!free(file, rank)) continue;
        std::string kind = defenderKinds[pick(6)];
        if (kind == "KE" && rank >= 8) kind = "GI";
        if (kind == "FU" && defenderPawn[file]) kind = "GI";
        if (kind == "FU") defenderPawn[file] = true;
        defender += std::to_string(file) + std::to_string(rank) + kind + " ";
    }
    std::string hand = pick(3) == 0 ? "+KI " : "+";
    return std::string(stipulation) + "!BSK " + attacker + hand + ", " + defender + "+ .";
}

}  // namespace reference
}  // namespace tavon
