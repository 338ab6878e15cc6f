// The soundness checks of a proven best-play problem: a shorter mate of the whole problem (早詰),
// quicker mates hidden in the defender's alternatives (変化早詰), and second solutions (余詰),
// also with the extra depth XXD. Each runs the best-play search again with its own move count
// and node tables emptied, so that results of the full-length search cannot stand in for them.
#pragma once

namespace tavon {

struct Node;

// A fresh search of the root with N - 2; a proof replaces the tree (run mode 4).
void short_mate_check(Node* root);

// Every defender alternative on the main lines searched again with the check depth; a quicker
// mate found there replaces the longer proof.
void remove_variation_short_mates(Node* root);

// Every attacker alternative on the main lines that the proof left open is searched (run mode 5);
// with XXD also the lines disproven at the solution length, with the longer count.
void cook_check(Node* root);

// The tree below root keeps, where it branches, only the children of the proven full-length
// children.
void pruneToFullLine(Node* node);

}  // namespace tavon
