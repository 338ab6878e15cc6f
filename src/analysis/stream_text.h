// Text for the console or the output file. The stream stdout stands for the console and goes
// through the console layer (charset, line erasing); any other stream is the output file and
// receives the CP932 bytes as they are.
#pragma once

#include <cstddef>
#include <cstdio>

namespace tavon {

inline bool isConsoleStream(FILE* stream) { return stream == stdout; }

void streamWrite(FILE* stream, const char* text, size_t length);
// streamWrite for a text whose UTF-8 form the caller has at hand (see out_write_converted).
void streamWriteConverted(FILE* stream, const char* text, size_t length, const char* utf8, size_t utf8Length);
void streamPuts(FILE* stream, const char* text);
void streamPrintf(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace tavon
