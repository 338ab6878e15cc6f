// The reading of a batch file: its lines become option slots and problems, each problem with the
// options that apply to it, ready to be written as a one-problem file.
//
// A line is cut at ";" and trimmed; "/END" (any case) or the end of the file ends the batch. A
// line may begin with a title ("..." or 「...」 or 『...』); what remains is an option line when it
// holds a "/", else a problem line. A problem line ending with "\" continues on the next line; a
// problem is complete once its text holds a move count (after its last "#", its first "=" or its
// first "@"). Per-problem option lines met while a problem is still open serve the next one.
#pragma once

#include <string>
#include <vector>

#include "frame/batch_slots.h"

namespace tavon {

struct TextFile;

// One problem of the batch: the slots in force for it, its title, its lines as written to the
// one-problem file and the batch file line it began on.
struct BatchProblem {
    BatchSlotSet slots;
    std::string title;
    std::vector<std::string> lines;
    int firstLine = 0;
    std::string text(const std::string* outputLine = nullptr) const;
};

struct BatchReader {
    enum Event {
        kProblem,   // problem holds a complete problem
        kEnd,       // the end of the file or "/END": the batch is over (problem may hold a partial one)
        kOverflow,  // a slot would outgrow its size; overflowLetter names the option
    };

    explicit BatchReader(TextFile* file) : file(file) {}

    // Reads up to the next complete problem or the end of the batch.
    Event next(BatchProblem& problem);

    BatchSlotSet perProblem, persistent, pendingPerProblem;
    char overflowLetter = 0;
    int lineNumber = 0;  // of the last line read

  private:
    TextFile* file;
    std::string pending;  // the rest of a line longer than the line limit, or after a lone CR
    bool hasPending = false;
    bool pendingStartsLine = false;  // the pending text follows a line end
    bool readLine(std::string& line);
};

// Problem completeness: the joined text of a problem's lines holds its move count.
bool problemTextComplete(const std::string& joined);

}  // namespace tavon
