// The output file's charset, the side-file look-up of an installed program and the escaping of
// control bytes on the error stream.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "console/output.h"
#include "console/output_file.h"
#include "console/platform.h"

namespace tavon {
namespace {

class OutputFile : public ::testing::Test {
  protected:
    // mkdtemp overwrites the X's in place, so the pattern has to be a writable array and not a
    // pointer to a literal. After a failed assertion here the test body is skipped, but TearDown
    // still runs, with dir empty.
    void SetUp() override {
        char pattern[] = "/tmp/tavon_output_file_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::system(("rm -rf " + dir).c_str()); }
    std::string path(const char* name) const { return dir + "/" + name; }
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before the caller goes on. Binary mode keeps line ends as given.
    static void write(const std::string& file, const std::string& bytes) {
        std::ofstream(file, std::ios::binary) << bytes;
    }
    static std::string read(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string dir;
};

// 以上 in CP932 and in UTF-8.
const std::string kCp932 = "\x88\xc8\x8f\xe3";
const std::string kUtf8 = "\xe4\xbb\xa5\xe4\xb8\x8a";

// Each case gives the file's state before opening, the charset asked for and the one expected. In
// these cases UTF-8 comes out only when it is asked for and the file is missing, empty or already
// UTF-8.
TEST_F(OutputFile, CharsetOfNewAndExistingFiles) {
    struct Case {
        const char* name;
        const char* before;  // nullptr: no file
        bool utf8Wanted;
        bool utf8;
    } cases[] = {
        {"new-default", nullptr, false, false},
        {"new-utf8", nullptr, true, true},
        {"empty-utf8", "", true, true},
        {"ascii-utf8", "tavon\n", true, false},  // plain ASCII reads as CP932, as the reader has it
        {"cp932-kept", "\x88\xc8\x8f\xe3\n", true, false},
        {"utf8-kept", "\xe4\xbb\xa5\xe4\xb8\x8a\n", true, true},
        {"utf8-without-option", "\xe4\xbb\xa5\xe4\xb8\x8a\n", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = path(c.name);
        // A null pointer leaves the file missing, while "" creates an empty one; these are
        // separate cases.
        if (c.before) write(file, c.before);
        // Asked before the stream is opened, while the file is still in the state the case
        // describes.
        EXPECT_EQ(outputFileTakesUtf8(file.c_str(), c.utf8Wanted), c.utf8);
        FILE* out = openOutputStream(file.c_str(), c.utf8Wanted);
        ASSERT_NE(out, nullptr);
        // A character split over two writes comes out whole.
        std::fputs(kCp932.substr(0, 1).c_str(), out);
        // The flush pushes the lead byte 0x88 out alone, so a converting stream has to hold it
        // until 0xC8 arrives with the next write.
        std::fflush(out);
        std::fputs((kCp932.substr(1) + "\n").c_str(), out);
        ASSERT_EQ(std::fclose(out), 0);
        // Earlier contents must still be in front, so opening appends: "ascii-utf8" ends as the 6
        // bytes of "tavon\n", then 4 CP932 bytes and a newline, 11 in all.
        EXPECT_EQ(read(file), std::string(c.before ? c.before : "") + (c.utf8 ? kUtf8 : kCp932) + "\n");
    }
}

TEST_F(OutputFile, AFileThatCannotBeOpenedAnswersNull) {
    EXPECT_EQ(openOutputStream(path("no-such-dir/x.qzo").c_str(), true), nullptr);
    EXPECT_EQ(openOutputStream(path("no-such-dir/x.qzo").c_str(), false), nullptr);
}

TEST(SideFiles, LookedForHereBesideTheExecutableThenInTheInstalledShareDirectory) {
    EXPECT_EQ(installedShareDirectory("/usr/local/bin"), "/usr/local/share/tavon");
    EXPECT_EQ(installedShareDirectory("/tmp/x/opt/bin"), "/tmp/x/opt/share/tavon");
    EXPECT_EQ(installedShareDirectory(""), "");
    // The flag puts the bare name, relative to the current directory, ahead of the two installed
    // places.
    EXPECT_EQ(sideFileCandidates("tavon_env.txt", "/p/bin", true),
              (std::vector<std::string>{"tavon_env.txt", "/p/bin/tavon_env.txt", "/p/share/tavon/tavon_env.txt"}));
    EXPECT_EQ(sideFileCandidates("tavon_help.txt", "/p/bin", false),
              (std::vector<std::string>{"/p/bin/tavon_help.txt", "/p/share/tavon/tavon_help.txt"}));
    // Without an executable directory neither installed path can be built, so the bare name is the
    // one candidate even with the flag off.
    EXPECT_EQ(sideFileCandidates("tavon_help.txt", "", false), (std::vector<std::string>{"tavon_help.txt"}));
}

TEST(ErrorStream, ControlBytesAreShownAsHexAndTextIsLeftAlone) {
    const std::string cases[][2] = {
        {"plain 以上\n", "plain 以上\n"},
        {"tab\tkept\n", "tab\tkept\n"},
        {"\x1b[2J\x07", "\\x1B[2J\\x07"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"del\x7f cr\r", "del\\x7F cr\\x0D"},
        {"\x88\xc8\x8f\xe3", "\x88\xc8\x8f\xe3"},  // CP932 bytes above 0x7F are text
    };
    // The length is passed separately, so the NUL inside the fourth case is escaped and does not
    // end the text.
    for (const auto& c : cases) EXPECT_EQ(escapeControlBytes(c[0].data(), c[0].size()), c[1]);
}

}  // namespace
}  // namespace tavon
