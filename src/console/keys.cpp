#include "console/keys.h"

#include <cerrno>
#include <deque>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

#include "console/charset.h"
#include "console/console.h"
#include "console/output.h"

namespace tavon {

namespace {

struct KeyState {
    int fd = STDIN_FILENO;
    bool chosen = false;  // fd and terminal were set explicitly
    bool terminal = false;
    int waitMs = 30;
    std::deque<uint8_t> unread;  // input bytes to read again first
    std::deque<int> ready;       // keys already decoded (the code after a 224 prefix, a trail byte)
    bool readyIsExtended = false;
    bool atEnd = false;
    void reset() { *this = KeyState(); }
};
KeyState keys;

bool readingTerminal() { return keys.chosen ? keys.terminal : console.inputTerminal; }

// One input byte; -1 when none arrives within timeoutMs (negative: wait), -2 at end of input.
int rawByte(int timeoutMs) {
    if (!keys.unread.empty()) {
        int b = keys.unread.front();
        keys.unread.pop_front();
        return b;
    }
    for (;;) {
        if (timeoutMs >= 0) {
            pollfd p{keys.fd, POLLIN, 0};
            int r = poll(&p, 1, timeoutMs);
            if (r < 0 && errno == EINTR) continue;
            if (r == 0) return -1;
        }
        unsigned char c;
        ssize_t n = ::read(keys.fd, &c, 1);
        if (n == 1) return c;
        if (n < 0 && errno == EINTR) continue;
        return -2;
    }
}

int editingKeyForFinal(int final) {
    switch (final) {
    case 'A': return kKeyUp;
    case 'B': return kKeyDown;
    case 'C': return kKeyRight;
    case 'D': return kKeyLeft;
    case 'H': return kKeyHome;
    case 'F': return kKeyEnd;
    default: return 0;
    }
}

int editingKeyForNumber(int number) {
    switch (number) {
    case 1:
    case 7: return kKeyHome;
    case 2: return kKeyInsert;
    case 3: return kKeyDelete;
    case 4:
    case 8: return kKeyEnd;
    case 5: return kKeyPageUp;
    case 6: return kKeyPageDown;
    default: return 0;
    }
}

// After an ESC: the editing key of the sequence, 0 for a sequence the program has no use for,
// or -1 when the ESC stands alone.
int translateEscape() {
    int next = rawByte(keys.waitMs);
    if (next < 0) return -1;
    if (next != '[' && next != 'O') {
        keys.unread.push_front(static_cast<uint8_t>(next));  // Esc, then that key on its own
        return -1;
    }
    int number = 0;
    bool first = true;
    for (;;) {
        int b = rawByte(100);
        if (b < 0) return 0;
        if (b >= '0' && b <= '9') {
            if (first) number = number * 10 + (b - '0');
            continue;
        }
        if (b == ';') {  // modifiers (Shift, Ctrl...) do not change the key
            first = false;
            continue;
        }
        if (b >= 0x40 && b <= 0x7E) return b == '~' ? editingKeyForNumber(number) : editingKeyForFinal(b);
        return 0;
    }
}

// A UTF-8 character typed on the terminal, as its CP932 bytes.
void queueUtf8Character(int lead) {
    std::string character(1, static_cast<char>(lead));
    int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    for (int i = 1; i < length; ++i) {
        int b = rawByte(100);
        if (b < 0) break;
        if ((b & 0xC0) != 0x80) {
            keys.unread.push_front(static_cast<uint8_t>(b));
            break;
        }
        character.push_back(static_cast<char>(b));
    }
    std::string cp932 = utf8ToCp932(character);
    for (char c : cp932) keys.ready.push_back(static_cast<uint8_t>(c));
}

}  // namespace

bool keyWaiting() {
    if (!keys.ready.empty() || !keys.unread.empty()) return true;
    if (keys.atEnd) return false;
    if (readingTerminal()) {
        pollfd p{keys.fd, POLLIN, 0};
        return poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
    }
    // A pipe or file: only bytes really there count (the end of input is no key).
    int available = 0;
    return ioctl(keys.fd, FIONREAD, &available) == 0 && available > 0;
}

int readKey() {
    out_flush();  // the prompt is out before the wait
    for (;;) {
        if (!keys.ready.empty()) {
            int k = keys.ready.front();
            keys.ready.pop_front();
            keys.readyIsExtended = false;
            return k;
        }
        int b = rawByte(-1);
        if (b < 0) {
            keys.atEnd = true;
            return kKeyEnter;
        }
        if (!readingTerminal()) return b;
        if (b == '\n') return kKeyEnter;  // the terminal turns Enter's CR into LF
        if (b == kKeyEscape) {
            int key = translateEscape();
            if (key < 0) return kKeyEscape;
            if (key == 0) continue;
            keys.ready.push_back(key);
            keys.readyIsExtended = true;
            return kKeyPrefix;
        }
        if (b >= 0x80 && localeIsUtf8()) {
            queueUtf8Character(b);
            continue;
        }
        return b;
    }
}

KeyChar readKeyChar() {
    KeyChar key;
    int first = readKey();
    if (first == kKeyPrefix && keys.readyIsExtended) {
        key.extended = true;
        key.code = readKey();
        return key;
    }
    key.code = first;
    key.bytes[0] = static_cast<uint8_t>(first);
    if (isLeadByte(static_cast<uint8_t>(first))) {
        int trail = readKey();
        key.bytes[1] = static_cast<uint8_t>(trail);
    }
    return key;
}

// A raw terminal reads no end of input unless it has hung up: then nobody is there to answer.
bool keysFromTerminal() { return readingTerminal() && !keys.atEnd; }

bool keysAtEnd() { return keys.atEnd; }

void discardKeys() {
    while (keyWaiting()) readKey();
}

void keysUseDescriptor(int fd, bool terminal, int waitMs) {
    keys.reset();
    keys.fd = fd;
    keys.chosen = true;
    keys.terminal = terminal;
    keys.waitMs = waitMs;
}

void keysReset() { keys.reset(); }

void keysUnread(const char* bytes, int length) {
    for (int i = length - 1; i >= 0; --i) keys.unread.push_front(static_cast<uint8_t>(bytes[i]));
}

}  // namespace tavon
