#include "console/interrupt.h"

#include <unistd.h>

#include <csignal>

#include "console/console.h"
#include "console/output.h"
#include "console/finish.h"

namespace tavon {

InterruptState interrupts;

namespace {
// Job runners stop a job with SIGTERM and a closed terminal sends SIGHUP: a search stopped
// either way reports and saves as after SIGINT. Outside a search they end the process at once
// (an editor whose terminal has gone must not live on), as the interrupt path does before any
// search: the signal line and code 9, with what standard output and the output file held
// written out first. On the way out nothing may cut the report or the save short.
constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

void setAction(int sig, void (*action)(int)) {
    struct sigaction sa {};
    sa.sa_handler = action;
    sigemptyset(&sa.sa_mask);
    for (int other : kInterruptSignals) sigaddset(&sa.sa_mask, other);
    sigaction(sig, &sa, nullptr);
}
void setInterruptAction(void (*action)(int)) {
    for (int sig : kInterruptSignals) setAction(sig, action);
}
static_assert(SIGHUP == kInterruptHangUp && SIGINT == kInterruptCtrlC, "signal numbers double as interrupt codes");
void signalEntry(int sig) { onInterrupt(sig); }
void maskInterruptSignal(int how) {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kInterruptSignals) sigaddset(&set, sig);
    sigprocmask(how, &set, nullptr);
}

bool signalHeld = false;

// The end from a signal handler: only calls a handler may make (writes, the terminal's mode,
// _exit), since the signal may have landed anywhere, inside the allocator included.
[[noreturn]] void endOutsideSearch(int sig) {
    setInterruptAction(SIG_IGN);
    if (sig == kInterruptHangUp) err_puts("\n");
    // "シグナル受信 - %d\n" without printf, which a handler may not call.
    err_puts("シグナル受信 - ");  // what standard output holds goes out first
    char number[12];
    size_t at = sizeof number;
    number[--at] = '\n';
    unsigned n = unsigned(sig);
    do {
        number[--at] = char('0' + n % 10);
        n /= 10;
    } while (n > 0);
    err_write(number + at, sizeof number - at);
    if (interrupts.flushOutputFile) interrupts.flushOutputFile();
    release_console_on_signal();
    _exit(9);
}

// A write to the console under way is finished first (out_deferWhileWriting).
void signalOutsideSearch(int sig) {
    if (!out_deferWhileWriting(sig, endOutsideSearch)) endOutsideSearch(sig);
}

void releaseHeldSignal() {
    if (signalHeld) maskInterruptSignal(SIG_UNBLOCK);
    signalHeld = false;
}
}  // namespace

// Outside a search the interrupt signal is ignored, and SIGTERM and SIGHUP end the run at once.
void ignoreInterruptSignal() {
    out_flush();
    setAction(SIGINT, SIG_IGN);
    setAction(SIGTERM, signalOutsideSearch);
    setAction(SIGHUP, signalOutsideSearch);
    releaseHeldSignal();
}
void catchInterruptSignal() {
    out_flush();
    setInterruptAction(signalEntry);
}
void holdInterruptSignal() {
    maskInterruptSignal(SIG_BLOCK);
    signalHeld = true;
}
void deliverPendingInterrupt() {
    if (!signalHeld) return;
    maskInterruptSignal(SIG_UNBLOCK);
    maskInterruptSignal(SIG_BLOCK);
}

void onInterrupt(int sig) {
    setInterruptAction(SIG_IGN);
    releaseHeldSignal();
    if (sig == kInterruptHangUp) err_puts("\n");
    if (interrupts.searchStart != 0 && interrupts.reportInterruptedSearch) interrupts.reportInterruptedSearch(sig);
    err_printf("シグナル受信 - %d\n", sig);
    finish(9);
}

}  // namespace tavon
