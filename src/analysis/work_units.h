// The split of a help search below its root into units of work, shared by the worker processes
// of one run (--jobs) and by the parts that several runs search (--part): the root's children in
// their list order, each whole or, for a root with few children, cut into shares (the child's
// k-th child goes to share k modulo the number of shares).
#pragma once

#include <cstddef>
#include <vector>

namespace tavon {

// A unit of work: the whole root child (shares 1) or one share of it. A resumed unit is the root
// child inside which the saved line goes on: it replays the line.
struct WorkUnit {
    int child, share, shares;
    bool resumed = false;
};

// The root children from first on: each whole when there are at least two per worker; otherwise
// enough shares of each for about four units per worker (at most 64 shares of a child). The first
// is whole when it resumes the saved line. The units come child by child, the shares of a child
// in their order.
std::vector<WorkUnit> shareOut(size_t first, size_t children, size_t workers, bool firstResumed);

// The first slot of a unit: the solutions found entering the child are slot 0 and belong to
// share 0; those below its k-th child are slot k + 1.
inline int firstSlot(const WorkUnit& unit) { return unit.shares == 1 || unit.share == 0 ? 0 : unit.share + 1; }

}  // namespace tavon
