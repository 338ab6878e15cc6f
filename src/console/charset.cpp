#include "console/charset.h"

#include <bit>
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
    // toUtf8 is in its initial state: the last use of it was a reset or a character converted
    // whole. A reset costs as much as a character's conversion, and a form is filled for every
    // character the first time it is met.
    bool toUtf8Initial = false;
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
    if (cd == charset.toUtf8) charset.toUtf8Initial = false;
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

namespace {

// The UTF-8 form of one CP932 unit, filled from the converter the first time it is asked for.
struct Utf8Form {
    uint8_t state = 0;  // 0 not yet known, 1 converts, 2 has no mapping
    uint8_t length = 0;
    char bytes[4] = {};
};

// Rows of the two-byte table: lead bytes 0x81-0x9F, then 0xE0-0xFC.
constexpr int kLeadRows = (0x9F - 0x81 + 1) + (0xFC - 0xE0 + 1);
int leadRow(uint8_t lead) { return lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + (0x9F - 0x81 + 1); }

struct Utf8Table {
    Utf8Form single[256];
    Utf8Form pair[kLeadRows * 256];
};
Utf8Table utf8Table;

// The form of the character that starts with a byte of 0x80 or more, looked up by that byte and
// the one after it as they stand (a byte that leads no pair is a character alone, whatever
// follows it): one load finds the bytes to write and how far to go on in the text and in the
// output. Filled from the forms above the first time a pair of bytes is met.
struct QuickForm {
    char bytes[3];  // the UTF-8 bytes, as many of them as the form gives out
    uint8_t steps;  // bytes taken in (high half) and given out (low half); 0: not yet known
};
// A unit with no mapping, or one whose form is longer than three bytes: the general path's.
constexpr uint8_t kQuickGeneral = 0xFF;
QuickForm quickForms[256 * 256];
inline QuickForm& quickFormAt(const uint8_t* unit) { return quickForms[unit[0] | unit[1] << 8]; }

const Utf8Form& fillForm(Utf8Form& form, const char* unit, size_t length);

inline const Utf8Form& formOf(Utf8Form& form, const char* unit, size_t length) {
    return form.state != 0 ? form : fillForm(form, unit, length);
}

const Utf8Form& fillForm(Utf8Form& form, const char* unit, size_t length) {
    iconv_t cd = handle(charset.toUtf8, "UTF-8", "CP932");
    char* in = const_cast<char*>(unit);
    size_t inLeft = length;
    char* o = form.bytes;
    size_t outLeft = sizeof form.bytes;
    if (!charset.toUtf8Initial) iconv(cd, nullptr, nullptr, nullptr, nullptr);
    charset.toUtf8Initial = true;
    if (iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) {
        charset.toUtf8Initial = false;
        form.state = 2;
        return form;
    }
    form.length = static_cast<uint8_t>(o - form.bytes);
    form.state = 1;
    return form;
}

// Fills the quick form of the unit that starts at text (two bytes readable there).
[[gnu::noinline]] uint8_t fillQuickForm(QuickForm& quick, const char* text) {
    const auto lead = static_cast<uint8_t>(text[0]);
    const bool pair = isLeadByte(lead);
    const Utf8Form& form = pair ? formOf(utf8Table.pair[leadRow(lead) * 256 + static_cast<uint8_t>(text[1])], text, 2)
                                : formOf(utf8Table.single[lead], text, 1);
    if (form.state != 1 || form.length > 3) {
        quick.steps = kQuickGeneral;
    } else {
        std::memcpy(quick.bytes, form.bytes, 3);
        quick.steps = static_cast<uint8_t>((pair ? 2 : 1) << 4 | form.length);
    }
    return quick.steps;
}

inline void putByte(ByteSink& out, char byte) {
    if (out.capacity - out.used < 4) out.drain(out);
    out.data[out.used++] = byte;
}

}  // namespace

namespace {

// Where the character walk from offset `from` (a lead byte always taking the byte after it)
// finds a lead byte left alone at the end of the chunk: its offset, or length when there is none.
size_t loneLeadAt(const uint8_t* bytes, size_t from, size_t length) {
    for (size_t i = from; i < length;) {
        if (!isLeadByte(bytes[i]))
            ++i;
        else if (i + 1 == length)
            return i;
        else
            i += 2;
    }
    return length;
}

// Copies a run of bytes that convert to themselves.
inline void putRun(ByteSink& out, const char* bytes, size_t n) {
    while (n > 0) {
        if (out.capacity - out.used < 4) out.drain(out);
        size_t room = out.capacity - out.used;
        size_t part = n < room ? n : room;
        std::memcpy(out.data + out.used, bytes, part);
        out.used += part;
        bytes += part;
        n -= part;
    }
}

}  // namespace

