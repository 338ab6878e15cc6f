// Fairy piece definitions: parsing piece information, writing the slot templates and installing
// them as kinds.
//
// The writable templates (environment templates 160-165, slot templates 170-181) keep their texts
// and vector lists here; their catalogue entries point into this storage once written, and are
// restored from the built-in catalogue when a slot is cleared.
#include "pieces/definition.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/charset.h"
#include "console/output.h"
#include "base/settings.h"
#include "pieces/catalogue.h"
#include "pieces/tables.h"
#include "base/position.h"

namespace tavon {

DefinitionState definitionState;

namespace {

// The product also counts (0, 0), which readVectorItem refuses, so a list has room for every
// direction that can be written. The end mark needs the extra element that VectorStore adds.
constexpr int kMaxVectors = 17 * 17;  // every (dx, dy) with digits 0-8 and both signs
constexpr int kReadLimit = 255;       // only this much of a definition text is read
constexpr int kLongNameSize = 256;
constexpr int kNameTextSize = 8;

// vectors[count] holds the end mark {0, 0, 0}. Catalogue entries point straight at vectors and
// know nothing of count, so whoever changes count must write the mark again, as clearLists,
// loadList and mergeVector do.
struct VectorStore {
    MoveVector vectors[kMaxVectors + 1];
    int count;
};

// The order is used in arithmetic: bit 0 selects the defender's side and adding 2 turns a leap
// list into the ride list of the same side. mergeVector and readBorrowedItem depend on it.
enum ListIndex { kAttackerLeaps, kDefenderLeaps, kAttackerRides, kDefenderRides, kListCount };

// One template's own storage. Once attach has run, the catalogue entry holds pointers into these
// arrays, so a text changed in place shows through the entry at once. A text that becomes empty or
// stops being empty needs attach again, because attach decides which names are listed.
struct WritableTemplate {
    char longName[kLongNameSize];
    char face[kNameTextSize];
    char code[kNameTextSize];
    char third[kNameTextSize];
    char fourth[kNameTextSize];
    char moveText[kMoveTextSize + 1];
    bool hasMoveText;
    VectorStore lists[kListCount];
};

constexpr int kWritableCount = 6 + 12;
// The first 6 elements belong to templates 160-165 and the next 12 to 170-181. Static storage
// starts zeroed, which means empty texts and ended, empty lists.
WritableTemplate writable[kWritableCount];

bool isEnvironmentTemplate(int index) { return index >= 160 && index <= 165; }
bool isSlotTemplateIndex(int index) { return index >= 170 && index <= 175; }
bool isPromotedSlotTemplateIndex(int index) { return index >= 176 && index <= 181; }

// Maps 160 to element 0, 165 to 5, 170 to 6 and 181 to 17. The gap 166-169 and other indexes give
// null. attach, openForWriting, copyEntry and buildTemplate dereference the result unchecked, so
// they must be called with a writable index.
WritableTemplate* writableOf(int index) {
    if (isEnvironmentTemplate(index)) return &writable[index - 160];
    if (index >= 170 && index <= 181) return &writable[6 + index - 170];
    return nullptr;
}

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// A lead byte at the very end counts as one byte, so a loop that advances by this length stops
// exactly at the end of a text that was cut in the middle of a character.
int charLength(const std::string& s, size_t at) {
    return (at + 1 < s.size() && isLeadByte(static_cast<unsigned char>(s[at]))) ? 2 : 1;
}
// One full-width (two-byte) character and nothing else.
bool isFullWidthChar(const std::string& s) { return s.size() == 2 && isLeadByte(static_cast<unsigned char>(s[0])); }
// Counts characters, not bytes: "NKN" gives 3, while "N騎" gives 2 although it also takes three
// bytes. buildTemplate uses this difference to tell a code from a face.
int characterCount(const std::string& s) {
    int n = 0;
    for (size_t at = 0; at < s.size(); at += charLength(s, at)) ++n;
    return n;
}

// A null source gives an empty text. A longer source is cut to size - 1 bytes, and the terminator
// is written in either case, so size must be at least 1.
void copyText(char* to, size_t size, const char* from) {
    size_t n = 0;
    if (from) {
        while (from[n] != 0 && n + 1 < size) {
            to[n] = from[n];
            ++n;
        }
    }
    to[n] = 0;
}

// The limit is part of the test, but the direction alone tells a real vector from the mark, since
// readVectorItem accepts no (0, 0) step.
bool isListEnd(const MoveVector& v) { return v.dx == 0 && v.dy == 0 && v.limit == 0; }

// Points a writable template's catalogue entry at its storage.
void attach(int index) {
    WritableTemplate& w = *writableOf(index);
    PieceTemplate& entry = pieceCatalogue[index];
    entry.longName = w.longName;
    // Names are packed from the front without gaps, because readers stop at the first null. With
    // both face and code set, the face is name 0 and the code name 1, where faceOf and codeOf look
    // for them.
    for (const char*& name : entry.names) name = nullptr;
    int n = 0;
    if (w.face[0]) entry.names[n++] = w.face;
    if (w.code[0]) entry.names[n++] = w.code;
    if (w.third[0]) entry.names[n++] = w.third;
    if (w.fourth[0]) entry.names[n++] = w.fourth;
    entry.attackerLeaps = w.lists[kAttackerLeaps].vectors;
    entry.defenderLeaps = w.lists[kDefenderLeaps].vectors;
    entry.attackerRides = w.lists[kAttackerRides].vectors;
    entry.defenderRides = w.lists[kDefenderRides].vectors;
}

void clearLists(WritableTemplate& w) {
    for (VectorStore& list : w.lists) {
        list.count = 0;
        list.vectors[0] = MoveVector{0, 0, 0};
    }
}

// Copies up to the end mark or to kMaxVectors entries, whichever comes first, and then writes a
// new mark. A null source leaves an empty list, which is how an entry without vectors of that sort
// is taken over.
void loadList(VectorStore& store, const MoveVector* from) {
    store.count = 0;
    if (from) {
        for (; !isListEnd(*from) && store.count < kMaxVectors; ++from) store.vectors[store.count++] = *from;
    }
    store.vectors[store.count] = MoveVector{0, 0, 0};
}

// Makes a writable template editable: its storage takes the entry's current texts and lists.
void openForWriting(int index) {
    WritableTemplate& w = *writableOf(index);
    // The entry is copied by value because attach rewrites it at the end, and its pointers may
    // already lead into this same storage.
    const PieceTemplate entry = pieceCatalogue[index];
    if (entry.longName != w.longName) copyText(w.longName, sizeof w.longName, entry.longName);
    const char* names[4] = {entry.names[0], entry.names[1], entry.names[2], entry.names[3]};
    // The names go through local buffers since an opened template's names may point at w.face,
    // w.code and so on. When an empty text was skipped by attach, name i does not match buffer i,
    // and direct copying would mix source and target.
    char copies[4][kNameTextSize];
    for (int i = 0; i < 4; ++i) copyText(copies[i], kNameTextSize, names[i] ? names[i] : "");
    copyText(w.face, kNameTextSize, copies[0]);
    copyText(w.code, kNameTextSize, copies[1]);
    copyText(w.third, kNameTextSize, copies[2]);
    copyText(w.fourth, kNameTextSize, copies[3]);
    // attach sets all four list pointers together, so testing the first one is enough. If it
    // already points here, the lists are current and are left alone.
    if (entry.attackerLeaps != w.lists[kAttackerLeaps].vectors) {
        loadList(w.lists[kAttackerLeaps], entry.attackerLeaps);
        loadList(w.lists[kDefenderLeaps], entry.defenderLeaps);
        loadList(w.lists[kAttackerRides], entry.attackerRides);
        loadList(w.lists[kDefenderRides], entry.defenderRides);
    }
    attach(index);
}

void restoreWritable(int index) {
    WritableTemplate* w = writableOf(index);
    if (!w) return;
    // Clearing the storage also empties any text the entry still points at, so the entry must be
    // restored right afterwards, before anyone reads names or vectors through it.
    std::memset(static_cast<void*>(w), 0, sizeof *w);
    restoreTemplate(index);
    std::memset(&templateLabels[index], 0, sizeof templateLabels[index]);
    // The test reads the entry as restoreTemplate has just left it, so the labels follow the
    // restored piece and not the cleared definition. For other entries the labels stay zeroed.
    if (pieceCatalogue[index].attributes & kAttrOrdinary) fillTemplateLabels(index);
}

// ---------------------------------------------------------------------------------------------
// Messages

enum class Caller { kFairy, kPromoted, kEnvironment };

// Carries who is defining and the text to quote, so that the parsing code is shared by the three
// callers. fail prints the message and returns -1, which lets a parser end with "return
// report.fail(...)".
struct Reporter {
    Caller caller;
    int slot;
    std::string text;  // the option text or the environment-file line
    int fail(const char* word) const {
        if (caller == Caller::kEnvironment)
            err_printf("拡張フェアリー駒定義エラー：%s...\n%s\n", word, text.c_str());
        else
            err_printf("/E%c%cオプションエラー：%s...\n%s\n", caller == Caller::kFairy ? 'F' : 'P', slotLetter(slot),
                       word, text.c_str());
        return -1;
    }
};

// ---------------------------------------------------------------------------------------------
// Parsing piece information

struct PieceInfo {
    std::string key;
    bool keyNeutral = false;  // "N" + the two-byte name of a piece
    // The has... flags tell a part that was left out from one that was given. "@" with no letters
    // sets this flag with an empty attributes text, and buildTemplate then does not take the hand
    // attribute from the base slot.
    bool hasAttributes = false;
    bool clearInherited = false;  // "@@"
    std::string attributes;
    bool hasCode = false;
    std::string code;
    bool hasFace = false;
    std::string face;
    bool hasName = false;
    std::string name;
    bool hasMoves = false;
    std::string moves;
    bool hasCount = false;
    int count = 0;
    // Neutrality can come from the key or from the N attribute, so the answer is complete only
    // after both have been parsed. parsePieceInfo therefore asks for it after the attribute part.
    bool neutral() const { return keyNeutral || attributes.find('N') != std::string::npos; }
};

// Finds c in the working copy from `from`, two-byte aware; npos if absent.
size_t findMarker(const std::string& work, char c, size_t from = 0) {
    // Stepping by whole characters keeps the second byte of a two-byte character from being taken
    // for a marker when it happens to have the same value.
    for (size_t at = from; at < work.size(); at += charLength(work, at))
        if (work[at] == c) return at;
    return std::string::npos;
}

// The end of a part starting at `from`: the first of the stop characters or the end.
size_t partEnd(const std::string& work, size_t from, const char* stops) {
    size_t at = from;
    while (at < work.size()) {
        // A newline ends a part whatever stops are given. The returned position is that of the
        // stop itself, so it can be used as an exclusive end and as the end of blankOut.
        if (work[at] == '\n' || std::strchr(stops, work[at]) != nullptr) break;
        at += charLength(work, at);
    }
    return at < work.size() ? at : work.size();
}

// Parsed parts are overwritten, not removed, so positions in the working copy still match the
// typed text. '_' is also among the stops given to partEnd: "KA`x`@P" becomes "KA___@P", and the
// key still ends after "KA".
void blankOut(std::string& work, size_t from, size_t to) {
    for (size_t at = from; at < to && at < work.size(); ++at) work[at] = '_';
}

// "N" and the two-byte name of a piece (its code, as in "NKN", or its face, as in "N騎").
bool isNeutralKey(const std::string& key) {
    // This looks at the form only, not at whether such a piece exists. Any three-letter key that
    // begins with N counts as neutral, and lookupKey then searches for its last two bytes.
    return key.size() == 3 && key[0] == 'N' && (isLetter(key[1]) || isLeadByte(static_cast<unsigned char>(key[1])));
}

// Reads piece information. upper and typed are the same text (typed keeps its case).
int parsePieceInfo(const char* upper, const char* typed, const char* defaultCode, const Reporter& report,
                   PieceInfo& info) {
    std::string work(upper);
    std::string asTyped(typed);
    // Text beyond the limit is dropped without a message, so a closing mark that lies past it is
    // reported as missing. The typed copy is padded so that positions found in work are valid in
    // it too.
    if (work.size() > kReadLimit) work.resize(kReadLimit);
    if (asTyped.size() < work.size()) asTyped.resize(work.size(), ' ');

    // The name first, so that its characters act as no markers.
    size_t open = findMarker(work, '`');
    if (open != std::string::npos) {
        size_t close = findMarker(work, '`', open + 1);
        if (close == std::string::npos) return report.fail("駒名称不備");
        info.hasName = true;
        // The name is the one part taken from the typed text, which keeps its case. The other
        // parts are read from the upper-case copy, so keys and codes compare without regard to how
        // they were typed.
        info.name = asTyped.substr(open + 1, close - open - 1);
        blankOut(work, open, close + 1);
    }

    // The key.
    size_t keyStart = 0;
    while (keyStart < work.size() && work[keyStart] == ' ') ++keyStart;
    // The key has to come first: only spaces are skipped before it, and a name in front has
    // already become '_', which ends the key at once and leaves it empty.
    size_t keyEnd = partEnd(work, keyStart, ",@/:{#_");
    info.key = work.substr(keyStart, keyEnd - keyStart);
    blankOut(work, keyStart, keyEnd);
    const int keyChars = characterCount(info.key);
    if (keyChars < 1 || keyChars > 3) return report.fail("対象駒不備");
    // A '*' as second character stands for the slot's own default code, so "F*" in slot 3 becomes
    // "F3" and leads lookupKey to the slot template. Environment definitions pass no default code
    // and cannot use this form.
    if (info.key.size() >= 2 && !isLeadByte(static_cast<unsigned char>(info.key[0])) && info.key[1] == '*') {
        if (defaultCode == nullptr) return report.fail("対象駒不備");
        info.key = defaultCode;
    }
    info.keyNeutral = isNeutralKey(info.key);

    // The attributes.
    size_t at = findMarker(work, '@');
    if (at != std::string::npos) {
        info.hasAttributes = true;
        size_t from = at + 1;
        if (from < work.size() && work[from] == '@') {
            info.clearInherited = true;
            ++from;
        }
        size_t end = partEnd(work, from, ",/:{#_");
        // Spaces between the letters are allowed. The length test comes first so that a two-byte
        // character is refused as a whole instead of being compared by its first byte.
        for (size_t i = from; i < end; i += charLength(work, i)) {
            const char c = work[i];
            if (c == ' ') continue;
            if (charLength(work, i) != 1 || std::strchr("HPRNUX.", c) == nullptr) return report.fail("駒属性不備");
            info.attributes += c;
        }
        if (info.attributes.find('R') != std::string::npos && info.attributes.find('U') != std::string::npos)
            return report.fail("王属性・不滅属性排他");
        blankOut(work, at, end);
    }
    const bool neutral = info.neutral();

    // The code.
    at = findMarker(work, '/');
    if (at != std::string::npos) {
        size_t end = partEnd(work, at + 1, ",:{#_");
        info.hasCode = true;
        info.code = work.substr(at + 1, end - at - 1);
        blankOut(work, at, end);
        bool singleBytes = true;
        for (char c : info.code) singleBytes = singleBytes && !(static_cast<unsigned char>(c) & 0x80);
        if (!singleBytes || info.code.empty() || !isLetter(info.code[0])) return report.fail("駒字不備");
        // A neutral code must be "N" plus two bytes, such as "NKN". Other pieces may have two or
        // three bytes, so the same "NKN" is also accepted without neutrality.
        if (neutral) {
            if (info.code.size() == 2 || (info.code.size() == 3 && info.code[0] != 'N'))
                return report.fail("中立駒字不備");
            if (info.code.size() != 3) return report.fail("駒字不備");
        } else if (info.code.size() != 2 && info.code.size() != 3) {
            return report.fail("駒字不備");
        }
    }

    // The face.
    at = findMarker(work, ':');
    if (at != std::string::npos) {
        size_t end = partEnd(work, at + 1, ",{#_");
        info.hasFace = true;
        info.face = work.substr(at + 1, end - at - 1);
        blankOut(work, at, end);
        // Two bytes are one full-width character, three are "N" followed by one. The second form
        // is required for neutral pieces and refused for others; buildTemplate later removes the
        // leading N.
        if (info.face.size() != 2 && info.face.size() != 3) return report.fail("駒面不備");
        if (neutral) {
            if (info.face.size() != 3 || info.face[0] != 'N' || !isLeadByte(static_cast<unsigned char>(info.face[1])))
                return report.fail("中立駒面不備");
        } else if (!isFullWidthChar(info.face)) {
            return report.fail("駒面不備");
        }
    }

    // The moves.
    at = findMarker(work, '{');
    if (at != std::string::npos) {
        // The list runs to the closing brace and not to a stop character, so commas may stand
        // between the braces. readMoveItems drops them.
        size_t close = findMarker(work, '}', at + 1);
        if (close == std::string::npos) return report.fail("移動ベクトル不備");
        info.hasMoves = true;
        info.moves = work.substr(at + 1, close - at - 1);
        blankOut(work, at, close + 1);
    }

    // The count.
    at = findMarker(work, '#');
    if (at != std::string::npos) {
        size_t end = partEnd(work, at + 1, ",_");
        std::string digits = work.substr(at + 1, end - at - 1);
        blankOut(work, at, end);
        // With at most three digits the value stays below 1000, so the range test after the loop
        // is enough. "018" runs through 0, 1 and 18; a count of 0 is accepted.
        if (digits.empty() || digits.size() > 3) return report.fail("駒数不備");
        int value = 0;
        for (char c : digits) {
            if (!isDigit(c)) return report.fail("駒数不備");
            value = value * 10 + (c - '0');
        }
        // The count is a hand counter and a byte; a set never holds more than 127 pieces.
        if (value > 127) return report.fail("駒数不備");
        info.hasCount = true;
        info.count = value;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Move items

struct MoveMessages {
    // The same two conflicts are worded differently for written and for borrowed vectors, so
    // mergeVector gets the wording from its caller.
    const char* differentLimit;
    const char* leapAndRide;
};
constexpr MoveMessages kWrittenItem = {"移動ベクトル不備－同ベクトル値で異なる有効距離",
                                       "移動ベクトル不備－跳びと走りとで同じベクトル値"};
constexpr MoveMessages kBorrowedItem = {"移動ベクトル不備－同ベクトル値で異有効距離",
                                        "移動ベクトル不備－跳び・走りで同ベクトル値"};

// Compares the direction only and leaves the limit to the caller. The pointer leads into the list
// itself and is meant for immediate use.
const MoveVector* findVector(const VectorStore& list, int dx, int dy) {
    for (int i = 0; i < list.count; ++i)
        if (list.vectors[i].dx == dx && list.vectors[i].dy == dy) return &list.vectors[i];
    return nullptr;
}

// Adds one vector to the leap or ride list of one side: an equal vector is kept once; a ride of the
// same direction must have the same limit (a leap has none, whatever its list stores).
const char* mergeVector(WritableTemplate& w, bool defender, bool ride, const MoveVector& v,
                        const MoveMessages& messages) {
    // For a defender's ride, own is list 2 + 1 = 3 and other is list 0 + 1 = 1: the same side, the
    // opposite kind of move. One direction on one side is thus either a leap or a ride, not both.
    VectorStore& own = w.lists[(ride ? kAttackerRides : kAttackerLeaps) + (defender ? 1 : 0)];
    const VectorStore& other = w.lists[(ride ? kAttackerLeaps : kAttackerRides) + (defender ? 1 : 0)];
    if (findVector(other, v.dx, v.dy)) return messages.leapAndRide;
    if (const MoveVector* same = findVector(own, v.dx, v.dy))
        return !ride || same->limit == v.limit ? nullptr : messages.differentLimit;
    if (own.count >= kMaxVectors) return "移動ベクトル不備";
    // The vector overwrites the old end mark and a new mark follows it, so the list can be read
    // through the catalogue entry after each addition. Null means success, any other result is the
    // message to report.
    own.vectors[own.count++] = v;
    own.vectors[own.count] = MoveVector{0, 0, 0};
    return nullptr;
}

// Expects a non-empty item, which readMoveItems ensures. The form is sign, digit, sign, digit and
// an optional kind: "+1-2R3" gives dx 1, dy -2 and a ride with limit 3. Without a kind the item is
// a leap.
int readVectorItem(const std::string& item, WritableTemplate& w, PieceTemplate& entry, const Reporter& report) {
    if (item[0] != '+' && item[0] != '-') return report.fail("移動ベクトル値符号不備");
    if (item.size() < 4 || !isDigit(item[1]) || item[1] > '8' || (item[2] != '+' && item[2] != '-') ||
        !isDigit(item[3]) || item[3] > '8')
        return report.fail("移動ベクトル値不備");
    const int dx = (item[0] == '-' ? -1 : 1) * (item[1] - '0');
    const int dy = (item[2] == '-' ? -1 : 1) * (item[3] - '0');
    // (0, 0) is the end of a vector list, not a step.
    if (dx == 0 && dy == 0) return report.fail("移動ベクトル値不備");
    bool ride = false;
    int limit = 0;
    if (item.size() > 4) {
        const char kind = item[4];
        if (kind == 'L') {
            if (item.size() > 5) return report.fail("移動ベクトル種類不備");
        } else if (kind == 'R') {
            ride = true;
            // A numbered ride takes exactly one digit from 2 to 8. Without a number the limit
            // stays 0, and since mergeVector compares limits, "+1+0R" and "+1+0R3" in one
            // definition conflict.
            if (item.size() > 5) {
                if (item.size() != 6 || item[5] < '2' || item[5] > '8')
                    return report.fail("移動ベクトル値不備－限定走り");
                limit = item[5] - '0';
            }
        } else {
            return report.fail("移動ベクトル種類不備－L/S/R/H/C/P/J/K以外");
        }
    }
    const MoveVector attacker{dx, dy, limit};
    // Vectors are written from the attacker's view, and the defender gets the point reflection:
    // (1, -2) becomes (-1, 2). If adding the second one fails, the first stays in the list until
    // fillTemplate restores the template.
    const MoveVector defender{-dx, -dy, limit};
    if (const char* word = mergeVector(w, false, ride, attacker, kWrittenItem)) return report.fail(word);
    if (const char* word = mergeVector(w, true, ride, defender, kWrittenItem)) return report.fail(word);
    if (ride) {
        entry.moveFlags |= kMoveHasRides;
    } else {
        entry.moveFlags |= kMoveHasLeaps;
        // One component of 5 or more in either direction is enough for the long-leap flag. The
        // test is on the distance along each axis, so (4, 4) does not set it and (0, 5) does.
        if (dx >= 5 || dx <= -5 || dy >= 5 || dy <= -5) entry.moveFlags |= kMoveLongLeap;
    }
    return 0;
}

int readBorrowedItem(const std::string& key, WritableTemplate& w, PieceTemplate& entry, const Reporter& report) {
    // The key is whatever follows "=", matched as a catalogue name. The vectors are merged with
    // those already read, so "=" items and written items can be combined in one definition.
    const int source = findTemplate(key.c_str());
    if (source == kTemplateNotFound) return report.fail("移動ベクトル流用駒未登録");
    // Copy the lists first: the source may be the template being written.
    VectorStore borrowed[kListCount];
    const PieceTemplate& from = pieceCatalogue[source];
    loadList(borrowed[kAttackerLeaps], from.attackerLeaps);
    loadList(borrowed[kDefenderLeaps], from.defenderLeaps);
    loadList(borrowed[kAttackerRides], from.attackerRides);
    loadList(borrowed[kDefenderRides], from.defenderRides);
    int total = 0;
    for (const VectorStore& list : borrowed) total += list.count;
    // A piece with four empty lists would add nothing, so borrowing from it is an error and not an
    // empty success.
    if (total == 0) return report.fail("移動ベクトル不備－不動駒不可");
    // The flags are added, not replaced, so that items read earlier keep theirs. Borrowed leaps
    // are not measured again; a long-leap flag comes along from the source.
    entry.moveFlags |= from.moveFlags;
    for (int list = 0; list < kListCount; ++list) {
        // List 3 gives ride and defender both true, list 0 both false. The source already has
        // separate lists for the two sides, so unlike written items nothing is mirrored here.
        const bool ride = list >= kAttackerRides;
        const bool defender = (list & 1) != 0;
        for (int i = 0; i < borrowed[list].count; ++i)
            if (const char* word = mergeVector(w, defender, ride, borrowed[list].vectors[i], kBorrowedItem))
                return report.fail(word);
    }
    return 0;
}

// "*" d1 d2 [kind [n]]: the written items for every sign and order of the two digits.
int expandStarItem(const std::string& item, std::string expanded[8], int& count, const Reporter& report) {
    // Only the presence of two digits is tested here. Their upper limit of 8 is enforced when
    // readVectorItem gets the expanded items, as is the final decision on the kind letter.
    if (item.size() < 3 || !isDigit(item[1]) || !isDigit(item[2])) return report.fail("移動ベクトル形式不備");
    const int a = item[1] - '0', b = item[2] - '0';
    if (a == 0 && b == 0) return report.fail("移動ベクトル不備");
    std::string suffix = item.substr(3);
    if (!suffix.empty()) {
        if (std::strchr("LSRGCPJK", suffix[0]) == nullptr) return report.fail("移動ベクトル種類不備");
        for (size_t i = 1; i < suffix.size(); ++i)
            if (!isDigit(suffix[i])) return report.fail("移動ベクトル種類不備");
    }
    // Writes the signed form that readVectorItem expects, with '+' in front of a zero. The suffix
    // is attached unchanged, so "*10R3" yields "-1+0R3", "+0-1R3", "+0+1R3" and "+1+0R3".
    auto text = [&](int dx, int dy) {
        std::string s;
        s += dx < 0 ? '-' : '+';
        s += static_cast<char>('0' + (dx < 0 ? -dx : dx));
        s += dy < 0 ? '-' : '+';
        s += static_cast<char>('0' + (dy < 0 ? -dy : dy));
        return s + suffix;
    };
    count = 0;
    if (a == 0 || b == 0) {
        // One digit is 0, so the sum is the other one. Handling this case and equal digits apart
        // avoids writing the same vector twice.
        const int h = a + b;
        const int v[4][2] = {{-h, 0}, {0, -h}, {0, h}, {h, 0}};
        for (const auto& p : v) expanded[count++] = text(p[0], p[1]);
    } else if (a == b) {
        const int v[4][2] = {{-a, -a}, {-a, a}, {a, -a}, {a, a}};
        for (const auto& p : v) expanded[count++] = text(p[0], p[1]);
    } else {
        // Different non-zero digits give eight directions, which fills the caller's array exactly:
        // "*12" leads to (2, 1) and (1, 2) with all sign combinations.
        const int H = a > b ? a : b, l = a > b ? b : a;
        const int v[8][2] = {{-H, -l}, {-H, l}, {-l, -H}, {-l, H}, {H, -l}, {H, l}, {l, -H}, {l, H}};
        for (const auto& p : v) expanded[count++] = text(p[0], p[1]);
    }
    return 0;
}

// Reads the move information into the template's lists (already cleared by the caller).
int readMoveItems(const std::string& text, int index, const Reporter& report) {
    WritableTemplate& w = *writableOf(index);
    PieceTemplate& entry = pieceCatalogue[index];
    std::string cleaned;
    for (size_t i = 0; i < text.size(); i += charLength(text, i)) {
        if (text[i] == ',' || text[i] == ' ') continue;
        // Characters are copied whole, so a two-byte piece name after "=" survives the removal of
        // commas and spaces.
        cleaned.append(text, i, charLength(text, i));
    }
    size_t start = 0;
    // After the last item start becomes size + 1, which ends the loop. An empty text passes
    // through once as an empty item and is skipped, so it succeeds and leaves the lists empty.
    while (start <= cleaned.size()) {
        size_t bar = findMarker(cleaned, '|', start);
        if (bar == std::string::npos) bar = cleaned.size();
        const std::string item = cleaned.substr(start, bar - start);
        start = bar + 1;
        if (item.empty() || item[0] == '_') continue;
        if (item[0] == '=') {
            if (readBorrowedItem(item.substr(1), w, entry, report) < 0) return -1;
        } else if (item[0] == '*') {
            std::string expanded[8];
            int count = 0;
            if (expandStarItem(item, expanded, count, report) < 0) return -1;
            for (int i = 0; i < count; ++i)
                if (readVectorItem(expanded[i], w, entry, report) < 0) return -1;
        } else if (readVectorItem(item, w, entry, report) < 0) {
            return -1;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Templates

// The first catalogue entry with a name equal to the key ("N" + a two-byte name: an entry with
// that name), else the slot template that carries the default code.
int lookupKey(const PieceInfo& info, const char* defaultCode) {
    // Index order decides when several entries share a name: the lowest index wins.
    // definitionLineKey uses the same search to check that a name it writes leads back to the
    // intended entry.
    for (int index = 1; index < kTemplateCount; ++index) {
        const PieceTemplate& entry = pieceCatalogue[index];
        if (!(entry.attributes & kAttrOrdinary)) continue;
        for (int i = 0; i < kMaxTemplateNames && entry.names[i]; ++i) {
            const char* name = entry.names[i];
            // For a neutral key the first byte is skipped, so "NKN" is compared as "KN" and "N騎"
            // as "騎", and only with two-byte names. Other keys must equal the name in full.
            if (info.keyNeutral ? (std::strlen(name) == 2 && info.key.compare(1, 2, name) == 0) : info.key == name)
                return index;
        }
    }
    // The key itself is not compared here. Any name that no ordinary entry carries ends at the
    // template holding the default code, which is how a new piece with a name of its own is
    // defined. Without a default code the result is kTemplateNotFound.
    if (defaultCode) {
        for (int index = 170; index <= 181; ++index) {
            const PieceTemplate& entry = pieceCatalogue[index];
            for (int i = 0; i < kMaxTemplateNames && entry.names[i]; ++i)
                if (std::strcmp(entry.names[i], defaultCode) == 0) return index;
        }
    }
    return kTemplateNotFound;
}

// Copies catalogue entry source into the writable template target.
void copyEntry(int source, int target) {
    // Entry and labels are taken by value before the target changes. Their pointers still lead to
    // the source's storage, so source and target must differ; fillTemplate opens the template
    // instead when they are the same.
    const PieceTemplate from = pieceCatalogue[source];
    const TemplateLabels labels = templateLabels[source];
    WritableTemplate& w = *writableOf(target);
    char longName[kLongNameSize];
    copyText(longName, sizeof longName, from.longName);
    openForWriting(target);
    copyText(w.longName, sizeof w.longName, longName);
    loadList(w.lists[kAttackerLeaps], from.attackerLeaps);
    loadList(w.lists[kDefenderLeaps], from.defenderLeaps);
    loadList(w.lists[kAttackerRides], from.attackerRides);
    loadList(w.lists[kDefenderRides], from.defenderRides);
    // The vectors were copied, not read from a text, so an older move text of this template must
    // not be reported by templateMoveText.
    w.hasMoveText = false;
    w.moveText[0] = 0;
    PieceTemplate& entry = pieceCatalogue[target];
    entry.attributes = from.attributes | kAttrCopy;
    // The slot has no promoted kind of its own yet. The right to promote is therefore held as
    // pending until definePromotedFairyPiece turns it into kAttrMayPromote.
    if (from.attributes & kAttrMayPromote)
        entry.attributes = (entry.attributes & ~kAttrMayPromote) | kAttrPromotionPending;
    entry.moveFlags = from.moveFlags;
    // Later steps find the source through origin: the promoted form is derived from its
    // promotesTo, and definitionLineKey names the copied piece by it. The target's own promotesTo
    // is not overwritten.
    entry.origin = static_cast<int16_t>(source);
    templateLabels[target] = labels;
    attach(target);
}

// Index 0, an index out of range and an entry with fewer than two names give an empty text instead
// of null, so the result can go straight into a string.
const char* codeOf(int index) {
    const char* code = index > 0 && index < kTemplateCount ? pieceCatalogue[index].names[1] : nullptr;
    return code ? code : "";
}
const char* faceOf(int index) {
    const char* face = index > 0 && index < kTemplateCount ? pieceCatalogue[index].names[0] : nullptr;
    return face ? face : "";
}

void joinLabel(char* to, const char* prefix, const char* face) {
    std::snprintf(to, kLabelTextSize, "%s%s", prefix, face);
}

// What a build needs beyond the parsed information.
struct BuildContext {
    int index;         // the template written
    int origin;        // the entry copied, -1 if none
    bool promoted;     // an /EP definition
    int baseTemplate;  // for /EP: the base slot's template
    const char* defaultCode;
    int promotionTarget;  // for an /EP of the slot's own template: the base's copied piece's
                          // promoted form, -1 if none
};

int buildTemplate(const PieceInfo& info, const BuildContext& context, const Reporter& report) {
    // The steps depend on their order: attributes settle whether the piece is neutral or royal,
    // and name, code, face and labels are chosen from that. Changes go directly into the entry,
    // and fillTemplate undoes them when the moves turn out to be invalid.
    PieceTemplate& entry = pieceCatalogue[context.index];
    WritableTemplate& w = *writableOf(context.index);
    const bool copy = context.origin >= 0;

    // 1. Attributes.
    uint32_t attributes = entry.attributes;
    if (info.hasAttributes) {
        // "@@" drops the listed attributes that came with the template or the copied piece, and
        // the letters that follow then add to what is left. A single "@" only adds.
        if (info.clearInherited)
            attributes &= ~(kAttrRoyal | kAttrMayPromote | kAttrPromoted | kAttrHoldable | kAttrPromotionPending);
        for (char c : info.attributes) {
            switch (c) {
            case 'H': attributes |= kAttrHoldable; break;
            case 'P':
                if (context.promoted) break;  // a promoted piece does not promote again
                // A template that already knows its promoted form may promote at once; otherwise
                // the promotion is pending until an /EP definition or completeFairyDefinitions
                // supplies the form.
                attributes |= entry.promotesTo >= 0 ? kAttrMayPromote : kAttrPromotionPending;
                break;
            case 'R': attributes |= kAttrRoyal; break;
            case 'N': attributes |= kAttrNeutral; break;
            case 'U': attributes |= kAttrIndestructible; break;
            // 'X' and '.' pass the parser but change no attribute here. Their part still counts as
            // given, so the branch that takes the hand attribute from the base is not entered.
            default: break;
            }
        }
    } else if (context.promoted && !copy) {
        // A promoted piece of its own, given without an attribute part, can be held in hand
        // exactly if its base can.
        attributes = (attributes & ~kAttrHoldable) | (pieceCatalogue[context.baseTemplate].attributes & kAttrHoldable);
    }
    if (info.keyNeutral) attributes |= kAttrNeutral;
    // Royal wins over holdable, whichever order the letters had and wherever the attributes came
    // from: "@HR" gives a royal piece that is not held in hand.
    if (attributes & kAttrRoyal) attributes &= ~kAttrHoldable;
    entry.attributes = attributes;
    const bool neutral = (attributes & kAttrNeutral) != 0;
    const bool royal = (attributes & kAttrRoyal) != 0;

    // 2. Long name.
    if (info.hasName) {
        copyText(w.longName, sizeof w.longName, info.name.c_str());
    } else if (neutral) {
        // The prefix goes in front of the name the template has now, which for a copy is the name
        // of the copied piece. A name given in the definition is taken as it is, without the
        // prefix.
        std::string name = std::string("中立") + w.longName;
        copyText(w.longName, sizeof w.longName, name.c_str());
    }

    // 3. Moves.
    const std::string* moveText = info.hasMoves ? &info.moves : nullptr;
    std::string environmentText;
    // An environment template keeps its moves only as text, because defineEnvironmentPiece does
    // not read them into lists. Copying such a piece is the moment when that text is parsed,
    // unless the definition brings its own moves.
    if (!moveText && copy && isEnvironmentTemplate(context.origin) && writableOf(context.origin)->hasMoveText) {
        environmentText = writableOf(context.origin)->moveText;
        moveText = &environmentText;
    }
    if (moveText) {
        // mergeVector adds to what is there, so the copied or earlier vectors must go first;
        // otherwise the new moves would be mixed with the old ones or conflict with them.
        clearLists(w);
        // Written moves replace the old ones, so the flags restart and are set again item by item.
        // Flags copied with an environment piece stay and are added to.
        if (info.hasMoves) entry.moveFlags = (attributes & kAttrNullMover) ? kMoveHasLeaps : 0;
        copyText(w.moveText, sizeof w.moveText, moveText->c_str());
        w.hasMoveText = true;
        attach(context.index);
        if (readMoveItems(*moveText, context.index, report) < 0) return -1;
    }

    // 4. Code.
    const char* ownDefault = context.defaultCode;
    // A promoted slot whose base copies a piece with a promoted form takes that form's code as its
    // default, in place of the "P" code of the slot.
    if (!copy && context.promotionTarget >= 0) ownDefault = codeOf(context.promotionTarget);
    std::string code;
    const std::string& key = info.key;
    if (info.hasCode) {
        code = info.code;
    } else if (neutral) {
        // The cases for neutral pieces without a given code: "NKN" is kept, "KN" becomes "NKN",
        // and a key that is a face, such as "N騎", falls through to "N" plus the code of the copied
        // piece or the default.
        if (key.size() == 3 && characterCount(key) == 3 && isLetter(key[1]))
            code = key;
        else if (key.size() == 2 && isLetter(key[0]))
            code = "N" + key;
        else
            code = std::string("N") + (copy ? codeOf(context.origin) : ownDefault);
    } else if (!key.empty() && isLetter(key[0])) {
        code = key;
    } else if (copy) {
        // A copied king that is not named by a code goes by GY, and by 玉 if no face was chosen
        // either. Step 6 then adds the other half of each pair.
        code = context.origin == kTemplateKing ? "GY" : codeOf(context.origin);
    } else {
        code = ownDefault;
    }
    copyText(w.code, sizeof w.code, code.c_str());

    // 5. Face and labels.
    std::string face;
    if (info.hasFace) {
        // The face is kept here without its N; neutrality is shown by the label prefix instead.
        // The later branches also produce the bare character, apart from the texts taken from an
        // existing entry.
        face = info.face.size() == 3 ? info.face.substr(1) : info.face;
    } else if (neutral && key.size() == 3 && key[0] == 'N' && isFullWidthChar(key.substr(1))) {
        face = key.substr(1);
    } else if (isFullWidthChar(key)) {
        face = key;
    } else if (copy) {
        face = context.origin == kTemplateKing ? "玉" : faceOf(context.origin);
    } else if (context.promotionTarget >= 0) {
        face = faceOf(context.promotionTarget);
    } else {
        face = w.face;
    }
    TemplateLabels& labels = templateLabels[context.index];
    // Zeroing first removes labels copied from the source, such as a neutral label on a piece that
    // is not neutral. For 騎 the result is "騎", " 騎" and "v騎"; royal it is "騎", "_騎" and "~騎";
    // neutral the face and neutral labels are both "n騎".
    std::memset(&labels, 0, sizeof labels);
    joinLabel(labels.face, neutral ? "n" : "", face.c_str());
    joinLabel(labels.attacker, royal ? "_" : " ", face.c_str());
    joinLabel(labels.defender, royal ? "~" : "v", face.c_str());
    if (neutral) joinLabel(labels.neutral, royal ? "+" : "n", face.c_str());
    copyText(w.face, sizeof w.face, labels.face);

    // 6. A copy of the king keeps its pairs 王/玉 and OU/GY.
    w.third[0] = w.fourth[0] = 0;
    if (copy && context.origin == kTemplateKing) {
        if (face == "王") copyText(w.third, sizeof w.third, "玉");
        if (face == "玉") copyText(w.third, sizeof w.third, "王");
        if (code == "OU") copyText(w.fourth, sizeof w.fourth, "GY");
        if (code == "GY") copyText(w.fourth, sizeof w.fourth, "OU");
        if (!w.third[0] && w.fourth[0]) {
            // The fourth name moves up: names end at the first empty one.
            copyText(w.third, sizeof w.third, w.fourth);
            w.fourth[0] = 0;
        }
    }

    // 7. Count.
    if (info.hasCount) entry.standardCount = static_cast<uint8_t>(info.count);
    attach(context.index);
    return 0;
}

// The slot template is opened for writing when the key named it, otherwise the named entry is
// copied into it; then it is built from the piece information. A failed build leaves the
// template as it was.
int fillTemplate(int found, int index, const PieceInfo& info, BuildContext& context, const Reporter& report) {
    // origin stays -1 when the slot's own template is used, which buildTemplate reads as "not a
    // copy". It is set only after copyEntry, so the two always agree.
    if (found == index) {
        openForWriting(index);
    } else {
        copyEntry(found, index);
        context.origin = found;
    }
    if (buildTemplate(info, context, report) < 0) {
        restoreWritable(index);
        return -1;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Kinds

bool inUse(int kind) { return hasAttr(kindRecord(kind), kAttrInUse); }
// The second range is the first one plus 16: base fairy kinds 8-13 and their promoted forms 24-29.
bool isFairyKind(int kind) { return (kind >= 8 && kind <= 13) || (kind >= 24 && kind <= 29); }

// Removes everything installDefinedKind has set: the record, the place among the holdable kinds,
// the labels for each owner value and, for kinds below 15, the counts and the hand of the empty
// position.
void clearKind(int kind) {
    PieceKind* record = kindRecord(kind);
    if (record) std::memset(static_cast<void*>(record), 0, sizeof *record);
    removeHoldableKind(kind);
    for (uint8_t owner : {uint8_t(0), kOwnerAttacker, kOwnerDefender, kOwnerNeutral})
        setPieceLabel(static_cast<uint8_t>(owner | kind), nullptr);
    if (kind < 15) {
        setStandardCount(kind, 0);
        emptyTemplate.defenderHand[kind] = 0;
    }
}

// A standard kind with the fairy kind's face leaves, together with its promoted or base form.
void replaceStandardKind(int kind) {
    const int base = kind & kBaseKindMask;
    const int promoted = base + kPromotedBit;
    const PieceKind* baseRecord = kindRecord(base);
    // Evaluated before the loop below clears kAttrInUse. Asked later, inUse(promoted) would be
    // false and the message would name the base face alone.
    const bool pair = baseRecord && (baseRecord->attributes & (kAttrMayPromote | kAttrPromotionForbidden)) &&
                      inUse(promoted);
    std::string faces = kindFace(base);
    if (pair) faces += std::string("/") + kindFace(promoted);
    // Both forms leave together, whichever of them had the matching face, so that no promoted kind
    // remains without its base. Only the use flag is cleared; the record keeps its other data.
    for (int k : {base, promoted}) {
        if (PieceKind* record = kindRecord(k)) {
            record->attributes &= ~kAttrInUse;
            removeHoldableKind(k);
        }
    }
    err_printf("☆☆  標準駒「%s」を指定されたフェアリー駒に置き換えます...\n", faces.c_str());
    if (options.outputFile && options.x.V >= 1)
        std::fprintf(options.outputFile, "☆☆  標準駒「%s」を指定されたフェアリー駒に置き換えます...\n\n",
                     faces.c_str());
    ++definitionState.replacementCount;
}

// Compares the new kind's face with the kinds in use: -1 when another fairy kind has it.
int compareFaces(int kind, const Reporter& report) {
    // Must run after the new kind is installed, because its face and its royal attribute are read
    // from the tables. Each base kind 1-14 brings up to three faces to compare: its own, 玉 for the
    // king, and that of its promoted form.
    PieceKind* record = kindRecord(kind);
    const std::string face = kindFace(kind);
    for (int other = 1; other <= 14; ++other) {
        int candidates[3] = {other, -1, -1};
        const char* faces[3] = {nullptr, nullptr, nullptr};
        if (other == kKing) {
            faces[1] = "玉";  // the defender's king
            candidates[1] = kKing;
        }
        const PieceKind* otherRecord = kindRecord(other);
        if (otherRecord && (otherRecord->attributes & (kAttrMayPromote | kAttrPromotionForbidden)))
            candidates[2] = other + kPromotedBit;
        for (int i = 0; i < 3; ++i) {
            const int candidate = candidates[i];
            // Skips the new kind itself and kinds not in use. The second test also matters during
            // the loop: a standard kind that was just replaced is no longer in use and is not
            // replaced again.
            if (candidate < 0 || candidate == kind || !inUse(candidate)) continue;
            const std::string otherFace = faces[i] ? faces[i] : kindFace(candidate);
            if (otherFace != face) continue;
            if (isFairyKind(candidate)) return report.fail("同駒面");
            PieceKind* candidateRecord = kindRecord(candidate);
            const bool royal = (record->attributes & kAttrRoyal) != 0;
            const bool otherRoyal = (candidateRecord->attributes & kAttrRoyal) != 0;
            // A royal and an ordinary piece may share a face. The royal one is marked, in its
            // record and in its template, and both stay in play; with equal royalty the standard
            // kind gives way.
            if (royal != otherRoyal) {
                PieceKind* royalOne = royal ? record : candidateRecord;
                royalOne->attributes |= kAttrSharedRoyalFace;
                pieceCatalogue[royalOne->templateIndex].attributes |= kAttrSharedRoyalFace;
                continue;
            }
            replaceStandardKind(candidate);
        }
    }
    return 0;
}

// Installs a written template as a fairy kind (or a promoted fairy kind).
int installDefinedKind(int index, int kind, const Reporter& report) {
    // The record takes its data from the template, so the template must be complete before this
    // call. Labels and counts follow, and the comparison of faces comes last because it works on
    // the installed kind.
    PieceKind* record = kindRecord(kind);
    const PieceTemplate& entry = pieceCatalogue[index];
    record->templateIndex = static_cast<int16_t>(index);
    setKindName(kind, entry.longName);
    record->attributes = entry.attributes | kAttrInUse;
    record->moveFlags = entry.moveFlags;
    record->neutralTwin = kKindListEnd;
    record->reach = static_cast<uint8_t>(templateReach(entry));
    if (kind < 15) {
        setStandardCount(kind, entry.standardCount);
        const bool holdable = (entry.attributes & kAttrHoldable) != 0;
        // For an indestructible piece that is not holdable the defender's starting hand is set to
        // 0. A holdable kind puts its standard count there instead and joins the list of holdable
        // kinds.
        if ((entry.attributes & kAttrIndestructible) && !holdable) emptyTemplate.defenderHand[kind] = 0;
        if (holdable) {
            emptyTemplate.defenderHand[kind] = static_cast<int8_t>(entry.standardCount);
            appendHoldableKind(kind);
        }
        if ((entry.attributes & kAttrRoyal) && !holdable) removeHoldableKind(kind);
    }
    const TemplateLabels& labels = templateLabels[index];
    // All four owner values are cleared first, because the branches below set only those that
    // apply. A slot that was neutral before would otherwise keep its neutral label.
    for (uint8_t owner : {uint8_t(0), kOwnerAttacker, kOwnerDefender, kOwnerNeutral})
        setPieceLabel(static_cast<uint8_t>(owner | kind), nullptr);
    if (entry.attributes & kAttrNeutral) {
        setPieceLabel(static_cast<uint8_t>(kind), labels.face);
        setPieceLabel(static_cast<uint8_t>(kOwnerNeutral | kind), labels.neutral);
    } else if (entry.attributes & kAttrOwnerless) {
        setPieceLabel(static_cast<uint8_t>(kind), labels.attacker);
    } else {
        setPieceLabel(static_cast<uint8_t>(kind), labels.face);
        setPieceLabel(static_cast<uint8_t>(kOwnerAttacker | kind), labels.attacker);
        setPieceLabel(static_cast<uint8_t>(kOwnerDefender | kind), labels.defender);
    }
    // On -1 the kind is already installed, so the caller has to clear the slot.
    return compareFaces(kind, report);
}

void buildTablesFor(int kind) {
    // Batch and editor mode build no move tables here. In other modes the tables are allocated at
    // the first definition that needs them.
    if (options.runMode == kRunModeBatch || options.runMode == kRunModeEditor) return;
    if (!moveTables.allocated) allocateKindTables();
    buildKindTables(kind);
}

// The text after the first "=", or null when nothing follows it.
const char* definitionText(const char* text) {
    // The result points into the text passed in. Callers use its distance from the start to find
    // the same place in the typed text.
    const char* equals = std::strchr(text, '=');
    if (!equals || equals[1] == 0) return nullptr;
    return equals + 1;
}

}  // namespace

// Restores the templates and the replacement count only. Records, labels and hands of installed
// kinds are not touched; clearFairySlot does that for a single slot.
void DefinitionState::reset() {
    replacementCount = 0;
    for (int index = 160; index <= 165; ++index) restoreWritable(index);
    for (int index = 170; index <= 181; ++index) restoreWritable(index);
}

const char* templateMoveText(int templateIndex) {
    const WritableTemplate* w = writableOf(templateIndex);
    // Only a template that points into its storage was written since it was last restored.
    if (!w || pieceCatalogue[templateIndex].longName != w->longName) return nullptr;
    return w->hasMoveText ? w->moveText : nullptr;
}

int fairyReplacementCount() { return definitionState.replacementCount; }

std::string definitionLineKey(int kind) {
    // Finds a key that leads back to the same template when the definition is read again. Each
    // candidate is therefore run through lookupKey, without a default code, before it is used. A
    // kind not in use gives an empty text.
    const PieceKind* record = kindRecord(kind);
    if (!hasAttr(record, kAttrInUse)) return "";
    const int index = record->templateIndex;
    const PieceTemplate& entry = pieceCatalogue[index];
    const std::string code = codeOf(index);
    auto names = [](const std::string& key) {
        PieceInfo probe;
        probe.key = key;
        probe.keyNeutral = isNeutralKey(key);
        return lookupKey(probe, nullptr);
    };
    const int found = names(code);
    // A kind made straight from a catalogue entry stands for that entry.
    const int originIndex = entry.origin >= 0 ? entry.origin : (index < kFirstSlotTemplate ? index : -1);
    if (originIndex < 0) {
        // The slot's own piece: a code that names a catalogue piece would copy that piece.
        if (found == kTemplateNotFound || found >= kFirstSlotTemplate) return code;
        return std::string(kind >= kPromotedFairy1 ? "P*/" : "F*/") + code;
    }
    if (found == originIndex) return code;
    // A code of its own: the key is a name of the piece copied (its code first), the code follows.
    const PieceTemplate& origin = pieceCatalogue[originIndex];
    // A name can also belong to an entry with a lower index, which lookupKey would find first. The
    // names are tried code, face, then the others, until one resolves to the origin itself.
    for (int i : {1, 0, 2, 3}) {
        if (i >= kMaxTemplateNames || !origin.names[i]) continue;
        if (names(origin.names[i]) == originIndex) return std::string(origin.names[i]) + "/" + code;
    }
    return code;
}

void clearPromotedFairySlot(int slot) {
    if (slot < 1 || slot > kFairySlots) return;
    restoreWritable(promotedSlotTemplate(slot));
    clearKind(promotedSlotKind(slot));
}

void clearFairySlot(int slot) {
    if (slot < 1 || slot > kFairySlots) return;
    // The promoted form goes first, since it depends on the base and definePromotedFairyPiece does
    // not accept one without a base in use. Slots outside the range are ignored.
    clearPromotedFairySlot(slot);
    restoreWritable(slotTemplate(slot));
    clearKind(slotKind(slot));
}

// Both texts are the same option, upper-case and as typed, and the result is 0 or -1. The slot
// must be free: a kind in use is refused, not replaced, so redefining requires clearFairySlot
// first.
int defineFairyPiece(int slot, const char* upper, const char* typed) {
    const Reporter report{Caller::kFairy, slot, typed};
    const int kind = slotKind(slot);
    // 1.-2.
    if (inUse(kind)) return report.fail("既指定");
    const char* text = definitionText(upper);
    if (!text) return report.fail("定義文字列なし");
    // The same offset is applied to both texts, which requires that they correspond byte for byte
    // up to the "=".
    const char* typedText = typed + (text - upper);
    const char defaultCode[3] = {'F', static_cast<char>('0' + slot), 0};

    // 3.-5.
    PieceInfo info;
    if (parsePieceInfo(text, typedText, defaultCode, report, info) < 0) return -1;
    // The result separates two cases: a catalogue entry to copy, whose moves may be inherited, or
    // a slot template for a new piece, which has no moves to fall back on and so needs a list in
    // braces.
    const int found = lookupKey(info, defaultCode);
    if (found == kTemplateNotFound || isPromotedSlotTemplateIndex(found)) return report.fail("駒字不備");
    const int index = slotTemplate(slot);
    BuildContext context{index, -1, false, 0, defaultCode, -1};
    // A slot template is defined from move items; another slot's template is copied like any
    // catalogue entry, never written over.
    if (isSlotTemplateIndex(found) && !info.hasMoves) return report.fail("移動ベクトル不明");
    // 6.
    if (fillTemplate(found, index, info, context, report) < 0) return -1;
    // At this point the kind is already in use and its labels are set, so the whole slot is
    // cleared. A failure in fillTemplate needs no such step because nothing has been installed
    // yet.
    if (installDefinedKind(index, kind, report) < 0) {
        clearFairySlot(slot);
        return -1;
    }

    // 7.
    buildTablesFor(kind);
    if ((kindRecord(kind)->attributes & kAttrMayPromote) && inUse(promotedSlotKind(slot)))
        buildTablesFor(promotedSlotKind(slot));
    return 0;
}

int definePromotedFairyPiece(int slot, const char* upper, const char* typed) {
    const Reporter report{Caller::kPromoted, slot, typed};
    const int base = slotKind(slot);
    const int kind = promotedSlotKind(slot);
    // 1.
    PieceKind* baseRecord = kindRecord(base);
    // The base has to be defined before its promoted form and must be able to promote, either
    // already or pending. Otherwise nothing has been changed yet and the error is returned
    // directly.
    if (!inUse(base) || !(baseRecord->attributes & (kAttrMayPromote | kAttrPromotionPending)))
        return report.fail("生駒未定義");
    if (inUse(kind)) return report.fail("既指定");
    // 2.
    PieceTemplate& baseEntry = pieceCatalogue[slotTemplate(slot)];
    const uint32_t recordBefore = baseRecord->attributes;
    const uint32_t entryBefore = baseEntry.attributes;
    // The change is made in the record and in the template, because each is read separately later
    // on. The values saved above let refuse take back both, so each error exit from here on must
    // go through it.
    baseRecord->attributes = (baseRecord->attributes & ~kAttrPromotionPending) | kAttrMayPromote;
    baseEntry.attributes = (baseEntry.attributes & ~kAttrPromotionPending) | kAttrMayPromote;
    // A refused promoted form leaves the base as it was, so that it never promotes into a kind
    // that is not in use.
    auto refuse = [&](int result) {
        baseRecord->attributes = recordBefore;
        baseEntry.attributes = entryBefore;
        return result;
    };

    // 3.-4.
    const char* text = definitionText(upper);
    if (!text) return refuse(report.fail("定義文字列なし"));
    const char* typedText = typed + (text - upper);
    const char defaultCode[3] = {'P', static_cast<char>('0' + slot), 0};
    PieceInfo info;
    if (parsePieceInfo(text, typedText, defaultCode, report, info) < 0) return refuse(-1);
    const int found = lookupKey(info, defaultCode);
    if (found == kTemplateNotFound || isSlotTemplateIndex(found)) return refuse(report.fail("駒字不備"));
    const int index = promotedSlotTemplate(slot);
    BuildContext context{index, -1, true, slotTemplate(slot), defaultCode, -1};
    // If the base copies a piece that has a promoted form, that form supplies the default code and
    // face for a promoted piece defined with its own moves.
    if (baseEntry.origin >= 0 && pieceCatalogue[baseEntry.origin].promotesTo >= 0)
        context.promotionTarget = pieceCatalogue[baseEntry.origin].promotesTo;
    if (isPromotedSlotTemplateIndex(found) && !info.hasMoves) return refuse(report.fail("移動ベクトル不明"));
    // 5.
    if (fillTemplate(found, index, info, context, report) < 0) return refuse(-1);
    PieceTemplate& entry = pieceCatalogue[index];
    // Set on the template before installing so that the record receives it along with the other
    // attributes.
    entry.attributes |= kAttrPromoted;
    // A promoted piece is not held in hand when its base is not, even if the copied piece or an H
    // attribute says so.
    if (!(baseRecord->attributes & kAttrHoldable)) entry.attributes &= ~kAttrHoldable;
    if (installDefinedKind(index, kind, report) < 0) {
        clearPromotedFairySlot(slot);
        return refuse(-1);
    }
    kindRecord(kind)->attributes |= kAttrPromoted;

    // 6.
    buildTablesFor(kind);
    return 0;
}

// For a slot whose promotion is still pending, writes an /EP option from the copied piece's
// promoted form and defines it as if it had been given. It belongs after the explicit definitions,
// which settle the promotion themselves. The first failure ends it with -1.
int completeFairyDefinitions() {
    for (int slot = 1; slot <= kFairySlots; ++slot) {
        const int kind = slotKind(slot);
        const PieceKind* record = kindRecord(kind);
        if (!hasAttr(record, kAttrInUse | kAttrPromotionPending)) continue;
        const PieceTemplate& entry = pieceCatalogue[record->templateIndex];
        // A copy looks up the promoted form of its source, since its own entry does not take over
        // promotesTo. A kind without an origin uses its own template.
        const int origin = entry.origin >= 0 ? entry.origin : record->templateIndex;
        const int target = pieceCatalogue[origin].promotesTo;
        if (target < 0) {
            err_printf("/EF%cオプションエラー：成駒未指定...\n", slotLetter(slot));
            return -1;
        }
        const bool neutral = (record->attributes & kAttrNeutral) != 0;
        const std::string code = codeOf(target);
        std::string text = "/EP";
        text += slotLetter(slot);
        text += "=";
        // A neutral copy names the piece by "N" + its code where the code has two letters; a longer
        // code is named as it is and the N attribute makes the piece neutral.
        if (neutral && code.size() == 2) text += "N";
        // "@@" removes what the copied piece brings, and only the needed letters come back: H from
        // the base, R from the promoted piece, N for a neutral base. For the code "KN" and a
        // holdable base the key part is "KN@@H", and "NKN@@HN" if the base is neutral.
        text += code + "@@";
        if (record->attributes & kAttrHoldable) text += "H";
        if (pieceCatalogue[target].attributes & kAttrRoyal) text += "R";
        if (neutral) text += "N";
        if (definePromotedFairyPiece(slot, text.c_str(), text.c_str()) < 0) return -1;
    }
    return 0;
}

// Returns 0 when the piece is stored, -1 when the text cannot be parsed, and 1 when it was
// readable but refused for lacking a face or moves or for a name already taken. number must lead
// to one of the templates 160-165.
int defineEnvironmentPiece(int number, const char* upper, const char* typed) {
    const Reporter report{Caller::kEnvironment, 0, typed};
    PieceInfo info;
    if (parsePieceInfo(upper, typed, nullptr, report, info) < 0) return -1;
    if (!info.hasFace || !info.hasMoves) {
        // The -1 from fail is dropped on purpose of the return values: this case is reported as 1,
        // unlike a text that does not parse.
        report.fail(info.hasFace ? "移動ベクトルなし" : "駒面なし");
        return 1;
    }
    if (findTemplate(info.key.c_str()) != kTemplateNotFound) {
        err_printf("拡張フェアリー駒定義済...\n%s\n", typed);
        return 1;
    }
    const int index = kFirstEnvironmentTemplate + number;
    openForWriting(index);
    WritableTemplate& w = *writableOf(index);
    copyText(w.code, sizeof w.code, info.key.c_str());
    // A three-byte face keeps its two-byte character behind an "n" in place of its first byte.
    std::string face = info.face;
    if (face.size() == 3) face[0] = 'n';
    copyText(w.face, sizeof w.face, face.c_str());
    copyText(w.moveText, sizeof w.moveText, info.moves.c_str());
    // The moves are kept as text and not checked here. They are read when a slot copies the piece,
    // so an error in them appears with that definition.
    w.hasMoveText = true;
    if (info.hasName) copyText(w.longName, sizeof w.longName, info.name.c_str());
    if (info.hasCount) pieceCatalogue[index].standardCount = static_cast<uint8_t>(info.count);
    attach(index);
    fillTemplateLabels(index);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Definitions given as an /E option

namespace {

enum DefinitionOp { kDefineBase, kClearBase, kDefinePromoted, kClearPromoted };

// A definition token at `at`: "F" or "P", a slot digit 1-6 or "P" (slot 1), "=" or "-".
bool tokenAt(const std::string& text, size_t at, int& slot, DefinitionOp& op) {
    // slot and op are written only when the token is valid, so the caller's variables keep their
    // values after a false result.
    if (at + 3 > text.size()) return false;
    const char letter = text[at], digit = text[at + 1], sign = text[at + 2];
    if ((letter != 'F' && letter != 'P') || (sign != '=' && sign != '-')) return false;
    if (digit == 'P')
        slot = 1;
    else if (digit >= '1' && digit <= '6')
        slot = digit - '0';
    else
        return false;
    if (letter == 'F')
        op = sign == '=' ? kDefineBase : kClearBase;
    else
        op = sign == '=' ? kDefinePromoted : kClearPromoted;
    return true;
}

// One definition from its token up to the comma before the next token, in both spellings. upper
// still contains the "F1=" part, which definitionText removes later.
struct Definition {
    int slot;
    DefinitionOp op;
    std::string upper;
    std::string typed;
};

}  // namespace

// Collects the definitions first and carries them out afterwards, so their order in the option
// does not matter. Returns 0 on success and 1 when no token is found or a definition fails.
int defineFairyFromOption(const char* upperText, const char* typedText) {
    const std::string upper(upperText);
    std::string typed(typedText);
    if (typed.size() < upper.size()) typed.resize(upper.size(), ' ');

    // Split at every comma directly before a definition token.
    std::vector<Definition> definitions;
    size_t start = std::string::npos;
    int slot = 0;
    DefinitionOp op = kDefineBase;
    for (size_t at = 0; at < upper.size(); at += charLength(upper, at)) {
        int s;
        DefinitionOp o;
        // The first token may stand anywhere, so a prefix before it is passed over. Later ones
        // count only directly after a comma; other commas stay part of the definition.
        const bool separator = start == std::string::npos ? true : (at > 0 && upper[at - 1] == ',');
        if (!separator || !tokenAt(upper, at, s, o)) continue;
        if (start != std::string::npos) {
            // In "F1=KN,P1=KI" the second token is at 6, so end is 5 and the first definition
            // becomes "F1=KN" without its comma.
            const size_t end = at - 1;  // the comma
            definitions.push_back({slot, op, upper.substr(start, end - start), typed.substr(start, end - start)});
        }
        start = at;
        slot = s;
        op = o;
    }
    if (start == std::string::npos) return 1;
    definitions.push_back({slot, op, upper.substr(start), typed.substr(start)});

    // Slot by slot; for each slot "F%d=", "F%d-", "P%d=", "P%d-".
    const bool editor = options.runMode == kRunModeEditor;
    for (int s = 1; s <= kFairySlots; ++s) {
        // The base comes before the promoted form because the latter needs a base in use. A
        // clearing token follows the definition of the same kind, so giving both "F1=..." and
        // "F1-" leaves the slot empty.
        for (DefinitionOp o : {kDefineBase, kClearBase, kDefinePromoted, kClearPromoted}) {
            for (const Definition& d : definitions) {
                if (d.slot != s || d.op != o) continue;
                int result = 0;
                switch (o) {
                case kDefineBase:
                    // In the editor a slot may be defined again, and since a kind in use is
                    // refused, the old one is cleared first. Clearing the base also removes its
                    // promoted form, which is then defined anew if the option contains it.
                    if (editor) clearFairySlot(s);
                    result = defineFairyPiece(s, d.upper.c_str(), d.typed.c_str());
                    break;
                case kClearBase: clearFairySlot(s); break;
                case kDefinePromoted:
                    if (editor) clearPromotedFairySlot(s);
                    result = definePromotedFairyPiece(s, d.upper.c_str(), d.typed.c_str());
                    break;
                case kClearPromoted: clearPromotedFairySlot(s); break;
                }
                // Stops at the first failure. Slots that were completed before it stay defined.
                if (result < 0) return 1;
            }
        }
    }
    return 0;
}

}  // namespace tavon
