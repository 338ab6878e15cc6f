// The search monitor: key polling, progress lines and the dancing display while a search runs.
// The dancing switch is /X D and the move-time switch /X B (options.x); the monitor switch and
// level belong to the best-play family.
#pragma once

#include <cstdint>

namespace tavon {

struct MonitorState {
    int64_t lastGenerationTick = 0;  // elapsed seconds at the last progress line of tickGeneration
    int64_t lastSearchTick = 0;      // the same for tickSearch
    int64_t lastDisplay = 0;         // elapsed seconds at the last dancing display
    bool monitorOn = false;          // best play: the search monitor prints its lines
    int monitorLevel = 2;            // never below 2
    void reset();
};
extern MonitorState monitor;

// Reads and handles one waiting key, if any.
void pollKeys();
// Handles one key as pollKeys does (tests and pollKeys).
void handleMonitorKey(int key);
// Between the rounds of a sequential search: only Ctrl+C and Ctrl+Q.
void pollBetweenRounds();
// From move generation, at the end of every generation call and every 300,000 candidates.
void tickGeneration();
// From the searches when the expanded-position count reaches the checkpoint; the caller moves
// the checkpoint on by the monitor interval.
void tickSearch();

// The depth of the current line: plies from 1 while a working position exists, is still on the
// line and the move count is not passed.
int currentDepth();
// Remembers the current line as the previously shown line.
void storeShownLine();

}  // namespace tavon
