// A help search in parts, for several machines (--part=K/N), and the merge of the parts into the
// output of the whole run (--merge FILES...). The design and the part file are described at the
// top of help_parts.cpp.
#pragma once

namespace tavon {

struct Node;
struct TextFile;

// --- the part ---

// A run with --part writes its part on standard output and nothing else: called before the
// banner, it keeps standard output for the part and sends the console's text to /dev/null.
void takePartOutput(int argc, char** argv);
// Once the problem is read and set up: refuses what cannot be searched in parts (best play, the
// listing mode) and writes the head of the part (the problem). Answers 0, or 1 after a message.
int part_begin();
// The search of one length in a part: the root entered as the whole run enters it, then the
// part's own units of the split searched one after another, each solution written with its
// place in the whole run's order. Answers as solve_help.
int solve_help_part(Node* root);
// The end of the run: a part that ended well is marked complete. Answers the exit code, 2 when
// the part could not be written.
int part_end(int exitCode);

// --- the merge ---

// Reads every part file named with --merge and checks that they are the parts of one search;
// answers the problem they share as a text to read. Any fault ends the run with code 1 after a
// message.
TextFile* merge_load();
// Once the problem is read: checks that the parts cover every length the whole run searches.
// Answers 0, or 1 after a message.
int merge_check();
// In place of the search of one length: the solutions of the parts in the whole run's order, up
// to the solution limit, and the summed counts.
void replay_merged_length();

}  // namespace tavon
