// The cursor keys of the editor: on the board they move by files and ranks (with the count), at
// the edges they jump to the other edge or to the hand rows; on a hand row they go from item to
// item.
#pragma once

namespace tavon {

// The key as one of the arrows, Home, End, PgUp and PgDn (the editor's key codes), 0 when it is
// no cursor key: Ctrl+H and BS, Ctrl+A, Ctrl+L, Ctrl+E, Ctrl+K, Ctrl+U, Ctrl+J and Enter, Ctrl+D.
int cursorKey(int key);

// Moves the cursor for a key given by cursorKey, n times where a count applies.
void moveCursor(int key, int n);

}  // namespace tavon
