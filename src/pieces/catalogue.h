// The built-in catalogue of piece templates, the kind table, the kind lists and the labels.
#pragma once

#include "pieces/kinds.h"

namespace tavon {

extern PieceTemplate pieceCatalogue[kTemplateCount + 1];  // index 1-181 used

// The kind table: 32 records, null for kinds 16 and 21 (and before installStandardKinds).
PieceKind* kindRecord(int kind);

extern const uint8_t RecordedKinds[];
extern const uint8_t MovableKinds[];
extern uint8_t HoldableKinds[kHandSize + 1];

// Display label of a piece code (board diagrams and notation).
const char* PieceLabel(uint8_t code);

void installStandardKinds();
void installKind(int templateIndex, int kind);
void installOperations();
void reinstallStandardKinds();

}  // namespace tavon
