// Single keys from standard input. On a terminal (raw mode, see console.h) the cursor and editing
// keys arrive as escape sequences and are translated into two keys: the prefix 224 and then
// Up 72, Down 80, Left 75, Right 77, Home 71, End 79, PgUp 73, PgDn 81, Ins 82, Del 83; a lone
// ESC is 27. A character typed in UTF-8 arrives as its CP932 bytes. When standard input is not
// a terminal a key is one byte, and the end of input reads as Enter (13).
#pragma once

#include <cstdint>

namespace tavon {

constexpr int kKeyPrefix = 224;
constexpr int kKeyUp = 72, kKeyDown = 80, kKeyLeft = 75, kKeyRight = 77, kKeyHome = 71, kKeyEnd = 79;
constexpr int kKeyPageUp = 73, kKeyPageDown = 81, kKeyInsert = 82, kKeyDelete = 83;
constexpr int kKeyEscape = 27, kKeyEnter = 13, kKeyCtrlC = 3, kKeyCtrlQ = 17;

// True when a key can be read without waiting.
bool keyWaiting();
// Reads one key (byte), waiting for it. A translated key gives 224 now and its code next call.
int readKey();
// Reads and drops every key already waiting.
void discardKeys();
// True once a read has met the end of input (every later read gives Enter).
bool keysAtEnd();
// Whether the keys come from a terminal, where someone can answer a question (not once the
// terminal has hung up).
bool keysFromTerminal();

// One key as the editor wants it: either an editing key (extended, code) or a character in
// CP932 (one or two bytes; bytes[1] is 0 for a one-byte character).
struct KeyChar {
    bool extended = false;
    int code = 0;
    uint8_t bytes[2] = {0, 0};
};
KeyChar readKeyChar();

// Tests: read keys from descriptor fd, as from a terminal or not; ESC waits waitMs for more.
void keysUseDescriptor(int fd, bool terminal, int waitMs = 30);
void keysReset();

}  // namespace tavon

namespace tavon {
// Bytes read from the input that belong to the keys after all (the console's cursor report
// reader met them first); they are read again before anything new.
void keysUnread(const char* bytes, int length);
}  // namespace tavon
