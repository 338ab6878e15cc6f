// The console layer: charset conversion at the boundaries, text files in either charset, key
// translation, the behaviour off a terminal, and the platform queries beside it.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iconv.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "console/charset.h"
#include "console/console.h"
#include "console/finish.h"
#include "console/files.h"
#include "console/keys.h"
#include "console/output.h"
#include "console/text_file.h"
#include "console/platform.h"

namespace tavon {
namespace {

std::string utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// Runs body with standard output going to a pipe and answers what it wrote.
template <typename Body> std::string captureStdout(Body body) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    int saved = dup(STDOUT_FILENO);
    dup2(fds[1], STDOUT_FILENO);
    close(fds[1]);
    body();
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string out;
    char buffer[256];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    return out;
}

struct ConsoleUtf8 : ::testing::Test {
    void SetUp() override {
        setLocaleUtf8ForTest(true);
        outputReset();
    }
    void TearDown() override {
        setLocaleUtf8ForTest(false);
        outputReset();
    }
};

TEST(ConsoleCharset, CharClassWalksFromTheStart) {
    const char* text = "歩a";  // CP932: lead, trail, ASCII
    EXPECT_EQ(charClassAt(text, 0), 1);
    EXPECT_EQ(charClassAt(text, 1), 2);
    EXPECT_EQ(charClassAt(text, 2), 0);
    // A trail byte that looks like a lead byte (0x9F) and "\" as a trail byte.
    const char* tricky = "\x88\x9F\x83\x5C"
                         "b";
    EXPECT_EQ(charClassAt(tricky, 1), 2);
    EXPECT_EQ(charClassAt(tricky, 2), 1);
    EXPECT_EQ(charClassAt(tricky, 3), 2);
    EXPECT_EQ(charClassAt(tricky, 4), 0);
}

TEST(ConsoleCharset, DecoderJoinsALeadByteSplitOverWrites) {
    struct Case {
        std::vector<std::string> chunks;
        std::string expected;
    };
    const std::string fu = "歩";  // CP932 95 E0
    const Case cases[] = {
        {{fu}, utf8(u8"歩")},
        {{fu.substr(0, 1), fu.substr(1)}, utf8(u8"歩")},
        {{"a" + fu.substr(0, 1), fu.substr(1) + "b"}, utf8(u8"a歩b")},
        {{"以上\n\n"}, utf8(u8"以上\n\n")},
        {{"\xB1\xDE"}, utf8(u8"ｱﾞ")},  // half-width katakana are single bytes
        {{"\\~"}, "\\~"},              // ASCII passes unchanged
        {{"x\x80y"}, "x?y"},           // a byte with no character
        {{"\x81\x40"}, utf8(u8"　")},  // the full-width space
    };
    for (const Case& c : cases) {
        Cp932Decoder decoder;
        std::string out;
        for (const std::string& chunk : c.chunks) decoder.convert(chunk.data(), chunk.size(), out);
        EXPECT_EQ(out, c.expected) << c.expected;
        EXPECT_FALSE(decoder.hasPending);
    }
}

// The system converter over a text as the console used it before its table: a unit with no
// mapping is "?" and the converter goes on one byte later; a lead byte cut off at the end, "?".
std::string systemConversion(const std::string& text) {
    iconv_t cd = iconv_open("UTF-8", "CP932");
    std::string out;
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    while (inLeft > 0) {
        char buffer[256];
        char* o = buffer;
        size_t outLeft = sizeof buffer;
        size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
        out.append(buffer, static_cast<size_t>(o - buffer));
        if (r != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) continue;
        out.push_back('?');
        if (errno == EINVAL) break;
        ++in;
        --inLeft;
    }
    iconv_close(cd);
    return out;
}

// The same over pieces: a lead byte that the walk over the characters of a piece finds alone at
// its end is held back and put in front of the next piece.
struct SystemPieces {
    std::string held;
    std::string convert(const std::string& piece) {
        std::string text = held + piece;
        held.clear();
        size_t whole = text.size();
        for (size_t i = 0; i < text.size();) {
            if (isLeadByte(uint8_t(text[i]))) {
                if (i + 1 == text.size()) {
                    whole = i;
                    held = text.substr(i);
                    break;
                }
                i += 2;
            } else {
                i += 1;
            }
        }
        return systemConversion(text.substr(0, whole));
    }
};

TEST(ConsoleCharset, TheTableConvertsAsTheSystemConverterDoes) {
    // Every byte alone, and every lead byte with every second byte (valid pairs, pairs with no
    // character, and lead bytes followed by another lead byte, where the reading shifts by one).
    std::string all;
    for (int b = 1; b < 256; ++b) all.push_back(char(b));
    EXPECT_EQ(cp932ToUtf8(all), systemConversion(all));
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        if (!isLeadByte(uint8_t(lead))) continue;
        for (int trail = 0; trail < 256; ++trail) {
            std::string pair = {char(lead), char(trail), 'a'};
            ASSERT_EQ(cp932ToUtf8(pair), systemConversion(pair)) << lead << ' ' << trail;
        }
    }
    // Random texts written in random pieces, with the lead byte kept from one piece to the next:
    // short texts in short pieces, and longer ones in longer pieces, with runs of plain bytes
    // longer and shorter than a word and runs of characters that convert.
    const std::string kanji = "解析局面数：銀打歩成同玉\xB1\xDE";
    std::srand(13);
    for (int round = 0; round < 600; ++round) {
        const bool longer = round % 2 == 1;
        std::string text;
        int length = std::rand() % (longer ? 160 : 40);
        for (int i = 0; i < length; ++i) {
            int pick = std::rand() % (longer ? 6 : 4);
            if (pick == 4) {
                text.append(size_t(std::rand() % 12), char('0' + std::rand() % 10));
                continue;
            }
            if (pick == 5) {
                size_t from = size_t(std::rand() % int(kanji.size()));
                text += kanji.substr(from, size_t(std::rand() % 9));
                continue;
            }
            text.push_back(pick == 0   ? char('a' + std::rand() % 26)
                           : pick == 1 ? char(0x81 + std::rand() % 31)
                                       : char(std::rand() % 256));
        }
        Cp932Decoder decoder;
        SystemPieces reference;
        std::string out, expected;
        for (size_t at = 0; at < text.size();) {
            size_t piece = 1 + size_t(std::rand() % (longer ? 60 : 5));
            if (piece > text.size() - at) piece = text.size() - at;
            decoder.convert(text.data() + at, piece, out);
            expected += reference.convert(text.substr(at, piece));
            at += piece;
        }
        EXPECT_EQ(decoder.hasPending, !reference.held.empty());
        ASSERT_EQ(out, expected) << round;
    }
}

