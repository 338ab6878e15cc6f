// The editor's file commands: reading problems one after another from a problem file, appending
// the problem to a file, and solving it by a child run of the solver on a one-problem file.
#pragma once

namespace tavon {

constexpr const char* kChildInputName = "tavon_in.txt";
constexpr const char* kEditorOutputName = "QZ999.qzo";

// "<" (immediate = false) and Ctrl+G (immediate = true: the next problem of the last file at once).
// Answers true when a problem was read (the problem changed).
bool readProblemCommand(bool immediate);
// ">" and Ctrl+W. Answers true when the problem was written.
bool writeProblemCommand(bool immediate);
// ".": the child run; the screen is redrawn afterwards.
void solveCommand();

}  // namespace tavon
