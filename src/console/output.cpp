#include "console/output.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "console/charset.h"

namespace tavon {

namespace {

struct OutputState {
    Cp932Decoder decoder[2];  // standard output, error stream
    bool atLineStart = true;
    void reset() {
        decoder[0].reset();
        decoder[1].reset();
        atLineStart = true;
    }
};
OutputState output;

void writeAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        ssize_t n = ::write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // a closed console is not worth failing the run over
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
}

bool isControlByte(uint8_t c) { return (c < 0x20 && c != '\n' && c != '\t') || c == 0x7F; }

void writeConverted(int which, const char* text, size_t length);

void writeStream(int which, const char* text, size_t length) {
    if (length == 0) return;
    // Messages may quote bytes of the files they are about: none of them reaches the terminal as
    // a control byte or the start of an escape sequence.
    if (which == 1) {
        for (size_t i = 0; i < length; ++i) {
            if (isControlByte(uint8_t(text[i]))) {
                std::string escaped = escapeControlBytes(text, length);
                return writeConverted(which, escaped.data(), escaped.size());
            }
        }
    }
    writeConverted(which, text, length);
}

void writeConverted(int which, const char* text, size_t length) {
    int fd = which == 0 ? STDOUT_FILENO : STDERR_FILENO;
    if (which == 0) output.atLineStart = text[length - 1] == '\n';
    if (!localeIsUtf8()) {
        writeAll(fd, text, length);
        return;
    }
    std::string converted;
    output.decoder[which].convert(text, length, converted);
    writeAll(fd, converted.data(), converted.size());
}

void vprintStream(int which, const char* format, va_list args) {
    char small[1024];
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof small) {
        writeStream(which, small, static_cast<size_t>(n));
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, args);
    writeStream(which, big.data(), static_cast<size_t>(n));
}

}  // namespace

std::string escapeControlBytes(const char* text, size_t length) {
    std::string result;
    result.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        uint8_t c = uint8_t(text[i]);
        if (isControlByte(c)) {
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02X", c);
            result += code;
        } else {
            result += char(c);
        }
    }
    return result;
}

void out_write(const char* text, size_t length) { writeStream(0, text, length); }
void out_puts(const char* text) { writeStream(0, text, std::char_traits<char>::length(text)); }
void out_vprintf(const char* format, va_list args) { vprintStream(0, format, args); }
void out_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprintStream(0, format, args);
    va_end(args);
}

void err_write(const char* text, size_t length) { writeStream(1, text, length); }
void err_puts(const char* text) { writeStream(1, text, std::char_traits<char>::length(text)); }
void err_vprintf(const char* format, va_list args) { vprintStream(1, format, args); }
void err_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprintStream(1, format, args);
    va_end(args);
}

bool out_atLineStart() { return output.atLineStart; }
void outputReset() { output.reset(); }

}  // namespace tavon
