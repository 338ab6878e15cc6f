/*
 * Loads a text file whole, converts it to CP932 once and then serves lines out of that copy.
 * Opening gathers the raw bytes and the detection picks the charset; reading, telling and seeking
 * share one byte offset into the converted content, which need not match a position in the file on
 * disk.
 */
#include "console/text_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>

#include "console/charset.h"
#include "console/files.h"

namespace tavon {

struct TextFile {
    std::string content;  // CP932
    size_t position = 0;
    bool wasUtf8 = false;
};

std::string textToCp932(const std::string& bytes, bool* wasUtf8) {
    bool bom = bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
    bool utf8 = bom;
    // Plain ASCII passes this check too; with no byte from 0x80 up the flag stays false and the
    // bytes are returned unchanged.
    if (!utf8 && isValidUtf8(bytes.data(), bytes.size())) {
        for (char c : bytes)
            if (static_cast<unsigned char>(c) >= 0x80) {
                utf8 = true;
                break;
            }
    }
    if (wasUtf8) *wasUtf8 = utf8;
    if (!utf8) return bytes;
    return utf8ToCp932(bom ? bytes.substr(3) : bytes);
}

TextFile* textFromBytes(const std::string& bytes) {
    auto* file = new TextFile;
    file->content = textToCp932(bytes, &file->wasUtf8);
    return file;
}

TextFile* textOpen(const char* path) {
    FILE* f = openFile(path, "rb");
    if (!f) return nullptr;
    std::string bytes;
    // Kept apart from errno, which fclose may change before the reason is reported.
    int error = 0;
    try {
        char buffer[65536];
        size_t n;
        while (error == 0 && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
            // Checked before the append, so bytes never grows past the limit; exactly 64 MiB still
            // passes.
            if (bytes.size() + n > kTextFileLimit)
                error = EFBIG;
            else
                bytes.append(buffer, n);
        }
        if (error == 0 && std::ferror(f)) error = errno != 0 ? errno : EIO;
    } catch (const std::bad_alloc&) {
        error = ENOMEM;
    }
    std::fclose(f);
    if (error == 0) {
        try {
            return textFromBytes(bytes);
        } catch (const std::bad_alloc&) {
            error = ENOMEM;
        }
    }
    // The reason, for the message that names the file.
    errno = error;
    return nullptr;
}

bool textReadLine(TextFile* file, std::string& line) {
    line.clear();
    const std::string& c = file->content;
    if (file->position >= c.size()) return false;
    // A line ends at LF, CR LF or a CR alone (files from older editors); neither byte is ever the
    // second byte of a CP932 character.
    size_t end = c.find_first_of("\r\n", file->position);
    // In "ab\r\ncd" end is 2 and next is 4, so the line is "ab" and the following one starts at
    // "c". A last line without a line end runs to the end of the content.
    size_t next = c.size();
    if (end == std::string::npos)
        end = c.size();
    else
        next = end + (c[end] == '\r' && end + 1 < c.size() && c[end + 1] == '\n' ? 2 : 1);
    line.assign(c, file->position, end - file->position);
    file->position = next;
    return true;
}

void textRewind(TextFile* file) { file->position = 0; }
long long textTell(const TextFile* file) { return static_cast<long long>(file->position); }
void textSeek(TextFile* file, long long offset) {
    file->position = offset < 0 ? 0 : std::min(static_cast<size_t>(offset), file->content.size());
}
bool textWasUtf8(const TextFile* file) { return file->wasUtf8; }
void textClose(TextFile* file) { delete file; }

}  // namespace tavon
