/*
 * Turns the editor's commands into changes of the board, the hands and the standard counts. A
 * command takes the cursor from the editor state, settles whether it stands on a square, on a hand
 * row or elsewhere, edits the shared position, and then runs boardChanged, which finds the kings
 * and rebuilds the tallies and hand items. The cursor goes to a hand item only after that, because
 * item columns follow from the new counts. Pieces taken off a square return to the defender's hand
 * within the kind's standard count.
 */
#include "editor/board_edit.h"

#include <algorithm>
#include <cstring>

#include "console/console.h"
#include "editor/editor_state.h"
#include "frame/options.h"
#include "pieces/catalogue.h"
#include "pieces/definition.h"
#include "problem/problem.h"
#include "problem/setup.h"

namespace tavon {

namespace {

// Indexed by the order of the fairy kinds in use, not by slot. At most six are entered, so the
// letters W to U are taken from here, while I, O and P serve the promoted row below.
constexpr const char* kFairyKeys = "WERTYUIOP";
constexpr const char* kPromotedFairyKeys = "MKLPOI";

// The letter is the upper-case one; rebuildPieceKeys derives the lower-case key from it.
struct StandardKey {
    char letter;
    uint8_t kind;
};
constexpr StandardKey kStandardKeys[] = {
    {'A', kRook},           {'S', kBishop},         {'D', kGold},          {'F', kSilver}, {'G', kKnight},
    {'H', kLance},          {'J', kPawn},           {'Q', kKing},          {'Z', kDragon}, {'X', kHorse},
    {'C', kPromotedSilver}, {'V', kPromotedKnight}, {'B', kPromotedLance}, {'N', kTokin},
};

bool inUse(int kind) { return hasAttr(kindRecord(kind), kAttrInUse); }
bool holdable(int kind) { return hasAttr(kindRecord(kind), kAttrInUse | kAttrHoldable); }
// True for base forms only; a promoted kind must be masked with kBaseKindMask first, as
// resetFairyPieces does.
bool isFairy(int kind) { return kind >= kFairy1 && kind <= kFairy6; }

int labelWidth(int kind) { return static_cast<int>(std::strlen(PieceLabel(static_cast<uint8_t>(kind)))); }

// Zero counts as one digit; 18 is divided once to 1 and gives 2.
int digitsOf(int value) {
    int digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

// Pieces of the base kind on the board (any owner, promoted ones included).
int onBoard(int base) {
    int n = 0;
    for (int square = 0; square < kSquareCount; ++square) {
        uint8_t code = problem.position.board[square];
        // A code without owner bits is an empty square or a board object and is not counted.
        if ((code & kOwnerMask) && baseKind(code) == base) ++n;
    }
    return n;
}

// One piece of the base kind goes back to the defender's hand, as long as the defender's hand,
// the board and the attacker's hand stay within the kind's standard count.
void returnToDefender(int base) {
    Position& p = problem.position;
    // The square must be cleared before this runs, or the piece would still be counted on the
    // board. With a standard count of 18, 10 in hand, 5 on the board and 2 with the attacker make
    // 17, so one is added; at 18 the hand stays as it is.
    if (p.defenderHand[base] + onBoard(base) + p.attackerHand[base] < standardCount(base)) ++p.defenderHand[base];
}

// The defender's hand lowered so that hands and board stay within the standard count.
void capDefenderHand(int base) {
    Position& p = problem.position;
    // Example: a standard count of 18 with 5 on the board and 4 with the attacker leaves room for
    // 9, so a hand of 12 drops to 9. The hand is never raised here, and a negative room gives 0.
    int room = standardCount(base) - onBoard(base) - p.attackerHand[base];
    if (p.defenderHand[base] > room) p.defenderHand[base] = static_cast<int8_t>(std::max(0, room));
}

// The sum is made in int and held to the int8_t range before it is narrowed: 120 + 10 gives 127
// instead of wrapping to a negative count.
int8_t addClamped(int8_t value, int n) { return static_cast<int8_t>(std::clamp(value + n, 0, 127)); }

// The first step of putting and of removing: the square emptied, its piece back in the
// defender's hand when its kind may be held, an object off the object board.
void emptySquare(int square) {
    Position& p = problem.position;
    uint8_t code = p.board[square];
    if (code == 0) return;
    // Cleared before returnToDefender counts the board; the saved code still tells what stood
    // here.
    p.board[square] = 0;
    if (code & kOwnerMask) {
        if (holdable(baseKind(code))) returnToDefender(baseKind(code));
    }
    int object = objectIndex(pieceKind(code));
    if (object >= 0 && (code & kOwnerMask) == 0) {
        // The count drops only when the object board has an entry for this square, which keeps
        // objectCounts in step with objectBoard.
        if (problem.objectBoard[square]) --problem.objectCounts[object];
        problem.objectBoard[square] = 0;
    }
}

void placeOnSquare(int square, uint8_t code) {
    Position& p = problem.position;
    // The old piece returns to the hand before the new one is taken from it, so putting a pawn on
    // a pawn leaves the hand as it was, with 9 in hand going to 10 and back to 9.
    emptySquare(square);
    int kind = pieceKind(code);
    int base = baseKind(code);
    // A promoted piece is taken from the hand as its base kind. An empty hand does not stop the
    // placing; the count just stays at 0.
    if (holdable(base) && p.defenderHand[base] > 0) --p.defenderHand[base];
    int object = objectIndex(kind);
    if (object >= 0) {
        // Objects carry no owner bits and are entered on both boards, so that resetPosition can
        // restore them from the object board.
        p.board[square] = static_cast<uint8_t>(kind);
        problem.objectBoard[square] = static_cast<uint8_t>(kind);
        ++problem.objectCounts[object];
        return;
    }
    // A neutral kind overrides the owner that the upper-case or lower-case key asked for.
    if (hasAttr(kindRecord(kind), kAttrNeutral)) code = static_cast<uint8_t>(kind | kOwnerNeutral);
    p.board[square] = code;
}

enum class Place { Square, AttackerHand, DefenderHand, Elsewhere };

// The square comes back through the argument and is -1 for the other places, so a caller may use
// it only after Place::Square.
Place cursorPlace(int& square) {
    square = squareAtCell(editor.row, editor.column);
    if (square >= 0) return Place::Square;
    if (editor.row == kAttackerHandRow) return Place::AttackerHand;
    if (editor.row == kDefenderHandRow) return Place::DefenderHand;
    return Place::Elsewhere;
}

// The kind of the hand item under the cursor, 0 when there is none.
int itemUnderCursor(bool attacker) {
    std::vector<HandCell> cells = handCells(attacker);
    int i = handItemAt(cells, editor.column);
    return i < 0 ? 0 : cells[static_cast<size_t>(i)].kind;
}

// Needs the hand already updated, since the columns are computed afresh. A kind with none left is
// not found, and the cursor goes to the first column.
void cursorToItem(bool attacker, int kind) {
    int row = attacker ? kAttackerHandRow : kDefenderHandRow;
    for (const HandCell& cell : handCells(attacker))
        if (cell.kind == kind) return placeCursor(row, cell.column);
    placeCursor(row, kHandFirstColumn);
}

void advanceCursor(int square) { placeCursorOnSquare(advancedSquare(square, editor.advanceMode)); }

}  // namespace

void squareCell(int square, int& row, int& column) {
    int file = squareColumn(square) + 1;
    int rank = tavon::squareRow(square) + 1;
    row = rank + 7;
    // Files run from right to left: file 5, rank 9 gives row 16, column 15, the middle of the
    // three columns that squareAtCell accepts for that file.
    column = 30 - 3 * file;
}

int squareAtCell(int row, int column) {
    int rank = row - 7;
    if (rank < 1 || rank > 9 || column < 2 || column > 28) return -1;
    // Integer division gives each file three columns: 26 to 28 lead to file 1, 23 to 25 to file 2,
    // 2 to 4 to file 9.
    int file = (31 - column) / 3;
    if (file < 1 || file > 9) return -1;
    return squareAt(file - 1, rank - 1);
}

// Lays the items side by side without gaps, in the order of editor.handItems, leaving out kinds
// with no piece. The cells are a snapshot: after a hand changes they must be asked for again.
std::vector<HandCell> handCells(bool attacker) {
    const int8_t* hand = attacker ? problem.position.attackerHand : problem.position.defenderHand;
    std::vector<HandCell> cells;
    int column = kHandFirstColumn;
    for (uint8_t kind : editor.handItems) {
        int n = hand[kind];
        if (n <= 0) continue;
        // The number is counted only above one: a label of width 2 takes 2 columns for one piece
        // and 4 for twelve.
        int width = labelWidth(kind) + (n > 1 ? digitsOf(n) : 0);
        cells.push_back({kind, column, width});
        column += width;
    }
    return cells;
}

int handItemAt(const std::vector<HandCell>& cells, int column) {
    for (size_t i = 0; i < cells.size(); ++i)
        if (column >= cells[i].column && column < cells[i].column + cells[i].width) return static_cast<int>(i);
    return -1;
}

// The list does not depend on what either hand holds; both hands share it, and handCells leaves
// out the zero counts.
void rebuildHandItems() {
    editor.handItems.clear();
    for (const uint8_t* k = HandKindOrder; *k != kKindListEnd; ++k)
        if (holdable(*k) && isHoldableKindListed(*k)) editor.handItems.push_back(*k);
}

char fairyKeyOf(int kind) {
    for (int i = 0; i < 6; ++i) {
        // An unused entry is 0 and must be skipped, or the kind equal to kPromotedBit would match
        // it as a promoted form.
        if (editor.fairyKeyKinds[i] == 0) continue;
        if (editor.fairyKeyKinds[i] == kind) return kFairyKeys[i];
        if (editor.fairyKeyKinds[i] + kPromotedBit == kind && inUse(kind)) return kPromotedFairyKeys[i];
    }
    return 0;
}

// Must run again whenever a fairy kind is defined or cleared, since both tables depend on which
// kinds are in use. The fairy letters entered here do not overlap the standard ones.
void rebuildPieceKeys() {
    std::memset(editor.pieceKeys, 0, sizeof editor.pieceKeys);
    std::memset(editor.fairyKeyKinds, 0, sizeof editor.fairyKeyKinds);
    // One letter fills two entries: upper case puts the defender's piece, lower case the
    // attacker's.
    auto enter = [](char upper, int kind) {
        editor.pieceKeys[static_cast<int>(upper)] = static_cast<int8_t>(kOwnerDefender | kind);
        editor.pieceKeys[upper - 'A' + 'a'] = static_cast<int8_t>(kOwnerAttacker | kind);
    };
    for (const StandardKey& key : kStandardKeys) enter(key.letter, key.kind);
    // Objects have no owner, so one key each is enough.
    editor.pieceKeys[static_cast<int>(';')] = kPyramid;
    editor.pieceKeys[static_cast<int>('*')] = kRock;
    editor.pieceKeys[static_cast<int>(',')] = kPit;
    // Counts only kinds in use, so the keys close up over free slots: with just kFairy2 and
    // kFairy5 in use, they get W and E, and their promoted forms M and K.
    int next = 0;
    for (int kind = kFairy1; kind <= kFairy6; ++kind) {
        if (!inUse(kind)) continue;
        editor.fairyKeyKinds[next] = kind;
        enter(kFairyKeys[next], kind);
        if (inUse(kind + kPromotedBit)) enter(kPromotedFairyKeys[next], kind + kPromotedBit);
        ++next;
    }
}

// In mode 1, file 1 of rank 3 leads to file 9 of rank 4. The last corner of each mode leads to
// itself, and any other mode leaves the square unchanged, so a repeated command then stays on one
// square.
int advancedSquare(int square, int mode) {
    int file = squareColumn(square) + 1;
    int rank = tavon::squareRow(square) + 1;
    switch (mode) {
    case 1:  // towards file 1, then the next rank from file 9
        if (file > 1)
            --file;
        else if (rank < 9)
            file = 9, ++rank;
        break;
    case 2:  // towards rank 9, then the next file from rank 1
        if (rank < 9)
            ++rank;
        else if (file < 9)
            rank = 1, ++file;
        break;
    case 3:  // towards file 9, then the rank above from file 1
        if (file < 9)
            ++file;
        else if (rank > 1)
            file = 1, --rank;
        break;
    case 4:  // towards rank 1, then the file before from rank 9
        if (rank > 1)
            --rank;
        else if (file > 1)
            rank = 9, --file;
        break;
    default: break;
    }
    return squareAt(file - 1, rank - 1);
}

// On a square the key's letter case decides the owner; on a hand row the row decides whose hand
// grows, and the case is ignored.
bool putPiece(int key, int n) {
    uint8_t code = pieceForKey(key);
    if (code == 0 || !inUse(pieceKind(code))) return false;
    int kind = pieceKind(code);
    int base = baseKind(code);
    Position& p = problem.position;
    int square;
    switch (cursorPlace(square)) {
    case Place::Square:
        for (int i = 0; i < n; ++i) {
            placeOnSquare(square, code);
            advanceCursor(square);
            // The advance has moved the cursor, so the next square is read back from it. If it did
            // not move, the same square is filled again.
            square = squareAtCell(editor.row, editor.column);
        }
        boardChanged();
        return true;
    case Place::DefenderHand:
        // Hands hold base kinds only, so a key for a promoted form is refused here.
        if (!holdable(base) || kind != base) return false;
        p.defenderHand[base] = addClamped(p.defenderHand[base], n);
        // A fairy kind's standard count grows with the hand, up to 255; otherwise returnToDefender
        // and capDefenderHand would measure the added pieces against the old count.
        if (isFairy(base)) setStandardCount(base, std::min(255, standardCount(base) + n));
        boardChanged();
        cursorToItem(false, base);
        return true;
    case Place::AttackerHand:
        if (!holdable(base) || kind != base) return false;
        // The defender gives what he has, but the attacker gets the full n: with 2 left and n 5,
        // the defender goes to 0 and the attacker gains 5.
        p.defenderHand[base] = static_cast<int8_t>(std::max(0, p.defenderHand[base] - n));
        p.attackerHand[base] = addClamped(p.attackerHand[base], n);
        boardChanged();
        cursorToItem(true, base);
        return true;
    case Place::Elsewhere: return true;
    }
    return true;
}

// The count applies to squares, which are emptied one after another along the advance mode; on a
// hand row the whole item goes whatever n is.
bool removePiece(int n) {
    Position& p = problem.position;
    int square;
    switch (cursorPlace(square)) {
    case Place::Square:
        for (int i = 0; i < n; ++i) {
            emptySquare(square);
            advanceCursor(square);
            square = squareAtCell(editor.row, editor.column);
        }
        boardChanged();
        return true;
    case Place::AttackerHand: {
        std::vector<HandCell> cells = handCells(true);
        int i = handItemAt(cells, editor.column);
        if (i < 0) return true;
        int kind = cells[static_cast<size_t>(i)].kind;
        p.defenderHand[kind] = addClamped(p.defenderHand[kind], p.attackerHand[kind]);
        p.attackerHand[kind] = 0;
        // Runs after the attacker's count is zeroed, so that those pieces count as room for the
        // defender.
        capDefenderHand(kind);
        boardChanged();
        // The next item that remains, else the one before it.
        std::vector<HandCell> after = handCells(true);
        // The removed item's index now belongs to its successor. Had it been the last of three,
        // index 2 is held to 1, the new last item.
        size_t at = std::min(static_cast<size_t>(i), after.empty() ? 0 : after.size() - 1);
        placeCursor(kAttackerHandRow, after.empty() ? kHandFirstColumn : after[at].column);
        return true;
    }
    case Place::DefenderHand: {
        int kind = itemUnderCursor(false);
        if (kind == 0) return true;
        p.defenderHand[kind] = 0;
        // The fairy kind's standard count shrinks to the pieces still on the board and with the
        // attacker, but not below 1.
        if (isFairy(kind)) setStandardCount(kind, std::max(1, onBoard(kind) + p.attackerHand[kind]));
        boardChanged();
        placeCursor(kDefenderHandRow, kHandFirstColumn);
        return true;
    }
    case Place::Elsewhere: return true;
    }
    return true;
}

// Turns the piece over on a square, where n plays no part; on a hand row it adds n more of the
// item under the cursor.
bool promoteCommand(int n) {
    Position& p = problem.position;
    int square;
    switch (cursorPlace(square)) {
    case Place::Square: {
        uint8_t code = p.board[square];
        const PieceKind* record = kindRecord(pieceKind(code));
        // Either promotion attribute lets the piece through, so a kind marked
        // kAttrPromotionForbidden can still be turned over here, as long as its promoted form is
        // in use.
        if (!(code & kOwnerMask) || !record || !(record->attributes & (kAttrMayPromote | kAttrPromotionForbidden)) ||
            !inUse(pieceKind(code) | kPromotedBit))
            return false;
        p.board[square] = static_cast<uint8_t>(code | kPromotedBit);
        boardChanged();
        return true;
    }
    case Place::AttackerHand: {
        int kind = itemUnderCursor(true);
        if (kind == 0) return true;
        p.defenderHand[kind] = static_cast<int8_t>(std::max(0, p.defenderHand[kind] - n));
        p.attackerHand[kind] = addClamped(p.attackerHand[kind], n);
        boardChanged();
        cursorToItem(true, kind);
        return true;
    }
    case Place::DefenderHand: {
        int kind = itemUnderCursor(false);
        if (kind == 0) return true;
        p.defenderHand[kind] = addClamped(p.defenderHand[kind], n);
        if (isFairy(kind)) setStandardCount(kind, std::min(255, standardCount(kind) + n));
        boardChanged();
        cursorToItem(false, kind);
        return true;
    }
    case Place::Elsewhere: return true;
    }
    return true;
}

bool demoteCommand(int n) {
    Position& p = problem.position;
    int square;
    switch (cursorPlace(square)) {
    case Place::Square: {
        uint8_t code = p.board[square];
        if (!(code & kOwnerMask) || !(code & kPromotedBit)) return false;
        // Only the promotion bit goes; owner and base kind stay.
        p.board[square] = static_cast<uint8_t>(code & ~kPromotedBit);
        boardChanged();
        return true;
    }
    case Place::AttackerHand: {
        int kind = itemUnderCursor(true);
        if (kind == 0) return true;
        // Limits the move to what the attacker holds: with n 5 and 2 in hand, 2 go to the
        // defender.
        int moved = std::min<int>(n, p.attackerHand[kind]);
        p.attackerHand[kind] = static_cast<int8_t>(p.attackerHand[kind] - moved);
        p.defenderHand[kind] = addClamped(p.defenderHand[kind], moved);
        capDefenderHand(kind);
        boardChanged();
        cursorToItem(true, kind);
        return true;
    }
    case Place::DefenderHand: {
        int kind = itemUnderCursor(false);
        if (kind == 0) return true;
        p.defenderHand[kind] = static_cast<int8_t>(std::max(0, p.defenderHand[kind] - n));
        if (isFairy(kind)) setStandardCount(kind, std::max(1, standardCount(kind) - n));
        boardChanged();
        cursorToItem(false, kind);
        return true;
    }
    case Place::Elsewhere: return true;
    }
    return true;
}

bool flipOwnerCommand() {
    int square;
    if (cursorPlace(square) != Place::Square) return true;
    uint8_t& code = problem.position.board[square];
    uint8_t owner = code & kOwnerMask;
    if (owner == 0) return true;
    // Only the defender's piece becomes the attacker's; every other owner value turns into the
    // defender.
    uint8_t flipped = owner == kOwnerDefender ? kOwnerAttacker : kOwnerDefender;
    code = static_cast<uint8_t>((code & ~kOwnerMask) | flipped);
    boardChanged();
    return true;
}

// Call this after any direct edit of the board or hands. It does not move the cursor.
void boardChanged() {
    Position& p = problem.position;
    // Both start as kNoSquare, so a king taken off leaves no old square behind. With several royal
    // pieces of one owner, the highest square number stays.
    p.attackerKingSquare = kNoSquare;
    p.defenderKingSquare = kNoSquare;
    for (int square = 0; square < kSquareCount; ++square) {
        uint8_t code = p.board[square];
        if (!(code & kOwnerMask) || !hasAttr(kindRecord(pieceKind(code)), kAttrRoyal)) continue;
        if ((code & kOwnerMask) == kOwnerAttacker) p.attackerKingSquare = static_cast<uint8_t>(square);
        if ((code & kOwnerMask) == kOwnerDefender) p.defenderKingSquare = static_cast<uint8_t>(square);
    }
    computePieceTallies();
    rebuildHandItems();
}

void resetPosition() {
    // The template is brought up to date first, because the working position is copied from it.
    // Kinds that cannot be held get 0.
    for (int kind = 1; kind < kHandSize; ++kind)
        emptyTemplate.defenderHand[kind] = holdable(kind) ? static_cast<int8_t>(standardCount(kind)) : 0;
    problem.resetPosition();
    for (int square = 0; square < kSquareCount; ++square)
        if (problem.objectBoard[square]) problem.position.board[square] = problem.objectBoard[square];
    boardChanged();
}

void resetProblem() {
    // Cleared before resetPosition, which would otherwise put the old objects back on the board.
    std::memset(problem.objectBoard, 0, sizeof problem.objectBoard);
    std::memset(problem.objectCounts, 0, sizeof problem.objectCounts);
    resetPosition();
    problem.beginProblem();
    // The mask keeps bits 26 to 31 and clears the 26 below them.
    options.searchSwitches &= 0xFC000000u;
    boardChanged();
}

void resetFairyPieces() {
    // The slots go first, so that rebuildPieceKeys below finds no fairy kind in use and gives out
    // no keys for them.
    for (int slot = 1; slot <= 6; ++slot) clearFairySlot(slot);
    Position& p = problem.position;
    for (int square = 0; square < kSquareCount; ++square) {
        int kind = pieceKind(p.board[square]);
        // The second test catches promoted forms. The pieces are dropped without going through
        // emptySquare, so none returns to a hand.
        if ((p.board[square] & kOwnerMask) && (isFairy(kind) || isFairy(kind & kBaseKindMask))) p.board[square] = 0;
    }
    for (int kind = kFairy1; kind <= kFairy6; ++kind) {
        p.attackerHand[kind] = 0;
        p.defenderHand[kind] = 0;
        // The template is cleared too, or a position copied from it would bring these counts back.
        emptyTemplate.defenderHand[kind] = 0;
    }
    rebuildPieceKeys();
    boardChanged();
}

// The commands read editor.row and editor.column, not the console, so a move that is to last must
// come through here.
void placeCursor(int row, int column) {
    editor.row = row;
    editor.column = column;
    locate_win32(row, column);
}

void placeCursorOnSquare(int square) {
    int row, column;
    squareCell(square, row, column);
    placeCursor(row, column);
}

}  // namespace tavon
