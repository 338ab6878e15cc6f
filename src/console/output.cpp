#include "console/output.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "console/charset.h"

namespace tavon {

namespace {

// Standard output's bytes wait here until a flush; the error stream's pass through a chunk of it
// on their way out. Both are fixed arrays: the report of a failed allocation allocates nothing.
constexpr size_t kOutputBufferSize = 1 << 16;
constexpr size_t kErrorChunkSize = 1024;

struct OutputState {
    Cp932Decoder decoder[2];  // standard output, error stream
    bool atLineStart = true;
    bool buffering = false;  // standard output is kept until a flush (it is not a terminal)
    size_t used = 0;         // bytes of standard output waiting in buffer
    char buffer[kOutputBufferSize];
    void reset() {
        decoder[0].reset();
        decoder[1].reset();
        atLineStart = true;
        buffering = false;
        used = 0;
    }
};
OutputState output;

// A signal that ends the process must not cut a write in half (the buffer's count and its bytes
// would disagree, and the end would write some bytes twice or lose them): while one is under way
// the end waits until it is over.
volatile sig_atomic_t writing = 0;
volatile sig_atomic_t deferredSignal = 0;
void (*deferredEnd)(int) = nullptr;

struct WriteInProgress {
    WriteInProgress() { writing = writing + 1; }
    ~WriteInProgress() {
        writing = writing - 1;
        if (writing == 0 && deferredSignal != 0) {
            int sig = deferredSignal;
            deferredSignal = 0;
            deferredEnd(sig);
        }
    }
};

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

void drainStandardOutput(ByteSink& sink) {
    writeAll(STDOUT_FILENO, sink.data, sink.used);
    sink.used = 0;
}

void drainErrorStream(ByteSink& sink) {
    writeAll(STDERR_FILENO, sink.data, sink.used);
    sink.used = 0;
}

void copyInto(ByteSink& sink, const char* text, size_t length) {
    while (length > 0) {
        if (sink.used == sink.capacity) sink.drain(sink);
        size_t n = sink.capacity - sink.used < length ? sink.capacity - sink.used : length;
        std::memcpy(sink.data + sink.used, text, n);
        sink.used += n;
        text += n;
        length -= n;
    }
}

// A short text of plain bytes (line ends between a solution's pieces, say) is the same in
// either charset: with no lead byte waiting for it, it is copied as it stands.
constexpr size_t kShortPlainText = 8;
bool shortPlainText(const char* text, size_t length) {
    if (length > kShortPlainText) return false;
    for (size_t i = 0; i < length; ++i)
        if (static_cast<uint8_t>(text[i]) >= 0x80) return false;
    return true;
}

void writeConverted(int which, const char* text, size_t length) {
    WriteInProgress inProgress;
    if (which == 0) {
        output.atLineStart = text[length - 1] == '\n';
        if (!output.decoder[0].hasPending && kOutputBufferSize - output.used >= length &&
            shortPlainText(text, length)) {
            std::memcpy(output.buffer + output.used, text, length);
            output.used += length;
            if (!output.buffering) out_flush();
            return;
        }
        ByteSink sink{output.buffer, output.used, kOutputBufferSize, drainStandardOutput};
        if (localeIsUtf8())
            output.decoder[0].convert(text, length, sink);
        else
            copyInto(sink, text, length);
        output.used = sink.used;
        if (!output.buffering) out_flush();
        return;
    }
    // What standard output holds was written first and comes out first, also when both streams
    // go to one file.
    out_flush();
    if (!localeIsUtf8()) {
        writeAll(STDERR_FILENO, text, length);
        return;
    }
    char chunk[kErrorChunkSize];
    ByteSink sink{chunk, 0, sizeof chunk, drainErrorStream};
    output.decoder[1].convert(text, length, sink);
    drainErrorStream(sink);
}

void writeUtf8(const char* text, size_t length, const char* utf8, size_t utf8Length) {
    WriteInProgress inProgress;
    output.atLineStart = text[length - 1] == '\n';
    ByteSink sink{output.buffer, output.used, kOutputBufferSize, drainStandardOutput};
    copyInto(sink, utf8, utf8Length);
    output.used = sink.used;
    if (!output.buffering) out_flush();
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
void out_write_converted(const char* text, size_t length, const char* utf8, size_t utf8Length) {
    if (length == 0 || !localeIsUtf8() || output.decoder[0].hasPending) return writeStream(0, text, length);
    writeUtf8(text, length, utf8, utf8Length);
}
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

void out_flush() {
    if (output.used == 0) return;
    WriteInProgress inProgress;
    writeAll(STDOUT_FILENO, output.buffer, output.used);
    output.used = 0;
}

bool out_deferWhileWriting(int sig, void (*end)(int)) {
    if (writing == 0) return false;
    deferredEnd = end;
    deferredSignal = sig;
    return true;
}

void out_bufferWhenNotTerminal() {
    if (output.buffering || isatty(STDOUT_FILENO) == 1) return;
    static bool flushAtExit = false;
    if (!flushAtExit) {
        flushAtExit = true;
        std::atexit(out_flush);
    }
    output.buffering = true;
}

void out_bufferForTest(bool buffering) {
    out_flush();
    output.buffering = buffering;
}

bool out_atLineStart() { return output.atLineStart; }
void outputReset() {
    out_flush();
    output.reset();
}

}  // namespace tavon
