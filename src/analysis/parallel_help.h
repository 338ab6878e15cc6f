// The help search (H#, HS#, HS=) shared out between worker processes (--jobs=N): the design is
// written at the top of parallel_help.cpp.
#pragma once

namespace tavon {

struct Node;

// Searches the root with up to workers processes; the output is the single search's. Answers
// as solve_help.
int solve_help_parallel(Node* root, int workers);

}  // namespace tavon
