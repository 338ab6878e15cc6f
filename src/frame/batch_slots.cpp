/*
 * Turns option lines into stored slot texts and writes those texts back as the head of a
 * one-problem file. A line enters through storeBatchOptionLine, which picks the set by its slashes
 * and the slot by its letter; /E lines go on to storeELine, which sorts them further.
 * fillPersistentSlots writes the settings in force as the same kind of lines, so that later "//"
 * lines can replace or extend them. slotsForProblem then lays the per-problem set over the
 * persistent one, and oneProblemHead prints the result in slot order.
 */
#include "frame/batch_slots.h"

#include <cstdio>
#include <cstring>

#include "console/charset.h"
#include "frame/options.h"

namespace tavon {

namespace {

// The limits count bytes and include the leading "/L" or "/E" and the line breaks inside a slot. A
// content of exactly the limit still fits.
constexpr size_t kShortSlot = 32;
constexpr size_t kDefinitionSlot = 128;
constexpr size_t kLongSlot = 256;
constexpr size_t kESlot = 1024;

// The order must match objects[] and the run kSlotPyramid, kSlotRock, kSlotPit, because one index
// 0 to 2 serves all three.
const char* const kObjectKeywords[3] = {"PYRAMID", "ROCK", "PIT"};

// The byte length of the character at this offset. A lead byte at the very end counts as 1, so
// stepping by this length never passes the end of the text.
size_t charLength(const std::string& text, size_t at) {
    return (isLeadByte(uint8_t(text[at])) && at + 1 < text.size()) ? 2 : 1;
}

// The first occurrence of keyword that starts on a character boundary.
size_t findKeyword(const std::string& text, const char* keyword) {
    size_t length = std::strlen(keyword);
    // Stepping by whole characters matters because the second byte of a CP932 character can equal
    // an ASCII letter, and a plain find could match there.
    for (size_t i = 0; i < text.size(); i += charLength(text, i)) {
        if (text.compare(i, length, keyword) == 0) return i;
    }
    return std::string::npos;
}

std::string trimmed(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    return text.substr(begin, end - begin);
}

// The format must hold exactly one %lld. Passing the value as long long makes it match that format
// whatever integer type the caller's setting has.
std::string formatted(const char* format, long long value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// Upper-cases the letters of a piece definition line except inside back-quotes (the long name)
// and braces (the moves), and splits it at the commas outside them.
std::vector<std::string> definitionParts(const std::string& text) {
    std::vector<std::string> parts(1);
    bool quoted = false;
    int braces = 0;
    for (size_t i = 0; i < text.size();) {
        size_t n = charLength(text, i);
        char c = text[i];
        // Back-quotes are tested first and toggle even inside braces; while quoted, braces and
        // commas are plain text. An unclosed quote or brace therefore keeps the rest of the line
        // in one part, as typed.
        if (n == 1 && c == '`') quoted = !quoted;
        if (n == 1 && !quoted && c == '{') ++braces;
        // The count stops at 0, so a stray "}" cannot make it negative and stop the later commas
        // from splitting.
        if (n == 1 && !quoted && c == '}' && braces > 0) --braces;
        if (n == 1 && c == ',' && !quoted && braces == 0) {
            parts.emplace_back();
        } else if (n == 1 && !quoted && braces == 0 && c >= 'a' && c <= 'z') {
            parts.back() += char(c - 'a' + 'A');
        } else {
            parts.back().append(text, i, n);
        }
        i += n;
    }
    return parts;
}

// "F1=" ... "F6=", "FP=", the same with "P" and with "-": answers the slot number (P = 1), or 0.
int definitionSlotNumber(const std::string& part, bool& promoted) {
    if (part.size() < 3 || (part[0] != 'F' && part[0] != 'P')) return 0;
    if (part[2] != '=' && part[2] != '-') return 0;
    promoted = part[0] == 'P';
    if (part[1] == 'P') return 1;
    if (part[1] >= '1' && part[1] <= '6') return part[1] - '0';
    return 0;
}

// The squares of an object list: an optional "(", "[" or "{", then two-digit squares separated by
// blanks or ","; the list ends at the first character that does not continue it.
std::string objectSquares(const std::string& text, size_t pos) {
    std::string squares;
    if (pos < text.size() && (text[pos] == '(' || text[pos] == '[' || text[pos] == '{')) ++pos;
    for (;;) {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == ',')) ++pos;
        // A square needs two characters, so a single one left at the end is dropped: "(11,2233 4"
        // gives "11 22 33". The separators between squares are optional.
        if (pos + 1 >= text.size()) break;
        char file = text[pos], rank = text[pos + 1];
        // Both digits run from 1 to 9; a "0", a letter or a closing bracket ends the list.
        if (file < '1' || file > '9' || rank < '1' || rank > '9') break;
        if (!squares.empty()) squares += ' ';
        squares.append(text, pos, 2);
        pos += 2;
    }
    return squares;
}

// One object keyword of an upper-cased /E text into its slot of the set. False when the slot
// would outgrow its size.
bool storeObjects(const std::string& upper, const char* keyword, int index, BatchSlotSet& set) {
    size_t at = findKeyword(upper, keyword);
    if (at == std::string::npos) return true;
    size_t after = at + std::strlen(keyword);
    // Works on a copy, so a result that is too long leaves the set's slot as it was.
    ObjectSlot slot = set.objects[index];
    // This test must come before the one for "=": otherwise "=+" would read as a replacement whose
    // list ends at once at the "+".
    if (upper.compare(after, 2, "+=") == 0 || upper.compare(after, 2, "=+") == 0) {
        std::string squares = objectSquares(upper, after + 2);
        if (slot.op == ObjectSlot::kNone) slot.op = ObjectSlot::kAdd;
        // Removing all and then adding amounts to replacing: after "ROCK-", "ROCK+=55" leaves the
        // slot as "ROCK=55".
        if (slot.op == ObjectSlot::kRemove) slot.op = ObjectSlot::kReplace;
        if (!slot.squares.empty() && !squares.empty()) slot.squares += ' ';
        slot.squares += squares;
    } else if (upper.compare(after, 1, "=") == 0) {
        slot.op = ObjectSlot::kReplace;
        slot.squares = objectSquares(upper, after + 1);
    } else if (upper.compare(after, 1, "-") == 0) {
        slot.op = ObjectSlot::kRemove;
        slot.squares.clear();
    } else {
        // A keyword followed by none of the operators changes nothing and is no error.
        return true;
    }
    // The size limit applies to the written line, not to the squares alone, so the slot is
    // rendered through a scratch set and measured.
    BatchSlotSet probe;
    probe.objects[index] = slot;
    if (probe.lines(kSlotPyramid + index).size() > slotCapacity(kSlotPyramid + index)) return false;
    set.objects[index] = slot;
    return true;
}

// Replaces a slot's content; false when it would not fit.
bool replaceSlot(std::string& slot, const std::string& content, size_t capacity) {
    if (content.size() > capacity) return false;
    slot = content;
    return true;
}

// Adds a line to a slot of several lines; false when it would not fit.
bool addLine(std::string& slot, const std::string& line, size_t capacity) {
    // The line break between two lines counts too: "/MHAS" (5 bytes) and "/MYE=5" (6 bytes) take
    // 12.
    size_t size = slot.size() + (slot.empty() ? 0 : 1) + line.size();
    if (size > capacity) return false;
    if (!slot.empty()) slot += '\n';
    slot += line;
    return true;
}

// An /E line (its text after "/E", as typed). 0 or 'E' when a slot would outgrow its size.
char storeELine(const std::string& typed, BatchSlotSet& set) {
    std::string upper = upperCase(typed);
    if (upper == "-") {
        set.text[kSlotE].clear();
        return 0;
    }
    if (upper.compare(0, 2, "CX") == 0) {
        if (trimmed(upper.substr(2)) == "-") {
            set.text[kSlotECX].clear();
            return 0;
        }
        return replaceSlot(set.text[kSlotECX], "/E" + upper, slotCapacity(kSlotECX)) ? 0 : 'E';
    }
    bool promoted = false;
    if (definitionSlotNumber(upper, promoted)) {
        // The forms that clear every slot of their letter.
        if (upper.compare(0, 3, "FP-") == 0 || upper.compare(0, 3, "PP-") == 0) {
            // "FP-" empties all twelve definition slots, "PP-" just the six promoted ones. A
            // single form such as "F2-" does not come here; it is stored as a line of its own
            // slot.
            for (int n = 1; n <= 6; ++n) {
                set.text[definitionSlot(n, true)].clear();
                if (!promoted) set.text[definitionSlot(n, false)].clear();
            }
            return 0;
        }
        // A part that does not name a slot continues the definition before it.
        int slot = -1;
        // Splits the text as typed, not the upper-cased copy, so that long names and moves keep
        // their case. The first part names a slot, as checked above, so slot is set before a
        // continuation uses it. "F1=a,b,P2=c" stores "/EF1=A", extends it to "/EF1=A,B", then
        // stores "/EP2=C".
        for (const std::string& part : definitionParts(typed)) {
            bool partPromoted = false;
            int n = definitionSlotNumber(part, partPromoted);
            std::string& text = set.text[n ? definitionSlot(n, partPromoted) : slot];
            std::string content = n ? "/E" + part : text + "," + part;
            if (!replaceSlot(text, content, slotCapacity(kSlotEF1))) return 'E';
            if (n) slot = definitionSlot(n, partPromoted);
        }
        return 0;
    }
    std::string objectText = upper;
    size_t pyramid = findKeyword(objectText, "PYRAMID");
    if (pyramid == std::string::npos) {
        // The short name of the pyramid reads as the long one.
        size_t prmd = findKeyword(objectText, "PRMD");
        if (prmd != std::string::npos) objectText.replace(prmd, 4, "PYRAMID");
    }
    bool objects = false;
    // One line may name several kinds, and each goes to its own slot. For each kind the first
    // occurrence of its keyword is the one read.
    for (int index = 0; index < 3; ++index) {
        if (findKeyword(objectText, kObjectKeywords[index]) == std::string::npos) continue;
        objects = true;
        if (!storeObjects(objectText, kObjectKeywords[index], index, set)) return 'E';
    }
    if (objects) return 0;
    // Given moves keep their case (piece names may be lower-case); the rest reads upper-cased.
    const std::string& line = upper.compare(0, 5, "MOVES") == 0 ? typed : upper;
    return addLine(set.text[kSlotE], "/E" + line, slotCapacity(kSlotE)) ? 0 : 'E';
}

// The /H keywords of a set of settings, in the order the persistent slot writes them.
std::string hItems(const HSettings& h) {
    std::vector<std::string> items;
    // The count tells how many numbers are written: 0 gives "HPC", 1 gives "HPC=5", 2 gives
    // "HPC=5:3".
    auto valued = [&](const char* name, const HValue& v) {
        std::string item = name;
        if (v.count >= 1) item += formatted("=%lld", v.n);
        if (v.count == 2) item += formatted(":%lld", v.m);
        items.push_back(item);
    };
    if (h.switches & kH_HPPA) items.push_back("HPPA");
    if (h.switches & kH_HMPC) valued("HMPC", h.hmpc);
    if (h.switches & kH_HMPC2) valued("HMPC2", h.hmpc2);
    if (h.switches & kH_HPC) valued("HPC", h.hpc);
    if (h.switches & kH_YMSPA) items.push_back("YMSPA");
    if (h.switches & kH_YCPA) items.push_back("YCPA");
    if (h.switches & kH_YWCPA) items.push_back("YWCPA");
    if (h.switches & kH_DSQC) {
        valued("DSQC", h.dsqc);
        items.push_back(formatted("DSQC_TD=%lld", h.dsqcTd));
    }
    if (h.switches & kH_HRPA) items.push_back("HRPA");
    if (h.switches & kH_YMPC2) valued("YMPC2", h.ympc2);
    if (h.switches & kH_HCPA) items.push_back(h.hcpa.count ? formatted("HCPA:%lld", h.hcpa.n) : std::string("HCPA"));
    if (h.switches & kH_NSMT) items.push_back("NSMT");
    if (h.switches & kH_HHPC) items.push_back("HHPC");
    if (h.switches & kH_YHPC) items.push_back("YHPC");
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ",") + item;
    return text;
}

}  // namespace

