// The command line and the option setters: messages and exit codes, splitting, the run mode,
// /L, /M, /E, /H, /X, /T, option lines of a problem and the persistent copies.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "console/charset.h"
#include "console/files.h"
#include "frame/options.h"
#include "console/platform.h"
#include "pieces/catalogue.h"
#include "pieces/definition.h"
#include "problem/problem.h"

namespace tavon {
namespace {

// Each test runs in a fresh directory of its own, so default file names land there.
class OptionsTest : public ::testing::Test {
  protected:
    // Every test starts from reset global state, since the setters under test write into the
    // shared options and problem objects. The ASSERT macros abort the setup at the first failed
    // call, so a test body does not go on in the wrong directory.
    void SetUp() override {
        options.reset();
        problem.reset();
        // mkdtemp overwrites the six X characters in place with a unique suffix, so the pattern
        // has to be a writable array and not a pointer to a literal. The finished name is copied
        // into dir only after the call has succeeded.
        char pattern[] = "/tmp/tavon-options-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        // The old directory has to be read before chdir, because TearDown returns to it by this
        // absolute path.
        ASSERT_NE(getcwd(previousDir, sizeof previousDir), nullptr);
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    void TearDown() override {
        // Resetting the options comes first: it finishes with the output file a test may have
        // opened in the directory. Several tests rely on the same effect when they call
        // options.reset() and then read the written text back.
        options.reset();
        problem.reset();
        // The process steps out of the temporary directory before the directory is deleted;
        // otherwise the next test would start with a working directory that no longer exists and
        // getcwd would fail.
        ASSERT_EQ(chdir(previousDir), 0);
        std::string command = "rm -rf '" + dir + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    void writeFile(const std::string& name, const std::string& content) {
        // The stream is a temporary, destroyed at the end of this statement, so the content is
        // flushed and the file closed before the code under test opens it. Binary mode writes the
        // bytes exactly as given. A relative name lands in the test's own directory.
        std::ofstream(name, std::ios::binary) << content;
    }
    std::string readFile(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Scans the arguments (without the program name); answers the code and keeps the error text.
    int scan(std::vector<std::string> args) {
        // The vector is taken by value, so the program name can be put in front without changing
        // the caller's table row. scan() does not reset the options: settings from an earlier call
        // stay in force, and a test that wants a fresh start has to call options.reset() itself.
        args.insert(args.begin(), "tavon");
        ::testing::internal::CaptureStderr();
        int code = scanCommandLine(args, kOptionLetters);
        // The captured text replaces that of the previous scan, so errors describes only the
        // latest call. The capture must be closed on every path before another one is started,
        // which is why nothing returns between the two capture calls.
        errors = ::testing::internal::GetCapturedStderr();
        return code;
    }

    std::string dir;
    // Filled by getcwd in SetUp and used once more in TearDown; it is a plain buffer because
    // getcwd writes into memory supplied by the caller.
    char previousDir[4096];
    std::string errors;
};

// ---------------------------------------------------------------------------------------------
// Messages and exit codes

struct MessageCase {
    std::vector<std::string> args;
    int code;
    // The exact standard error text, including the blank line that ends each message; an empty
    // string demands that nothing at all was printed.
    std::string message;
};

TEST_F(OptionsTest, MessagesAndExitCodes) {
    // The table is built inside the test because some rows use dir, which is known only at run
    // time. Errors in slash options quote the upper-cased text, so "/q" is reported as "/Q", while
    // long options are quoted as typed and "-jx" is quoted in its long form "--jobs=x". In
    // "/L5/Q7" the first option is accepted and only the faulty remainder "/Q7" is named. The
    // argument of "/ESM=9000000000G" is refused because nine thousand million times 2^30 exceeds a
    // signed 64-bit count.
    const MessageCase cases[] = {
        {{"/Q"}, 1, "オプション文字エラー... /Q\n\n"},
        {{"/q"}, 1, "オプション文字エラー... /Q\n\n"},
        {{"/"}, 1, "オプション文字エラー... /\n\n"},
        {{"/L5/Q7"}, 1, "オプション文字エラー... /Q7\n\n"},
        {{"/L"}, 1, "オプション引数なし... /L\n\n"},
        {{"/M"}, 1, "オプション引数なし... /M\n\n"},
        {{"/H"}, 1, "オプション引数なし... /H\n\n"},
        {{"/E"}, 1, "オプション引数なし... /E\n\n"},
        {{"/R"}, 1, "オプション引数なし... /R\n\n"},
        {{"/I"}, 1, "オプション引数なし... /I\n\n"},
        {{"/PX"}, 1, "オプション引数なし... /PX\n\n"},
        {{"/P/L"}, 1, "オプション引数なし... /L\n\n"},
        {{"/TX"}, 1, "オプション引数エラー... /TX\n\n"},
        {{"/T5A"}, 1, "オプション引数エラー... /T5A\n\n"},
        {{"/ESM=9000000000G"}, 1, "オプション引数エラー... /ESM=9000000000G\n\n"},
        {{"missing.txt"}, 1, "入力ファイル missing.txt オープンエラー...\n（No such file or directory）\n\n"},
        {{"/Imissing.txt"}, 1, "入力ファイル missing.txt オープンエラー...\n（No such file or directory）\n\n"},
        // The first component names an existing directory: a path, missing, not options.
        {{"/tmp/no-such-tavon-file.txt"},
         1,
         "入力ファイル /tmp/no-such-tavon-file.txt オープンエラー...\n（No such file or directory）\n\n"},
        {{"/O" + dir + "/no-such-dir/x.qzo"},
         1,
         "出力ファイル " + dir + "/no-such-dir/x.qzo オープンエラー...\n（No such file or directory）\n\n"},
        {{"/Rno-such.qzs"}, 1, "待避ファイル no-such.qzs オープンエラー...\n（No such file or directory）\n\n"},
        // Numbers that are not numbers are errors, not the value 0 or a clamp.
        {{"/Labc"}, 1, "オプション引数エラー... /LABC\n\n"},
        {{"/L3,x"}, 1, "オプション引数エラー... /L3,X\n\n"},
        {{"/T x"}, 1, "オプション引数エラー... /T X\n\n"},
        {{"/MHE=x"}, 1, "オプション引数エラー... /MHE=X\n\n"},
        {{"/MYE=MB"}, 1, "オプション引数エラー... /MYE=MB\n\n"},
        {{"/EMHEH=x"}, 1, "オプション引数エラー... /EMHEH=X\n\n"},
        {{"/ETD=,PL"}, 1, "オプション引数エラー... /ETD=,PL\n\n"},
        {{"--file-charset=latin1"}, 1, "オプション引数エラー... --file-charset=latin1\n\n"},
        {{"/L-1", "/L3,5", "/MHE=64MB,YE=5", "/EMHEH=100,TD=4", "--file-charset=utf-8"}, 0, ""},
        {{"--jobs=x"}, 1, "オプション引数エラー... --jobs=x\n\n"},
        {{"--jobs="}, 1, "オプション引数エラー... --jobs=\n\n"},
        {{"--no-such"}, 1, "オプション文字エラー... --no-such\n\n"},
        {{"--part=0/4"}, 1, "オプション引数エラー... --part=0/4\n\n"},
        {{"--part=5/4"}, 1, "オプション引数エラー... --part=5/4\n\n"},
        {{"--part=1/0"}, 1, "オプション引数エラー... --part=1/0\n\n"},
        {{"--part=2"}, 1, "オプション引数エラー... --part=2\n\n"},
        {{"--part=a/4"}, 1, "オプション引数エラー... --part=a/4\n\n"},
        {{"--part=1/10000"}, 1, "オプション引数エラー... --part=1/10000\n\n"},
        {{"--part"}, 1, "オプション引数エラー... --part\n\n"},
        {{"--merge=a"}, 1, "オプション引数エラー... --merge=a\n\n"},
        {{"--merge"}, 1, "オプション引数なし... --merge（パートファイルがありません）\n\n"},
        {{"--part=1/4", "--merge", "a"}, 1, "オプション併用エラー... --part と --merge\n\n"},
        {{"--part=1/4", "-j", "2"}, 1, "オプション併用エラー... --part と --jobs\n\n"},
        {{"-jx"}, 1, "オプション引数エラー... --jobs=x\n\n"},
        {{"-j"}, 1, "オプション引数エラー... --jobs=\n\n"},
        {{"/L5", "/P", "/B2", "/BM", "/B", "/T", "/T-", "/X", "/XAS", "/MHE", "/HHPPA"}, 0, ""},
    };
    for (const MessageCase& c : cases) {
        // Without this reset a row would inherit the part, merge or job settings of the row
        // before, and the combination errors could then appear in rows that do not ask for them.
        options.reset();
        SCOPED_TRACE(c.args[0]);
        EXPECT_EQ(scan(c.args), c.code);
        EXPECT_EQ(errors, c.message);
    }
}

TEST_F(OptionsTest, LongOptionsAreKeptInOrderAndNeverFileNames) {
    EXPECT_EQ(scan({"--jobs=3", "/L5", "--jobs=0"}), 0);
    EXPECT_EQ(options.jobs, processorCount());  // 0: the processors online; the last one counts
    // Both texts are kept although only the last one decides the value: the list records what was
    // typed, and "/L5" between them is left out because it is not a long option.
    EXPECT_EQ(options.longOptions, (std::vector<std::string>{"--jobs=3", "--jobs=0"}));
    EXPECT_TRUE(options.inputName.empty());
    EXPECT_EQ(options.runMode, 9);  // no input file

    options.reset();
    EXPECT_EQ(scan({"--jobs=4"}), 0);
    EXPECT_EQ(options.jobs, 4);

    // -j N and -jN are --jobs=N; the number after -j is never taken for the input file.
    struct ShortCase {
        std::vector<std::string> args;
        int jobs;
    };
    // The pair "-j", "0", "/L5" shows that only the one argument after a bare "-j" is consumed and
    // that scanning goes on behind it. In the last row the short form overrides the long one
    // because it comes later, so the result is 5 and not 2.
    const ShortCase shortCases[] = {
        {{"-j", "6"}, 6},
        {{"-j3"}, 3},
        {{"-j0"}, processorCount()},
        {{"-j", "0", "/L5"}, processorCount()},
        {{"--jobs=2", "-j", "5"}, 5},
    };
    for (const ShortCase& c : shortCases) {
        options.reset();
        SCOPED_TRACE(c.args.back());
        EXPECT_EQ(scan(c.args), 0);
        EXPECT_EQ(options.jobs, c.jobs);
        // Guards the separated form: in "-j", "6" the word "6" carries no option sign, so it would
        // be taken as the input name if it were not consumed together with "-j".
        EXPECT_TRUE(options.inputName.empty());
    }
}

// --part=K/N and --merge: the files named after --merge are parts (never problem files, and no
// file is opened yet); a part takes an output file's name without writing the file.
TEST_F(OptionsTest, PartsAndTheirMerge) {
    // The name is recorded while outputFile stays null and nothing appears on disk, unlike a
    // normal "/O", which opens its file during the scan.
    EXPECT_EQ(scan({"--part=3/4", "/Oout.qzo"}), 0) << errors;
    EXPECT_EQ(options.partIndex, 3);
    EXPECT_EQ(options.partCount, 4);
    EXPECT_EQ(options.outputName, "out.qzo");
    EXPECT_EQ(options.outputFile, nullptr);
    EXPECT_FALSE(pathExists("out.qzo"));
    EXPECT_TRUE(options.longOptions.empty());  // a batch child gets no part

    options.reset();
    writeFile("a.part", "x\n");
    // One listed part exists and the other does not, yet the scan succeeds, because it only
    // collects names. The "--" does not end the list; it makes the following "/L0" a file name as
    // well, so three names are collected and the solution limit is untouched.
    EXPECT_EQ(scan({"--merge", "a.part", "missing.part", "--", "/L0"}), 0) << errors;
    EXPECT_TRUE(options.merge);
    EXPECT_EQ(options.mergeFiles, (std::vector<std::string>{"a.part", "missing.part", "/L0"}));
    EXPECT_EQ(options.inputFile, nullptr);
    EXPECT_EQ(options.runMode, 0);  // solved from the parts, not the editor

    // The save file has to exist here, or "/R" could fail with its own open error and the test
    // would not reach the conflict with --merge. Only the start of the message is searched for,
    // since the two conflicts name different options.
    writeFile("save.qzs", "x\n");
    for (const char* other : {"/Rsave.qzs", "--part=1/2"}) {
        options.reset();
        EXPECT_EQ(scan({"--merge", "a.part", other}), 1);
        EXPECT_NE(errors.find("オプション併用エラー... "), std::string::npos) << errors;
    }
}

TEST_F(OptionsTest, DoubleDashEndsTheOptions) {
    // A file whose name looks like an option is needed to tell the two readings apart: as a name
    // it can be opened and jobs stays at 1, as an option it would set jobs to 2.
    writeFile("--jobs=2", "x\n");
    EXPECT_EQ(scan({"/L3", "--", "--jobs=2"}), 0) << errors;
    EXPECT_EQ(options.inputName, "--jobs=2");
    EXPECT_EQ(options.jobs, 1);
    EXPECT_EQ(options.solutionLimit, 3);
    // After "--" an argument that looks like an option is the file name.
    options.reset();
    // The message shows the name "/L0" reaching the file open unchanged; had it been read as an
    // option, the scan would have succeeded with code 0 as it does elsewhere for "/L0".
    EXPECT_EQ(scan({"--", "/L0"}), 1);
    EXPECT_EQ(errors, "入力ファイル /L0 オープンエラー...\n（No such file or directory）\n\n");
}

TEST_F(OptionsTest, AtMostNineETextsOnTheCommandLine) {
    // The limit counts /E options and not the settings inside them: nine separate arguments fill
    // the list exactly, and one more makes the scan answer 1.
    std::vector<std::string> nine(9, "/ETD=1");
    EXPECT_EQ(scan(nine), 0);
    EXPECT_EQ(options.commandLineE.size(), 9u);

    options.reset();
    std::vector<std::string> ten(10, "/ETD=1");
    EXPECT_EQ(scan(ten), 1);
    EXPECT_EQ(errors, "");  // the tenth ends the run without a message
}

TEST_F(OptionsTest, MalformedLetterTableEndsWithCodeTwo) {
    std::vector<std::string> args = {"tavon", "/L5"};
    // scanCommandLine is called directly because scan() passes the regular letter table. The two
    // tables differ only in the closing bracket, and the arguments are the same, so code 2 comes
    // from the table and not from the user's input, whose errors answer 1.
    EXPECT_EQ(scanCommandLine(args, "L:X[ "), 2);
    options.reset();
    EXPECT_EQ(scanCommandLine(args, "L:X[ ]"), 0);
}

// ---------------------------------------------------------------------------------------------
// Splitting, file names and the Linux path rule

TEST_F(OptionsTest, OneArgumentHoldsSeveralOptions) {
    EXPECT_EQ(scan({"/L5/P"}), 0);
    EXPECT_EQ(options.solutionLimit, 5);
    EXPECT_TRUE(options.pause);

    options.reset();
    // Option letters are recognised in lower case too, and each "/" starts the next option, so
    // this one argument sets four unrelated values.
    EXPECT_EQ(scan({"/l3/t4/xs/b2"}), 0);
    EXPECT_EQ(options.solutionLimit, 3);
    EXPECT_EQ(options.traceLevel, 4);
    EXPECT_TRUE(options.x.S);
    EXPECT_TRUE(options.noEcho);
}

TEST_F(OptionsTest, FileNameOptionsTakeTheRestWhole) {
    // Both directories must exist so that the output file can really be created. The path contains
    // "/P" on purpose: it is the same text that switched on the pause in "/L5/P", and here it has
    // to remain part of the name that "/O" takes.
    ASSERT_EQ(mkdir("sub", 0755), 0);
    ASSERT_EQ(mkdir("sub/P", 0755), 0);
    std::string outPath = dir + "/sub/P/Out.qzo";
    EXPECT_EQ(scan({"/L4/O" + outPath}), 0) << errors;
    EXPECT_EQ(options.solutionLimit, 4);
    EXPECT_FALSE(options.pause);             // the "/P" is part of the name
    EXPECT_EQ(options.outputName, outPath);  // case kept
    ASSERT_NE(options.outputFile, nullptr);
    std::fputs("x", options.outputFile);
    // The text written above may still sit in the stream's buffer. The reset has to come before
    // the file is read back, since it brings the text to disk.
    options.reset();
    EXPECT_EQ(readFile(outPath), "x");

    std::string savePath = dir + "/sub/Save.qzs";
    writeFile(savePath, "saved");
    EXPECT_EQ(scan({"/R" + savePath}), 0);
    EXPECT_EQ(options.saveName, savePath);
    EXPECT_NE(options.saveFile, nullptr);
    // A save file alone selects mode 7, with no input file needed; the plain input file further
    // down selects mode 0.
    EXPECT_EQ(options.runMode, 7);

    options.reset();
    std::string inputPath = dir + "/sub/Problem.txt";
    writeFile(inputPath, "H#1!BSK 55OU,51OU.\n");
    EXPECT_EQ(scan({"/I" + inputPath}), 0) << errors;
    EXPECT_EQ(options.inputName, inputPath);
    EXPECT_NE(options.inputFile, nullptr);
    EXPECT_EQ(options.runMode, 0);
}

TEST_F(OptionsTest, AnAbsolutePathOfAnExistingFileIsTheInputFile) {
    std::string path = dir + "/problem.txt";
    writeFile(path, "H#1!BSK 55OU,51OU.\n");
    EXPECT_EQ(scan({path}), 0) << errors;
    EXPECT_EQ(options.inputName, path);
    EXPECT_NE(options.inputFile, nullptr);
    EXPECT_EQ(options.runMode, 0);

    // A path whose first component names nothing is read as options; a directory is a path, and
    // the system says why it is no problem file.
    options.reset();
    // Splitting goes by "/", so only the first piece is tried as an option and quoted, in upper
    // case; "problem.txt" does not appear in the message.
    EXPECT_EQ(scan({"/no-such-dir/problem.txt"}), 1);
    EXPECT_EQ(errors, "オプション文字エラー... /NO-SUCH-DIR\n\n");
    options.reset();
    // Because the first component exists, "/tmp" is treated as a file name and not as the option
    // "/T" followed by "MP".
    EXPECT_EQ(scan({"/tmp"}), 1);
    EXPECT_EQ(errors, "入力ファイル /tmp オープンエラー...\n（Is a directory）\n\n");
}

TEST_F(OptionsTest, InputFileMayFollowTheOptions) {
    writeFile("problem.txt", "H#1!BSK 55OU,51OU.\n");
    // The output name is already in capitals and its first letter repeats the option letter:
    // "/OOUT.QZO" has to lose exactly one "O". The input file is found although it comes after the
    // options.
    EXPECT_EQ(scan({"/L0", "/OOUT.QZO", "problem.txt"}), 0) << errors;
    EXPECT_EQ(options.inputName, "problem.txt");
    EXPECT_NE(options.inputFile, nullptr);
    EXPECT_EQ(options.outputName, "OUT.QZO");
    EXPECT_NE(options.outputFile, nullptr);
    EXPECT_EQ(options.solutionLimit, 0);
    EXPECT_EQ(options.runMode, 0);
}

TEST_F(OptionsTest, OutputWithoutNameAppendsToTheDefaultFile) {
    // The file is given content beforehand to prove that the default output is extended and not
    // truncated. The fixed default name is harmless here because it is resolved inside the test's
    // temporary directory.
    writeFile("QZ000.QZO", "before\n");
    EXPECT_EQ(scan({"/O"}), 0);
    EXPECT_EQ(options.outputName, "QZ000.QZO");
    ASSERT_NE(options.outputFile, nullptr);
    std::fputs("after\n", options.outputFile);
    options.reset();
    EXPECT_EQ(readFile("QZ000.QZO"), "before\nafter\n");
}

TEST_F(OptionsTest, RunMode) {
    writeFile("problem.txt", "x\n");
    // Only existence matters for these files: the scan opens them but the single "x" is not judged
    // as a problem or a saved search.
    writeFile("save.qzs", "x");
    struct Case {
        std::vector<std::string> args;
        int runMode;
        bool batch;
    } cases[] = {
        {{}, 9, false},
        {{"/L3"}, 9, false},
        {{"problem.txt"}, 0, false},
        {{"problem.txt", "/EBATCH"}, 8, true},
        {{"/EBATCH"}, 9, false},  // no input file: the batch request is dropped
        {{"/Rsave.qzs"}, 7, false},
        {{"problem.txt", "/Rsave.qzs"}, 7, false},
    };
    // The rows also show the precedence: a save file gives mode 7 even when an input file is
    // present, and a batch request gives mode 8 only together with an input file. Without one the
    // request flag itself is cleared, not just the mode.
    for (const Case& c : cases) {
        options.reset();
        EXPECT_EQ(scan(c.args), 0) << errors;
        EXPECT_EQ(options.runMode, c.runMode) << (c.args.empty() ? "" : c.args.back());
        EXPECT_EQ(options.batchRequest, c.batch);
    }
    // A resume that was asked for and cannot be had is an error, not a plain solve.
    options.reset();
    errors.clear();
    EXPECT_EQ(scan({"problem.txt", "/Rno-such.qzs"}), 1);
    EXPECT_EQ(errors, "待避ファイル no-such.qzs オープンエラー...\n（No such file or directory）\n\n");
}

TEST_F(OptionsTest, ArgumentsArriveInTheLocaleCharset) {
    // The file exists under its UTF-8 name; the program knows it by its CP932 name.
    const char* utf8Name = reinterpret_cast<const char*>(u8"問題.txt");
    writeFile(utf8Name, "x\n");
    std::string utf8Output = std::string(reinterpret_cast<const char*>(u8"/O結果.qzo"));
    std::vector<std::string> args = {"tavon", "/L0", utf8Output, utf8Name};
    // The pointers refer to the characters held by args, so args must stay alive and unchanged
    // until the call is over. The count is passed separately and no null pointer is added at the
    // end.
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    // This test goes through readCommandLine and not scan(), because the conversion from the
    // locale's charset has to take place. The setting is global, so it is switched on just before
    // the call and off right after it.
    setLocaleUtf8ForTest(true);
    TextFile* input = readCommandLine(int(argv.size()), argv.data());
    setLocaleUtf8ForTest(false);
    EXPECT_NE(input, nullptr);
    // Plain literals and u8 literals have different bytes in this file: the stored names are
    // compared with plain ones, while the names on disk are checked through u8 text.
    EXPECT_EQ(options.inputName, "問題.txt");
    EXPECT_EQ(options.outputName, "結果.qzo");
    EXPECT_NE(options.outputFile, nullptr);
    EXPECT_TRUE(std::ifstream(reinterpret_cast<const char*>(u8"結果.qzo")).good());
    EXPECT_EQ(options.runMode, 0);
}

TEST_F(OptionsTest, UpperCasingLeavesTwoByteCharactersAlone) {
    // 0x83 0x61 is one character whose second byte is the ASCII code of "a".
    EXPECT_EQ(upperCase("ab\x83\x61z"), "AB\x83\x61Z");
    EXPECT_EQ(upperCase("歩fu"), "歩FU");
}

// ---------------------------------------------------------------------------------------------
// /L

struct LStep {
    // The option's argument without the leading "/L", which is how setL receives it.
    const char* text;
    // True makes the call write the persistent limit as well as the current one.
    bool persistent;
};

TEST_F(OptionsTest, SolutionLimitRules) {
    struct Case {
        std::vector<LStep> steps;
        // lastL is -1 until an /L was read and then holds its last number, or 0 for an empty text.
        // A stored 0 is what blocks later calls. For "5,0" it becomes 0, so a following "9" is
        // ignored; for "0,5" it becomes 5, so the "9" is accepted. The empty text also blocks but
        // leaves the limit at 10, which shows that limit and lastL are separate values.
        int limit, lastL, persistentLimit;
    } cases[] = {
        {{}, 10, -1, 10},
        {{{"5", false}}, 5, 5, 10},
        {{{"5", true}}, 5, 5, 5},
        {{{"5,7", true}}, 7, 7, 7},
        {{{"0", true}, {"5", false}}, 0, 0, 0},  // /L0 first: later /L have no effect
        {{{"5,0", false}, {"9", false}}, 0, 0, 10},
        {{{"0,5", false}, {"9", false}}, 9, 9, 10},  // only the last number of an /L counts
        {{{"", false}, {"5", true}}, 10, 0, 10},     // an empty /L stops later ones
        {{{"-3", false}}, -3, -3, 10},
    };
    for (const Case& c : cases) {
        options.reset();
        // setL answers 0 even for a call that is ignored, so a caller cannot tell from the result
        // whether the limit changed.
        for (const LStep& step : c.steps) EXPECT_EQ(setL(step.text, step.persistent), 0);
        EXPECT_EQ(options.solutionLimit, c.limit) << (c.steps.empty() ? "" : c.steps[0].text);
        EXPECT_EQ(options.lastL, c.lastL);
        EXPECT_EQ(options.solutionLimitPersistent, c.persistentLimit);
    }
}

TEST_F(OptionsTest, CommandLineLimitZeroOutlastsTheProblemsLimit) {
    EXPECT_EQ(scan({"/L0"}), 0);
    // The line is reported as applied although it changes nothing: the 0 left by the command line
    // blocks it by the same rule as a repeated /L.
    EXPECT_EQ(applyOptionLine("L5", false), kOptionLineApplied);
    EXPECT_EQ(options.solutionLimit, 0);
}

// ---------------------------------------------------------------------------------------------
// /M

TEST_F(OptionsTest, EscapeTableItems) {
    // Naming an escape table switches on two bits together, one for the search and one for the
    // table. They are kept apart here because a trailing "-" clears only the table bit: "HE,YE,-"
    // leaves both search bits set.
    constexpr uint32_t A = kSearchAttackerSearchBit | kSearchAttackerTable;
    constexpr uint32_t D = kSearchDefenderSearchBit | kSearchDefenderTable;
    struct Case {
        const char* text;
        // Expected entry counts. A size in MB is converted at 24 bytes an entry and rounded down:
        // 64 MB is 67108864 bytes, which gives 2796202 entries, and 48 MB gives exactly 2097152.
        // Results are held between 1000000 and 2000000000, so "HE=5" and "HE=-5" give the lower
        // bound and "HE=99999999MB" the upper one.
        long long he, ye, ye2;
        bool ye2On;
        // YE2 has its own flag and leaves the switch word at 0, unlike HE and YE.
        uint32_t switches;
        // The named flags follow the table bit: they are set when the item is given, with or
        // without a size, and cleared again by "-". The numbers 9, 10, 14, -1 and -2 in the texts
        // stand for HE, YE, YE2, HAS and YAS.
        bool heNamed, yeNamed;
    } cases[] = {
        {"HE=64MB", 2796202, 1000000, 1000000, false, A, true, false},
        {"HE=5", 1000000, 1000000, 1000000, false, A, true, false},
        {"HE", 1000000, 1000000, 1000000, false, A, true, false},
        {"9=3000000", 3000000, 1000000, 1000000, false, A, true, false},
        {"HE=1000001", 1000001, 1000000, 1000000, false, A, true, false},
        {"HE=2000000001", 2000000000, 1000000, 1000000, false, A, true, false},
        {"HE=99999999MB", 2000000000, 1000000, 1000000, false, A, true, false},
        {"HE=-5", 1000000, 1000000, 1000000, false, A, true, false},
        {"YE=3000000000", 1000000, 2000000000, 1000000, false, D, false, true},
        {"10=2500000", 1000000, 2500000, 1000000, false, D, false, true},
        {"YE2=5000000", 1000000, 1000000, 5000000, true, 0, false, false},
        {"14=48MB", 1000000, 1000000, 2097152, true, 0, false, false},
        {"HAS", 1000000, 1000000, 1000000, false, kSearchHAS, false, false},
        {"-1,-2", 1000000, 1000000, 1000000, false, kSearchHAS | kSearchYAS, false, false},
        {"YAS", 1000000, 1000000, 1000000, false, kSearchYAS, false, false},
        {"HE,YE=2000000", 1000000, 2000000, 1000000, false, A | D, true, true},
        {"HE,YE,-", 1000000, 1000000, 1000000, false, kSearchAttackerSearchBit | kSearchDefenderSearchBit, false,
         false},
        {"HE,YE,HE-", 1000000, 1000000, 1000000, false, kSearchAttackerSearchBit | D, false, true},
        {"HE,YE,10-", 1000000, 1000000, 1000000, false, A | kSearchDefenderSearchBit, true, false},
        {"HEX,Q", 1000000, 1000000, 1000000, false, 0, false, false},  // not items: ignored
    };
    for (const Case& c : cases) {
        options.reset();
        SCOPED_TRACE(c.text);
        EXPECT_EQ(setM(c.text), 0);
        EXPECT_EQ(options.mheEntries, c.he);
        EXPECT_EQ(options.myeEntries, c.ye);
        EXPECT_EQ(options.mye2Entries, c.ye2);
        EXPECT_EQ(options.mye2On, c.ye2On);
        EXPECT_EQ(options.searchSwitches, c.switches);
        EXPECT_EQ(options.mheNamed, c.heNamed);
        EXPECT_EQ(options.myeNamed, c.yeNamed);
    }
}

// ---------------------------------------------------------------------------------------------
// /E

TEST_F(OptionsTest, ESettings) {
    struct Case {
        const char* text;
        // Bucket counts become the smallest power of two strictly above the given number: 5 gives
        // 8, 8 gives 16, 1024 gives 2048. Zero and negative numbers give 1, and very large ones
        // stop at 2^30. The reserve is in bytes after the unit has been applied, so "2G" is stored
        // as 2147483648.
        long long mheBuckets, myeBuckets, reserve;
        // The unit letter is remembered beside the byte count; it is 0 when the number was given
        // without one or when no reserve was given.
        char unit;
        // XXD is lowered to an even number, downwards for negative values as well: 5 becomes 4 and
        // -3 becomes -4, while 6 is kept. TD is stored as given.
        int xxd, td;
        bool pl, nssm, nsam, batch;
    } cases[] = {
        {"MHEH=5", 8, 8388608, kMemoryReserveDefault, 0, 0, 0, false, false, false, false},
        {"MHEH=8", 16, 8388608, kMemoryReserveDefault, 0, 0, 0, false, false, false, false},
        {"M9H=0", 1, 8388608, kMemoryReserveDefault, 0, 0, 0, false, false, false, false},
        {"MHEH=-4", 1, 8388608, kMemoryReserveDefault, 0, 0, 0, false, false, false, false},
        {"MHEH=99999999999", 1LL << 30, 8388608, kMemoryReserveDefault, 0, 0, 0, false, false, false, false},
        {"MYEH=1000", 8388608, 1024, kMemoryReserveDefault, 0, 0, 0, false, false, false, false},
        {"M10H=1024", 8388608, 2048, kMemoryReserveDefault, 0, 0, 0, false, false, false, false},
        {"SM=2G", 8388608, 8388608, 2147483648LL, 'G', 0, 0, false, false, false, false},
        {"SM=512M", 8388608, 8388608, 536870912LL, 'M', 0, 0, false, false, false, false},
        {"SM=100000", 8388608, 8388608, 100000, 0, 0, 0, false, false, false, false},
        {"SM=8589934591G", 8388608, 8388608, 8589934591LL << 30, 'G', 0, 0, false, false, false, false},
        {"SM=8796093022207M", 8388608, 8388608, 8796093022207LL << 20, 'M', 0, 0, false, false, false, false},
        {"XXD=5", 8388608, 8388608, kMemoryReserveDefault, 0, 4, 0, false, false, false, false},
        {"XXD=-3", 8388608, 8388608, kMemoryReserveDefault, 0, -4, 0, false, false, false, false},
        {"TD=7", 8388608, 8388608, kMemoryReserveDefault, 0, 0, 7, false, false, false, false},
        {"PL,NSSM,NSAM", 8388608, 8388608, kMemoryReserveDefault, 0, 0, 0, true, true, true, false},
        {"TD=3,XXD=6,NSAM,MYEH=3", 8388608, 4, kMemoryReserveDefault, 0, 6, 3, false, false, true, false},
        {"BATCH", 8388608, 8388608, kMemoryReserveDefault, 0, 0, 0, false, false, false, true},
    };
    for (const Case& c : cases) {
        options.reset();
        SCOPED_TRACE(c.text);
        // setE takes the upper-cased text and the text as typed. The rows contain capitals only,
        // so the same string serves for both.
        EXPECT_EQ(setE(c.text, c.text, false), 0);
        EXPECT_EQ(options.mheBuckets, c.mheBuckets);
        EXPECT_EQ(options.myeBuckets, c.myeBuckets);
        EXPECT_EQ(options.memoryReserve, c.reserve);
        EXPECT_EQ(options.memoryReserveUnit, c.unit);
        EXPECT_EQ(options.XXD, c.xxd);
        EXPECT_EQ(options.TD, c.td);
        EXPECT_EQ(options.PL, c.pl);
        EXPECT_EQ(options.NSSM, c.nssm);
        EXPECT_EQ(options.NSAM, c.nsam);
        EXPECT_EQ(options.batchRequest, c.batch);
    }
}

// A reserve whose bytes a 64-bit count cannot hold is refused and leaves the reserve as it was.
TEST_F(OptionsTest, EReserveBeyondAByteCountIsAnArgumentError) {
    // These values lie just past the edge: 8589934592 is 2^33, and times 2^30 it makes 2^63, one
    // more than a signed 64-bit count can hold; 8796093022208M reaches the same 2^63. The largest
    // accepted values, one smaller each, are in the table of the test above. The last text shows
    // that the message quotes the whole option and not just the faulty item.
    for (const char* text :
         {"SM=8589934592G", "SM=9000000000G", "SM=-99999999999G", "SM=8796093022208M", "TD=3,SM=99999999999999M"}) {
        options.reset();
        SCOPED_TRACE(text);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(setE(text, text, false), 1);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string("オプション引数エラー... /E") + text + "\n\n");
        EXPECT_EQ(options.memoryReserve, kMemoryReserveDefault);
        EXPECT_EQ(options.memoryReserveUnit, 0);
    }
}

TEST_F(OptionsTest, ESwitchesAndPersistentCopies) {
    EXPECT_EQ(setE("PL,XXD=4,TD=2", "PL,XXD=4,TD=2", true), 0);
    // The first call writes both the current and the persistent values; this one passes false and
    // may change the current values only. The checks below therefore expect two different answers
    // for each setting.
    EXPECT_EQ(setE("PL-,XXD=8,TD=5", "PL-,XXD=8,TD=5", false), 0);
    EXPECT_FALSE(options.PL);
    EXPECT_TRUE(options.PLPersistent);
    EXPECT_EQ(options.XXD, 8);
    EXPECT_EQ(options.XXDPersistent, 4);
    EXPECT_EQ(options.TD, 5);
    EXPECT_EQ(options.TDPersistent, 2);
    EXPECT_TRUE(options.mheBuckets == kEscapeBucketsDefault && !options.mheBucketsGiven);
}

TEST_F(OptionsTest, BoardObjects) {
    // Squares are written as file and rank, both from 1, while squareAt counts from 0. The
    // conversion is made here once so that the checks can use the same digits as the option texts.
    auto at = [](int file, int rank) { return int(problem.objectBoard[squareAt(file - 1, rank - 1)]); };

    // The as-typed text is left empty throughout this test: the objects are read from the
    // upper-cased text alone. The calls build on each other, so each expected count includes what
    // the earlier calls left on the board.
    EXPECT_EQ(setE("PYRAMID=(11 99)", "", false), 0);
    EXPECT_EQ(at(1, 1), kPyramid);
    EXPECT_EQ(at(9, 9), kPyramid);
    EXPECT_EQ(problem.objectCounts[kObjectPyramid], 2);

    EXPECT_EQ(setE("PYRAMID+=55", "", false), 0);
    EXPECT_EQ(at(5, 5), kPyramid);
    EXPECT_EQ(problem.objectCounts[kObjectPyramid], 3);
    // PRMD is another name for PYRAMID, and a "+" after the equals sign adds just as "+=" does, so
    // the count goes from 3 to 4.
    EXPECT_EQ(setE("PRMD=+12", "", false), 0);
    EXPECT_EQ(problem.objectCounts[kObjectPyramid], 4);

    // "=" replaces the objects of its kind only.
    EXPECT_EQ(setE("ROCK=[21,22] PIT={33}", "", false), 0);
    EXPECT_EQ(setE("PRMD=44", "", false), 0);
    EXPECT_EQ(at(1, 1), 0);
    EXPECT_EQ(at(4, 4), kPyramid);
    EXPECT_EQ(at(2, 1), kRock);
    EXPECT_EQ(at(2, 2), kRock);
    EXPECT_EQ(at(3, 3), kPit);
    EXPECT_EQ(problem.objectCounts[kObjectPyramid], 1);
    EXPECT_EQ(problem.objectCounts[kObjectRock], 2);
    EXPECT_EQ(problem.objectCounts[kObjectPit], 1);

    // An object placed on another's square replaces it; the counters follow the board.
    EXPECT_EQ(setE("PIT+=21", "", false), 0);
    EXPECT_EQ(at(2, 1), kPit);
    EXPECT_EQ(problem.objectCounts[kObjectRock], 1);
    EXPECT_EQ(problem.objectCounts[kObjectPit], 2);

    // The list ends at the first character that does not continue it.
    EXPECT_EQ(setE("ROCK+=66,70,77", "", false), 0);
    EXPECT_EQ(at(6, 6), kRock);
    EXPECT_EQ(at(7, 7), 0);

    EXPECT_EQ(setE("PYRAMID-", "", false), 0);
    EXPECT_EQ(at(4, 4), 0);
    EXPECT_EQ(problem.objectCounts[kObjectPyramid], 0);
    EXPECT_EQ(problem.objectCounts[kObjectRock], 2);
}

TEST_F(OptionsTest, PieceDefinitionsTakeTheWholeText) {
    // A text holding a definition goes to the definition language whole: its answer and its
    // messages are the option's, and the other keywords of the text are not read.
    const char* upper = "TD=4,F1=\x01";
    const char* typed = "td=4,f1=\x01";
    ::testing::internal::CaptureStderr();
    // The expected result is taken from the definition language itself, so the test checks the
    // forwarding and does not depend on how that language judges this text.
    int direct = defineFairyFromOption(upper, typed);
    std::string directText = ::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(setE(upper, typed, false), direct);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), directText);
    // TD would be 4 if the text had also been read as ordinary settings.
    EXPECT_EQ(options.TD, 0);
}

TEST_F(OptionsTest, APieceDefinitionOnTheCommandLineKeepsItsSlash) {
    // The code of a definition follows a "/": the text is not split there.
    const char* text = "F1=\x01/AB";
    ::testing::internal::CaptureStderr();
    int direct = defineFairyFromOption(text, text);
    std::string directText = ::testing::internal::GetCapturedStderr();
    options.reset();
    // Any nonzero answer of the definition language becomes exit code 1, so the two results are
    // compared as success or failure and not as equal numbers.
    EXPECT_EQ(scan({std::string("/E") + text}), direct ? 1 : 0);
    EXPECT_EQ(errors, directText);

    // Without a definition an /E text ends at the next "/".
    options.reset();
    EXPECT_EQ(scan({"/ETD=3/P"}), 0);
    EXPECT_EQ(options.TD, 3);
    EXPECT_TRUE(options.pause);
}

TEST_F(OptionsTest, OnlyTheOptionHoldingThePieceDefinitionTakesTheRestOfTheArgument) {
    // Piece definitions live in their own global states, which neither the fixture nor
    // options.reset() restores. Both states are cleared before the standard kinds are installed
    // again, so a kind defined by one case cannot make the next one pass.
    auto freshKinds = [] {
        definitionState.reset();
        catalogueState.reset();
        installStandardKinds();
    };
    // Copying the name into a string makes the comparisons below compare the characters and not
    // the addresses.
    auto slotCode = [] { return std::string(pieceCatalogue[kFirstSlotTemplate].names[1]); };
    freshKinds();
    // The code after the "/" stays part of the definition.
    EXPECT_EQ(scan({"/EF1=NR/ZZ"}), 0) << errors;
    EXPECT_TRUE(hasAttr(kindRecord(kFairy1), kAttrInUse));
    EXPECT_EQ(slotCode(), "ZZ");

    // An /E option without a definition before it still ends at its own "/", and so does any
    // other option.
    for (const char* argument : {"/EPIT=22/EF1=NR/ZZ", "/L0/EPIT=22/EF1=NR/ZZ"}) {
        SCOPED_TRACE(argument);
        options.reset();
        // The count of pits is expected to be exactly 1, so the board left by the previous
        // argument has to be cleared.
        problem.reset();
        freshKinds();
        EXPECT_EQ(scan({argument}), 0) << errors;
        EXPECT_EQ(problem.objectBoard[(2 - 1) * 9 + (2 - 1)], kPit);
        EXPECT_EQ(problem.objectCounts[kObjectPit], 1);
        EXPECT_TRUE(hasAttr(kindRecord(kFairy1), kAttrInUse));
        EXPECT_EQ(slotCode(), "ZZ");
    }
    // Restores the standard kinds, since the fixture's teardown would leave the defined piece in
    // place for later tests.
    freshKinds();
}

TEST_F(OptionsTest, BatchEndMarkerEndsTheRun) {
    EXPECT_EQ(setE("END", "END", false), 0);  // no batch request: nothing happens
    options.batchRequest = true;
    // The statement runs in a child process, so the exit ends the child and the test goes on. The
    // batch request set above is inherited by that child. The empty pattern accepts whatever is on
    // the error stream.
    EXPECT_EXIT(setE("END", "END", false), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(setE("BATCH,END", "BATCH,END", false), ::testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------------------------
// /H

TEST_F(OptionsTest, HKeywordsInReadingOrder) {
    struct Case {
        const char* text;
        // The complete expected switch word, compared for equality, so a keyword that also
        // triggered a shorter keyword contained in it would fail the row: "HHPC" must give its own
        // bit and not the HPC bit as well.
        uint32_t switches;
    } cases[] = {
        {"HPPA", kH_HPPA},
        {"HHPC", kH_HHPC},  // not also HPC
        {"YHPC", kH_YHPC},
        {"HHPC,HPC", kH_HHPC | kH_HPC},
        {"HMPC2=5", kH_HMPC2},  // not also HMPC
        {"QZ_TMMP=5", kH_HMPC2},
        {"HMPC=1:2", kH_HMPC},
        {"DSQC_TD=7", 0},  // a value without a switch
        {"DSQC=3", kH_DSQC},
        {"YMSPA,YCPA,YWCPA,HRPA", kH_YMSPA | kH_YCPA | kH_YWCPA | kH_HRPA},
        {"YMPC2=1:2,HCPA:5,NSMT", kH_YMPC2 | kH_HCPA | kH_NSMT},
        {"HPPA-", 0},
    };
    for (const Case& c : cases) {
        options.reset();
        SCOPED_TRACE(c.text);
        EXPECT_EQ(setH(c.text, false), 0);
        EXPECT_EQ(options.h.switches, c.switches);
        // Each call passes false, so the persistent set has to stay empty whatever was read.
        EXPECT_EQ(options.hPersistent.switches, 0u);
    }
}

TEST_F(OptionsTest, HValues) {
    // All values go in through one text so that their separators are tested together. The count
    // field tells how many numbers were given: "3:4" gives 2, and "7" or ":5" gives 1. DSQC_TD is
    // lowered to an even number, 7 to 6, while DSQC keeps its 9.
    EXPECT_EQ(setH("HPPA,HMPC=3:4,HPC=7,YMPC2=1:2,HCPA:5,DSQC=9,DSQC_TD=7", true), 0);
    EXPECT_EQ(options.h.hmpc.n, 3);
    EXPECT_EQ(options.h.hmpc.m, 4);
    EXPECT_EQ(options.h.hmpc.count, 2);
    EXPECT_EQ(options.h.hpc.n, 7);
    EXPECT_EQ(options.h.hpc.count, 1);
    EXPECT_EQ(options.h.ympc2.m, 2);
    EXPECT_EQ(options.h.hcpa.n, 5);
    EXPECT_EQ(options.h.hcpa.count, 1);
    EXPECT_EQ(options.h.dsqc.n, 9);
    EXPECT_EQ(options.h.dsqcTd, 6);
    EXPECT_EQ(options.hPersistent.switches, options.h.switches);
    EXPECT_EQ(options.hPersistent.hmpc.m, 4);

    // With HMPC2 on, HMPC is not read; the alias takes one number only.
    EXPECT_EQ(setH("QZ_TMMP=8:9", false), 0);
    EXPECT_EQ(options.h.hmpc2.n, 8);
    EXPECT_EQ(options.h.hmpc2.count, 1);
    EXPECT_EQ(setH("HMPC-", false), 0);
    EXPECT_TRUE(options.h.switches & kH_HMPC);
    EXPECT_EQ(setH("DSQC_TD-", false), 0);
    // A trailing "-" puts the value at 8, not 0, and since the call was not persistent the copy
    // keeps the earlier 6.
    EXPECT_EQ(options.h.dsqcTd, 8);
    EXPECT_EQ(options.hPersistent.dsqcTd, 6);
    EXPECT_FALSE(options.hPersistent.switches & kH_HMPC2);
    // Clears the current switches only; the persistent copy still has HPPA from the first call.
    EXPECT_EQ(setH("HPPA-,HPC-", false), 0);
    EXPECT_FALSE(options.h.switches & (kH_HPPA | kH_HPC));
    EXPECT_TRUE(options.hPersistent.switches & kH_HPPA);
}

// ---------------------------------------------------------------------------------------------
// /X and /T

TEST_F(OptionsTest, XLetters) {
    struct Case {
        const char* text;
        uint32_t switches;
        bool b, c, d, e, m, s, t;
        int i, l, v;
        // The number after "X" is read as hexadecimal and repeated values are combined: 0x12 and
        // 0x100 give 0x112.
        uint16_t debug;
    } cases[] = {
        {"A", kSearchXA, false, false, false, false, false, false, false, -1, -1, 0, 0},
        {"BCDEMST", 0, true, true, true, true, true, true, true, -1, -1, 0, 0},
        {"I", 0, false, false, false, false, false, false, false, 4, -1, 0, 0},
        {"I0", 0, false, false, false, false, false, false, false, 0, -1, 0, 0},
        {"I1", 0, false, false, false, false, false, false, false, 4, -1, 0, 0},
        {"I5", 0, false, false, false, false, false, false, false, 5, -1, 0, 0},
        {"I9S", 0, false, false, false, false, false, true, false, 4, -1, 0, 0},
        {"L", 0, false, false, false, false, false, false, false, -1, -1, 0, 0},
        {"L2", 0, false, false, false, false, false, false, false, -1, 2, 0, 0},
        {"L*", 0, false, false, false, false, false, false, false, -1, kXLUnlimited, 0, 0},
        {"V", 0, false, false, false, false, false, false, false, -1, -1, 1, 0},
        {"V7", 0, false, false, false, false, false, false, false, -1, -1, 7, 0},
        {"X1F", 0, false, false, false, false, false, false, false, -1, -1, 0, 0x1F},
        {"X12,X100", 0, false, false, false, false, false, false, false, -1, -1, 0, 0x112},
        {"Q,Z 歩", 0, false, false, false, false, false, false, false, -1, -1, 0, 0},
    };
    for (const Case& c : cases) {
        options.reset();
        SCOPED_TRACE(c.text);
        EXPECT_EQ(setX(c.text, false), 0);
        // The letter A is the only one in the table that is recorded in the search switches; the
        // others go into the separate X settings.
        EXPECT_EQ(options.searchSwitches, c.switches);
        const XSettings& x = options.x;
        EXPECT_EQ(x.B, c.b);
        EXPECT_EQ(x.C, c.c);
        EXPECT_EQ(x.D, c.d);
        EXPECT_EQ(x.E, c.e);
        EXPECT_EQ(x.M, c.m);
        EXPECT_EQ(x.S, c.s);
        EXPECT_EQ(x.T, c.t);
        EXPECT_EQ(x.I, c.i);
        EXPECT_EQ(x.L, c.l);
        EXPECT_EQ(x.V, c.v);
        EXPECT_EQ(x.debug, c.debug);
    }
}

TEST_F(OptionsTest, XPersistentLettersAndEchoText) {
    EXPECT_EQ(setX("ADL1SV3", true), 0);
    // The second call is not persistent: it must leave the persistent letters alone, yet it
    // replaces the echo text, which holds the latest text and is not a collection of both.
    EXPECT_EQ(setX("E", false), 0);
    EXPECT_TRUE(options.xAPersistent);
    EXPECT_TRUE(options.xPersistent.D);
    EXPECT_EQ(options.xPersistent.L, 1);
    EXPECT_TRUE(options.xPersistent.S);
    EXPECT_EQ(options.xPersistent.V, 3);
    EXPECT_FALSE(options.xPersistent.E);
    EXPECT_EQ(options.xText, "E");

    // Eighty letters are more than the echo text keeps; the text is cut to kXTextMax and the
    // option still succeeds.
    std::string longText(80, 'S');
    EXPECT_EQ(setX(longText.c_str(), false), 0);
    EXPECT_EQ(options.xText.size(), kXTextMax);
    EXPECT_EQ(xLevelChar(kXLUnlimited), '*');
    EXPECT_EQ(xLevelChar(2), '2');
    EXPECT_EQ(xLevelChar(kXLOff), '\0');
}

TEST_F(OptionsTest, TraceLevel) {
    struct Case {
        const char* text;
        int result, level;
    } cases[] = {{"", 0, 2}, {"-", 0, 0}, {"5", 0, 5}, {"12", 0, 12}, {"A", 1, 0}, {"5A", 1, 0}};
    for (const Case& c : cases) {
        options.reset();
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(setT(c.text), c.result) << c.text;
        std::string text = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(options.traceLevel, c.level) << c.text;
        // A message has to appear exactly when the setter fails; its wording is checked in the
        // message table.
        EXPECT_EQ(text.empty(), c.result == 0);
    }
}

TEST_F(OptionsTest, AutosaveMinutes) {
    struct Case {
        const char* typed;
        int code;
        // Minutes are converted to seconds: 0.5 gives 30. A positive time below one second is
        // raised to 1, as 0.001 minutes would be 0.06 seconds, whereas a plain 0 is an error. A
        // refused argument leaves the value at 0.
        int64_t seconds;
    } cases[] = {
        {"--autosave=5", 0, 300}, {"--autosave=0.5", 0, 30},  {"--autosave=0.001", 0, 1}, {"--autosave=1440", 0, 86400},
        {"--autosave=", 1, 0},    {"--autosave", 1, 0},       {"--autosave=0", 1, 0},     {"--autosave=-5", 1, 0},
        {"--autosave=1e3", 1, 0}, {"--autosave=1.2.3", 1, 0}, {"--autosave=.", 1, 0},     {"--autosave=9999999", 1, 0},
    };
    for (const Case& c : cases) {
        options.reset();
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(scan({c.typed}), c.code);
        EXPECT_EQ(options.autosaveSeconds, c.seconds);
        EXPECT_EQ(errors, c.code ? std::string("オプション引数エラー... ") + c.typed + "\n\n" : std::string());
    }
    // Off unless asked for; the option mixes with the others in any order.
    options.reset();
    EXPECT_EQ(scan({"/L5"}), 0);
    EXPECT_EQ(options.autosaveSeconds, 0);
    // No reset comes before this scan, so it runs on top of the options of the previous one.
    EXPECT_EQ(scan({"/L5", "--autosave=2", "/BM"}), 0);
    EXPECT_EQ(options.autosaveSeconds, 120);
    EXPECT_EQ(options.solutionLimit, 5);
}

// ---------------------------------------------------------------------------------------------
// Option lines of a problem

TEST_F(OptionsTest, OptionLinesOfAProblem) {
    // Option lines come without the slash, and the second argument says whether the persistent
    // copy is written too. The result tells the caller what kind of line it was, so the tests
    // check it as well as the setting.
    EXPECT_EQ(applyOptionLine("B2", false), kOptionLineApplied);
    EXPECT_TRUE(options.noEcho);
    EXPECT_EQ(applyOptionLine("bm", false), kOptionLineApplied);
    EXPECT_TRUE(options.bmSwitch);
    EXPECT_FALSE(options.bmPersistent);
    EXPECT_EQ(applyOptionLine("BM", true), kOptionLineApplied);
    EXPECT_TRUE(options.bmPersistent);

    // Given moves are only reported back by their own result code, and the keyword is recognised
    // in either case and with "+=" too.
    EXPECT_EQ(applyOptionLine("EMOVES=55OU", false), kOptionLineGivenMoves);
    EXPECT_EQ(applyOptionLine("Emoves+=55OU", false), kOptionLineGivenMoves);
    // An /E line answers with a different code from the other options even when it only changes
    // ordinary settings, and the quoted line below gets the same code although it changes nothing.
    EXPECT_EQ(applyOptionLine("Epl,td=3", true), kOptionLineResetPosition);
    EXPECT_TRUE(options.PL && options.PLPersistent);
    EXPECT_EQ(options.TDPersistent, 3);
    EXPECT_EQ(applyOptionLine("E\"pl-\"", false), kOptionLineResetPosition);
    EXPECT_TRUE(options.PL);  // text in double quotes keeps its case and is no keyword

    EXPECT_EQ(applyOptionLine("L5", true), kOptionLineApplied);
    EXPECT_EQ(options.solutionLimitPersistent, 5);
    EXPECT_EQ(applyOptionLine("MHE=2000000", false), kOptionLineApplied);
    EXPECT_EQ(options.mheEntries, 2000000);
    EXPECT_EQ(applyOptionLine("P", false), kOptionLineApplied);
    EXPECT_TRUE(options.pause);
    EXPECT_EQ(applyOptionLine("T3", false), kOptionLineApplied);
    EXPECT_EQ(options.traceLevel, 3);
    EXPECT_EQ(applyOptionLine("XV2", true), kOptionLineApplied);
    EXPECT_EQ(options.xPersistent.V, 2);
    EXPECT_EQ(applyOptionLine("Q", false), kOptionLineApplied);     // not a problem option: ignored
    EXPECT_EQ(applyOptionLine("Hhppa", true), kOptionLineApplied);  // read back from written text
    EXPECT_EQ(options.hPersistent.switches, kH_HPPA);

    ::testing::internal::CaptureStderr();
    // A refused line reports the same text as the command line does for this option.
    EXPECT_EQ(applyOptionLine("TX", false), kOptionLineRefused);
    std::string text = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(text, "オプション引数エラー... /TX\n\n");
}

TEST_F(OptionsTest, OutputFileFromAProblem) {
    // The blank between the letter and the name is skipped, and the name keeps its mixed case.
    EXPECT_EQ(applyOptionLine("O Result.qzo", false), kOptionLineApplied);
    EXPECT_EQ(options.outputName, "Result.qzo");
    ASSERT_NE(options.outputFile, nullptr);

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(applyOptionLine(("O" + dir + "/no-such-dir/x.qzo").c_str(), false), kOptionLineRefused);
    std::string text = ::testing::internal::GetCapturedStderr();
    // Here the message begins with the program name, unlike the open error that the command line
    // gives for the same kind of path.
    EXPECT_EQ(text,
              "tavon: 出力ファイル " + dir + "/no-such-dir/x.qzo オープンエラー...\n（No such file or directory）\n\n");
}

TEST_F(OptionsTest, CommandLineWritesThePersistentCopies) {
    // Options scanned from the command line count as persistent, so one scan has to fill the
    // copies that the setters write only when told to. The stored /E text is the argument without
    // its "/E" prefix.
    EXPECT_EQ(scan({"/L3", "/BM", "/EXXD=2,PL", "/HHPPA", "/XD"}), 0) << errors;
    EXPECT_EQ(options.solutionLimitPersistent, 3);
    EXPECT_TRUE(options.bmPersistent);
    EXPECT_EQ(options.XXDPersistent, 2);
    EXPECT_TRUE(options.PLPersistent);
    EXPECT_EQ(options.hPersistent.switches, kH_HPPA);
    EXPECT_TRUE(options.xPersistent.D);
    EXPECT_EQ(options.commandLineE, std::vector<std::string>{"XXD=2,PL"});
}

}  // namespace
}  // namespace tavon