// A sink with little room is drained whenever fewer than four bytes are left: runs of ASCII
// longer than the room, and characters of three UTF-8 bytes, come out whole and in order.
TEST(ConsoleCharset, ASinkWithLittleRoomIsDrainedAsItFills) {
    struct Collecting : ByteSink {
        std::string text;
        int drains = 0;
    };
    const std::string text = std::string("A long run of plain bytes, far longer than the room: ") + "歩成\xB1" +
                             "同金 ..." + "\x81" + "\x40" + "xyz";
    for (size_t capacity : {4u, 5u, 7u, 16u}) {
        char room[16];
        Collecting sink;
        sink.data = room;
        sink.used = 0;
        sink.capacity = capacity;
        sink.drain = [](ByteSink& s) {
            auto& c = static_cast<Collecting&>(s);
            EXPECT_LT(s.capacity - s.used, 4u);
            c.text.append(s.data, s.used);
            s.used = 0;
            ++c.drains;
        };
        Cp932Decoder decoder;
        // In two writes, the second beginning with the second byte of a character.
        size_t cut = text.find("同") + 1;
        decoder.convert(text.data(), cut, sink);
        decoder.convert(text.data() + cut, text.size() - cut, sink);
        sink.text.append(sink.data, sink.used);
        EXPECT_EQ(sink.text, cp932ToUtf8(text)) << capacity;
        EXPECT_GT(sink.drains, 2) << capacity;
    }
}

