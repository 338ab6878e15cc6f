#include "frame/batch_reader.h"

#include "console/charset.h"
#include "console/text_file.h"
#include "frame/options.h"
#include "problem/reader.h"

namespace tavon {

namespace {

size_t charLength(const std::string& text, size_t at) {
    return (isLeadByte(uint8_t(text[at])) && at + 1 < text.size()) ? 2 : 1;
}

// The offset of the single-byte character c at or after from, on a character boundary.
size_t findChar(const std::string& text, char c, size_t from = 0) {
    for (size_t i = 0; i < text.size(); i += charLength(text, i)) {
        if (i >= from && text[i] == c && charLength(text, i) == 1) return i;
    }
    return std::string::npos;
}

size_t findText(const std::string& text, const char* what, size_t from) {
    std::string needle = what;
    for (size_t i = 0; i < text.size(); i += charLength(text, i)) {
        if (i >= from && text.compare(i, needle.size(), needle) == 0) return i;
    }
    return std::string::npos;
}

bool isBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// The comment (from ";") goes, then the blanks and tabs at both ends.
std::string cleaned(const std::string& line) {
    size_t end = findChar(line, ';');
    std::string text = line.substr(0, end);
    size_t begin = 0, stop = text.size();
    while (begin < stop && isBlankOrTab(text[begin])) ++begin;
    while (stop > begin && isBlankOrTab(text[stop - 1])) --stop;
    return text.substr(begin, stop - begin);
}

bool isBatchEnd(const std::string& line) { return line.size() >= 4 && upperCase(line.substr(0, 4)) == "/END"; }

// A title at the start of the line: the text between double quotes, 「」 or 『』. Answers the rest of
// the line without its leading blanks; title is left alone when the line has none.
std::string takeTitle(const std::string& line, std::string& title, bool& found) {
    static const char* const kPairs[][2] = {{"\"", "\""}, {"「", "」"}, {"『", "』"}};
    found = false;
    for (const auto& pair : kPairs) {
        std::string open = pair[0];
        if (line.compare(0, open.size(), open) != 0) continue;
        size_t close = findText(line, pair[1], open.size());
        size_t end = close == std::string::npos ? line.size() : close;
        title = line.substr(open.size(), end - open.size());
        found = true;
        size_t rest = close == std::string::npos ? line.size() : close + std::string(pair[1]).size();
        while (rest < line.size() && isBlankOrTab(line[rest])) ++rest;
        return line.substr(rest);
    }
    return line;
}

bool endsWithContinuation(const std::string& text) {
    return !text.empty() && text.back() == '\\' && charClassAt(text.c_str(), text.size() - 1) != 2;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A digit, or "-" and a digit, at pos.
bool countAt(const std::string& text, size_t pos, bool signAllowed) {
    if (pos < text.size() && isDigit(text[pos])) return true;
    return signAllowed && pos + 1 < text.size() && text[pos] == '-' && isDigit(text[pos + 1]);
}

}  // namespace

bool problemTextComplete(const std::string& joined) {
    size_t lastHash = std::string::npos, firstEquals = std::string::npos, firstAt = std::string::npos;
    for (size_t i = 0; i < joined.size(); i += charLength(joined, i)) {
        if (charLength(joined, i) != 1) continue;
        if (joined[i] == '#') lastHash = i;
        if (joined[i] == '=' && firstEquals == std::string::npos) firstEquals = i;
        if (joined[i] == '@' && firstAt == std::string::npos) firstAt = i;
    }
    return (lastHash != std::string::npos && countAt(joined, lastHash + 1, true)) ||
           (firstEquals != std::string::npos && countAt(joined, firstEquals + 1, true)) ||
           (firstAt != std::string::npos && countAt(joined, firstAt + 1, false));
}

std::string BatchProblem::text(const std::string* outputLine) const {
    std::string result = oneProblemHead(slots, title, outputLine);
    for (const std::string& line : lines) result += line + "\n";
    return result;
}

bool BatchReader::readLine(std::string& line) {
    std::string raw;
    if (hasPending) {
        raw.swap(pending);
        hasPending = false;
        if (pendingStartsLine) ++lineNumber;
    } else {
        if (!textReadLine(file, raw)) return false;
        ++lineNumber;
    }
    // A carriage return alone ends a line too.
    size_t cr = raw.find('\r');
    if (cr != std::string::npos) {
        pending.assign(raw, cr + 1, std::string::npos);
        hasPending = pendingStartsLine = true;
        raw.resize(cr);
    }
    // A line longer than the limit is read in pieces, the rest as the next line.
    if (raw.size() > kReadLineLimit) {
        size_t cut = kReadLineLimit;
        if (charClassAt(raw.c_str(), cut) == 2) --cut;
        std::string rest = raw.substr(cut);
        if (hasPending) rest += "\r" + pending;  // the rest keeps the line end that follows it
        pending.swap(rest);
        hasPending = true;
        pendingStartsLine = false;
        raw.resize(cut);
    }
    line = cleaned(raw);
    return true;
}

BatchReader::Event BatchReader::next(BatchProblem& problem) {
    problem = BatchProblem();
    std::string title;
    bool open = false;
    std::string joined;
    for (;;) {
        std::string line;
        if (!readLine(line) || isBatchEnd(line)) return kEnd;
        if (line.empty()) continue;

        // Title.
        bool hasTitle = false;
        std::string titleText;
        std::string rest = takeTitle(line, titleText, hasTitle);
        if (hasTitle && !open) title = titleText;

        // Option line: kept in its slot for the problems that follow.
        if (rest.find('/') != std::string::npos) {
            overflowLetter = storeBatchOptionLine(rest, open ? pendingPerProblem : perProblem, persistent);
            if (overflowLetter) return kOverflow;
            continue;
        }
        if (rest.empty()) continue;

        // Problem line, with its continuation lines.
        if (!open) {
            open = true;
            problem.slots = slotsForProblem(perProblem, persistent);
            problem.title = title;
            problem.firstLine = lineNumber;
        }
        problem.lines.push_back(rest);
        joined += rest;
        while (endsWithContinuation(joined)) {
            joined.back() = ' ';
            std::string continued;
            if (!readLine(continued) || isBatchEnd(continued)) return kEnd;
            problem.lines.push_back(continued);
            joined += continued;
        }

        // End of the problem: the slots of the next one start from what was met meanwhile.
        if (problemTextComplete(joined)) {
            perProblem = pendingPerProblem;
            pendingPerProblem.clear();
            return kProblem;
        }
    }
}

}  // namespace tavon
