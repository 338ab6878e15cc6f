// Charset conversion at the program's boundaries. Inside, every text is CP932; the console, the
// keys, command-line arguments and file names may be in the locale's charset (UTF-8 in practice).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavon {

// A byte that starts a two-byte CP932 character.
inline bool isLeadByte(uint8_t byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

// Two-byte aware upper-casing of the ASCII letters of a CP932 text.
std::string upperCase(const std::string& text);

// The class of the byte at offset in a CP932 text, found by walking from the start: 1 when it
// starts a two-byte character, 2 when it is the second byte of one, 0 otherwise.
int charClassAt(const char* text, size_t offset);

// Takes the locale from the environment (LC_CTYPE) and notes whether its charset is UTF-8.
// Called once at start-up; before it the console and file names are treated as CP932.
void charsetInit();
bool localeIsUtf8();
// Tests force the console/locale charset without touching the process locale.
void setLocaleUtf8ForTest(bool utf8);

// Where converted bytes go: data[used..capacity) is free; drain is called when fewer than four
// bytes are left (the longest form of one character) and must make room (set used lower).
struct ByteSink {
    char* data;
    size_t used;
    size_t capacity;
    void (*drain)(ByteSink& sink);
};

// Streaming CP932 -> UTF-8 converter. A lead byte at the end of one chunk is kept and joined to
// the first byte of the next. Bytes with no mapping come out as "?". Each character's UTF-8 form
// is looked up in a table that is filled the first time the character is met, so converting
// costs a lookup per character and nothing is allocated.
struct Cp932Decoder {
    uint8_t pending = 0;
    bool hasPending = false;
    // Appends the converted form of the chunk to out.
    void convert(const char* text, size_t length, std::string& out);
    void convert(const char* text, size_t length, ByteSink& out);
    void reset() {
        hasPending = false;
        pending = 0;
    }
};

// Whole-text conversions. Characters with no counterpart become "?".
std::string cp932ToUtf8(const std::string& text);
std::string utf8ToCp932(const std::string& text);
// True if the bytes are valid UTF-8 (any, including plain ASCII).
bool isValidUtf8(const char* text, size_t length);

// Locale charset <-> CP932 (identity when the locale is not UTF-8; ASCII always passes unchanged).
std::string localeToCp932(const std::string& text);
std::string cp932ToLocale(const std::string& text);

}  // namespace tavon