TEST(ConsoleCharset, Utf8ToCp932AndBack) {
    EXPECT_EQ(utf8ToCp932(utf8(u8"歩と龍 ABC")), "歩と龍 ABC");
    EXPECT_EQ(utf8ToCp932(utf8(u8"a\U0001F600b")), "a?b");  // no CP932 counterpart
    EXPECT_EQ(utf8ToCp932("a\xC3"), "a?");                  // a truncated sequence
    EXPECT_EQ(cp932ToUtf8("玉方持駒"), utf8(u8"玉方持駒"));
    EXPECT_TRUE(isValidUtf8("plain", 5));
    EXPECT_FALSE(isValidUtf8("\x95\xE0", 2));
    EXPECT_FALSE(isValidUtf8("\xED\xA0\x80", 3));  // a surrogate
}

TEST_F(ConsoleUtf8, ArgumentsAndNamesFollowTheLocale) {
    EXPECT_EQ(localeToCp932(utf8(u8"問題.txt")), "問題.txt");
    EXPECT_EQ(localeToCp932("\x96\xE2.txt"), "\x96\xE2.txt");  // already CP932: kept
    EXPECT_EQ(cp932ToLocale("問題.txt"), utf8(u8"問題.txt"));
    setLocaleUtf8ForTest(false);
    EXPECT_EQ(localeToCp932(utf8(u8"問題")), utf8(u8"問題"));
    EXPECT_EQ(cp932ToLocale("問題"), "問題");
}

TEST_F(ConsoleUtf8, ConsoleOutputConvertsAndKeepsThePendingLeadByte) {
    const std::string fu = "歩";
    std::string out = captureStdout([&] {
        out_write(fu.data(), 1);
        out_write(fu.data() + 1, 1);
        out_printf("%d手目%s\n", 3, "▲");
    });
    EXPECT_EQ(out, utf8(u8"歩3手目▲\n"));
    EXPECT_TRUE(out_atLineStart());

    setLocaleUtf8ForTest(false);
    out = captureStdout([&] { out_puts("歩"); });
    EXPECT_EQ(out, "歩");  // not a UTF-8 locale: the CP932 bytes as they are
    EXPECT_FALSE(out_atLineStart());
}

// A text written through out_write_converted with its UTF-8 form comes out as out_write writes
// the text: the form on a UTF-8 console, the text itself on another, and the text through the
// converter when a lead byte left by the write before waits for its first byte.
TEST_F(ConsoleUtf8, AConvertedTextComesOutAsAPlainWriteOfIt) {
    const std::string stamp = "解析時間：0秒  解析局面数：1,234  検出解数：5";
    const std::string other = "解析時間：0秒  解析局面数：1,235  検出解数：5";
    const std::string lead = "\x95";  // the first byte of 歩
    const std::string pawnTail = "\xE0 歩";
    const std::vector<std::vector<std::string>> writes = {
        {"c", stamp, "c", stamp, "w", "\n", "c", other, "c", "\n"},
        {"c", stamp, "w", lead, "c", pawnTail, "c", stamp},
        {"w", "持駒\x95", "c", pawnTail, "w", "\x95", "c", "\xE0", "c", stamp},
    };
    for (bool utf8 : {true, false}) {
        for (const auto& sequence : writes) {
            auto run = [&](bool converted) {
                setLocaleUtf8ForTest(utf8);
                outputReset();
                std::string shown = captureStdout([&] {
                    for (size_t i = 0; i < sequence.size(); i += 2) {
                        const std::string& text = sequence[i + 1];
                        if (converted && sequence[i] == "c") {
                            const std::string form = cp932ToUtf8(text);
                            out_write_converted(text.data(), text.size(), form.data(), form.size());
                        } else {
                            out_write(text.data(), text.size());
                        }
                    }
                    out_flush();
                });
                return std::make_pair(shown, out_atLineStart());
            };
            EXPECT_EQ(run(true), run(false)) << utf8 << ' ' << sequence[1];
        }
    }
    setLocaleUtf8ForTest(false);
}