void Cp932Decoder::convert(const char* text, size_t length, ByteSink& out) {
    if (length == 0) return;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    // The chunk as read, with a lead byte kept from the last one in front of it: that lead byte
    // and the chunk's first byte make one character.
    const bool joined = hasPending;
    const uint8_t kept = pending;
    hasPending = false;
    if (handle(charset.toUtf8, "UTF-8", "CP932") == reinterpret_cast<iconv_t>(-1)) {
        size_t whole = loneLeadAt(bytes, joined ? 1 : 0, length);
        if (whole < length) {
            pending = bytes[whole];
            hasPending = true;
        }
        if (joined) putByte(out, static_cast<char>(kept));
        putRun(out, text, whole);
        return;
    }
    // The characters are read as the walk from the start reads them: a lead byte takes the byte
    // after it, and a lead byte left alone at the end is kept for the next chunk. A pair with no
    // mapping gives "?" for its lead byte and its second byte is read afresh, so from there on
    // the reading differs from the walk; the walk then tells, once, where the chunk ends (whole),
    // and a lead byte with nothing after it inside that gives "?" and ends it.
    auto keepLoneLead = [this](const uint8_t* chunk, size_t from, size_t size) {
        size_t at = loneLeadAt(chunk, from, size);
        if (at < size) {
            pending = chunk[at];
            hasPending = true;
        }
        return at;
    };
    // The sink's fields are worked on here and written back around each drain.
    char* data = out.data;
    size_t used = out.used;
    const size_t capacity = out.capacity;
    // A chunk whose longest form (three bytes a byte) fits in the room left needs no checks.
    const bool roomy = capacity - used >= 3 * length + 4;
    auto room = [&] {
        if (roomy || capacity - used >= 4) return;
        out.used = used;
        out.drain(out);
        data = out.data;
        used = out.used;
    };
    auto putForm = [&](const Utf8Form& form) {
        room();
        std::memcpy(data + used, form.bytes, 4);  // the form holds four bytes; length of them count
        used += form.length;
    };
    auto putOne = [&](uint8_t byte) {
        room();
        data[used++] = static_cast<char>(byte);
    };
    size_t whole = length;
    bool walked = false;
    size_t k = 0;
    if (joined) {
        char unit[2] = {static_cast<char>(kept), text[0]};
        const Utf8Form& form = formOf(utf8Table.pair[leadRow(kept) * 256 + bytes[0]], unit, 2);
        if (form.state == 1) {
            putForm(form);
            k = 1;
        } else {
            putOne('?');
            whole = keepLoneLead(bytes, 1, length);
            walked = true;
        }
    }
    if (roomy && whole > 0) {
        // With room for all of it the text is written straight out: plain bytes eight at a time
        // as far as the first byte with its top bit set, and from there the characters that
        // have a quick form, one lookup each. Anything else (a unit with no mapping, a lead byte
        // at the end) goes on below. Each store may write bytes past its own, which the next
        // one writes over: the room holds three bytes for every byte of the text and four more.
        char* o = data + used;
        const size_t last = whole - 1;  // a unit starting before it has its second byte in the text
        while (k < whole) {
            if (k + 8 <= whole) {
                uint64_t word;
                std::memcpy(&word, bytes + k, 8);
                std::memcpy(o, &word, 8);
                const uint64_t high = word & 0x8080808080808080ull;
                if (high == 0) {
                    k += 8;
                    o += 8;
                    continue;
                }
                size_t plain;
                if constexpr (std::endian::native == std::endian::little)
                    plain = size_t(std::countr_zero(high)) >> 3;
                else
                    plain = size_t(std::countl_zero(high)) >> 3;
                k += plain;
                o += plain;
            } else if (bytes[k] < 0x80) {
                *o++ = static_cast<char>(bytes[k++]);
                continue;
            }
            if (k >= last) break;
            // A run of characters that start with a byte of 0x80 or more.
            uint8_t steps;
            do {
                QuickForm& quick = quickFormAt(bytes + k);
                steps = quick.steps;
                if (steps == 0) steps = fillQuickForm(quick, text + k);
                if (steps == kQuickGeneral) break;
                std::memcpy(o, &quick, 4);
                o += steps & 0xF;
                k += steps >> 4;
            } while (k < last && bytes[k] >= 0x80);
            if (steps == kQuickGeneral) break;
        }
        used = size_t(o - data);
    }
    while (k < whole) {
        uint8_t b = bytes[k];
        if (b < 0x80) {
            putOne(b);
            ++k;
            continue;
        }
        if (!isLeadByte(b)) {
            const Utf8Form& form = formOf(utf8Table.single[b], text + k, 1);
            if (form.state == 1)
                putForm(form);
            else
                putOne('?');
            ++k;
            continue;
        }
        if (k + 1 == whole) {
            if (walked) {
                putOne('?');
            } else {
                pending = b;
                hasPending = true;
            }
            break;
        }
        const Utf8Form& form = formOf(utf8Table.pair[leadRow(b) * 256 + bytes[k + 1]], text + k, 2);
        if (form.state == 1) {
            putForm(form);
            k += 2;
        } else {
            putOne('?');
            if (!walked) {
                whole = keepLoneLead(bytes, k + 2, length);
                walked = true;
            }
            k += 1;
        }
    }
    out.used = used;
}

void Cp932Decoder::convert(const char* text, size_t length, std::string& out) {
    struct StringSink : ByteSink {
        std::string* target;
    };
    char buffer[512];
    StringSink sink;
    sink.data = buffer;
    sink.used = 0;
    sink.capacity = sizeof buffer;
    sink.target = &out;
    sink.drain = [](ByteSink& s) {
        static_cast<StringSink&>(s).target->append(s.data, s.used);
        s.used = 0;
    };
    convert(text, length, static_cast<ByteSink&>(sink));
    out.append(buffer, sink.used);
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
