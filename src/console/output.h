// Console output. All text inside the program is CP932; these write it to standard output or
// the error stream, converting to the terminal's charset when that is UTF-8. A lead byte left
// at the end of one write is kept until the next, so a split character comes out whole.
#pragma once

#include <cstddef>

namespace tavon {

void out_write(const char* text, size_t length);
void out_puts(const char* text);  // no line end added
void out_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void err_write(const char* text, size_t length);
void err_puts(const char* text);
void err_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tavon