// Short plain writes after other writes come out as the whole text converted at once: after a
// character, after a lead byte left waiting (which takes the plain byte as its second byte, or
// gives "?" when the pair has no character), and outside a UTF-8 locale as they are.
TEST_F(ConsoleUtf8, ShortPlainWritesJoinWhatCameBefore) {
    const std::vector<std::vector<std::string>> cases = {
        {"歩", "\n\n", "x"},
        {"\x95", "a", "\n"},
        {"\x95", "\n", "\n"},
        {"持駒", "\x95", "12345678", "\n"},
        {"0123456789", "\x95", "\x40"},
    };
    for (bool utf8 : {true, false}) {
        for (const auto& pieces : cases) {
            setLocaleUtf8ForTest(utf8);
            outputReset();
            std::string whole;
            std::string shown = captureStdout([&] {
                for (const std::string& piece : pieces) {
                    out_write(piece.data(), piece.size());
                    whole += piece;
                }
                out_flush();
            });
            EXPECT_EQ(shown, utf8 ? cp932ToUtf8(whole) : whole) << utf8 << ' ' << whole;
        }
    }
    setLocaleUtf8ForTest(false);
}

TEST_F(ConsoleUtf8, BufferedOutputWaitsForAFlushAndKeepsItsPlaceBeforeTheErrorStream) {
    // Both streams go to one file (a pipe would block a write larger than itself).
    // Named for this process: other test runs on the machine use the same directory at once.
    std::string path = ::testing::TempDir() + "tavon_buffered_output_" + std::to_string(getpid()) + ".txt";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    int savedOut = dup(STDOUT_FILENO), savedErr = dup(STDERR_FILENO);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    off_t seen = 0;
    auto drain = [&] {
        std::string got;
        char buffer[4096];
        ssize_t n;
        while ((n = pread(fd, buffer, sizeof buffer, seen)) > 0) {
            got.append(buffer, size_t(n));
            seen += n;
        }
        return got;
    };
    out_bufferForTest(true);
    out_puts("歩");
    out_write("\x95", 1);  // a lead byte waits for its second byte, buffered or not
    std::string early = drain();
    out_write("\xE0\n", 2);
    err_puts("と\n");  // the error stream comes after what standard output holds
    std::string ordered = drain();
    // More than the buffer holds goes out as it fills; the rest waits for the flush.
    std::string big(200000, 'x');
    out_write(big.data(), big.size());
    std::string partial = drain();
    out_flush();
    std::string rest = drain();
    out_bufferForTest(false);
    out_puts("z");
    std::string unbuffered = drain();
    dup2(savedOut, STDOUT_FILENO);
    dup2(savedErr, STDERR_FILENO);
    close(savedOut);
    close(savedErr);
    close(fd);
    std::remove(path.c_str());
    EXPECT_EQ(early, "");
    EXPECT_EQ(ordered, utf8(u8"歩歩\nと\n"));
    EXPECT_GT(partial.size(), 0u);
    EXPECT_LT(partial.size(), big.size());
    EXPECT_EQ(partial + rest, big);
    EXPECT_EQ(unbuffered, "z");
}

TEST(ConsoleDeathTest, BufferedOutputIsWrittenAtEveryEnd) {
    // finish, a plain exit and the failed-allocation path each leave nothing behind in the buffer.
    std::string path = ::testing::TempDir() + "tavon_buffered_end_" + std::to_string(getpid()) + ".txt";
    struct Case {
        const char* name;
        void (*end)();
        int code;
    };
    const Case cases[] = {
        {"finish", [] { finish(3); }, 3},
        {"exit", [] { std::exit(4); }, 4},
        {"allocation", [] { fatalAllocation("局面構造体領域"); }, 9},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                dup2(fd, STDOUT_FILENO);
                setLocaleUtf8ForTest(false);
                outputReset();
                out_bufferWhenNotTerminal();
                out_puts("kept until the end\n");
                c.end();
            },
            ::testing::ExitedWithCode(c.code), "");
        std::ifstream in(path);
        std::string line;
        std::getline(in, line);
        EXPECT_EQ(line, "kept until the end") << c.name;
    }
    std::remove(path.c_str());
}

TEST(ConsoleTextFile, DetectsTheCharsetOfAFile) {
    struct Case {
        std::string bytes;
        std::string cp932;
        bool wasUtf8;
    };
    const Case cases[] = {
        {utf8(u8"H#3 !BSK 歩"), "H#3 !BSK 歩", true},
        {"\xEF\xBB\xBF"
         "abc",
         "abc", true},                      // a byte-order mark alone decides
        {"abc\n", "abc\n", false},          // ASCII is read as it is
        {"H#3 \x95\xE0", "H#3 歩", false},  // CP932
        {"\xEF\xBB\xBF" + utf8(u8"龍"), "龍", true},
    };
    for (const Case& c : cases) {
        bool wasUtf8 = !c.wasUtf8;
        EXPECT_EQ(textToCp932(c.bytes, &wasUtf8), c.cp932) << c.bytes;
        EXPECT_EQ(wasUtf8, c.wasUtf8) << c.bytes;
    }
}

