/*
 * Routes text by stream: stdout goes to the console layer, any other stream gets the bytes through
 * fwrite. The plain-string and printf forms both end in streamWrite; empty text writes nothing.
 */
#include "analysis/stream_text.h"

#include <cstdarg>
#include <cstring>
#include <string>

#include "console/output.h"

namespace tavon {

void streamWrite(FILE* stream, const char* text, size_t length) {
    if (length == 0) return;
    if (isConsoleStream(stream))
        out_write(text, length);
    else
        std::fwrite(text, 1, length, stream);
}

// The UTF-8 form serves only the console; a file still receives text, so both forms must say the
// same.
void streamWriteConverted(FILE* stream, const char* text, size_t length, const char* utf8, size_t utf8Length) {
    if (length == 0) return;
    if (isConsoleStream(stream))
        out_write_converted(text, length, utf8, utf8Length);
    else
        std::fwrite(text, 1, length, stream);
}

void streamPuts(FILE* stream, const char* text) { streamWrite(stream, text, std::strlen(text)); }

void streamPrintf(FILE* stream, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Formatted once into room on the stack; only a longer text is formatted again at its size.
    char small[256];
    // The first vsnprintf uses up its argument list, so it gets a copy and args stays fresh for a
    // second pass.
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    // The length excludes the terminator: 255 bytes fit, 256 take the second pass, and a negative
    // result prints nothing.
    if (length > 0 && size_t(length) < sizeof small) {
        streamWrite(stream, small, size_t(length));
    } else if (length > 0) {
        std::string text(static_cast<size_t>(length) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, args);
        streamWrite(stream, text.data(), static_cast<size_t>(length));
    }
    va_end(args);
}

}  // namespace tavon
