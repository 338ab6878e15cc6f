// The output file: opened for appending, in CP932 as the program writes it, or in UTF-8 when the
// user asks for it (--file-charset=utf-8). An existing file keeps its own charset, detected as the
// reader detects a problem file, so that one file never mixes the two.
#pragma once

#include <cstdio>

namespace tavon {

// Opens path (CP932) for appending. With utf8Wanted a new or empty file, and an existing file
// that reads as UTF-8, get a stream that converts the program's CP932 text to UTF-8 as it is
// written; otherwise the stream is a plain one. Null (errno set) when it cannot be opened.
FILE* openOutputStream(const char* cp932Path, bool utf8Wanted);

// Would an output file at path be written in UTF-8 (the decision openOutputStream makes)?
bool outputFileTakesUtf8(const char* cp932Path, bool utf8Wanted);

}  // namespace tavon
