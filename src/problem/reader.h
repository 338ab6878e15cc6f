// The problem reader: reads one problem text line by line into the process-wide problem —
// comments, option lines, the title, the rule token, board and hand items, the terminator — and
// hands it to the checks and set-up at the terminator. Also the three report forms of a reader
// error and the piece-name lookup shared with the given-move reader.
#pragma once

#include <cstddef>
#include <string>

namespace tavon {

struct TextFile;

// The option parser's answer to an option line of a problem.
enum OptionLineResult {
    kOptionLineApplied = 0,
    kOptionLineRefused = 1,        // the message is written; the problem is refused
    kOptionLineGivenMoves = 2,     // an /E MOVES= or MOVES+= line: the reader notes its place
    kOptionLineResetPosition = 3,  // an /E option was applied: reset the working position
};

// What the reader asks of the layers above it, connected at start-up (connectLayers).
struct ReaderHooks {
    // An option line, as typed, without its leading "/" or "//" (persistent for "//").
    OptionLineResult (*applyOptionLine)(const char* typed, bool persistent) = nullptr;
};
extern ReaderHooks readerHooks;

constexpr size_t kReadLineLimit = 1023;  // bytes per line; a longer line continues as the next
constexpr size_t kBoardTextLimit = 512;  // bytes of a line looked at as board text

// Reads one problem from file and runs the checks and set-up (setupProblem with displayMode).
// Answers 0 when the problem is accepted, -1 when it is refused (the message has been written to
// the error stream). The file is left after the terminator's line.
int readProblem(TextFile* file, int displayMode = 0);

// The same without the checks: stops at the terminator. 0, or -1 with the message written.
int readProblemText(TextFile* file);

// Error reports on the error stream.
// Without a place: "？？？　%s...\n".
void reportProblemError(const char* message);
// With a place: the message, the line and a "*" under the byte at offset (0-based) of the line;
// a column of 75 or more shows the line in pieces of 74 bytes.
void reportProblemErrorAt(const char* message, const std::string& line, size_t offset);

// Piece-name lookup over the kinds in use. text is upper-cased CP932. A leading "$" is consumed
// and restricts the search to royal kinds. Answers the kind, or 255 when no name matches; *length
// is the number of bytes the name took ("$" included), 0 when nothing matched.
int lookupPieceName(const char* text, size_t* length);

// Upper-cases ASCII letters outside double quotes, leaving two-byte characters alone.
void upperCaseOutsideQuotes(std::string& text);

// Is the byte at text[offset] a blank (ASCII white space) or the start of a full-width space?
// Answers the number of bytes of the blank, 0 when it is none.
size_t blankLength(const char* text);

}  // namespace tavon
