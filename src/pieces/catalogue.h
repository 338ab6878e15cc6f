// The built-in catalogue of piece templates, the kind table, the kind lists and the labels.
//
// The catalogue is constant-initialised from the built-in table; only the environment-file
// templates (160-165) and the fairy slot templates (170-181) are written while definitions are
// read. Kinds are made from templates by installKind; the rules engine reaches each kind through
// its operation table, filled by installOperations from the implementations registered in
// operationRegistry.
#pragma once

#include "pieces/kinds.h"

namespace tavon {

// Index 1-181 used; index 0 and the gaps are all zero; 182 (kTemplateNotFound) means not found.
extern PieceTemplate (&pieceCatalogue)[kTemplateCount + 1];

// Catalogue indices with a role of their own.
constexpr int kTemplateKing = 8;
constexpr int kFirstEnvironmentTemplate = 160;   // 160-165, filled from the environment file
constexpr int kFirstSlotTemplate = 170;          // 170-175: fairy slots 1-6
constexpr int kFirstPromotedSlotTemplate = 176;  // 176-181: their promoted forms

// One 32-byte label buffer per catalogue index: the face, the attacker's label, the defender's
// label and the neutral label, 8 bytes each.
constexpr int kLabelTextSize = 8;
struct TemplateLabels {
    char face[kLabelTextSize];
    char attacker[kLabelTextSize];
    char defender[kLabelTextSize];
    char neutral[kLabelTextSize];
};
static_assert(sizeof(TemplateLabels) == 32, "a label buffer is 32 bytes");
extern TemplateLabels templateLabels[kTemplateCount + 1];

// The kind table: 32 records (null for kinds 16 and 21, and for every kind before
// installStandardKinds).
struct KindTable {
    PieceKind* kinds[kKindCount];
};
extern KindTable kindTable;

PieceKind* kindRecord(int kind);

// Kind lists, each ended by 255. HoldableKinds is the order in which hands are scanned for drops.
extern const uint8_t RecordedKinds[];
extern const uint8_t MovableKinds[];
extern uint8_t HoldableKinds[kHandSize + 1];

// The move-generation implementations that installOperations puts into the operation tables.
// board[i] / expand[i - 8] are indexed by OpIndex: even indices are the leap forms, odd the ride
// forms. The rules engine fills both at start-up (registerRulesOperations); an entry left null
// is replaced by the operation's default.
struct OperationRegistry {
    BoardOp board[8];
    ExpandOp expand[8];
};
extern OperationRegistry operationRegistry;

// Process-wide catalogue state besides the tables above.
struct CatalogueState {
    PieceKind* records;                  // one block behind kindTable, allocated once
    uint8_t standardCounts[kKindCount];  // template standardCount of holdable kinds
    const char* labels[256];             // PieceLabel by piece code; "" where there is none
    // Restores the built-in catalogue and empties the records, labels, counts and HoldableKinds.
    // The operation registry is left alone.
    void reset();
};
extern CatalogueState catalogueState;

// Display label of a piece code (board diagrams and notation); "" for a code without a label.
inline const char* PieceLabel(uint8_t code) {
    const char* label = catalogueState.labels[code];
    return label ? label : "";
}
void setPieceLabel(uint8_t code, const char* text);  // null clears the entry

// The face (first name) of the template a kind was made from; "" for a kind without a record.
const char* kindFace(int kind);
inline int standardCount(int kind) { return catalogueState.standardCounts[kind & kKindMask]; }
inline void setStandardCount(int kind, int count) {
    catalogueState.standardCounts[kind & kKindMask] = static_cast<uint8_t>(count);
}

// An ordinary catalogue entry (1-181) having a name equal to the text; kTemplateNotFound if none.
int findTemplate(const char* name);

// The built-in form of one catalogue entry (a fairy slot's initial state, for instance).
const PieceTemplate& builtInTemplate(int index);
void restoreTemplate(int index);

// Writes the face, attacker and defender labels of an entry from its first name and royalty.
void fillTemplateLabels(int index);

// Horizontal reach of a template's attacker vectors (8 for a sideways rider).
int templateReach(const PieceTemplate& entry);

// HoldableKinds maintenance (no duplicates; the order of the others is kept).
void appendHoldableKind(int kind);
void removeHoldableKind(int kind);
bool isHoldableKindListed(int kind);

// The kind's own copy of a long name (kept in a buffer owned by the kind table).
void setKindName(int kind, const char* longName);

void installStandardKinds();
void installKind(int templateIndex, int kind);
void installOperations();
void reinstallStandardKinds();

// Pairs every neutral kind in use with the kind in use whose face is its own without the "n".
void pairNeutralTwins();

}  // namespace tavon
