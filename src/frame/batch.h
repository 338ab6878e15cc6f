// Batch mode: solves the problems of a batch file one after another, each by a new run of the
// solver on a one-problem file, and ends the process.
//
// The one-problem file "tavon_in.txt" is written in the current directory and the child runs
// there on it, with the console and the output file its own. With --jobs=N up to N children run
// at once, each on its own one-problem file and output file in a private directory, with its
// console output caught in files; the parent hands each child's console output and output file
// on strictly in problem order, so that both come out as they would one at a time.
#pragma once

namespace tavon {

struct TextFile;

// Runs the batch file; ends the process (0 at the end of the file or at "/END", 1 when the batch
// cannot go on).
[[noreturn]] void runBatch(TextFile* batchFile);

}  // namespace tavon
