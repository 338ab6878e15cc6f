// The interrupt path: the interrupt signal is ignored except while a search runs; the handler
// (also reached from a failed allocation with signal 0) reports and ends the run with code 9.
#pragma once

#include <ctime>

namespace tavon {

struct InterruptState {
    // Start of the running search in seconds, 0 when no search is in progress. The search driver
    // sets it when it starts searching.
    time_t searchStart = 0;
    // Installed by the search driver: prints the partial result (the "中断" block, the current
    // line, the statistics, the save-file offer and the memory table) for signal sig. Until a
    // driver exists the handler has nothing to report beyond the signal line.
    void (*reportInterruptedSearch)(int sig) = nullptr;
    // Installed once by the frame (kept by reset): writes out what the output file's stream
    // holds when SIGTERM or SIGHUP ends the run outside a search. It runs in the signal handler,
    // so it only flushes.
    void (*flushOutputFile)() = nullptr;
    void reset() {
        searchStart = 0;
        reportInterruptedSearch = nullptr;
    }
};
extern InterruptState interrupts;

// The interrupt signals (SIGINT, SIGTERM and SIGHUP) are handled by onInterrupt while a search
// runs; outside one SIGINT is ignored, and SIGTERM and SIGHUP end the run at once with
// "シグナル受信 - %d" and code 9, after writing out what standard output and the output file
// hold.
void ignoreInterruptSignal();
void catchInterruptSignal();
// While a search runs the caught signal is held back, so that it never lands in the middle of a
// move, a solution being recorded or a node being left (a save file taken then would not match
// what was printed); the search takes a pending one at its checkpoints (deliverPendingInterrupt).
// ignoreInterruptSignal ends the hold.
void holdInterruptSignal();
void deliverPendingInterrupt();

// The codes onInterrupt takes besides the signal numbers it is reached with.
constexpr int kInterruptFatal = 0;   // a failed allocation or a refused group: no save file
constexpr int kInterruptHangUp = 1;  // SIGHUP's number: a line end is written first
constexpr int kInterruptCtrlC = 2;   // Ctrl+C read as a key (SIGINT's number)
constexpr int kInterruptCtrlQ = 3;   // Ctrl+Q read as a key
// sig 0: failed allocation; 1: a line end is written first (also SIGHUP); 2: Ctrl+C (or SIGINT);
// 3: Ctrl+Q; 15: SIGTERM. Every sig but 0 offers the save file.
[[noreturn]] void onInterrupt(int sig);

}  // namespace tavon
