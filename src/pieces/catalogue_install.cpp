// Installing piece kinds from catalogue templates: the kind records, the labels, the kind lists,
// the standard-set counts, the operation tables and the neutral twins.
#include <cstdlib>
#include <cstring>

#include "console/charset.h"
#include "console/finish.h"
#include "pieces/catalogue.h"

namespace tavon {

// Fills the run-time tables of the piece kinds from the catalogue templates. installStandardKinds
// allocates the records, links them into kindTable and calls installKind for the standard pairs;
// installKind copies a template's data into a record and points the label table at the template's
// label buffers. installOperations and pairNeutralTwins read what is then in the records, so they
// have to run after the kinds are installed, and again when kinds change. While the pointers in
// kindTable are null, before installation or after reset(), installKind and installOperations skip
// the kind.
const uint8_t RecordedKinds[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,          15,
                                 17, 18, 19, 20, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, kKindListEnd};
// Leaves out the recorded kinds 0, 30 and 31, so installOperations does not touch their operation
// tables.
const uint8_t MovableKinds[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                                15, 17, 18, 19, 20, 22, 23, 24, 25, 26, 27, 28, 29, kKindListEnd};
// The last place is not written by append or remove, so the list has an end mark even when all
// kHandSize places are taken.
uint8_t HoldableKinds[kHandSize + 1] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};

KindTable kindTable;
OperationRegistry operationRegistry;
CatalogueState catalogueState;

namespace {

// An element is one byte, so sizeof is the element count; without the end mark that leaves 30.
constexpr int kRecordedKindCount = sizeof(RecordedKinds) - 1;
constexpr int kKindNameSize = 256;

// The kinds' own copies of their templates' long names.
char kindNames[kKindCount][kKindNameSize];

// Template -> kind pairs of the standard kinds, in installation order.
struct Installation {
    uint8_t templateIndex;
    uint8_t kind;
};
// The first fourteen pairs are the movable pieces, which reinstallStandardKinds relies on. A
// promoted kind is 16 above its base kind: template 1 is kind 1, and its promoted form, template
// 9, is kind 17. Kind 5 has no promoted form, so 21 stays free.
constexpr Installation kStandardKinds[] = {
    {1, 1},   {2, 2},   {3, 3},   {4, 4},   {5, 5},   {6, 6},  {7, 7},   {8, 14},  {9, 17},
    {10, 18}, {11, 19}, {12, 20}, {13, 22}, {14, 23}, {15, 0}, {16, 15}, {17, 30}, {18, 31},
};
constexpr int kStandardMovableCount = 14;  // the first fourteen pairs

// Copies at most size - 1 bytes and then the closing zero, so size must be at least 1. A null
// source gives an empty text.
void copyText(char* to, int size, const char* from) {
    int n = 0;
    if (from) {
        while (from[n] != 0 && n < size - 1) {
            to[n] = from[n];
            ++n;
        }
    }
    to[n] = 0;
}

void joinText(char* to, int size, const char* prefix, const char* face) {
    copyText(to, size, prefix);
    int n = static_cast<int>(std::strlen(to));
    copyText(to + n, size - n, face);
}

bool isListEnd(const MoveVector& v) { return v.dx == 0 && v.dy == 0 && v.limit == 0; }

// Default operations of a kind without vectors of that class.
int markNothing(Position*, int, int) { return 0; }  // marks nothing; the check test answers 0
int generateNothing(GenContext*, Position*, MoveEntry*) { return 0; }
int noLegalMove(GenContext*, Position*, MoveEntry*) { return 1; }  // existence: none found

// op is the full operation index, 8 or more for this class. Existence tests need their own
// default, because there 1 means that nothing was found.
ExpandOp defaultExpand(int op) { return op >= kOpExistsLeapA ? noLegalMove : generateNothing; }

}  // namespace

PieceKind* kindRecord(int kind) { return (kind >= 0 && kind < kKindCount) ? kindTable.kinds[kind] : nullptr; }

// The records block is kept for the next installStandardKinds, but kindTable is emptied, so no
// kind has a record until that has run again.
void CatalogueState::reset() {
    for (int index = 0; index <= kTemplateCount; ++index) restoreTemplate(index);
    std::memset(templateLabels, 0, sizeof templateLabels);
    if (records) std::memset(static_cast<void*>(records), 0, sizeof(PieceKind) * kRecordedKindCount);
    std::memset(standardCounts, 0, sizeof standardCounts);
    for (const char*& label : labels) label = "";
    std::memset(kindNames, 0, sizeof kindNames);
    std::memset(HoldableKinds, kKindListEnd, sizeof HoldableKinds);
    for (PieceKind*& kind : kindTable.kinds) kind = nullptr;
}

void setKindName(int kind, const char* longName) {
    PieceKind* record = kindRecord(kind);
    if (!record) return;
    copyText(kindNames[kind], kKindNameSize, longName);
    record->name = kindNames[kind];
}

