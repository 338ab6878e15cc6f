// The progress stamp: elapsed time, the position count, solutions and the memory in use. It ends
// without a line break; every caller adds its own text.
#include <cstdarg>
#include <cstring>
#include <string>
#include <string_view>

#include "analysis/driver.h"
#include "analysis/stamp_line.h"
#include "search/run_counters.h"
#include "analysis/stream_text.h"
#include "console/charset.h"
#include "console/console.h"
#include "console/output.h"
#include "base/settings.h"
#include "console/platform.h"
#include "problem/notation.h"
#include "problem/problem.h"
#include "problem/setup.h"
#include "search/escape_table.h"
#include "search/pools.h"

namespace tavon {

namespace {

// Builds the progress line from the global run counters and writes it to a console or file.
// stamp_line refreshes the elapsed time, drops the stamp if too little time has passed, and
// otherwise asks stampText for the text. stampText normalises the node count, gathers the figures
// and calls formatStamp only when one of them differs from the last call, so one formatting can
// serve several streams. formatStamp reads the counters itself rather than the gathered figures,
// so both must cover the same values.
constexpr uint32_t kMillion = 1000000;

// A solution stamps the console twice: the stamp is written byte by byte into room on the
// stack, without the printf machinery or a string's appends. width pads the number on the left
// with blanks, zeros with zeros.
char* putNumber(char* out, int64_t value, int width = 0, char pad = ' ') {
    char digits[24];
    int length = 0;
    bool negative = value < 0;
    uint64_t magnitude = negative ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    do {
        digits[length++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative && pad == '0') *out++ = '-';
    for (int i = length + (negative ? 1 : 0); i < width; ++i) *out++ = pad;
    if (negative && pad != '0') *out++ = '-';
    while (length > 0) *out++ = digits[--length];
    return out;
}

// Every group of three digits with the comma in front of it: ",000" to ",999".
struct DigitGroups {
    char text[1000][4];
};
constexpr DigitGroups kDigitGroups = [] {
    DigitGroups groups{};
    for (int g = 0; g < 1000; ++g) {
        groups.text[g][0] = ',';
        groups.text[g][1] = char('0' + g / 100);
        groups.text[g][2] = char('0' + g / 10 % 10);
        groups.text[g][3] = char('0' + g % 10);
    }
    return groups;
}();

// A count as formatCount writes it: a comma between groups of three from the right. The groups
// are found from the right and written from the left, each with a copy of known size.
char* putCount(char* out, uint64_t count) {
    uint16_t groups[7];  // below the leading one, the lowest first (a count has at most 20 digits)
    int below = 0;
    while (count >= 1000) {
        groups[below++] = uint16_t(count % 1000);
        count /= 1000;
    }
    const char* head = kDigitGroups.text[count];
    if (count >= 100) {
        std::memcpy(out, head + 1, 3);
        out += 3;
    } else if (count >= 10) {
        std::memcpy(out, head + 2, 2);
        out += 2;
    } else {
        *out++ = head[3];
    }
    while (below > 0) {
        std::memcpy(out, kDigitGroups.text[groups[--below]], 4);
        out += 4;
    }
    return out;
}

// Whole millions of nodes_units go to nodes_millions; the help search's checkpoint, which is
// compared with nodes_units, moves down with them.
void normaliseNodeCount() {
    RunCounters& rc = runCounters;
    if (rc.nodes_units <= kMillion - 1) return;
    // 2300000 units with next_check at 2500000 become 2 millions, 300000 units and a checkpoint of
    // 500000. A checkpoint below the amount moved becomes 0, as the unsigned subtraction would
    // wrap.
    uint32_t moved = rc.nodes_units / kMillion;
    rc.nodes_millions += moved;
    rc.nodes_units %= kMillion;
    if (helpPlay()) {
        uint64_t lowered = uint64_t(moved) * kMillion;
        rc.next_check = rc.next_check >= lowered ? uint32_t(rc.next_check - lowered) : 0;
    }
}

const Position* rootPosition() { return setupState.positions ? setupState.positions[0] : nullptr; }

// Everything the stamp's text is made of. One event (a solution found, say) stamps the console,
// the output file and the console again with the same figures: the text is formatted once and
// reused while these stay equal.
struct StampFigures {
    int64_t elapsed = -1;
    uint32_t nodesMillions = 0, nodesUnits = 0;
    int64_t solutions = 0;
    int64_t maxDepth = 0;
    int runMode = 0;
    bool help = false, restoring = false;
    int moveCount = 0;
    int64_t rootChildren = 0;
    uint64_t memory = 0;
    // Defaulted, so a field added here joins the comparison by itself. A value printed by
    // formatStamp but absent from these fields could leave old text in use.
    bool operator==(const StampFigures&) const = default;
};

struct StampCache {
    bool valid = false;
    StampFigures figures;
    std::string text;
    // The text in UTF-8, written beside it when the console's charset was UTF-8 then, so that the
    // console copies it instead of converting the text again; empty otherwise.
    std::string utf8;
};
StampCache stampCache;

void formatStamp(StampCache& cache, const StampFigures& figures);

}  // namespace

const std::string& stampText() {
    normaliseNodeCount();
    const RunCounters& rc = runCounters;
    const Position* root = rootPosition();
    StampFigures now;
    now.elapsed = int64_t(rc.elapsed);
    now.nodesMillions = rc.nodes_millions;
    now.nodesUnits = rc.nodes_units;
    now.solutions = int64_t(rc.solution_count);
    now.maxDepth = int64_t(rc.max_depth);
    now.runMode = options.runMode;
    now.help = helpPlay();
    now.restoring = driver.restoring;
    now.moveCount = problem.moveCount;
    now.rootChildren = root ? int64_t(root->childCount) : -1;
    if (options.runMode != kRunModeSolve && options.runMode != kRunModeEditor)
        now.memory = poolMemoryInUse() + (now.help ? escapeMemoryInUse() : 0);
    if (!stampCache.valid || !(stampCache.figures == now)) {
        formatStamp(stampCache, now);
        stampCache.figures = now;
        stampCache.valid = true;
    }
    return stampCache.text;
}

namespace {

// The words of the stamp that are not plain bytes; their UTF-8 forms are kept for a UTF-8 console.
enum StampWord : int {
    kWordTime,
    kWordMinutes,
    kWordSeconds,
    kWordBoardPositions,
    kWordSolutions,
    kWordDepth,
    kWordRestored,
    kWordPositions,
    kWordGenerated,
    kStampWordCount
};
constexpr std::string_view kStampWords[kStampWordCount] = {
    "解析時間：",   "分",         "秒  ",         "展開局面数：", "  検出解数：",
    "  到達深度：", "復元手数：", "解析局面数：", "  生成手数：",
};
// Room for a word's UTF-8 form: the converter needs three bytes for every byte and four more.
constexpr size_t kWordFormRoom = 48;
static_assert([] {
    for (std::string_view word : kStampWords)
        if (3 * word.size() + 4 > kWordFormRoom) return false;
    return true;
}());
// A word's form is converted the first time it is written: the converter fills its table for
// the characters it meets, and most words never appear in a run.
constexpr uint8_t kFormNotYetMade = 0xFF;
struct StampWordForms {
    uint8_t length[kStampWordCount];
    char utf8[kStampWordCount][kWordFormRoom];
    StampWordForms() { std::memset(length, kFormNotYetMade, sizeof length); }
};
StampWordForms stampWordForms;

uint8_t makeStampWordForm(int w) {
    StampWordForms& forms = stampWordForms;
    // With room for the longest form the converter writes it without draining the sink.
    ByteSink sink{forms.utf8[w], 0, kWordFormRoom, [](ByteSink&) {}};
    Cp932Decoder decoder;
    decoder.convert(kStampWords[w].data(), kStampWords[w].size(), sink);
    forms.length[w] = uint8_t(sink.used);
    return forms.length[w];
}

// Writes the stamp's text, and its UTF-8 form beside it when utf8 is not null: the words from
// their two forms, the figures and other plain bytes (the same in both) copied over.
struct StampWriter {
    char* text;
    char* utf8;
    void word(StampWord w) {
        std::string_view cp932 = kStampWords[w];
        std::memcpy(text, cp932.data(), cp932.size());
        text += cp932.size();
        if (!utf8) return;
        uint8_t length = stampWordForms.length[w];
        if (length == kFormNotYetMade) length = makeStampWordForm(w);
        std::memcpy(utf8, stampWordForms.utf8[w], kWordFormRoom);  // the form's room whole
        utf8 += length;
    }
    // The plain bytes written to text up to end, a figure or a literal: never more than
    // kPieceRoom, which is copied whole (both texts have that much room past any stamp).
    static constexpr size_t kPieceRoom = 32;
    void plainUpTo(char* end) {
        if (utf8) {
            std::memcpy(utf8, text, kPieceRoom);
            utf8 += end - text;
        }
        text = end;
    }
    template <size_t N> void plain(const char (&literal)[N]) {
        std::memcpy(text, literal, N - 1);
        plainUpTo(text + (N - 1));
    }
    void number(int64_t value, int width = 0, char pad = ' ') { plainUpTo(putNumber(text, value, width, pad)); }
    void count(uint64_t value) { plainUpTo(putCount(text, value)); }
};

void putTime(StampWriter& w, int64_t seconds) {
    int64_t h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    if (h > 0) {
        w.number(int(h));
        w.plain(":");
        w.number(int(m), 2, '0');
        w.plain(":");
        w.number(int(s), 2, '0');
        w.plain("  ");
        return;
    }
    if (m > 0) {
        w.number(int(m));
        w.word(kWordMinutes);
        w.number(int(s), 2);
        w.word(kWordSeconds);
        return;
    }
    w.number(int(s));
    w.word(kWordSeconds);
}

// Written over the cache's texts, whose room stays from one stamp to the next.
void formatStamp(StampCache& cache, const StampFigures& figures) {
    RunCounters& rc = runCounters;
    // Each piece is far shorter than its room: the figures are at most 20 digits with commas,
    // and a word's UTF-8 form is at most half as long again as the word. Pieces are copied with
    // their whole room (kPieceRoom, kWordFormRoom), which the texts have past any stamp.
    char text[256];
    char utf8[384];
    const bool withUtf8 = localeIsUtf8();
    StampWriter w{text, withUtf8 ? utf8 : nullptr};
    w.word(kWordTime);
    putTime(w, rc.elapsed);
    // The node count is normalised (its units below a million): millions and units are one count.
    uint64_t nodes = uint64_t(rc.nodes_millions) * 1000000u + rc.nodes_units;
    const Position* root = rootPosition();
    if (!helpPlay()) {
        w.word(kWordBoardPositions);
        w.count(nodes);
        if (rc.solution_count > 0) {
            w.word(kWordSolutions);
            w.count(uint64_t(rc.solution_count));
        } else if (rc.max_depth != 0 && options.runMode != kRunModeTree && options.runMode != kRunModeShortMates &&
                   options.runMode != kRunModeCooks) {
            w.word(kWordDepth);
            w.number(int(rc.max_depth));
        }
    } else if (driver.restoring && problem.moveCount <= 3) {
        w.word(kWordRestored);
        w.count(uint64_t(root ? root->childCount : 0));
    } else {
        w.word(kWordPositions);
        w.count(nodes);
        if (rc.nodes_millions == 0 && rc.nodes_units == 1) {
            w.word(kWordGenerated);
            w.count(uint64_t(root ? root->childCount + 1 : 1));
        }
        if (rc.solution_count > 0) {
            w.word(kWordSolutions);
            w.count(uint64_t(rc.solution_count));
        }
    }
    if (options.runMode != kRunModeSolve && options.runMode != kRunModeEditor) {
        w.plain("  ");
        w.count(megabytes(figures.memory));
        w.plain("MB");
    }
    cache.text.assign(text, size_t(w.text - text));
    if (withUtf8)
        cache.utf8.assign(utf8, size_t(w.utf8 - utf8));
    else
        cache.utf8.clear();
}

}  // namespace

namespace {

void writeStamp(FILE* stream) {
    RunCounters& rc = runCounters;
    if (isConsoleStream(stream)) erase_eos_win32();
    const std::string& text = stampCache.text;
    const std::string& utf8 = stampCache.utf8;
    if (!utf8.empty())
        streamWriteConverted(stream, text.data(), text.size(), utf8.data(), utf8.size());
    else
        streamWrite(stream, text.data(), text.size());
    if (isConsoleStream(stream)) out_flush();
    rc.last_stamp = rc.elapsed;
}

}  // namespace

bool stamp_line(FILE* stream, int rate) {
    RunCounters& rc = runCounters;
    if (rate >= 0) {
        rc.elapsed = clockSeconds() - rc.time_base;
        if (rc.elapsed - rc.last_stamp < rate) return false;
    }
    stampText();
    writeStamp(stream);
    return true;
}

void stamp_line_again(FILE* stream) {
    if (!stampCache.valid) {
        stamp_line(stream, -1);
        return;
    }
    writeStamp(stream);
}

}  // namespace tavon
