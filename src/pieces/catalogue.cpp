#include "pieces/catalogue.h"

namespace tavon {

namespace {
PieceKind* kindTable[kKindCount];
}  // namespace

PieceKind* kindRecord(int kind) { return (kind >= 0 && kind < kKindCount) ? kindTable[kind] : nullptr; }

}  // namespace tavon
