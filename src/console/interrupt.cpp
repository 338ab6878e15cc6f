#include "console/interrupt.h"

#include <csignal>

#include "console/output.h"
#include "console/finish.h"

namespace tavon {

InterruptState interrupts;

namespace {
// Job runners stop a job with SIGTERM and a closed terminal sends SIGHUP: a search stopped
// either way reports and saves as after SIGINT. Outside a search they end the process as they
// always do (an editor whose terminal has gone must not live on), except on the way out, when
// nothing may cut the report or the save short.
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

void releaseHeldSignal() {
    if (signalHeld) maskInterruptSignal(SIG_UNBLOCK);
    signalHeld = false;
}
}  // namespace

// Outside a search a signal ends the process at once; what standard output holds goes out first.
void ignoreInterruptSignal() {
    out_flush();
    setAction(SIGINT, SIG_IGN);
    setAction(SIGTERM, SIG_DFL);
    setAction(SIGHUP, SIG_DFL);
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
