// Reading the environment file: the extended fairy piece section and the system variables.
#include "pieces/environment.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "console/output.h"
#include "console/text_file.h"
#include "base/settings.h"
#include "console/charset.h"
#include "console/platform.h"
#include "pieces/catalogue.h"
#include "pieces/definition.h"

namespace tavon {

// These defaults stay in force for every setting the file leaves out, because reading assigns only
// the keys it meets.
EnvironmentSettings environment = {false, 50, 0};
EnvironmentHooks environmentHooks;

namespace {

constexpr int kEnvironmentPieces = 6;
constexpr int kUnlimitedTraceWidth = 60000;
constexpr int kDefaultTraceWidth = 50;
constexpr int kMaxMoveUnitSize = 20;

bool startsWith(const std::string& line, const char* prefix) {
    return line.compare(0, std::strlen(prefix), prefix) == 0;
}

// Cuts a longer line to the limit in bytes and drops the rest, so the tail never comes back as a
// line of its own.
bool readLine(TextFile* file, std::string& line) {
    if (!textReadLine(file, line)) return false;
    if (line.size() > static_cast<size_t>(kEnvironmentLineLimit)) line.resize(kEnvironmentLineLimit);
    return true;
}

// Only a '#' in the first column makes a comment; further along it belongs to the piece
// information, as in "#2".
bool isSkipped(const std::string& line) { return line.empty() || line[0] == '#'; }

// 1. The definitions; -1 when a line was refused or could not be parsed.
int readPieceSection(TextFile* file) {
    std::string line;
    bool found = false;
    while (readLine(file, line)) {
        if (startsWith(line, "[拡張フェアリー駒定義]") || startsWith(line, "[EXT_FP_DEF]")) {
            found = true;
            break;
        }
    }
    if (!found) return 0;
    bool refused = false;
    int number = 0;
    // The count is tested before the read, so after six definitions no further line is consumed.
    while (number < kEnvironmentPieces && readLine(file, line)) {
        if (startsWith(line, "[")) break;
        if (isSkipped(line)) continue;
        const std::string upper = upperCase(line);
        const int result = defineEnvironmentPiece(number, upper.c_str(), line.c_str());
        // A refused line still uses up its number: if the second line is refused, the third still
        // defines template 162.
        ++number;
        if (result < 0) return -1;
        if (result > 0) {
            refused = true;
        } else if (refused) {
            err_puts("\n");
        }
    }
    // A refusal is reported only here, so the remaining lines are still tried and their messages
    // written.
    return refused ? -1 : 0;
}

// 2. The system variables.
void readSystemSection(TextFile* file) {
    std::string line;
    bool found = false;
    while (readLine(file, line)) {
        if (startsWith(line, "[システム変数]") || startsWith(line, "[SYS_VAR]")) {
            found = true;
            break;
        }
    }
    if (!found) return;
    while (readLine(file, line)) {
        if (startsWith(line, "[")) break;
        if (isSkipped(line)) continue;
        const std::string upper = upperCase(line);
        if (startsWith(upper, "WIN10")) {
            environment.win10 = true;
        } else if (startsWith(upper, "TRACE_PRINT_WIDTH=")) {
            const std::string value = upper.substr(std::strlen("TRACE_PRINT_WIDTH="));
            // Only the exact texts "*" and "0" lift the limit. Other text that atoi reads as 0,
            // such as "abc", gives the default of 50.
            if (value == "*" || value == "0") {
                environment.tracePrintWidth = kUnlimitedTraceWidth;
            } else {
                const int width = std::atoi(value.c_str());
                environment.tracePrintWidth = width == 0 ? kDefaultTraceWidth : width;
            }
        } else if (startsWith(upper, "MOVE_UNIT_SIZE=")) {
            int units = std::atoi(upper.c_str() + std::strlen("MOVE_UNIT_SIZE="));
            // Clamps to 0-20: -3 becomes 0, 35 becomes 20.
            if (units < 0) units = 0;
            environment.moveUnitSize = units > kMaxMoveUnitSize ? kMaxMoveUnitSize : units;
            // The hook gets the clamped value, and only if it was connected before the file is
            // read.
            if (environmentHooks.moveUnitSize) environmentHooks.moveUnitSize(environment.moveUnitSize);
        }
    }
}

// Takes over the file and closes it on both paths. Broken definitions return before any system
// variable is applied.
int readEnvironment(TextFile* file) {
    if (readPieceSection(file) < 0) {
        textClose(file);
        return -1;
    }
    // The piece section may have read past the system header or to the end; starting over lets the
    // two sections stand in either order.
    textRewind(file);
    readSystemSection(file);
    textClose(file);
    return 0;
}

}  // namespace

int readEnvironmentFile() {
    TextFile* file = nullptr;
    // The first candidate that opens is used alone; later ones are not merged in.
    for (const std::string& path : sideFileCandidates(kEnvironmentFileName, platform.executableDirectory, true)) {
        file = textOpen(path.c_str());
        if (file) break;
    }
    if (!file) return 0;
    return readEnvironment(file);
}

int readEnvironmentText(const std::string& bytes) {
    TextFile* file = textFromBytes(bytes);
    if (!file) return 0;
    return readEnvironment(file);
}

}  // namespace tavon