size_t slotCapacity(int slot) {
    switch (slot) {
    case kSlotB:
    case kSlotL:
    case kSlotT:
    case kSlotX: return kShortSlot;
    case kSlotE: return kESlot;
    // The twelve definition slots between kSlotEF1 and kSlotECX have no case of their own and are
    // caught by range; the others left here, such as /O, /M, /H and the objects, get the long
    // size.
    default: return slot >= kSlotEF1 && slot < kSlotECX ? kDefinitionSlot : kLongSlot;
    }
}

bool BatchSlotSet::empty(int slot) const {
    // Goes by the operation, not the squares: a removal has no squares and is still an instruction
    // to write.
    if (slot >= kSlotPyramid && slot <= kSlotPit) return objects[slot - kSlotPyramid].op == ObjectSlot::kNone;
    return text[slot].empty();
}

// For an object slot the line is built on each call, for example "/EROCK+=11 22"; a replacement
// without squares still gives "/EROCK=".
std::string BatchSlotSet::lines(int slot) const {
    if (slot < kSlotPyramid || slot > kSlotPit) return text[slot];
    const ObjectSlot& object = objects[slot - kSlotPyramid];
    std::string line = std::string("/E") + kObjectKeywords[slot - kSlotPyramid];
    switch (object.op) {
    case ObjectSlot::kReplace: return line + "=" + object.squares;
    case ObjectSlot::kAdd: return line + "+=" + object.squares;
    case ObjectSlot::kRemove: return line + "-";
    default: return std::string();
    }
}