TEST(ConsoleTextFile, ReadsLinesWithEitherLineEnd) {
    struct Case {
        const char* bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"one\r\n\ntwo\nlast", {"one", "", "two", "last"}},
        // A CR alone ends a line too; CR LF stays one line end, LF CR is two.
        {"one\rtwo\r\rthree\r", {"one", "two", "", "three"}},
        {"a\r\nb\n\rc\r\n", {"a", "b", "", "c"}},
        {"\x8E\x9D\x8B\xEF\r\x8B\xE0", {"\x8E\x9D\x8B\xEF", "\x8B\xE0"}},  // CP932 持駒 / 金
        {"\r", {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        TextFile* each = textFromBytes(c.bytes);
        std::vector<std::string> lines;
        std::string line;
        while (textReadLine(each, line)) lines.push_back(line);
        EXPECT_EQ(lines, c.lines);
        textClose(each);
    }
    // Back to the first line after the last one was read.
    TextFile* file = textFromBytes("one\r\n\ntwo\nlast");
    std::string line;
    while (textReadLine(file, line)) {
    }
    textRewind(file);
    ASSERT_TRUE(textReadLine(file, line));
    EXPECT_EQ(line, "one");
    textClose(file);
}

TEST_F(ConsoleUtf8, OpensAFileByItsCp932Name) {
    char dir[] = "/tmp/tavon_console_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string onDisk = std::string(dir) + "/" + utf8(u8"問題.txt");
    FILE* f = std::fopen(onDisk.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(utf8(u8"飛\n").c_str(), f);
    std::fclose(f);

    std::string cp932Name = std::string(dir) + "/問題.txt";
    TextFile* file = textOpen(cp932Name.c_str());
    ASSERT_NE(file, nullptr);
    std::string line;
    ASSERT_TRUE(textReadLine(file, line));
    EXPECT_EQ(line, "飛");
    textClose(file);
    EXPECT_EQ(fileSize(cp932Name.c_str()), 4);
    EXPECT_EQ(removeFile(cp932Name.c_str()), 0);
    EXPECT_EQ(textOpen(cp932Name.c_str()), nullptr);
    rmdir(dir);
}

// Keys fed through a pipe, read as from a terminal (the translation) or not.
struct KeyFeed {
    int fds[2];
    KeyFeed(const std::string& bytes, bool terminal) {
        EXPECT_EQ(pipe(fds), 0);
        EXPECT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        keysUseDescriptor(fds[0], terminal, 30);
    }
    void endInput() {
        if (fds[1] >= 0) close(fds[1]);
        fds[1] = -1;
    }
    std::vector<int> read(size_t count) {
        std::vector<int> keys;
        for (size_t i = 0; i < count; ++i) keys.push_back(readKey());
        return keys;
    }
    ~KeyFeed() {
        endInput();
        close(fds[0]);
        keysReset();
    }
};

TEST_F(ConsoleUtf8, TerminalEscapeSequencesBecomePrefixedKeys) {
    struct Case {
        std::string bytes;
        std::vector<int> keys;
    };
    const std::string fu = utf8(u8"歩");
    const Case cases[] = {
        {"\x1b[A\x1b[B\x1b[D\x1b[C", {224, 72, 224, 80, 224, 75, 224, 77}},
        {"\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~", {224, 71, 224, 79, 224, 71, 224, 79, 224, 71, 224, 79}},
        {"\x1b[5~\x1b[6~\x1b[2~\x1b[3~", {224, 73, 224, 81, 224, 82, 224, 83}},
        {"\x1b[1;5C\x1bOA", {224, 77, 224, 72}},  // modifiers do not change the key
        {"\x1b[Za", {'a'}},                       // a sequence with no key is dropped
        {"\x1bx", {27, 'x'}},                     // Esc and then a key of its own
        {"\x03\x11\n\r", {3, 17, 13, 13}},
        {fu + "b", {0x95, 0xE0, 'b'}},  // a UTF-8 character arrives in CP932
    };
    for (const Case& c : cases) {
        KeyFeed feed(c.bytes, true);
        EXPECT_EQ(feed.read(c.keys.size()), c.keys) << c.bytes;
        EXPECT_FALSE(keyWaiting()) << c.bytes;
    }
}

TEST(ConsoleKeys, ALoneEscapeIsEscAfterTheWait) {
    KeyFeed feed("\x1b", true);  // the writer stays open: nothing follows within the wait
    EXPECT_EQ(readKey(), 27);
    EXPECT_FALSE(keyWaiting());
}

TEST(ConsoleKeys, EditorKeysTellAPrefixFromALeadByte) {
    setLocaleUtf8ForTest(true);
    KeyFeed feed("\x1b[3~" + utf8(u8"と") + "z", true);
    KeyChar del = readKeyChar();
    EXPECT_TRUE(del.extended);
    EXPECT_EQ(del.code, kKeyDelete);
    KeyChar to = readKeyChar();  // "と" is 82 C6 in CP932
    EXPECT_FALSE(to.extended);
    EXPECT_EQ(to.bytes[0], 0x82);
    EXPECT_EQ(to.bytes[1], 0xC6);
    KeyChar z = readKeyChar();
    EXPECT_EQ(z.bytes[0], 'z');
    EXPECT_EQ(z.bytes[1], 0);
    setLocaleUtf8ForTest(false);
}

TEST(ConsoleKeys, OffATerminalAKeyIsOneByteAndTheEndIsEnter) {
    KeyFeed feed("\x1b[Ay\n", false);
    feed.endInput();
    EXPECT_TRUE(keyWaiting());
    EXPECT_EQ(feed.read(5), (std::vector<int>{27, '[', 'A', 'y', '\n'}));
    EXPECT_FALSE(keyWaiting());  // the end of input is no waiting key
    EXPECT_EQ(readKey(), 13);
    discardKeys();  // returns although the input is at its end
    EXPECT_EQ(readKey(), 13);
}

// A pseudo-terminal: its master side (the window) and its slave side (the program's terminal).
bool openTerminal(int& master, int& slave) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    return slave >= 0;
}

TEST(ConsoleKeys, ReadsFromARealTerminal) {
    int master, slave;
    ASSERT_TRUE(openTerminal(master, slave));
    termios mode;
    ASSERT_EQ(tcgetattr(slave, &mode), 0);
    cfmakeraw(&mode);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &mode), 0);
    keysUseDescriptor(slave, true, 30);
    EXPECT_FALSE(keyWaiting());
    ASSERT_EQ(write(master, "\x1b[6~q", 5), 5);
    usleep(20000);
    EXPECT_TRUE(keyWaiting());
    EXPECT_EQ(readKey(), 224);
    EXPECT_EQ(readKey(), kKeyPageDown);
    EXPECT_EQ(readKey(), 'q');
    EXPECT_TRUE(keysFromTerminal());
    // The window closes: the terminal reads at its end, and nobody is there to answer.
    close(master);
    EXPECT_EQ(readKey(), kKeyEnter);
    EXPECT_FALSE(keysFromTerminal());
    keysReset();
    close(slave);
}

