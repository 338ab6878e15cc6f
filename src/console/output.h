// Console output. All text inside the program is CP932; these write it to standard output or
// the error stream, converting to the terminal's charset when that is UTF-8. A lead byte left
// at the end of one write is kept until the next, so a split character comes out whole.
// Standard output is unbuffered: every call reaches the descriptor before it returns.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

namespace tavon {

void out_write(const char* text, size_t length);
void out_puts(const char* text);  // no line end added
void out_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void out_vprintf(const char* format, va_list args);
void err_write(const char* text, size_t length);
void err_puts(const char* text);
void err_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void err_vprintf(const char* format, va_list args);

// The text with every control byte but the line end and the tab (and DEL) written as "\xNN", so
// that a binary file's bytes shown in a message cannot act on the terminal. The error stream
// always passes through it.
std::string escapeControlBytes(const char* text, size_t length);

// True when nothing has been written to standard output yet or its last byte was a line end;
// the line-clearing operations of a console that is not a terminal depend on it.
bool out_atLineStart();

// Forgets pending lead bytes and the line-start state (tests).
void outputReset();

}  // namespace tavon
