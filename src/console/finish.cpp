/*
 * Ends the process; fatalAllocation gets to finish through onInterrupt.
 */
#include "console/finish.h"

#include <cstdlib>

#include "console/console.h"
#include "console/output.h"
#include "console/interrupt.h"

namespace tavon {

void finish(int exitCode) {
    // Goes first because the cursor sequence is written directly, bypassing the output buffer.
    out_flush();
    cursor_on_win32();
    std::exit(exitCode);
}

void fatalAllocation(const char* areaName) {
    if (interrupts.searchStart != 0) err_puts("\n\n");
    err_printf("%sメモリ割当てエラー...\n", areaName);
    onInterrupt(kInterruptFatal);
}

}  // namespace tavon
