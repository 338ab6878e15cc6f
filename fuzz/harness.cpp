#include "harness.h"

#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "console/charset.h"
#include "console/console.h"
#include "console/interrupt.h"
#include "frame/options.h"
#include "pieces/catalogue.h"
#include "pieces/tables.h"
#include "frame/process_state.h"

// Present only in a build with --coverage linked with -Wl,-u,__gcov_dump: the guard's quick exit
// writes the counts first, so
// that a coverage replay of the corpus counts the runs the guard ends.
extern "C" void __gcov_dump(void) __attribute__((weak));

namespace tavon::fuzz {

void startUp() {
    charsetInit();
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    ignoreInterruptSignal();
    init_console_win32();
    connectLayers();
    installStandardKinds();
    allocateKindTables();
    buildAllKindTables();
}

TextFile* commandLine(const char* const* args, int count) {
    std::vector<char*> argv;
    for (int i = 0; i < count; ++i) argv.push_back(const_cast<char*>(args[i]));
    argv.push_back(nullptr);
    return readCommandLine(count, argv.data());
}

void endAfter(int cpuMilliseconds) {
    std::signal(SIGPROF, [](int) {
        if (__gcov_dump) __gcov_dump();
        _exit(0);
    });
    itimerval timer{};
    timer.it_value.tv_sec = cpuMilliseconds / 1000;
    timer.it_value.tv_usec = (cpuMilliseconds % 1000) * 1000;
    setitimer(ITIMER_PROF, &timer, nullptr);
}

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

}  // namespace tavon::fuzz
