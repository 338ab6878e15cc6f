#include "console/output_file.h"

#include <cstring>
#include <string>

#include "console/charset.h"
#include "console/files.h"
#include "console/text_file.h"

namespace tavon {

namespace {

// The converting stream's state: the file it writes to and the decoder that keeps a lead byte
// split between two writes.
struct Utf8Cookie {
    FILE* file = nullptr;
    Cp932Decoder decoder;
};

// Converts through a small buffer on the stack: the stream is also flushed when a signal ends the
// run outside a search, and the handler must not reach the allocator.
ssize_t cookieWrite(void* cookie, const char* data, size_t size) {
    auto* state = static_cast<Utf8Cookie*>(cookie);
    struct FileSink : ByteSink {
        FILE* file;
        bool failed;
    };
    char buffer[1024];
    FileSink sink;
    sink.data = buffer;
    sink.used = 0;
    sink.capacity = sizeof buffer;
    sink.file = state->file;
    sink.failed = false;
    sink.drain = [](ByteSink& s) {
        auto& f = static_cast<FileSink&>(s);
        if (s.used > 0 && std::fwrite(s.data, 1, s.used, f.file) != s.used) f.failed = true;
        s.used = 0;
    };
    state->decoder.convert(data, size, static_cast<ByteSink&>(sink));
    sink.drain(sink);
    if (sink.failed || std::fflush(state->file) != 0) return -1;
    return static_cast<ssize_t>(size);
}

int cookieClose(void* cookie) {
    auto* state = static_cast<Utf8Cookie*>(cookie);
    int result = std::fclose(state->file);
    delete state;
    return result;
}

bool readsAsUtf8(const char* cp932Path) {
    FILE* file = openFile(cp932Path, "rb");
    if (!file) return false;
    std::string bytes;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
    std::fclose(file);
    bool utf8 = false;
    textToCp932(bytes, &utf8);
    return utf8;
}

}  // namespace

bool outputFileTakesUtf8(const char* cp932Path, bool utf8Wanted) {
    if (!utf8Wanted) return false;
    if (fileSize(cp932Path) <= 0) return true;  // new or empty: the charset asked for
    return readsAsUtf8(cp932Path);
}

FILE* openOutputStream(const char* cp932Path, bool utf8Wanted) {
    const bool utf8 = outputFileTakesUtf8(cp932Path, utf8Wanted);
    FILE* file = openFile(cp932Path, "a");
    if (!file || !utf8) return file;
    // Each converted chunk goes straight to the file (the converting stream has the buffer).
    std::setvbuf(file, nullptr, _IONBF, 0);
    auto* cookie = new Utf8Cookie;
    cookie->file = file;
    cookie_io_functions_t functions{};
    functions.write = cookieWrite;
    functions.close = cookieClose;
    FILE* stream = fopencookie(cookie, "a", functions);
    if (!stream) {
        std::fclose(file);
        delete cookie;
    }
    return stream;
}

}  // namespace tavon
