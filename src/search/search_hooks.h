// What the searches (and the layers between them and the frame) ask of the layers above them:
// the monitor's ticks and the output of a help-play solution. connectLayers (frame) installs them
// at start-up; a null hook does nothing.
#pragma once

#include <cstdint>

#include "base/position.h"

namespace tavon {

struct Node;

struct SearchHooks {
    void (*tickGeneration)();  // from move generation: every 300,000 candidates and after each call
    void (*tickSearch)();      // when the expanded-position count reaches the checkpoint
    void (*betweenRounds)();   // between the rounds of a sequential search (Ctrl+C, Ctrl+Q)
    void (*helpSolutionFound)(Position* position);  // a help-play line reached the goal
    // The listing mode (/T): prints the line to the position; answers 1 when it did.
    int (*traceMoveLine)(Position* position);
    void (*stampLine)();  // the progress stamp, at once (after a message of the escape tables)
    // Best play: the monitor's lines are shown for this ply; the trace of a node entered and
    // left, and of a line that reached the goal.
    bool (*monitorShows)(int ply);
    void (*traceEnter)(const Node* node);
    void (*traceLeave)(const Node* node, uint32_t proof, uint32_t disproof);
    void (*traceGoalLine)(Position* position);
};
extern SearchHooks searchHooks;

}  // namespace tavon
