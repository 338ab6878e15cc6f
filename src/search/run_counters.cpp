/*
 * Holds one global counter set, cleared bytewise because its fields are integers.
 */
#include "search/run_counters.h"

#include <cstring>

namespace tavon {

RunCounters runCounters;

void RunCounters::reset() { std::memset(this, 0, sizeof *this); }

}  // namespace tavon