// Stores the pointer and not the text, so the text must stay in place. installKind passes the
// static templateLabels buffers; refilling one changes the label of each kind that points to it.
void setPieceLabel(uint8_t code, const char* text) { catalogueState.labels[code] = text ? text : ""; }

// Reads the catalogue as it is now. A zero-filled record has template index 0 and gives the empty
// text.
const char* kindFace(int kind) {
    const PieceKind* record = kindRecord(kind);
    if (!record || record->templateIndex <= 0 || record->templateIndex > kTemplateCount) return "";
    const char* face = pieceCatalogue[record->templateIndex].names[0];
    return face ? face : "";
}

void fillTemplateLabels(int index) {
    const PieceTemplate& entry = pieceCatalogue[index];
    TemplateLabels& labels = templateLabels[index];
    std::memset(&labels, 0, sizeof labels);
    const char* face = entry.names[0] ? entry.names[0] : "";
    const bool royal = (entry.attributes & kAttrRoyal) != 0;
    // The king shows its second face (玉) on the defender's side.
    const char* defenderFace = face;
    // The king's third name starts with a lead byte and is taken, giving _王 and ~玉. An ASCII third
    // name such as TS is passed over, and the face serves both sides.
    if (royal && entry.names[1] && entry.names[2] && isLeadByte(static_cast<unsigned char>(entry.names[2][0])))
        defenderFace = entry.names[2];
    copyText(labels.face, kLabelTextSize, face);
    joinText(labels.attacker, kLabelTextSize, royal ? "_" : " ", face);
    joinText(labels.defender, kLabelTextSize, royal ? "~" : "v", defenderFace);
}

// The attacker's lists are enough, as the defender's have the same dx. Template 2 rides with dx 0
// and gets 0, template 25 leaps up to dx 2 and gets 2, and template 7 rides sideways and gets 8.
int templateReach(const PieceTemplate& entry) {
    if (entry.attackerRides) {
        for (const MoveVector* v = entry.attackerRides; !isListEnd(*v); ++v)
            if (v->dx != 0 && v->dx != kVectorMarker) return 8;
    }
    int reach = 0;
    if (entry.attackerLeaps) {
        for (const MoveVector* v = entry.attackerLeaps; !isListEnd(*v); ++v) {
            if (v->dx == kVectorMarker) continue;
            const int dx = v->dx < 0 ? -v->dx : v->dx;
            if (dx > reach) reach = dx;
        }
    }
    return reach;
}

bool isHoldableKindListed(int kind) {
    for (int i = 0; i < kHandSize && HoldableKinds[i] != kKindListEnd; ++i)
        if (HoldableKinds[i] == kind) return true;
    return false;
}

void appendHoldableKind(int kind) {
    if (isHoldableKindListed(kind)) return;
    for (int i = 0; i < kHandSize; ++i) {
        if (HoldableKinds[i] == kKindListEnd) {
            HoldableKinds[i] = static_cast<uint8_t>(kind);
            return;
        }
    }
}

// Closes the gap in place: taking 2 out of 1 2 3 moves 3 to the second place and puts end marks
// behind it. Scans stop at the first end mark, so a hole would hide the kinds after it.
void removeHoldableKind(int kind) {
    int to = 0;
    for (int from = 0; from < kHandSize && HoldableKinds[from] != kKindListEnd; ++from)
        if (HoldableKinds[from] != kind) HoldableKinds[to++] = HoldableKinds[from];
    while (to < kHandSize) HoldableKinds[to++] = kKindListEnd;
}

void installStandardKinds() {
    // Step 1. The records, one zero-filled block; kinds 16 and 21 have none.
    if (!catalogueState.records) {
        void* block = std::calloc(kRecordedKindCount, sizeof(PieceKind));
        if (!block) fatalAllocation("実効駒情報配列領域");
        catalogueState.records = static_cast<PieceKind*>(block);
    } else {
        std::memset(static_cast<void*>(catalogueState.records), 0, sizeof(PieceKind) * kRecordedKindCount);
    }
    for (PieceKind*& kind : kindTable.kinds) kind = nullptr;
    // Records are packed, so a position is not a kind number: kind 17 has record 16 and kind 22
    // has record 20.
    for (int i = 0; i < kRecordedKindCount; ++i) kindTable.kinds[RecordedKinds[i]] = &catalogueState.records[i];
    std::memset(HoldableKinds, kKindListEnd, sizeof HoldableKinds);
    std::memset(catalogueState.standardCounts, 0, sizeof catalogueState.standardCounts);
    for (const char*& label : catalogueState.labels) label = "";

    // The label buffers of every ordinary entry, so that a copied entry brings its labels along.
    for (int index = 1; index < kTemplateCount; ++index)
        if (pieceCatalogue[index].attributes & kAttrOrdinary) fillTemplateLabels(index);

    // Step 2. The standard kinds and the square markers.
    for (const Installation& step : kStandardKinds) installKind(step.templateIndex, step.kind);
}

