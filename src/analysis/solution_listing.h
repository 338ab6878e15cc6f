// Best-play solution output: the listed solutions of the finished tree (the records without an
// annotation, each as a solution block) and the annotation lines ("非限定", "余詰", "変化",
// "最終手前変化", "最終手余詰").
#pragma once

#include <string>

#include "base/position.h"

namespace tavon {

struct Node;
struct SolutionRecord;

// Builds and classifies the records of the tree; pass 0 then lists every record that is neither
// of the earlier pass nor annotated.
void list_solutions(Node* root, int pass);

// One listed solution: the last solution position, the block to the output file (after the
// problem line when the file is quiet) and to the console.
void print_listed_solution(const Position* position);

// The annotation lines not yet printed, in three passes: non-unique moves, cooks and
// variations; last-but-one differences; last-move differences. Raises cook_count per "余詰".
void print_annotations();

// The move of a record at a ply as an annotation shows it; previous is the move of the ply
// before (null or the null move when there is none); defenderMoved names the king by the
// defender's face.
std::string annotationMoveText(const MoveEntry* move, const MoveEntry* previous, bool defenderMoved);

}  // namespace tavon
