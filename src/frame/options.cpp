// The command line and the option setters.
//
// Design notes:
// - The command line is pre-scanned for the as-typed file names and /E texts, then scanned with
//   the option letter table, which is data: each letter, ":" for a required argument,
//   "[" default "]" for an optional one.
// - An argument is upper-cased as a whole; the as-typed text of each piece is cut from the same
//   place of the original argument, so names and piece definitions keep their case.
// - The file-name options I, O and R take the rest of their argument whole, because a path on this
//   system contains "/"; so does an /E text holding a piece definition, whose code follows a "/".
// - Every keyword found in an /E or /H text is overwritten with "_" once read, so one text may
//   combine several keywords and a shorter keyword is not found again inside a longer one.
#include "frame/options.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "console/charset.h"
#include "console/files.h"
#include "console/output_file.h"
#include "console/output.h"
#include "console/text_file.h"
#include "console/finish.h"
#include "console/platform.h"
#include "pieces/definition.h"
#include "problem/problem.h"

namespace tavon {

Options options;

const char* const kOptionLetters = "R:O[QZ000.QZO]B[ ]L:E:M:I:T[2]H:X[ ]P";

void Options::reset() {
    if (inputFile) textClose(inputFile);
    if (outputFile && outputFile != stdout && outputFile != stderr) std::fclose(outputFile);
    if (saveFile) std::fclose(saveFile);
    *this = Options();
}

namespace {

constexpr const char* kDefaultOutputName = "QZ000.QZO";

// ---------------------------------------------------------------------------------------------
// Text helpers

size_t charLength(const std::string& text, size_t at) {
    return (isLeadByte(uint8_t(text[at])) && at + 1 < text.size()) ? 2 : 1;
}

// The first occurrence of keyword that starts on a character boundary, at or after from.
size_t findKeyword(const std::string& text, const char* keyword, size_t from = 0) {
    size_t length = std::strlen(keyword);
    for (size_t i = 0; i < text.size(); i += charLength(text, i)) {
        if (i >= from && text.compare(i, length, keyword) == 0) return i;
    }
    return std::string::npos;
}

// Overwrites the keyword at pos so that it is not read again.
void blankOut(std::string& text, size_t pos, size_t length) {
    for (size_t i = 0; i < length && pos + i < text.size(); ++i) text[pos + i] = '_';
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string trimmed(const std::string& text) {
    size_t begin = 0, end = text.size();
    for (;;) {
        if (begin < end && isBlank(text[begin])) {
            ++begin;
        } else if (begin + 1 < end && uint8_t(text[begin]) == 0x81 && uint8_t(text[begin + 1]) == 0x40) {
            begin += 2;  // full-width space
        } else {
            break;
        }
    }
    while (end > begin && isBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal number at text[pos] (optional sign); pos moves past it. No digit reads as 0.
long long readNumber(const std::string& text, size_t& pos) {
    size_t start = pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
        negative = text[pos] == '-';
        ++pos;
    }
    if (pos >= text.size() || !isDigit(text[pos])) {
        pos = start;
        return 0;
    }
    long long value = 0;
    while (pos < text.size() && isDigit(text[pos])) {
        if (value < 1000000000000000LL) value = value * 10 + (text[pos] - '0');
        ++pos;
    }
    return negative ? -value : value;
}

long long readNumberAt(const std::string& text, size_t pos) { return readNumber(text, pos); }

// Is the text a whole decimal number, with an optional sign (blanks around it allowed)?
bool isNumberText(const std::string& text) {
    size_t pos = 0;
    while (pos < text.size() && isBlank(text[pos])) ++pos;
    size_t start = pos;
    readNumber(text, pos);
    if (pos == start) return false;
    while (pos < text.size() && isBlank(text[pos])) ++pos;
    return pos == text.size();
}

int clampToInt(long long value) {
    if (value > 0x7FFFFFFFLL) return 0x7FFFFFFF;
    if (value < -0x7FFFFFFFLL - 1) return -0x7FFFFFFF - 1;
    return int(value);
}

int roundDownEven(long long value) {
    long long even = value - (((value % 2) + 2) % 2);
    return clampToInt(even);
}

std::vector<std::string> splitAt(const std::string& text, char separator) {
    std::vector<std::string> items;
    size_t start = 0;
    for (size_t i = 0; i <= text.size();) {
        if (i == text.size() || text[i] == separator) {
            items.push_back(text.substr(start, i - start));
            start = i + 1;
            ++i;
        } else {
            i += charLength(text, i);
        }
    }
    return items;
}

// Copies a text into the option work area; no memory ends the run with the area's name.
std::string copyOrFail(const char* text, const char* areaName) {
    try {
        return std::string(text);
    } catch (const std::bad_alloc&) {
        fatalAllocation(areaName);
    }
}

// ---------------------------------------------------------------------------------------------
// Files

// An argument beginning with "/" is a path, not options, when it names an existing file or when
// its first component names an existing directory (/home/x.txt, /tmp/missing.txt): then a missing
// file is reported as missing instead of as an unknown option.
bool isExistingFilePath(const std::string& cp932Path) {
    if (cp932Path.size() < 2 || cp932Path[0] != '/') return false;
    if (pathExists(cp932Path.c_str())) return true;
    size_t slash = cp932Path.find('/', 1);
    if (slash == std::string::npos) return false;
    struct stat info;
    std::string first = cp932ToLocale(cp932Path.substr(0, slash));
    return ::stat(first.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The system's reason for the last failure, on the line after the message.
void reportOpenFailure(const char* format, const std::string& name, int error) {
    err_printf(format, name.c_str());
    err_printf("（%s）\n\n", systemReason(error));
}

bool openInputFile(const std::string& name) {
    if (options.inputFile) textClose(options.inputFile);
    options.inputName = name;
    errno = 0;
    options.inputFile = textOpen(name.c_str());
    if (!options.inputFile) {
        reportOpenFailure("入力ファイル %s オープンエラー...\n", name, errno);
        return false;
    }
    return true;
}

FILE* openOutputFile(const std::string& name) {
    if (options.outputFile) {
        std::fclose(options.outputFile);
        options.outputFile = nullptr;
    }
    options.outputName = name;
    // A part writes no output file (the merge of the parts writes the whole run's): the name is
    // kept for the merge, and the answer only says that the option was taken.
    if (options.partCount > 0) return stdout;
    const bool existed = pathExists(name.c_str());
    options.outputFile = openOutputStream(name.c_str(), options.fileCharsetUtf8);
    options.outputCreated = options.outputFile && !existed;
    return options.outputFile;
}

// A user who asks to resume must not silently get another run: a save file that does not open
// is an error.
bool openSaveFile(const std::string& name) {
    if (options.saveFile) std::fclose(options.saveFile);
    options.saveName = name;
    options.saveFile = openFile(name.c_str(), "rb");
    if (!options.saveFile) {
        reportOpenFailure("待避ファイル %s オープンエラー...\n", name, errno);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// The option letter table

enum class ArgumentRule { None, Required, Optional };

struct OptionRule {
    char letter;
    ArgumentRule rule;
    std::string defaultText;
};

// Answers false when the letter table is malformed (an unclosed "[") or the default cannot be
// kept.
bool parseOptionLetters(const char* letters, std::vector<OptionRule>& rules) {
    try {
        for (const char* p = letters; *p;) {
            OptionRule rule{*p++, ArgumentRule::None, std::string()};
            if (*p == ':') {
                rule.rule = ArgumentRule::Required;
                ++p;
            } else if (*p == '[') {
                const char* close = std::strchr(p + 1, ']');
                if (!close) return false;
                rule.rule = ArgumentRule::Optional;
                rule.defaultText.assign(p + 1, close);
                p = close + 1;
            }
            rules.push_back(rule);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

const OptionRule* findRule(const std::vector<OptionRule>& rules, char letter) {
    for (const OptionRule& rule : rules) {
        if (rule.letter == letter) return &rule;
    }
    return nullptr;
}

bool takeNamedFile(const std::string& name);

// One command-line option: letter with its argument (upper-cased and as typed). 0 or exit code.
int applyCommandLineOption(char letter, const std::string& upper, const std::string& typed) {
    switch (letter) {
    case 'R': return openSaveFile(typed) ? 0 : 1;
    case 'O': {
        std::string name = typed.empty() ? std::string(kDefaultOutputName) : typed;
        if (!openOutputFile(name)) {
            reportOpenFailure("出力ファイル %s オープンエラー...\n", name, errno);
            return 1;
        }
        return 0;
    }
    case 'B':
        if (!upper.empty() && upper[0] == '2') options.noEcho = true;
        if (!upper.empty() && upper[0] == 'M') options.bmSwitch = options.bmPersistent = true;
        return 0;
    case 'L': return setL(upper.c_str(), true);
    case 'E': return setE(upper.c_str(), typed.c_str(), true) ? 1 : 0;
    case 'M': return setM(upper.c_str());
    case 'I': return takeNamedFile(typed) ? 0 : 1;
    case 'T': return setT(upper.c_str()) ? 1 : 0;
    case 'H': return setH(upper.c_str(), true);
    case 'X': return setX(upper.c_str(), true);
    case 'P': options.pause = true; return 0;
    default: return 0;
    }
}

bool holdsPieceDefinition(const std::string& text);

// The end of the option that starts with "/" at pos: the next "/" of the argument, or its end.
size_t optionEnd(const std::string& text, size_t pos) {
    size_t i = pos + 1;
    while (i < text.size() && text[i] != '/') i += charLength(text, i);
    return i;
}

// File names contain "/", and so does a piece definition (its code follows a "/"): those options
// take the rest of their argument whole instead of ending at the next "/". An /E option is a
// definition only when its own text, up to that next "/", names a slot; a definition in a later
// option of the same argument does not swallow the options before it.
bool takesRestWhole(char letter, const std::string& text, size_t pos) {
    if (letter == 'I' || letter == 'O' || letter == 'R') return true;
    if (letter != 'E') return false;
    size_t end = optionEnd(text, pos);
    size_t start = std::min(pos + 2, end);
    return holdsPieceDefinition(text.substr(start, end - start));
}

// ---------------------------------------------------------------------------------------------
// /E pieces

bool holdsPieceDefinition(const std::string& text) {
    static const char* const kDefinitionKeys[] = {
        "F1=", "F2=", "F3=", "F4=", "F5=", "F6=", "FP=", "F1-", "F2-", "F3-", "F4-", "F5-", "F6-", "FP-",
        "P1=", "P2=", "P3=", "P4=", "P5=", "P6=", "PP=", "P1-", "P2-", "P3-", "P4-", "P5-", "P6-", "PP-",
    };
    for (const char* key : kDefinitionKeys) {
        if (findKeyword(text, key) != std::string::npos) return true;
    }
    return false;
}

void removeObjects(int kind) {
    for (int square = 0; square < kSquareCount; ++square) {
        if (problem.objectBoard[square] == kind) problem.objectBoard[square] = 0;
    }
    problem.objectCounts[objectIndex(kind)] = 0;
}

// A list of squares at text[pos]: an optional "(", "[" or "{", then two-digit squares (file and
// rank 1-9) separated by blanks or ","; it ends at the first character that does not continue it.
void placeObjectList(const std::string& text, size_t pos, int kind) {
    if (pos < text.size() && (text[pos] == '(' || text[pos] == '[' || text[pos] == '{')) ++pos;
    for (;;) {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == ',')) ++pos;
        if (pos + 1 >= text.size()) return;
        char file = text[pos], rank = text[pos + 1];
        if (file < '1' || file > '9' || rank < '1' || rank > '9') return;
        int square = squareAt(file - '1', rank - '1');
        // An object already standing there gives way; the counters stay equal to the board.
        int previous = objectIndex(problem.objectBoard[square]);
        if (previous >= 0) --problem.objectCounts[previous];
        problem.objectBoard[square] = uint8_t(kind);
        ++problem.objectCounts[objectIndex(kind)];
        pos += 2;
    }
}

void readObjectKeyword(std::string& text, const char* keyword, int kind) {
    size_t at = findKeyword(text, keyword);
    if (at == std::string::npos) return;
    size_t after = at + std::strlen(keyword);
    blankOut(text, at, std::strlen(keyword));
    if (text.compare(after, 2, "+=") == 0 || text.compare(after, 2, "=+") == 0) {
        placeObjectList(text, after + 2, kind);
    } else if (text.compare(after, 1, "=") == 0) {
        removeObjects(kind);
        placeObjectList(text, after + 1, kind);
    } else if (text.compare(after, 1, "-") == 0) {
        removeObjects(kind);
    }
}

// The smallest power of two above n (1 when n <= 0), kept to the largest bucket array.
long long bucketsAbove(long long n) {
    if (n <= 0) return 1;
    long long buckets = 1;
    while (buckets <= n && buckets < kEscapeBucketsMax) buckets <<= 1;
    return buckets;
}

// "KEY=" n: answers true with the number when the keyword is there. A keyword without a number
// after it sets missingNumber.
bool readValueKeyword(std::string& text, const char* keyword, long long& value, bool& missingNumber,
                      size_t* end = nullptr) {
    size_t at = findKeyword(text, keyword);
    if (at == std::string::npos) return false;
    size_t length = std::strlen(keyword);
    size_t pos = at + length;
    value = readNumber(text, pos);
    if (pos == at + length) missingNumber = true;
    blankOut(text, at, length);
    if (end) *end = pos;
    return true;
}

void readSwitchKeyword(std::string& text, const char* keyword, bool& value, bool& persistentValue, bool persistent) {
    size_t at = findKeyword(text, keyword);
    if (at == std::string::npos) return;
    size_t length = std::strlen(keyword);
    bool on = text.compare(at + length, 1, "-") != 0;
    blankOut(text, at, length);
    value = on;
    if (persistent) persistentValue = on;
}

// ---------------------------------------------------------------------------------------------
// /H pieces

enum class HForm { None, Pair, Single, Colon, DepthValue };

struct HKeyword {
    const char* name;
    uint32_t bit;
    HForm form;
    HValue HSettings::*value;
};

// In reading order: a keyword is read before the shorter ones it contains.
const HKeyword kHKeywords[] = {
    {"HPPA", kH_HPPA, HForm::None, nullptr},
    {"HMPC2", kH_HMPC2, HForm::Pair, &HSettings::hmpc2},
    {"QZ_TMMP", kH_HMPC2, HForm::Single, &HSettings::hmpc2},
    {"HMPC", kH_HMPC, HForm::Pair, &HSettings::hmpc},
    {"HHPC", kH_HHPC, HForm::None, nullptr},
    {"YHPC", kH_YHPC, HForm::None, nullptr},
    {"HPC", kH_HPC, HForm::Pair, &HSettings::hpc},
    {"YMSPA", kH_YMSPA, HForm::None, nullptr},
    {"YCPA", kH_YCPA, HForm::None, nullptr},
    {"YWCPA", kH_YWCPA, HForm::None, nullptr},
    {"HRPA", kH_HRPA, HForm::None, nullptr},
    {"YMPC2", kH_YMPC2, HForm::Pair, &HSettings::ympc2},
    {"HCPA", kH_HCPA, HForm::Colon, &HSettings::hcpa},
    {"DSQC_TD", 0, HForm::DepthValue, nullptr},
    {"DSQC", kH_DSQC, HForm::Single, &HSettings::dsqc},
    {"NSMT", kH_NSMT, HForm::None, nullptr},
};

// Reads the values after a keyword at pos into value; count says how many numbers were there.
void readHValue(const std::string& text, size_t pos, HForm form, HValue& value) {
    if (form == HForm::Colon) {
        if (text.compare(pos, 1, ":") == 0) {
            ++pos;
            value.n = clampToInt(readNumber(text, pos));
            value.count = 1;
        }
        return;
    }
    if (text.compare(pos, 1, "=") != 0) return;
    ++pos;
    value.n = clampToInt(readNumber(text, pos));
    value.count = 1;
    if (form == HForm::Pair && text.compare(pos, 1, ":") == 0) {
        ++pos;
        value.m = clampToInt(readNumber(text, pos));
        value.count = 2;
    }
}

void applyHKeyword(HSettings& settings, const HKeyword& keyword, const std::string& text, size_t after, bool off) {
    if (keyword.form == HForm::DepthValue) {
        if (off) {
            settings.dsqcTd = 8;
        } else if (text.compare(after, 1, "=") == 0) {
            settings.dsqcTd = roundDownEven(readNumberAt(text, after + 1));
        }
        return;
    }
    if (off) {
        settings.switches &= ~keyword.bit;
        return;
    }
    settings.switches |= keyword.bit;
    if (keyword.value) readHValue(text, after, keyword.form, settings.*keyword.value);
}

// ---------------------------------------------------------------------------------------------
// /M pieces

// The entry count of an "=" n ["MB"] item; no "=" gives the default count.
long long entryCount(const std::string& item, size_t afterKey) {
    if (afterKey >= item.size() || item[afterKey] != '=') return kEscapeEntriesDefault;
    size_t pos = afterKey + 1;
    long long n = readNumber(item, pos);
    if (item.compare(pos, 2, "MB") == 0) {
        if (n > kEscapeEntriesMax / (1048576 / kEscapeEntryBytes)) return kEscapeEntriesMax;
        n = n * 1048576 / kEscapeEntryBytes;
    }
    return n;
}

// Does the item start with key followed by its end or "="?
bool itemIs(const std::string& item, const char* key, size_t& afterKey) {
    size_t length = std::strlen(key);
    if (item.compare(0, length, key) != 0) return false;
    if (item.size() != length && item[length] != '=') return false;
    afterKey = length;
    return true;
}

long long clampEntries(long long n) {
    if (n > kEscapeEntriesMax) return kEscapeEntriesMax;
    if (n <= kEscapeEntriesMin) return kEscapeEntriesMin;
    return n;
}

// Upper-cases ASCII letters outside double quotes, leaving two-byte characters alone.
std::string upperOutsideQuotes(const std::string& text) {
    std::string result = text;
    bool quoted = false;
    for (size_t i = 0; i < result.size(); ++i) {
        uint8_t c = uint8_t(result[i]);
        if (isLeadByte(c)) {
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c >= 'a' && c <= 'z') {
            result[i] = char(c - 'a' + 'A');
        }
    }
    return result;
}

}  // namespace

// =============================================================================================
// The command line

namespace {

bool isLongOption(const std::string& arg) { return arg.size() > 2 && arg[0] == '-' && arg[1] == '-'; }

namespace {

// "-j N" and "-jN" are "--jobs=N": the argument at i (and the next one, which i then passes)
// becomes the long option. Answers false for any other argument.
bool takeShortJobs(const std::vector<std::string>& args, size_t& i, std::string& longForm) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-' || arg[1] != 'j') return false;
    if (arg.size() > 2) {
        longForm = "--jobs=" + arg.substr(2);
    } else if (i + 1 < args.size()) {
        longForm = "--jobs=" + args[++i];
    } else {
        longForm = "--jobs=";
    }
    return true;
}

}  // namespace

// "--autosave=M": the save file is written every M minutes of a help search (M may have a
// fraction: 0.5 is every 30 seconds). Answers false for a missing or unreadable M.
bool readAutosave(const std::string& typed) {
    constexpr const char* kPrefix = "--autosave=";
    constexpr double kMostMinutes = 1e6;
    if (typed.rfind(kPrefix, 0) != 0) return false;
    std::string value = typed.substr(std::strlen(kPrefix));
    size_t digits = 0, point = 0;
    for (char c : value) {
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.')
            ++point;
        else
            return false;
    }
    if (digits == 0 || point > 1) return false;
    double minutes = std::strtod(value.c_str(), nullptr);
    if (!(minutes > 0) || minutes > kMostMinutes) return false;
    int64_t seconds = int64_t(minutes * 60 + 0.5);
    options.autosaveSeconds = seconds < 1 ? 1 : seconds;
    return true;
}

// "--part=K/N", 1 <= K <= N <= 9999. Answers false for anything else.
bool readPart(const std::string& typed) {
    constexpr const char* kPrefix = "--part=";
    constexpr int kMostParts = 9999;
    if (typed.rfind(kPrefix, 0) != 0) return false;
    std::string value = typed.substr(std::strlen(kPrefix));
    size_t slash = value.find('/');
    if (slash == std::string::npos) return false;
    std::string k = value.substr(0, slash), n = value.substr(slash + 1);
    for (const std::string* number : {&k, &n}) {
        if (number->empty() || number->size() > 4) return false;
        for (char c : *number)
            if (!isDigit(c)) return false;
    }
    int index = std::atoi(k.c_str()), count = std::atoi(n.c_str());
    if (index < 1 || count < 1 || index > count || count > kMostParts) return false;
    options.partIndex = index;
    options.partCount = count;
    return true;
}

// The file names of the command line are problem files, or with --merge the part files.
bool takeNamedFile(const std::string& name) {
    if (!options.merge) return openInputFile(name);
    options.mergeFiles.push_back(name);
    return true;
}

// Options that cannot go together: a part is one search of one problem, alone in its process, and
// a merge searches nothing. Answers 1 (with the message) for a pair that cannot.
int refuseCombinations() {
    const char* first = nullptr;
    const char* second = nullptr;
    if (options.partCount > 0 && options.merge) {
        first = "--part", second = "--merge";
    } else if (options.partCount > 0 || options.merge) {
        first = options.merge ? "--merge" : "--part";
        if (options.saveFile)
            second = "/R";
        else if (options.batchRequest)
            second = "/EBATCH";
        else if (options.partCount > 0 && options.jobs != 1)
            second = "--jobs";
    }
    if (second) {
        err_printf("オプション併用エラー... %s と %s\n\n", first, second);
        return 1;
    }
    if (options.merge && options.mergeFiles.empty()) {
        err_puts("オプション引数なし... --merge（パートファイルがありません）\n\n");
        return 1;
    }
    return 0;
}

}  // namespace

int applyLongOption(const std::string& typed) {
    const std::string jobs = "--jobs=";
    if (typed.compare(0, jobs.size(), jobs) == 0) {
        std::string value = typed.substr(jobs.size());
        bool digits = !value.empty() && value.size() <= 4;
        for (char c : value) digits = digits && isDigit(c);
        if (!digits) {
            err_printf("オプション引数エラー... %s\n\n", typed.c_str());
            return 1;
        }
        int n = std::atoi(value.c_str());
        options.jobs = n == 0 ? processorCount() : n;
    } else if (typed.rfind("--file-charset=", 0) == 0) {
        std::string value = upperCase(typed.substr(std::strlen("--file-charset=")));
        if (value == "UTF-8" || value == "UTF8") {
            options.fileCharsetUtf8 = true;
        } else if (value == "CP932" || value == "SHIFT_JIS" || value == "SJIS") {
            options.fileCharsetUtf8 = false;
        } else {
            err_printf("オプション引数エラー... %s\n\n", typed.c_str());
            return 1;
        }
    } else if (typed == "--merge") {
        options.merge = true;
        return 0;
    } else if (typed.rfind("--part", 0) == 0 || typed.rfind("--merge", 0) == 0) {
        if (!readPart(typed)) {
            err_printf("オプション引数エラー... %s\n\n", typed.c_str());
            return 1;
        }
        // A part is one run on its own: the children of a batch get no part.
        return 0;
    } else if (typed.rfind("--autosave", 0) == 0) {
        if (!readAutosave(typed)) {
            err_printf("オプション引数エラー... %s\n\n", typed.c_str());
            return 1;
        }
        // Not handed on to the children of a batch: they would all save to the same names.
        return 0;
    } else {
        err_printf("オプション文字エラー... %s\n\n", typed.c_str());
        return 1;
    }
    // Every long option taken is kept, in its order, for the children of a batch.
    options.longOptions.push_back(typed);
    return 0;
}

int preScanArguments(const std::vector<std::string>& args) {
    bool optionsEnded = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (optionsEnded) {
            options.inputName = arg;
            continue;
        }
        std::string shortJobs;
        if (isLongOption(arg) || takeShortJobs(args, i, shortJobs)) continue;
        if (arg.empty() || arg[0] != '/' || isExistingFilePath(arg)) {
            // An input file may stand anywhere among the options; the last one named counts.
            options.inputName = arg;
            continue;
        }
        char letter = arg.size() > 1 ? arg[1] : '\0';
        std::string rest = arg.size() > 2 ? arg.substr(2) : std::string();
        switch (letter) {
        case 'E':
        case 'e':
            if (options.commandLineE.size() == kMaxCommandLineE) return 1;
            options.commandLineE.push_back(rest);
            break;
        case 'I':
        case 'i': options.inputName = rest; break;
        case 'O':
        case 'o': options.outputName = rest.empty() ? std::string(kDefaultOutputName) : rest; break;
        case 'R':
        case 'r': options.saveName = rest; break;
        default: break;
        }
    }
    return 0;
}

int scanCommandLine(const std::vector<std::string>& args, const char* optionSpec) {
    options.runMode = kRunModeCommandLine;
    if (preScanArguments(args)) return 1;
    std::vector<OptionRule> rules;
    if (!parseOptionLetters(optionSpec, rules)) return 2;

    // The long options first: --file-charset decides how /O opens its file, wherever it stands.
    size_t optionsEnd = args.size();
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--") {
            optionsEnd = i;
            break;
        }
        std::string shortJobs;
        if (takeShortJobs(args, i, shortJobs)) {
            if (applyLongOption(shortJobs)) return 1;
            continue;
        }
        if (isLongOption(args[i]) && applyLongOption(args[i])) return 1;
    }
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& typed = args[i];
        if (i == optionsEnd) continue;
        if (i > optionsEnd) {
            // After "--" every argument is a file name, whatever it begins with.
            if (!takeNamedFile(typed)) return 1;
            continue;
        }
        std::string shortJobs;
        if (isLongOption(typed) || takeShortJobs(args, i, shortJobs)) continue;
        if (typed.empty() || typed[0] != '/' || isExistingFilePath(typed)) {
            if (!takeNamedFile(typed)) return 1;
            continue;
        }
        std::string upper = upperCase(typed);
        for (size_t pos = 0; pos < upper.size();) {
            char letter = upper.size() > pos + 1 ? upper[pos + 1] : '\0';
            size_t end = takesRestWhole(letter, upper, pos) ? upper.size() : optionEnd(upper, pos);
            std::string piece = upper.substr(pos, end - pos);
            const OptionRule* rule = letter ? findRule(rules, letter) : nullptr;
            if (!rule) {
                err_printf("オプション文字エラー... %s\n\n", piece.c_str());
                return 1;
            }
            std::string argUpper = upper.substr(pos + 2, end - pos - 2);
            std::string argTyped = typed.substr(pos + 2, end - pos - 2);
            if ((rule->rule == ArgumentRule::Required && argUpper.empty()) ||
                (rule->rule == ArgumentRule::None && !argUpper.empty())) {
                err_printf("オプション引数なし... %s\n\n", piece.c_str());
                return 1;
            }
            if (rule->rule == ArgumentRule::Optional && argUpper.empty()) {
                try {
                    argUpper = argTyped = rule->defaultText;
                } catch (const std::bad_alloc&) {
                    return 2;
                }
            }
            if (int code = applyCommandLineOption(letter, argUpper, argTyped)) return code;
            pos = end;
        }
    }

    if (options.batchRequest && !options.inputFile) options.batchRequest = false;
    if (refuseCombinations()) return 1;
    if (options.saveFile) {
        options.runMode = kRunModeResume;
    } else if (!options.inputFile && !options.merge) {
        options.runMode = kRunModeEditor;
    } else if (options.batchRequest) {
        options.runMode = kRunModeBatch;
    } else {
        options.runMode = kRunModeSolve;
    }
    return 0;
}

TextFile* readCommandLine(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.push_back(localeToCp932(argv[i] ? argv[i] : ""));
    if (int code = scanCommandLine(args, kOptionLetters)) {
        discardCreatedEmptyOutput();
        finish(code);
    }
    return options.inputFile;
}

void discardCreatedEmptyOutput() {
    if (options.outputFile) {
        std::fclose(options.outputFile);
        options.outputFile = nullptr;
    }
    if (options.outputCreated && fileSize(options.outputName.c_str()) == 0) removeFile(options.outputName.c_str());
    options.outputCreated = false;
}

// =============================================================================================
// Option lines of a problem

OptionLineResult applyOptionLine(const char* typedText, bool persistent) {
    std::string typed = typedText;
    std::string upper = upperOutsideQuotes(typed);
    if (upper.empty()) return kOptionLineApplied;
    const char* upperArg = upper.c_str() + 1;
    const char* typedArg = typed.c_str() + 1;
    switch (upper[0]) {
    case 'B':
        if (upper[1] == '2') options.noEcho = true;
        if (upper[1] == 'M') {
            options.bmSwitch = true;
            if (persistent) options.bmPersistent = true;
        }
        return kOptionLineApplied;
    case 'E':
        if (findKeyword(upper, "MOVES=") != std::string::npos || findKeyword(upper, "MOVES+=") != std::string::npos)
            return kOptionLineGivenMoves;
        return setE(upperArg, typedArg, persistent) ? kOptionLineRefused : kOptionLineResetPosition;
    case 'H':
        // Kept so that /H lines written by the text form and by batch mode read back.
        setH(upperArg, persistent);
        return kOptionLineApplied;
    case 'L': return setL(upperArg, persistent) ? kOptionLineRefused : kOptionLineApplied;
    case 'M': return setM(upperArg) ? kOptionLineRefused : kOptionLineApplied;
    case 'O': {
        std::string name = trimmed(typedArg);
        if (name.empty()) name = kDefaultOutputName;
        if (!openOutputFile(name)) {
            int error = errno;
            err_printf("%s: 出力ファイル %s オープンエラー...\n", "tavon", name.c_str());
            err_printf("（%s）\n\n", systemReason(error));
            return kOptionLineRefused;
        }
        return kOptionLineApplied;
    }
    case 'P': options.pause = true; return kOptionLineApplied;
    case 'T': return setT(upperArg) ? kOptionLineRefused : kOptionLineApplied;
    case 'X': return setX(upperArg, persistent) ? kOptionLineRefused : kOptionLineApplied;
    default: return kOptionLineApplied;  // other letters are not for a problem file
    }
}

// =============================================================================================
// The setters

int setL(const char* upper, bool persistent) {
    std::vector<std::string> items;
    for (const std::string& item : splitAt(upper, ',')) {
        std::string number = trimmed(item);
        if (!number.empty()) items.push_back(number);
    }
    if (items.empty()) {
        options.lastL = 0;
        return 0;
    }
    // "/Labc" is a typing error, not the limit 0 (which would skip the search without a word).
    for (const std::string& item : items) {
        if (!isNumberText(item)) {
            err_printf("オプション引数エラー... /L%s\n\n", upper);
            return 1;
        }
    }
    if (options.lastL == 0) return 0;
    for (const std::string& item : items) {
        int n = clampToInt(readNumberAt(item, 0));
        options.lastL = n;
        options.solutionLimit = n;
        if (persistent) options.solutionLimitPersistent = n;
    }
    return 0;
}

int setT(const char* upper) {
    std::string text = trimmed(upper);
    if (text.empty()) {
        options.traceLevel = 2;
        return 0;
    }
    if (text == "-") {
        options.traceLevel = 0;
        return 0;
    }
    for (char c : text) {
        if (!isDigit(c)) {
            err_printf("オプション引数エラー... /T%s\n\n", upper);
            return 1;
        }
    }
    options.traceLevel = clampToInt(readNumberAt(text, 0));
    return 0;
}

// The value of an "=" item of /M: a number, optionally followed by "MB".
bool entryValueIsNumber(const std::string& item) {
    size_t equals = item.find('=');
    if (equals == std::string::npos) return true;
    std::string value = item.substr(equals + 1);
    if (value.size() > 2 && value.compare(value.size() - 2, 2, "MB") == 0) value.resize(value.size() - 2);
    return isNumberText(value);
}

int setM(const char* upper) {
    for (const std::string& raw : splitAt(upper, ',')) {
        if (!entryValueIsNumber(trimmed(raw))) {
            err_printf("オプション引数エラー... /M%s\n\n", upper);
            return 1;
        }
    }
    for (const std::string& raw : splitAt(upper, ',')) {
        std::string item = trimmed(raw);
        size_t after = 0;
        if (item == "-") {
            options.searchSwitches &= ~(kSearchAttackerTable | kSearchDefenderTable);
            options.mheNamed = options.myeNamed = false;
            options.tablesSwitchedOff = kSearchAttackerTable | kSearchDefenderTable;
        } else if (item == "HE-" || item == "9-") {
            options.searchSwitches &= ~kSearchAttackerTable;
            options.mheNamed = false;
            options.tablesSwitchedOff |= kSearchAttackerTable;
        } else if (item == "YE-" || item == "10-") {
            options.searchSwitches &= ~kSearchDefenderTable;
            options.myeNamed = false;
            options.tablesSwitchedOff |= kSearchDefenderTable;
        } else if (item == "HAS" || item == "-1") {
            options.searchSwitches |= kSearchHAS;
        } else if (item == "YAS" || item == "-2") {
            options.searchSwitches |= kSearchYAS;
        } else if ((itemIs(item, "YE2", after) || itemIs(item, "14", after)) && after < item.size()) {
            options.mye2On = true;
            options.mye2Entries = entryCount(item, after);
        } else if (itemIs(item, "HE", after) || itemIs(item, "9", after)) {
            options.searchSwitches |= kSearchAttackerSearchBit | kSearchAttackerTable;
            options.mheNamed = true;
            options.tablesSwitchedOff &= ~kSearchAttackerTable;
            options.mheEntries = entryCount(item, after);
        } else if (itemIs(item, "YE", after) || itemIs(item, "10", after)) {
            options.searchSwitches |= kSearchDefenderSearchBit | kSearchDefenderTable;
            options.myeNamed = true;
            options.tablesSwitchedOff &= ~kSearchDefenderTable;
            options.myeEntries = entryCount(item, after);
        }
    }
    options.mheEntries = clampEntries(options.mheEntries);
    options.myeEntries = clampEntries(options.myeEntries);
    options.mye2Entries = clampEntries(options.mye2Entries);
    return 0;
}

int setE(const char* upper, const char* typed, bool persistent) {
    std::string text = copyOrFail(upper, "/Eオプション領域");

    // 1. Piece definitions take the whole text.
    if (holdsPieceDefinition(text)) return defineFairyFromOption(upper, typed);

    // 2. Board objects.
    readObjectKeyword(text, "PYRAMID", kPyramid);
    readObjectKeyword(text, "PRMD", kPyramid);
    readObjectKeyword(text, "ROCK", kRock);
    readObjectKeyword(text, "PIT", kPit);

    // 3. Escape-table buckets.
    long long n = 0;
    bool missingNumber = false;  // "/EMHEH=x" and the like are typing errors, not the value 0
    if (readValueKeyword(text, "MHEH=", n, missingNumber) || readValueKeyword(text, "M9H=", n, missingNumber)) {
        options.mheBuckets = bucketsAbove(n);
        options.mheBucketsGiven = true;
    }
    if (readValueKeyword(text, "MYEH=", n, missingNumber) || readValueKeyword(text, "M10H=", n, missingNumber)) {
        options.myeBuckets = bucketsAbove(n);
        options.myeBucketsGiven = true;
    }

    // 4. Memory reserve, in bytes or with a unit letter.
    size_t end = 0;
    if (readValueKeyword(text, "SM=", n, missingNumber, &end)) {
        char unit = end < text.size() ? text[end] : '\0';
        long long scale = unit == 'G' ? 1073741824LL : unit == 'M' ? 1048576LL : 1;
        long long bytes = 0;
        // A count of gigabytes beyond what a byte count can hold is a typing error, not a reserve.
        if (__builtin_mul_overflow(n, scale, &bytes)) {
            err_printf("オプション引数エラー... /E%s\n\n", upper);
            return 1;
        }
        options.memoryReserveGiven = n;
        options.memoryReserve = bytes;
        options.memoryReserveUnit = scale == 1 ? 0 : unit;
    }

    // 5-6. Extra depth and TD.
    if (readValueKeyword(text, "XXD=", n, missingNumber)) {
        options.XXD = roundDownEven(n);
        if (persistent) options.XXDPersistent = options.XXD;
    }
    if (readValueKeyword(text, "TD=", n, missingNumber)) {
        options.TD = clampToInt(n);
        if (persistent) options.TDPersistent = options.TD;
    }

    if (missingNumber) {
        err_printf("オプション引数エラー... /E%s\n\n", upper);
        return 1;
    }

    // 7. Switches.
    readSwitchKeyword(text, "PL", options.PL, options.PLPersistent, persistent);
    readSwitchKeyword(text, "NSSM", options.NSSM, options.NSSMPersistent, persistent);
    readSwitchKeyword(text, "NSAM", options.NSAM, options.NSAMPersistent, persistent);

    // 8-9. Batch request, and the batch end marker.
    size_t at = findKeyword(text, "BATCH");
    if (at != std::string::npos) {
        options.batchRequest = true;
        blankOut(text, at, 5);
    }
    if (options.batchRequest && findKeyword(text, "ND") != std::string::npos) finish(0);
    return 0;
}

int setH(const char* upper, bool persistent) {
    std::string text = copyOrFail(upper, "/Hオプション領域");
    for (const HKeyword& keyword : kHKeywords) {
        if (keyword.bit == kH_HMPC && (options.h.switches & kH_HMPC2)) continue;
        size_t at = findKeyword(text, keyword.name);
        if (at == std::string::npos) continue;
        size_t length = std::strlen(keyword.name);
        size_t after = at + length;
        bool off = text.compare(after, 1, "-") == 0;
        applyHKeyword(options.h, keyword, text, after, off);
        if (persistent) applyHKeyword(options.hPersistent, keyword, text, after, off);
        blankOut(text, at, length);
    }
    return 0;
}

int setX(const char* upper, bool persistent) {
    std::string text = std::string(upper).substr(0, kXTextMax);
    options.xText = text;
    XSettings& x = options.x;
    for (size_t i = 0; i < text.size();) {
        char letter = text[i];
        char next = i + 1 < text.size() ? text[i + 1] : '\0';
        size_t step = charLength(text, i);
        switch (letter) {
        case 'A':
            options.searchSwitches |= kSearchXA;
            if (persistent) options.xAPersistent = true;
            break;
        case 'B': x.B = true; break;
        case 'C': x.C = true; break;
        case 'D':
            x.D = true;
            if (persistent) options.xPersistent.D = true;
            break;
        case 'E': x.E = true; break;
        case 'I':
            if (isDigit(next)) {
                x.I = (next == '0' || (next >= '2' && next <= '8')) ? next - '0' : 4;
                ++step;
            } else {
                x.I = 4;
            }
            break;
        case 'L':
            if (next >= '0' && next <= '2') {
                x.L = next - '0';
                ++step;
            } else if (next == '*') {
                x.L = kXLUnlimited;
                ++step;
            }
            if (persistent) options.xPersistent.L = x.L;
            break;
        case 'M': x.M = true; break;
        case 'S':
            x.S = true;
            if (persistent) options.xPersistent.S = true;
            break;
        case 'T': x.T = true; break;
        case 'V':
            if (next >= '1' && next <= '9') {
                x.V = next - '0';
                ++step;
            } else {
                x.V = 1;
            }
            if (persistent) options.xPersistent.V = x.V;
            break;
        case 'X': {
            unsigned value = 0;
            size_t j = i + 1;
            for (; j < text.size(); ++j) {
                char c = text[j];
                int digit = isDigit(c) ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
                if (digit < 0) break;
                value = (value << 4 | unsigned(digit)) & 0xFFFF;
            }
            x.debug = uint16_t(x.debug | value);
            step = j - i;
            break;
        }
        default: break;  // other characters are skipped
        }
        i += step;
    }
    return 0;
}

}  // namespace tavon