TEST_F(ConsoleUtf8, ScreenOperationsOffATerminalKeepLinesApart) {
    console.reset();  // standard output is not a terminal
    int row = 0, column = 0;
    std::string out = captureStdout([&] {
        clear_line_win32();  // nothing written yet: no line end
        out_puts("stamp");
        clear_line_win32();  // a line end after the stamp
        clear_line_win32();  // already at a line start: nothing
        out_puts("x");
        erase_eos_win32();
        out_puts("y");
        erase_csb_win32();
        out_puts("z");
        erase_eof_win32();
        cursor_on_win32();
        cursor_off_win32();
        locate_win32(3, 4);
        get_cursor_position_win32(row, column);
    });
    EXPECT_EQ(out, "stamp\nx\ny\nz");
    EXPECT_EQ(row, 1);
    EXPECT_EQ(column, 1);
}

TEST_F(ConsoleUtf8, ScreenOperationsOnATerminalAreAnsiSequences) {
    console.reset();
    console.outputTerminal = true;  // the pipe stands in for the terminal
    struct Case {
        void (*operation)();
        const char* sequence;
    };
    const Case cases[] = {
        {clear_line_win32, "\r\x1b[2K"},  // the whole line, cursor to its start
        {erase_eos_win32, "\r\x1b[J"},    // from the start of the line to the end of the screen
        {erase_csb_win32, "\r\x1b[J"},
        {erase_eof_win32, "\x1b[K"},  // from the cursor; the cursor stays
        {cursor_on_win32, "\x1b[?25h"},
        {cursor_off_win32, "\x1b[?25l"},
        {[] { locate_win32(1, 1); }, "\x1b[1;1H"},
        {[] { locate_win32(24, 80); }, "\x1b[24;80H"},
    };
    for (const Case& c : cases) EXPECT_EQ(captureStdout(c.operation), c.sequence);
    console.reset();
}

