// The single orderly end of the process and the single path for a failed allocation.
#pragma once

namespace tavon {

// Makes the cursor visible again and ends the process with the code.
[[noreturn]] void finish(int exitCode);

// Writes "%sメモリ割当てエラー...\n" with the area name (after "\n\n" while a search runs) and
// ends the run through the interrupt handler with code 9.
[[noreturn]] void fatalAllocation(const char* areaName);

}  // namespace tavon
