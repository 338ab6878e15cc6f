// Text files read by the program (problem, batch, environment and help files) may be CP932 or
// UTF-8. A file that starts with a UTF-8 byte-order mark, or whose bytes are valid UTF-8 with at
// least one non-ASCII character, is converted to CP932 as it is opened; anything else is CP932.
#pragma once

#include <cstddef>
#include <string>

namespace tavon {

struct TextFile;

// A text file is read whole. Past this size it is no problem, batch, environment or help file but
// a device or a pipe that never ends (/dev/zero) or a file named by mistake, which would take all
// the memory there is: it is refused as too large.
constexpr size_t kTextFileLimit = size_t(64) << 20;

// path is CP932 (converted to the locale's charset for the system call). Null if it cannot be
// opened or read whole (errno says why: EFBIG past kTextFileLimit, ENOMEM without the memory).
TextFile* textOpen(const char* path);
// The same over bytes already in memory (the content of a file), e.g. for tests and the editor.
TextFile* textFromBytes(const std::string& bytes);
// Reads the next line without its line end (LF, CR LF or CR alone) into line. False at end of file.
bool textReadLine(TextFile* file, std::string& line);
// Back to the first line.
void textRewind(TextFile* file);
// The reading offset in the file's CP932 content, and a return to an offset taken from it (the
// editor reads the problems of a file one at a time, in separate openings).
long long textTell(const TextFile* file);
void textSeek(TextFile* file, long long offset);
// True when the file was converted from UTF-8.
bool textWasUtf8(const TextFile* file);
void textClose(TextFile* file);

// The detection and conversion on their own: the CP932 form of a file's bytes.
std::string textToCp932(const std::string& bytes, bool* wasUtf8 = nullptr);

}  // namespace tavon
