#include "analysis/work_units.h"

namespace tavon {

std::vector<WorkUnit> shareOut(size_t children, size_t workers) {
    constexpr size_t kMostShares = 64;
    size_t shares = 1;
    if (children > 0 && children < 2 * workers) shares = (4 * workers + children - 1) / children;
    if (shares > kMostShares) shares = kMostShares;
    std::vector<WorkUnit> units;
    for (size_t i = 0; i < children; ++i)
        for (size_t s = 0; s < shares; ++s) units.push_back({int(i), int(s), int(shares)});
    return units;
}

}  // namespace tavon
