// The solution tree of a proven best-play root. The proof the search leaves behind may hold
// lines shorter than the move count, defender replies never proven and proven lines left
// incomplete; the analysis completes and prunes it until the attacker always plays a shortest
// mate and the defender a longest defence, then runs the short-mate and cook checks and lists
// the solutions with their annotations.
#pragma once

#include <cstdint>

namespace tavon {

struct Node;

constexpr uint16_t kCheckDepthUnset = 0xFFFF;

struct AnalysisState {
    bool short_mate_seen;        // a line shorter than N was proven: lines of any length are followed
    bool terminal_notice_shown;  // "末端詰手順を補正します" printed (or suppressed)
    bool tree_changed;           // set by the completion steps
    int deepest_ply;             // the deepest mate leaf of the analysed tree
    uint16_t checkDepth;         // TD of the removal of variation short mates
    int cookBase;                // N at the start of the cook check, before XXD
    bool depthNoticeShown;       // "検査深度 ..." printed
    bool cookLineShown;          // a "余詰検索" progress line printed
    void reset();
};
extern AnalysisState analysis;

// The whole analysis of a proven root; called by the best-play search when the root is proven.
void analyse_solutions(Node* root);

// Completes and prunes the proof tree (also after every check that changed it).
void analyse_tree(Node* root);

// Stores the node in the path node table at its ply and makes that ply's path position from the
// one before it with the node's move; nothing for the root.
void rebuild_position(Node* node);

// The side to move at a ply, with the current move count (# : ply + N odd; S# : ply + N even).
bool attackerToMoveAt(int ply);

// A node carries the full line when its ply + length is N.
bool carriesFullLine(const Node* node);

// N of the analysis: the search's copy and the problem's move count together.
void setMoveCount(int n);

// The node searched again with the procedure for its side to move: it stands in the path nodes
// and its ply's thresholds are infinite (its path position is made already). Answers what the
// procedure answered (kBestRemoved: the node released itself and must not be touched).
int searchAgain(Node* node);

// Parts of the analysis, for tests.
bool correct_terminal_lines(Node* node);
void complete_defender_replies(Node* node);
void prune_keeping_cooks(Node* node);
int deepestMatePly(const Node* root);

}  // namespace tavon