TEST(ConsoleDeathTest, AFailingTerminalCallEndsWithCode6) {
    // Standard output closed: the write of the sequence fails with EBADF.
    EXPECT_EXIT(
        {
            setLocaleUtf8ForTest(true);
            console.outputTerminal = true;
            close(STDOUT_FILENO);
            clear_line_win32();
        },
        ::testing::ExitedWithCode(6), "clear_line_win32\\(\\): FillConsoleOutputCharacter\\(\\) error - 9\n");
    EXPECT_EXIT(
        {
            console.outputTerminal = true;
            close(STDOUT_FILENO);
            locate_win32(1, 1);
        },
        ::testing::ExitedWithCode(6), "locate_win32\\(\\): SetConsoleScreenBufferInfo\\(\\) error - 9");
}

// The program's terminal loses its window after start-up: every call on it answers EIO. The
// screen operations, the cursor report and the mode changes go on quietly and stay quiet; the
// hang-up signal, not a console failure, ends a run then, and the first EIO raises it once (the
// system sends it to the session's leader only).
volatile sig_atomic_t hangUps = 0;
[[noreturn]] void useTerminalAfterItHungUp() {
    std::signal(SIGHUP, [](int) { hangUps = hangUps + 1; });
    int master, slave;
    if (!openTerminal(master, slave)) std::_Exit(3);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    console.reset();
    init_console_win32();
    if (!console.raw || !console.outputTerminal) std::_Exit(4);
    close(master);
    clear_line_win32();
    erase_eos_win32();
    erase_csb_win32();
    erase_eof_win32();
    cursor_off_win32();
    locate_win32(3, 4);
    int row = 0, column = 0;
    get_cursor_position_win32(row, column);
    reset_console_win32();
    set_console_win32();
    cursor_on_win32();
    std::fprintf(stderr, "went on at %d,%d after %d hang-up signal", row, column, int(hangUps));
    std::_Exit(0);
}

TEST(ConsoleDeathTest, ATerminalThatHungUpIsNoFailure) {
    EXPECT_EXIT(useTerminalAfterItHungUp(), ::testing::ExitedWithCode(0), "^went on at 1,1 after 1 hang-up signal$");
}

// A container's memory limit, cgroup v2 or v1: the lowest of the group and the groups above it;
// "max" and v1's figure near 2^63 are no limit.
TEST(FramePlatform, CgroupMemoryLimit) {
    char pattern[] = "/tmp/tavon_cgroup_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    auto put = [&](const std::string& path, const std::string& text) {
        std::string dir = path.substr(0, path.rfind('/'));
        ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
        std::ofstream(path) << text;
    };
    put(root + "/memory.max", "max\n");
    put(root + "/box/memory.max", "2147483648\n");
    put(root + "/box/job/memory.max", "max\n");
    put(root + "/open/memory.max", "max\n");
    put(root + "/memory/memory.limit_in_bytes", "9223372036854771712\n");
    put(root + "/memory/docker/abc/memory.limit_in_bytes", "1073741824\n");
    struct Case {
        const char* cgroup;
        bool limited;
        uint64_t limit;
    } cases[] = {
        {"0::/box/job\n", true, 2147483648ull},
        {"0::/box\n", true, 2147483648ull},
        {"0::/open\n", false, 0},
        {"0::/\n", false, 0},
        {"0::/box/job/gone\n", true, 2147483648ull},
        {"4:memory:/docker/abc\n3:cpu:/docker/abc\n", true, 1073741824ull},
        {"4:cpu,memory:/docker/abc/inner\n", true, 1073741824ull},
        {"4:memory:/\n", false, 0},
        {"3:cpu:/docker/abc\n", false, 0},
        {"", false, 0},
        {"4:memory:/docker/abc\n0::/box\n", true, 1073741824ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cgroup);
        uint64_t limit = 0;
        EXPECT_EQ(cgroupMemoryLimit(c.cgroup, root, limit), c.limited);
        if (c.limited) {
            EXPECT_EQ(limit, c.limit);
        }
    }
    ASSERT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0);
}

