// The solve set-up of a problem that passed its checks: the per-ply arrays, the memory limits, the
// root node and its position, the search arrays and switches, the keys of the root, the echo, the
// first evaluation of the root, its check state and the tables of the search.
#pragma once

namespace tavon {

// Steps 17-27 of the set-up (setupProblem reaches them through setupHooks). displayMode is the
// writer's mode for the echo. 0, or -1 when the problem is refused (the message is written).
int prepareSolve(int displayMode);

}  // namespace tavon
