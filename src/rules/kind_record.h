// The kind table as the rules engine reads it: the same answer as kindRecord, looked up inline,
// because generation and the attack passes ask for a kind's record for every candidate.
#pragma once

#include "pieces/catalogue.h"

namespace tavon {

inline const PieceKind* kindEntry(int kind) {
    return (kind >= 0 && kind < kKindCount) ? kindTable.kinds[kind] : nullptr;
}

// The kind's attribute bits; 0 for a kind without a record.
inline uint32_t kindAttributes(int kind) {
    const PieceKind* record = kindEntry(kind);
    return record ? record->attributes : 0;
}

}  // namespace tavon
