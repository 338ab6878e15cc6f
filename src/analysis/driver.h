// The search driver: runs the search of the stipulation once for the move count, or once per
// move count of a sequential search, times each search, keeps the run counters
// (analysis/run_counters.h) and ends with the verdict, the generation statistics and the memory
// table. Also the analysis message printer and the memory table, which the monitor and the
// interrupt path print too.
#pragma once

#include <cstdint>
#include <cstdio>

namespace tavon {

struct Node;

struct DriverState {
    bool resuming;           // the run resumes a save file: the node count of the save is kept
    bool restoring;          // a save file's line is being replayed: the stamp shows 復元手数
    uint64_t leafMoveCount;  // moves generated at leaves (no generator raises it)
    // Set when the driver interrupts a search from the interrupt path; the hook that offers the
    // save file (help and series play, main search only), with the signal that stopped it.
    // Null: no save file is offered.
    void (*offerSaveFile)(int sig);
    // --autosave: called at the monitor's ticks; writes the save file when it is due. Null: off.
    void (*autosave)();
    // The most workers a shared-out help search (--jobs) ran with; 0 or 1: one search alone.
    int workersRan;
    void reset();
};
extern DriverState driver;

// The whole search of the problem set up by the checks: the search loop, the verdict (or the
// end of the listing), the memory table and, for best play, the strong-defence block. Called
// once per problem by the main flow when the solution limit is not 0.
void run_search();

// Whether this build has a search for the problem's stipulation (help play: H#, HS#, HS=).
bool searchAvailable();

// An analysis message: clear 1 or stamp 9 clears the console first; stamp 1 or 9 prints a stamp
// line and "\n\n" before the text on the console; to_file 1 writes it to the output file too
// (with the stamp only for stamp 1).
void report_line(const char* text, int clear, int stamp, int to_file);

// "【メモリ使用状況】" and its rows, the columns as wide as their widest figure.
void memory_table(FILE* stream);

// The closing lines: "不詰", the stamp with the verdict word, the /X V 9 statistics.
void print_verdict();
// The verdict word with its line end ("全検完了\n", "余詰打切\n", ...).
const char* verdictWord();

// The partial result of an interrupted search (the interrupt handler calls it while a search
// runs): "中断", the current line, the stamp, the save-file offer and the memory table.
void printInterruptedSearch(int sig);

// Help play uses an escape table (memory table rows and the stamp's memory figure).
bool helpPlay();

// A memory figure: bytes / 1,000,000 rounded up.
inline uint64_t megabytes(uint64_t bytes) { return (bytes + 999999) / 1000000; }

}  // namespace tavon