char storeBatchOptionLine(const std::string& line, BatchSlotSet& perProblem, BatchSlotSet& persistent) {
    // A byte search is enough here, since "/" cannot be the second byte of a CP932 character.
    // Anything before the slash is ignored.
    size_t slash = line.find('/');
    if (slash == std::string::npos) return 0;
    bool isPersistent = line.compare(slash, 2, "//") == 0;
    BatchSlotSet& set = isPersistent ? persistent : perProblem;
    size_t at = slash + (isPersistent ? 2 : 1);
    if (at >= line.size()) return 0;
    char letter = line[at];
    if (letter >= 'a' && letter <= 'z') letter = char(letter - 'a' + 'A');
    std::string rest = line.substr(at + 1);
    // "/L-" empties the slot instead of storing a line. In the per-problem set the next problem
    // then falls back to the persistent content.
    bool clears = trimmed(rest) == "-";
    int slot;
    switch (letter) {
    case 'O': slot = kSlotO; break;
    case 'B': slot = kSlotB; break;
    case 'L': slot = kSlotL; break;
    case 'T': slot = kSlotT; break;
    case 'X': slot = kSlotX; break;
    case 'M': slot = kSlotM; break;
    case 'H': slot = kSlotH; break;
    // Must leave before the general clearing below, because an /E line has several possible slots
    // and slot is not set here.
    case 'E': return storeELine(rest, set);
    default: return 0;  // options that have no slot are not handed on
    }
    if (clears) {
        set.text[slot].clear();
        return 0;
    }
    std::string option = std::string("/") + letter + rest;
    // /M and /H lines pile up in their slots; for the other letters handled here the newest line
    // replaces the one before.
    bool stored = (slot == kSlotM || slot == kSlotH) ? addLine(set.text[slot], option, slotCapacity(slot))
                                                     : replaceSlot(set.text[slot], option, slotCapacity(slot));
    return stored ? 0 : letter;
}

