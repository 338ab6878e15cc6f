// What both fuzzing harnesses share: the start-up of the program up to its command line, and a
// guard that ends a run whose search would outlast a fuzzing execution.
//
// A harness is a program of its own: it takes the input file as its one argument and runs it
// through the same functions the solver does. Refusals end it with the solver's exit codes; a
// fault is an abort (a failed check, or a sanitiser's report).
#pragma once

namespace tavon {
struct TextFile;
}

namespace tavon::fuzz {

// Console, charset and the kind tables, as the solver has them when it reads its command line
// (without the environment file: a run must depend on its input alone).
void startUp();

// Reads the command line the solver would get; answers the input file it opened (or null).
TextFile* commandLine(const char* const* args, int count);

// After cpuMilliseconds of processor time the process ends with code 0: a search that has gone
// that far has read its input long ago.
void endAfter(int cpuMilliseconds);

// Ends the run as a fault when the condition fails; what names the check.
void check(bool condition, const char* what);

}  // namespace tavon::fuzz
