// The memory usage table: node and position capacity, each move class, and for help play the
// two escape tables. Every column is as wide as its widest figure, so the table lines up.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/driver.h"
#include "analysis/stream_text.h"
#include "problem/notation.h"
#include "search/escape_table.h"
#include "search/pools.h"

namespace tavon {

namespace {

// The megabyte columns are worked out from these fixed record sizes, not from sizeof, so they do
// not follow a change to the records by themselves.
constexpr uint64_t kNodeBytes = 60;
constexpr uint64_t kPositionBytes = 176;
constexpr uint64_t kMoveEntryBytes = 7;
constexpr uint64_t kEscapeEntryRecordBytes = 24;

// The figure is returned as a string of its own, so it outlives the local buffer it was formatted
// in.
std::string countText(uint64_t value) {
    char text[kCountTextSize];
    return formatCount(value, text);
}

// Figures are kept as finished text because the column widths must be measured over all rows
// before the first one is written.
struct MoveRow {
    int moveClass;
    int chunks;
    std::string capacity, capacityMB, peak, peakMB;
};

struct EscapeRow {
    const char* label;
    std::string capacity, capacityMB, bucketsMB;
    uint64_t buckets;
};

// Digits are taken lowest first and copied out backwards: 416 fills the buffer with 0, a, 1 and
// appends "1a0". Sixteen places hold any 64-bit value, and the do loop makes zero come out as "0".
void appendHex(std::string& out, uint64_t value) {
    char digits[16];
    int length = 0;
    do {
        digits[length++] = "0123456789abcdef"[value & 15];
        value >>= 4;
    } while (value != 0);
    while (length > 0) out += digits[--length];
}

}  // namespace

void memory_table(FILE* stream) {
    // Widening before the multiplication keeps the product in 64 bits.
    std::string nodes = countText(uint64_t(pools.nodeChunks) * kNodeChunkRecords);
    std::string nodesMB = countText(megabytes(uint64_t(pools.nodeChunks) * kNodeChunkRecords * kNodeBytes));
    std::string positions = countText(uint64_t(pools.positionChunks) * kPositionChunkRecords);
    std::string positionsMB = countText(
        megabytes(uint64_t(pools.positionChunks) * kPositionChunkRecords * kPositionBytes));

    std::vector<MoveRow> moves;
    // Class 0 comes last, and its row is marked with * instead of a digit.
    for (int c : {1, 2, 3, 4, 0}) {
        const MoveClass& mc = pools.moveClasses[c];
        if (mc.chunkCount <= 0) continue;
        uint64_t capacity = 0;
        // Chunks carry their own sizes, so the capacity is their sum, not the chunk count times a
        // fixed size.
        for (int k = 0; k < mc.chunkCount; ++k) capacity += mc.chunks[k].size;
        moves.push_back({c, mc.chunkCount, countText(capacity), countText(megabytes(capacity * kMoveEntryBytes)),
                         countText(mc.peak), countText(megabytes(mc.peak * kMoveEntryBytes))});
    }

    std::vector<EscapeRow> escapes;
    // Outside help play the list stays empty, and both loops over it below do nothing.
    if (helpPlay()) {
        for (const EscapeTable* table : {&escapeTables.attacker, &escapeTables.defender}) {
            const char* label = table == &escapeTables.attacker ? " 攻逃局面：" : " 受逃局面：";
            escapes.push_back({label, countText(table->entryCount),
                               countText(megabytes(table->entryCount * kEscapeEntryRecordBytes)),
                               countText(megabytes(table->bucketCount * kEscapeBucketBytes)), table->bucketCount});
        }
    }

    // One width for the counts, one for each megabyte column.
    int countWidth = int(std::max(nodes.size(), positions.size()));
    int mbWidth = int(std::max(nodesMB.size(), positionsMB.size()));
    // The peak's megabytes stand in a column of their own with its own width, while the peak count
    // shares the width of the other counts.
    int peakMBWidth = 0;
    for (const MoveRow& row : moves) {
        countWidth = std::max({countWidth, int(row.capacity.size()), int(row.peak.size())});
        mbWidth = std::max(mbWidth, int(row.capacityMB.size()));
        peakMBWidth = std::max(peakMBWidth, int(row.peakMB.size()));
    }
    // The bucket figures are not measured, since they are written unpadded at the end of the row.
    for (const EscapeRow& row : escapes) {
        countWidth = std::max(countWidth, int(row.capacity.size()));
        mbWidth = std::max(mbWidth, int(row.capacityMB.size()));
    }

    // The table is written in one piece, its figures padded by hand: it closes every search, and
    // the printf machinery would cost a short search more than its positions do.
    std::string out = "【メモリ使用状況】\n";
    auto padded = [&out](const std::string& figure, int width) {
        // A five-character figure in a width of seven gets two spaces in front. The test also
        // keeps the unsigned subtraction from wrapping when a figure is wider than its column,
        // which is then written whole.
        if (int(figure.size()) < width) out.append(size_t(width) - figure.size(), ' ');
        out += figure;
    };
    auto countAndMB = [&](const std::string& count, const std::string& mb) {
        padded(count, countWidth);
        out += "（";
        padded(mb, mbWidth);
        out += "MB）";
    };
    out += " 　ノード：";
    countAndMB(nodes, nodesMB);
    out += "\n 　　局面：";
    countAndMB(positions, positionsMB);
    out += '\n';
    for (const MoveRow& row : moves) {
        out += "　手";
        if (row.moveClass == 0)
            out += '*';
        else
            out += char('0' + row.moveClass);
        out += '[';
        padded(std::to_string(row.chunks), 2);
        out += "]：";
        countAndMB(row.capacity, row.capacityMB);
        out += "［ ";
        padded(row.peak, countWidth);
        out += "（";
        padded(row.peakMB, peakMBWidth);
        out += "MB）］\n";
    }
    for (const EscapeRow& row : escapes) {
        out += row.label;
        countAndMB(row.capacity, row.capacityMB);
        out += "／ヘッダ：0x";
        // The bucket count is shown in hexadecimal, so 65536 buckets read 0x10000.
        appendHex(out, row.buckets);
        out += "（";
        out += row.bucketsMB;
        out += "MB）\n";
    }
    out += '\n';
    streamWrite(stream, out.data(), out.size());
}

}  // namespace tavon
