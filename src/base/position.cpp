/*
 * Supplies the starting image for positions and the shared null move, and tests a board against
 * that image or against its own left-right mirror.
 */
#include "base/position.h"

#include <cstring>

namespace tavon {

const MoveEntry nullMoveEntry = kNullMove;

namespace {
// constexpr so that the template is constant-initialised: other start-up code copies it.
constexpr Position makeEmptyTemplate() {
    Position p{};
    const int8_t standard[8] = {0, 18, 4, 4, 4, 4, 2, 2};
    for (int k = 1; k <= 7; ++k) p.defenderHand[k] = standard[k];
    p.attackerKingSquare = kNoSquare;
    p.defenderKingSquare = kNoSquare;
    p.spare174[0] = kNoSquare;
    return p;
}
}  // namespace

constinit Position emptyTemplate = makeEmptyTemplate();

bool boardIsEmpty(const Position& position) {
    return std::memcmp(position.board, emptyTemplate.board, kSquareCount) == 0;
}

int testSymmetry(Position& position) {
    // Four column pairs are enough, since the middle column, 4, mirrors itself. Whole code bytes
    // are compared, so owners must match too; hands are not looked at.
    for (int column = 0; column < 4; ++column) {
        if (std::memcmp(position.board + column * 9, position.board + (8 - column) * 9, 9) != 0) {
            position.flags &= ~kFlagSymmetric;
            return 0;
        }
    }
    position.flags |= kFlagSymmetric;
    return 1;
}

}  // namespace tavon
