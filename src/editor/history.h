// The editor's history of problem states: every state once, the newest last, marked entries
// (solved, read, written) kept when the oldest are trimmed; stepping back and forth restores them.
#pragma once

#include <vector>

#include "editor/editor_state.h"

namespace tavon {

// The current problem state. Answers false when the fairy definition lines do not fit.
bool takeSnapshot(Snapshot& snapshot);

// Adds the snapshot as the newest entry of the history: the oldest unmarked entries go when it
// grows past its limit, and an older identical entry gives way (its mark goes to the new one).
void addToHistory(std::vector<Snapshot>& history, Snapshot snapshot);

// Adds the current state to the editor's history; ends the editor (code 7) when the fairy
// definition lines do not fit in an entry.
void addSnapshot();

// Marks the newest entry.
void markNewest(uint8_t mark);

// Restores the problem from the entry: fairy pieces and problem reset, the definition lines
// applied as /E options (an error waits for a key), the other fields copied back.
void restoreSnapshot(const Snapshot& snapshot);

// Ctrl+P and Ctrl+N: the new history position, or the same one when nothing happens.
int historyBack(int position, int entries);
int historyForward(int position, int entries);

}  // namespace tavon
