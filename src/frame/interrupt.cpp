/*
 * Gives the stop signals one way out of the program. catchInterruptSignal routes them through
 * signalEntry to onInterrupt, which reports a started search and then finishes with code 9. After
 * holdInterruptSignal they stay blocked and get through only when deliverPendingInterrupt is
 * called.
 */
#include "frame/interrupt.h"

#include <csignal>

#include "console/output.h"
#include "frame/finish.h"

namespace tavon {

InterruptState interrupts;

namespace {
// Job runners stop a job with SIGTERM and a closed terminal sends SIGHUP: a search stopped
// either way reports and saves as after SIGINT.
constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

void setInterruptAction(void (*action)(int)) {
    struct sigaction sa{};
    sa.sa_handler = action;
    sigemptyset(&sa.sa_mask);
    // Blocking all three while one is handled keeps a SIGTERM from cutting into the handling of a
    // SIGINT.
    for (int sig : kInterruptSignals) sigaddset(&sa.sa_mask, sig);
    for (int sig : kInterruptSignals) sigaction(sig, &sa, nullptr);
}
void signalEntry(int sig) { onInterrupt(sig); }
void maskInterruptSignal(int how) {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kInterruptSignals) sigaddset(&set, sig);
    sigprocmask(how, &set, nullptr);
}

bool signalHeld = false;
}  // namespace

void ignoreInterruptSignal() {
    setInterruptAction(SIG_IGN);
    // Unblocking comes after SIG_IGN is set, so a signal still pending is dropped, not delivered.
    if (signalHeld) maskInterruptSignal(SIG_UNBLOCK);
    signalHeld = false;
}
void catchInterruptSignal() { setInterruptAction(signalEntry); }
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
    ignoreInterruptSignal();
    if (sig == 1) err_puts("\n");
    if (interrupts.searchStart != 0 && interrupts.reportInterruptedSearch) interrupts.reportInterruptedSearch(sig);
    err_printf("シグナル受信 - %d\n", sig);
    finish(9);
}

}  // namespace tavon
