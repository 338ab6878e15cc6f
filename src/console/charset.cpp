#include "console/charset.h"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <strings.h>

namespace tavon {

namespace {

struct CharsetState {
    bool utf8 = false;
    iconv_t toUtf8 = reinterpret_cast<iconv_t>(-1);
    iconv_t toCp932 = reinterpret_cast<iconv_t>(-1);
};
CharsetState charset;

iconv_t handle(iconv_t& cd, const char* to, const char* from) {
    if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open(to, from);
    return cd;
}

// Length of the UTF-8 sequence a byte starts (1 for a stray byte, so scanning always advances).
size_t utf8SequenceLength(uint8_t byte) {
    if (byte >= 0xF0 && byte <= 0xF4) return 4;
    if (byte >= 0xE0) return byte <= 0xEF ? 3 : 1;
    if (byte >= 0xC2 && byte <= 0xDF) return 2;
    return 1;
}

// Runs iconv over the whole input; an unconvertible unit becomes "?" and is skipped by the
// length skipLength gives. A truncated unit at the end is also "?".
template <typename Skip>
void convertAll(iconv_t cd, const char* text, size_t length, std::string& out, Skip skipLength) {
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        out.append(text, length);
        return;
    }
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(text);
    size_t inLeft = length;
    char buffer[1024];
    while (inLeft > 0) {
        char* o = buffer;
        size_t outLeft = sizeof buffer;
        size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
        out.append(buffer, static_cast<size_t>(o - buffer));
        if (r != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) continue;
        out.push_back('?');
        if (errno == EINVAL) break;
        size_t skip = skipLength(static_cast<uint8_t>(*in));
        if (skip > inLeft) skip = inLeft;
        in += skip;
        inLeft -= skip;
    }
}

}  // namespace

std::string upperCase(const std::string& text) {
    std::string result = text;
    for (size_t i = 0; i < result.size(); ++i) {
        uint8_t c = uint8_t(result[i]);
        if (isLeadByte(c)) {
            ++i;  // the second byte of a two-byte character is never a letter to change
        } else if (c >= 'a' && c <= 'z') {
            result[i] = char(c - 'a' + 'A');
        }
    }
    return result;
}

int charClassAt(const char* text, size_t offset) {
    size_t i = 0;
    while (i < offset) {
        if (text[i] == '\0') return 0;
        if (isLeadByte(static_cast<uint8_t>(text[i])) && text[i + 1] != '\0') {
            if (i + 1 == offset) return 2;
            i += 2;
        } else {
            i += 1;
        }
    }
    return isLeadByte(static_cast<uint8_t>(text[offset])) ? 1 : 0;
}

void charsetInit() {
    const char* previous = std::setlocale(LC_CTYPE, nullptr);
    std::string saved = previous ? previous : "C";
    if (std::setlocale(LC_CTYPE, "") != nullptr) {
        const char* codeset = nl_langinfo(CODESET);
        charset.utf8 = codeset && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
    }
    // The program scans CP932 bytes itself; the C library keeps its byte-wise C behaviour.
    std::setlocale(LC_CTYPE, saved.c_str());
}

bool localeIsUtf8() { return charset.utf8; }
void setLocaleUtf8ForTest(bool utf8) { charset.utf8 = utf8; }

void Cp932Decoder::convert(const char* text, size_t length, std::string& out) {
    if (length == 0) return;
    std::string joined;
    if (hasPending) {
        joined.reserve(length + 1);
        joined.push_back(static_cast<char>(pending));
        joined.append(text, length);
        text = joined.data();
        length = joined.size();
        hasPending = false;
    }
    // Walk the characters to find a lead byte left alone at the end.
    size_t i = 0;
    size_t whole = length;
    while (i < length) {
        if (isLeadByte(static_cast<uint8_t>(text[i]))) {
            if (i + 1 == length) {
                whole = i;
                pending = static_cast<uint8_t>(text[i]);
                hasPending = true;
                break;
            }
            i += 2;
        } else {
            i += 1;
        }
    }
    convertAll(handle(charset.toUtf8, "UTF-8", "CP932"), text, whole, out, [](uint8_t) { return size_t{1}; });
}

std::string cp932ToUtf8(const std::string& text) {
    std::string out;
    Cp932Decoder decoder;
    decoder.convert(text.data(), text.size(), out);
    if (decoder.hasPending) out.push_back('?');
    return out;
}

std::string utf8ToCp932(const std::string& text) {
    std::string out;
    convertAll(handle(charset.toCp932, "CP932", "UTF-8"), text.data(), text.size(), out, utf8SequenceLength);
    return out;
}

bool isValidUtf8(const char* text, size_t length) {
    const auto* s = reinterpret_cast<const uint8_t*>(text);
    size_t i = 0;
    while (i < length) {
        uint8_t b = s[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        size_t n = utf8SequenceLength(b);
        if (n == 1 || i + n > length) return false;
        for (size_t k = 1; k < n; ++k)
            if ((s[i + k] & 0xC0) != 0x80) return false;
        // Overlong three- and four-byte forms, surrogates and code points beyond U+10FFFF.
        if (b == 0xE0 && s[i + 1] < 0xA0) return false;
        if (b == 0xED && s[i + 1] >= 0xA0) return false;
        if (b == 0xF0 && s[i + 1] < 0x90) return false;
        if (b == 0xF4 && s[i + 1] >= 0x90) return false;
        i += n;
    }
    return true;
}

namespace {
bool hasNonAscii(const std::string& text) {
    for (char c : text)
        if (static_cast<uint8_t>(c) >= 0x80) return true;
    return false;
}
}  // namespace

std::string localeToCp932(const std::string& text) {
    // A name that is not valid UTF-8 was most likely given in CP932 already.
    if (!charset.utf8 || !hasNonAscii(text) || !isValidUtf8(text.data(), text.size())) return text;
    return utf8ToCp932(text);
}

std::string cp932ToLocale(const std::string& text) {
    if (!charset.utf8 || !hasNonAscii(text)) return text;
    return cp932ToUtf8(text);
}

}  // namespace tavon
