// The diagnostic trace of the best-play search, written into the output file between the
// ordinary lines (/XX): node lines on entry, after every child search and when a node returns,
// the numbers of all children at each step of the loop, and the word of every decisive test.
// Nothing is written while the output file is closed.
#pragma once

#include <cstdint>

#include "search/pools.h"

namespace tavon {

constexpr uint16_t kTraceNodes = 0x0001;     // node lines, separators and result words
constexpr uint16_t kTraceChildren = 0x0002;  // the children's number lines

// The trace is written: the flag is set and the output file is open.
bool traceOn(uint16_t flag);

void trace_separator();
// The node line; position null writes -1 for the open count.
void trace_node(const Node* node, const Position* position);
void trace_child_word(const Node* node, const char* word);
void trace_node_word(const Node* node, const char* word);
void trace_children(const Node* node);

// Compact move text of the trace (one of 4 rotating buffers): "初形", "34歩<35", "34同歩<35",
// "52金打", "(12金打,13金<23)".
const char* trace_move_text(const MoveBlock* move, int ply);
// "∞", "∞-5" within 9,999 of infinity, otherwise decimal (one of 8 rotating buffers).
const char* trace_number(uint32_t number);

}  // namespace tavon