TEST(FramePlatform, MemoryClockAndExecutable) {
    MemoryStatus status;
    EXPECT_TRUE(parseMeminfo("MemTotal:       16318440 kB\nMemFree: 1 kB\nMemAvailable:    8000000 kB\n", status));
    EXPECT_EQ(status.total, 16318440ull * 1024);
    EXPECT_EQ(status.available, 8000000ull * 1024);
    EXPECT_FALSE(parseMeminfo("MemTotal: 5 kB\n", status));
    ASSERT_TRUE(queryMemoryStatus(status));
    EXPECT_GT(status.total, 0u);
    EXPECT_LE(status.available, status.total);

    const char* savedTz = std::getenv("TZ");
    std::string kept = savedTz ? savedTz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(dateText(741476948), "Wed Jun 30 21:49:08 1993");
    EXPECT_EQ(dateText(0), "Thu Jan  1 00:00:00 1970");
    if (savedTz)
        setenv("TZ", kept.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    int64_t ms = clockMilliseconds();
    EXPECT_LE(std::abs(ms / 1000 - static_cast<int64_t>(clockSeconds())), 1);

    std::string dir = executableDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(executablePath(), dir + "/" + executablePath().substr(dir.size() + 1));
    EXPECT_EQ(executablePath().find('/', dir.size() + 1), std::string::npos);
}

TEST(FramePlatform, ChildStatusIncludesSignals) {
    ChildResult ok = runChild("/bin/sh", {"-c", "exit 3"});
    EXPECT_TRUE(ok.started);
    EXPECT_EQ(ok.status, 3);
    ChildResult killed = runChild("/bin/sh", {"-c", "kill -TERM $$"});
    EXPECT_TRUE(killed.started);
    EXPECT_EQ(killed.status, -SIGTERM);
    ChildResult missing = runChild("/nonexistent/tavon", {"tavon_in.txt"});
    EXPECT_FALSE(missing.started);
    EXPECT_NE(missing.error, 0);
}

TEST(FramePlatform, ChildStreamsGoToFilesAndAnyChildIsWaitedFor) {
    std::string dir = makeTemporaryDirectory();
    ASSERT_FALSE(dir.empty());
    ChildStreams streams{"/dev/null", dir + "/out", dir + "/err", true};
    int error = 0;
    int slow = startChild("/bin/sh", {"-c", "sleep 0.3; exit 4"}, ChildStreams(), error);
    int fast = startChild("/bin/sh", {"-c", "echo out; echo err >&2; read x || exit 5"}, streams, error);
    ASSERT_GT(slow, 0);
    ASSERT_GT(fast, 0);
    int pid = -1;
    ChildResult first = waitChild(pid);
    EXPECT_EQ(pid, fast);
    EXPECT_EQ(first.status, 5);  // its input was the empty file
    pid = -1;
    ChildResult second = waitChild(pid);
    EXPECT_EQ(pid, slow);
    EXPECT_EQ(second.status, 4);
    std::ifstream out(dir + "/out"), err(dir + "/err");
    std::string outText, errText;
    std::getline(out, outText);
    std::getline(err, errText);
    EXPECT_EQ(outText, "out");
    EXPECT_EQ(errText, "err");
    pid = -1;
    EXPECT_FALSE(waitChild(pid).started);  // no child left
    removeTemporaryDirectory(dir);
    EXPECT_NE(access(dir.c_str(), F_OK), 0);
}

}  // namespace
}  // namespace tavon
