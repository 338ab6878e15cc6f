// The dialog line: row 1 with a prompt and an answer of at most 1,024 bytes that the user edits.
#pragma once

#include <string>

namespace tavon {

constexpr size_t kAnswerLimit = 1023;  // bytes of an answer (the buffer holds a terminator too)

// The editing of one answer, key by key (CP932; a two-byte character moves and goes as one).
struct LineEdit {
    enum Outcome { kEditing, kAccepted, kCancelled, kRefusedKey };
    std::string text;
    size_t cursor = 0;  // byte offset, always on a character boundary
    Outcome apply(int key);
};

// The answer as promptLine hands it out: empty when cancelled, "\n" for an accepted empty line,
// otherwise the accepted text without leading blanks.
std::string acceptedAnswer(const LineEdit& edit, LineEdit::Outcome outcome);

// Shows the prompt and the proposal on row 1 and lets the user edit the answer.
std::string promptLine(const std::string& prompt, const std::string& proposal);

}  // namespace tavon
