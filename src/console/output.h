// Console output. All text inside the program is CP932; these write it to standard output or
// the error stream, converting to the terminal's charset when that is UTF-8. A lead byte left
// at the end of one write is kept until the next, so a split character comes out whole.
// Standard output reaches the descriptor before each call returns, except when the program has
// asked for buffering (out_bufferWhenNotTerminal) and it is not a terminal: then its bytes wait
// until out_flush, which the progress stamp, the key reader, the start of a child process, a
// write to the error stream and every end of the process call, so that nothing is lost or comes
// out of order.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

namespace tavon {

void out_write(const char* text, size_t length);
void out_puts(const char* text);  // no line end added
// out_write for a text whose UTF-8 form the caller has at hand (utf8 must be what the converter
// makes of the text from a character's start): a UTF-8 console takes those bytes as they are,
// unless a lead byte of the last write is waiting for the text's first byte; any other console
// gets the text as out_write writes it.
void out_write_converted(const char* text, size_t length, const char* utf8, size_t utf8Length);
void out_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void out_vprintf(const char* format, va_list args);
void err_write(const char* text, size_t length);
void err_puts(const char* text);
void err_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void err_vprintf(const char* format, va_list args);

// Writes out what standard output holds.
void out_flush();
// For a signal handler that ends the process: while standard output or the error stream is
// being written, answers true and calls end(sig) as soon as that write is over (the handler
// returns meanwhile); otherwise answers false and the handler may write and end at once.
bool out_deferWhileWriting(int sig, void (*end)(int));
// Keeps standard output until a flush when it is not a terminal (program start-up); a flush is
// also registered for the end of the process.
void out_bufferWhenNotTerminal();
// Tests switch buffering on and off whatever the descriptor is (a change flushes first).
void out_bufferForTest(bool buffering);

// The text with every control byte but the line end and the tab (and DEL) written as "\xNN", so
// that a binary file's bytes shown in a message cannot act on the terminal. The error stream
// always passes through it.
std::string escapeControlBytes(const char* text, size_t length);

// True when nothing has been written to standard output yet or its last byte was a line end;
// the line-clearing operations of a console that is not a terminal depend on it.
bool out_atLineStart();

// Writes out what standard output holds, then forgets pending lead bytes, the line-start state
// and buffering (tests).
void outputReset();

}  // namespace tavon
