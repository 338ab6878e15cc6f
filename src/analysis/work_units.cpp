/*
 * Turns the root children from first on into an ordered list of units, with one share count for
 * all but a resumed child.
 */
#include "analysis/work_units.h"

namespace tavon {

std::vector<WorkUnit> shareOut(size_t first, size_t children, size_t workers, bool firstResumed) {
    constexpr size_t kMostShares = 64;
    size_t left = children - first;
    size_t shares = 1;
    // Rounds up: 3 children and 4 workers give (16 + 2) / 3 = 6 shares each. Testing left > 0
    // avoids dividing by zero.
    if (left > 0 && left < 2 * workers) shares = (4 * workers + left - 1) / left;
    if (shares > kMostShares) shares = kMostShares;
    std::vector<WorkUnit> units;
    for (size_t i = first; i < children; ++i) {
        if (i == first && firstResumed) {
            units.push_back({int(i), 0, 1, true});
            continue;
        }
        for (size_t s = 0; s < shares; ++s) units.push_back({int(i), int(s), int(shares)});
    }
    return units;
}

}  // namespace tavon
