// Options: the settings given on the command line and on option lines inside a problem.
//
// An option is "/" letter [argument]. The command line is pre-scanned for the file names and the
// as-typed /E texts, then scanned with the option letter table; one argument may hold several
// options, split at every further "/". A problem's option lines ("/" or "//") go through the same
// setters; "//" (and the command line) also writes the persistent copies, which batch mode hands
// on to the following problems.
//
// Arguments beginning with "--" are the long options of this build (--jobs=N, --autosave=M,
// --file-charset=…), never file names; a "--" alone ends the options, and every argument after it
// is a file name.
//
// On Linux an absolute path begins with "/": a command-line argument that begins with "/" and names
// an existing file, or whose first component is an existing directory, is the input file, not
// options, and the file-name options /I, /O and /R
// take the rest of their argument whole, "/" included.
//
// All texts here are CP932; command-line arguments are converted from the locale's charset first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/settings.h"
#include "console/charset.h"
#include "problem/reader.h"

namespace tavon {

// Reads the whole command line (argv as given by the system, in the locale's charset): pre-scan,
// scanning, opening the input, output and save files, and the run mode. Ends the run itself on an
// error (code 1, or 2 when the scanner runs out of memory). Answers the input file, or null.
TextFile* readCommandLine(int argc, char** argv);

// The same without ending the run: arguments already in CP932 (argument 0 is the program), the
// option letter table to scan with. Answers 0, or the exit code the run must end with.
int scanCommandLine(const std::vector<std::string>& args, const char* optionSpec);
extern const char* const kOptionLetters;  // "R:O[QZ000.QZO]B[ ]L:E:M:I:T[2]H:X[ ]P"

// The pre-scan: file names and the as-typed /E texts, before anything is upper-cased.
// Answers 0, or 1 when there are more than kMaxCommandLineE /E texts.
int preScanArguments(const std::vector<std::string>& args);

// Closes the output file; when this run created it and nothing was written to it, removes it (a
// refused problem or a bad command line leaves no empty file of its own behind).
void discardCreatedEmptyOutput();

// One "--name[=value]" argument of the command line. 0, or 1 with the message written.
int applyLongOption(const std::string& typed);

// An option line of a problem, as typed, without its leading "/" or "//" (persistent for "//");
// the reader reaches it through readerHooks.
OptionLineResult applyOptionLine(const char* typed, bool persistent);

// The per-option operations; upper is the option's argument upper-cased, typed the same text
// with its case kept. 0 = accepted, 1 = error (message written).
int setE(const char* upper, const char* typed, bool persistent);
int setH(const char* upper, bool persistent);
int setL(const char* upper, bool persistent);
int setM(const char* upper);
int setT(const char* upper);
int setX(const char* upper, bool persistent);

// A piece definition given with /E (F1= ... PP-) is handed whole to defineFairyFromOption
// (pieces/definition.h), whose answer is the option's.

}  // namespace tavon