// Call this before any "//" line is stored: the /E and /M slots are assigned outright, even when
// there is nothing to write, so earlier content would be lost.
void fillPersistentSlots(BatchSlotSet& persistent) {
    static const Options defaults;
    if (!options.outputName.empty()) persistent.text[kSlotO] = "/O" + options.outputName;
    if (options.bmPersistent) persistent.text[kSlotB] = "/BM";
    if (options.solutionLimitPersistent != kSolutionLimitDefault)
        persistent.text[kSlotL] = formatted("/L%lld", options.solutionLimitPersistent);

    // A child reads a bucket count n as the smallest power of two above n: one less than the
    // count in force gives the child the same count.
    std::vector<std::string> e;
    if (options.TDPersistent != defaults.TD) e.push_back(formatted("TD=%lld", options.TDPersistent));
    if (options.XXDPersistent != defaults.XXD) e.push_back(formatted("XXD=%lld", options.XXDPersistent));
    if (options.PLPersistent) e.push_back("PL");
    if (options.NSSMPersistent) e.push_back("NSSM");
    if (options.NSAMPersistent) e.push_back("NSAM");
    // With 1024 buckets in force this writes 1023, which the child reads as 1024; writing 1024
    // would give it 2048.
    if (options.mheBuckets != defaults.mheBuckets) e.push_back(formatted("MHEH=%lld", options.mheBuckets - 1));
    if (options.myeBuckets != defaults.myeBuckets) e.push_back(formatted("MYEH=%lld", options.myeBuckets - 1));
    if (options.memoryReserve != defaults.memoryReserve) {
        std::string unit = options.memoryReserveUnit ? std::string(1, options.memoryReserveUnit) : "";
        e.push_back(formatted("SM=%lld", options.memoryReserveGiven) + unit);
    }
    std::string eLine;
    for (const std::string& item : e) eLine += (eLine.empty() ? "/E" : ",") + item;
    persistent.text[kSlotE] = eLine;
    // Piece definitions and board objects of the command line serve every problem as well.
    for (const std::string& typed : options.commandLineE) {
        std::string upper = upperCase(typed);
        bool promoted = false;
        bool objects = findKeyword(upper, "PYRAMID") != std::string::npos ||
                       findKeyword(upper, "PRMD") != std::string::npos ||
                       findKeyword(upper, "ROCK") != std::string::npos ||
                       findKeyword(upper, "PIT") != std::string::npos;
        // Other /E lines are passed over, since the general /E slot was just built from the
        // settings. Storing them here too would put them in it a second time.
        if (definitionSlotNumber(upper, promoted) || objects) storeELine(typed, persistent);
    }

    std::string h = hItems(options.hPersistent);
    if (!h.empty()) persistent.text[kSlotH] = "/H" + h;
    if (options.traceLevel != 0) persistent.text[kSlotT] = formatted("/T%lld", options.traceLevel);

    std::string x;
    if (options.xAPersistent) x += "A";
    if (options.xPersistent.D) x += "D";
    if (options.xPersistent.L != kXLOff) x += std::string("L") + xLevelChar(options.xPersistent.L);
    if (options.xPersistent.S) x += "S";
    if (options.xPersistent.V > 0) x += options.xPersistent.V > 1 ? formatted("V%lld", options.xPersistent.V) : "V";
    if (!x.empty()) persistent.text[kSlotX] = "/X" + x;

    // Escape tables: besides the sizes, a table named or switched off on the command line stays
    // so for every problem.
    std::vector<std::string> m;
    // A size takes precedence over the switched-off form, so at most one of "HE=" and "HE-" is
    // written; the same holds for YE below.
    if (options.mheNamed || options.mheEntries != defaults.mheEntries)
        m.push_back(formatted("HE=%lld", options.mheEntries));
    else if (options.tablesSwitchedOff & kSearchAttackerTable)
        m.push_back("HE-");
    if (options.myeNamed || options.myeEntries != defaults.myeEntries)
        m.push_back(formatted("YE=%lld", options.myeEntries));
    else if (options.tablesSwitchedOff & kSearchDefenderTable)
        m.push_back("YE-");
    if (options.mye2On) m.push_back(formatted("YE2=%lld", options.mye2Entries));
    if (options.searchSwitches & kSearchHAS) m.push_back("HAS");
    if (options.searchSwitches & kSearchYAS) m.push_back("YAS");
    std::string mLine;
    for (const std::string& item : m) mLine += (mLine.empty() ? "/M" : ",") + item;
    persistent.text[kSlotM] = mLine;
}

