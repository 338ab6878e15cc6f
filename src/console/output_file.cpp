/*
 * Opens a file for appending and, when it is to hold UTF-8, puts a converting stream in front of
 * it. The charset is settled first, from the file's size and bytes. Text then goes from the
 * caller's stream to cookieWrite, through the decoder and into the inner file. Closing the
 * caller's stream runs cookieClose, which closes that file and frees the state, so the caller has
 * one handle to close.
 */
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

ssize_t cookieWrite(void* cookie, const char* data, size_t size) {
    auto* state = static_cast<Utf8Cookie*>(cookie);
    std::string converted;
    state->decoder.convert(data, size, converted);
    if (!converted.empty() && std::fwrite(converted.data(), 1, converted.size(), state->file) != converted.size())
        return -1;
    if (std::fflush(state->file) != 0) return -1;
    // The count is of the CP932 bytes taken, not of the bytes written: a two-byte character that
    // becomes three UTF-8 bytes counts as 2, and a lead byte held back by the decoder counts as 1.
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
    auto* cookie = new Utf8Cookie;
    cookie->file = file;
    cookie_io_functions_t functions{};
    functions.write = cookieWrite;
    functions.close = cookieClose;
    FILE* stream = fopencookie(cookie, "a", functions);
    if (!stream) {
        // Without a stream cookieClose will not run, so both are released here.
        std::fclose(file);
        delete cookie;
    }
    return stream;
}

}  // namespace tavon
