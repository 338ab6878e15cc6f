// The search monitor: key polling, progress lines and the dancing display while a search runs.
#pragma once

namespace tavon {

// Reads and handles one waiting key, if any.
void pollKeys();
// Between the rounds of a sequential search: only Ctrl+C and Ctrl+Q.
void pollBetweenRounds();
// From move generation, at the end of every generation call and every 300,000 candidates.
void tickGeneration();
// From the searches when the expanded-position count reaches the checkpoint; the caller moves
// the checkpoint on by the monitor interval.
void tickSearch();

}  // namespace tavon