BatchSlotSet slotsForProblem(const BatchSlotSet& perProblem, const BatchSlotSet& persistent) {
    BatchSlotSet slots = perProblem;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        if (slot >= kSlotPyramid && slot <= kSlotPit) continue;
        // A slot is taken whole, never merged: with a persistent "/MHAS" and an own "/MYE=5" the
        // problem gets just "/MYE=5".
        if (slots.text[slot].empty()) slots.text[slot] = persistent.text[slot];
    }
    for (int index = 0; index < 3; ++index) {
        ObjectSlot& mine = slots.objects[index];
        const ObjectSlot& kept = persistent.objects[index];
        // A problem's own replacement or removal matches neither branch and stands as it is,
        // whatever the persistent slot holds.
        if (mine.op == ObjectSlot::kNone) {
            mine = kept;
        } else if (mine.op == ObjectSlot::kAdd && kept.op != ObjectSlot::kNone) {
            // Adding to the objects of every problem: the kept ones and these.
            std::string squares = kept.squares;
            if (!squares.empty() && !mine.squares.empty()) squares += ' ';
            mine.squares = squares + mine.squares;
            // Kept "+=11" with own "+=22" gives "+=11 22"; kept "=11" gives "=11 22"; a kept
            // removal has no squares and gives "=22".
            mine.op = kept.op == ObjectSlot::kAdd ? ObjectSlot::kAdd : ObjectSlot::kReplace;
        }
    }
    return slots;
}

std::string oneProblemHead(const BatchSlotSet& slots, const std::string& title, const std::string* outputLine) {
    std::string head;
    if (!title.empty()) head += "\"" + title + "\"\n";
    for (int slot = 0; slot < kSlotCount; ++slot) {
        // An empty outputLine also overrides the slot, and then no /O line is written at all.
        std::string lines = slot == kSlotO && outputLine ? *outputLine : slots.lines(slot);
        if (!lines.empty()) head += lines + "\n";
    }
    return head;
}

std::string slotOutputName(const BatchSlotSet& slots) {
    const std::string& line = slots.text[kSlotO];
    if (line.empty()) return std::string();
    // Both places that fill this slot begin it with "/O", so dropping two bytes is valid and
    // leaves the name.
    std::string name = trimmed(line.substr(2));
    return name.empty() ? std::string("QZ000.QZO") : name;
}

}  // namespace tavon