// Does nothing without a record or with a template index out of range. The operation table is left
// alone, so installOperations has to follow before the new move flags take effect.
void installKind(int templateIndex, int kind) {
    PieceKind* record = kindRecord(kind);
    if (!record || templateIndex <= 0 || templateIndex >= kTemplateCount) return;
    const PieceTemplate& entry = pieceCatalogue[templateIndex];
    record->templateIndex = static_cast<int16_t>(templateIndex);
    setKindName(kind, entry.longName);
    if ((entry.attributes & kAttrHandClassMask) == kAttrHoldable) {
        setStandardCount(kind, entry.standardCount);
        appendHoldableKind(kind);
    }
    record->attributes = entry.attributes | kAttrInUse;
    record->moveFlags = entry.moveFlags;
    record->neutralTwin = kKindListEnd;
    record->reach = static_cast<uint8_t>(templateReach(entry));

    // The template may have changed since its labels were made, so they are made afresh before
    // pointers to them are stored.
    fillTemplateLabels(templateIndex);
    const TemplateLabels& labels = templateLabels[templateIndex];
    if (entry.attributes & kAttrOwnerless) {
        // Squares and board objects carry no owner bits: the bare code shows the owner-style label.
        setPieceLabel(static_cast<uint8_t>(kind), labels.attacker);
        setPieceLabel(static_cast<uint8_t>(kOwnerAttacker | kind), nullptr);
        setPieceLabel(static_cast<uint8_t>(kOwnerDefender | kind), nullptr);
    } else {
        setPieceLabel(static_cast<uint8_t>(kind), labels.face);
        setPieceLabel(static_cast<uint8_t>(kOwnerAttacker | kind), labels.attacker);
        setPieceLabel(static_cast<uint8_t>(kOwnerDefender | kind), labels.defender);
    }
}

// Restores the fourteen piece kinds and rebuilds the hand list from them alone, in pair order.
// Reach, labels, operations and neutral twins stay as they are.
void reinstallStandardKinds() {
    std::memset(HoldableKinds, kKindListEnd, sizeof HoldableKinds);
    for (int i = 0; i < kStandardMovableCount; ++i) {
        const Installation& step = kStandardKinds[i];
        PieceKind* record = kindRecord(step.kind);
        if (!record) continue;
        const PieceTemplate& entry = pieceCatalogue[step.templateIndex];
        setKindName(step.kind, entry.longName);
        record->attributes = entry.attributes | kAttrInUse;
        record->moveFlags = entry.moveFlags;
        record->templateIndex = step.templateIndex;
        if ((entry.attributes & kAttrHandClassMask) == kAttrHoldable) {
            setStandardCount(step.kind, entry.standardCount);
            appendHoldableKind(step.kind);
        }
    }
}

void installOperations() {
    for (const uint8_t* k = MovableKinds; *k != kKindListEnd; ++k) {
        PieceKind* record = kindRecord(*k);
        if (!record) continue;
        record->ops = PieceOps{};
        const bool inUse = (record->attributes & kAttrInUse) != 0;
        // Kinds stopped here keep the table just cleared. The Pyramid is let through; its template
        // has no move flags, so it gets the default operations throughout.
        if (!inUse || !((record->attributes & kAttrOrdinary) || *k == kPyramid)) continue;
        const bool leaps = (record->moveFlags & kMoveHasLeaps) != 0;
        const bool rides = (record->moveFlags & kMoveHasRides) != 0;
        for (int op = 0; op < 8; ++op) {
            // A kind with rides alone takes operations 1, 3, 5 and 7 from the registry and
            // defaults for 0, 2, 4 and 6.
            const bool has = (op & 1) ? rides : leaps;
            BoardOp board = operationRegistry.board[op];
            record->ops.board[op] = (has && board) ? board : markNothing;
            ExpandOp expand = operationRegistry.expand[op];
            record->ops.expand[op] = (has && expand) ? expand : defaultExpand(op + 8);
        }
    }
}

void pairNeutralTwins() {
    // Clearing needs a pass of its own, because the pairing below writes to both partners and
    // would otherwise have its links wiped again.
    for (const uint8_t* k = MovableKinds; *k != kKindListEnd; ++k)
        if (PieceKind* record = kindRecord(*k)) record->neutralTwin = kKindListEnd;
    for (const uint8_t* k = MovableKinds; *k != kKindListEnd; ++k) {
        PieceKind* record = kindRecord(*k);
        if (!hasAttr(record, kAttrInUse | kAttrNeutral)) continue;
        const char* face = kindFace(*k);
        // A lone n is skipped, since its empty rest would equal the empty face of a kind without a
        // name. The face n歩 is looked up as 歩.
        if (face[0] != 'n' || face[1] == 0) continue;
        for (const uint8_t* j = MovableKinds; *j != kKindListEnd; ++j) {
            PieceKind* other = kindRecord(*j);
            if (*j == *k || !hasAttr(other, kAttrInUse)) continue;
            if (std::strcmp(kindFace(*j), face + 1) != 0) continue;
            record->neutralTwin = *j;
            other->neutralTwin = *k;
            break;
        }
    }
}

}  // namespace tavon
