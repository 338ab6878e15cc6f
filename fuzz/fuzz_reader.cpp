// Fuzzing harness of the problem reader: a problem file as the solver reads it with /L0 (option
// lines, title, rule token, board and hands, given moves, fairy pieces, the checks and the
// set-up with its echo), then every other form the writer has for an accepted problem. An
// accepted problem's text form must read back to the same text form.
//
//   fuzz_reader FILE
#include <cstdio>
#include <string>

#include "console/text_file.h"
#include "console/finish.h"
#include "frame/options.h"
#include "frame/process_state.h"
#include "harness.h"
#include "problem/reader.h"
#include "problem/writer.h"

using namespace tavon;

namespace {

// Every form of the problem the writer has, into a file of its own.
std::string allForms(std::string* textForm) {
    FILE* out = std::tmpfile();
    fuzz::check(out != nullptr, "a scratch file");
    writeProblemDisplay(out, kDisplayNormal);
    writeProblemDisplay(out, kDisplayResume);
    writeOptionEcho(out);
    writeFairyListing(out);
    writeGivenMoves(out, kGivenMovesDisplay);
    writeGivenMoves(out, kGivenMovesText);
    writeSaveText(out);
    long textStart = std::ftell(out);
    writeProblemText(out);
    std::string bytes;
    std::rewind(out);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0) bytes.append(buffer, n);
    std::fclose(out);
    *textForm = bytes.substr(size_t(textStart));
    std::string rule = ruleText();
    fuzz::check(!rule.empty() && rule.back() == '\n', "the problem line ends with its line end");
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_reader FILE\n");
        return 2;
    }
    fuzz::startUp();
    writerState.fixedDate = "Thu Jan  1 00:00:00 2026";
    // Without escape tables (/M-): building them writes some 50 MB at every set-up, which would
    // take most of an execution; an option line of the input may still ask for them.
    const char* args[] = {"tavon", "/L0", "/M-", argv[1]};
    TextFile* input = fuzz::commandLine(args, 4);
    if (!input || readProblem(input, kDisplayNormal) != 0) finish(1);
    textClose(input);
    options.inputFile = nullptr;

    std::string text;
    allForms(&text);

    // The text form is what the editor saves and a batch child reads: it reads back to itself.
    resetProcessState();
    writerState.fixedDate = "Thu Jan  1 00:00:00 2026";
    setM("-");
    TextFile* again = textFromBytes(text);
    fuzz::check(readProblem(again, kDisplayNormal) == 0, "the text form of an accepted problem is accepted");
    textClose(again);
    std::string textAgain;
    allForms(&textAgain);
    if (textAgain != text) {
        std::fprintf(stderr, "text form:\n%s\nread back:\n%s\n", text.c_str(), textAgain.c_str());
        fuzz::check(false, "the text form reads back to the same text form");
    }
    finish(0);
}
