// The run counters of the search driver: time, the expanded-position count as millions and
// units, solutions and cooks, the deepest ply and the monitor checkpoint. Read by the monitor,
// the output and the save file; raised by the searches.
#pragma once

#include <cstdint>

namespace tavon {

// Reply categories of the strong-defence counters: 9 checking replies, 3 interpositions, 2 gold
// and 1 silver interpositions.
constexpr int kStrongCategories = 10;

struct RunCounters {
    int64_t start_time;    // wall clock when the current search began
    int64_t time_base;     // start_time less the seconds already spent; 0 while no search runs
    int64_t elapsed;       // seconds spent in analysis
    int64_t last_stamp;    // elapsed at the last stamp line
    uint32_t nodes_units;  // expanded positions: nodes_millions * 1,000,000 + nodes_units
    uint32_t nodes_millions;
    uint32_t range_units;  // the same summed over the finished lengths of a range
    uint32_t range_millions;
    uint32_t solution_count;
    uint32_t cook_count;
    uint16_t max_depth;
    uint32_t monitor_interval;  // nodes between two monitor calls
    uint32_t next_check;        // nodes_units at which the next monitor call is due
    // Best play: the strong defences tried and those that refuted, by reply category.
    uint32_t strongTested[kStrongCategories];
    uint32_t strongRefuted[kStrongCategories];

    void reset();
};
extern RunCounters runCounters;

}  // namespace tavon
