// Batch mode without children: the option slots a batch file's lines fill, the persistent slots
// filled from the command line (and read back as a child reads them), the end of a problem, and
// the reading of a batch file into one-problem files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/text_file.h"
#include "frame/batch_reader.h"
#include "frame/batch_slots.h"
#include "frame/options.h"
#include "frame/process_state.h"
#include "problem/problem.h"

namespace tavon {
namespace {

class BatchTest : public ::testing::Test {
  protected:
    void SetUp() override { resetProcessState(); }
    void TearDown() override { resetProcessState(); }

    // Stores the lines in turn; answers the letter of the first that overflowed, or 0.
    char store(const std::vector<std::string>& lines) {
        for (const std::string& line : lines) {
            if (char letter = storeBatchOptionLine(line, perProblem, persistent)) return letter;
        }
        return 0;
    }

    BatchSlotSet perProblem, persistent;
};

struct SlotCase {
    const char* what;
    std::vector<std::string> lines;
    int slot;
    const char* perProblem;  // the slot's lines in the per-problem set
    const char* persistent;  // and in the persistent set
};

TEST_F(BatchTest, OptionLinesGoToTheirSlots) {
    const SlotCase cases[] = {
        {"// keeps, / serves one, - clears", {"//L3", "/L5", "/l-"}, kSlotL, "", "/L3"},
        {"// - clears the persistent slot", {"//L3", "//L-", "/L5"}, kSlotL, "/L5", ""},
        {"a later line replaces", {"/BM", "/B2"}, kSlotB, "/B2", ""},
        {"the output file keeps its case", {"//Oout/Batch.QZO"}, kSlotO, "", "/Oout/Batch.QZO"},
        {"/M lines add up", {"/MHAS", "/MYE=2000000", "//MYAS"}, kSlotM, "/MHAS\n/MYE=2000000", "/MYAS"},
        {"/H lines add up", {"/HHPPA", "/HHMPC=3:4"}, kSlotH, "/HHPPA\n/HHMPC=3:4", ""},
        {"/M- clears the slot", {"/MHAS", "/M-"}, kSlotM, "", ""},
        {"other /E lines add up, upper-cased", {"/Etd=4", "/ENSSM"}, kSlotE, "/ETD=4\n/ENSSM", ""},
        {"/E- clears the /E slot", {"/ETD=4", "/E-", "/EXXD=2"}, kSlotE, "/EXXD=2", ""},
        {"given moves keep their case", {"/Emoves=22gi*"}, kSlotE, "/Emoves=22gi*", ""},
        {"/ECX has its own slot", {"/ECX", "//ECX"}, kSlotECX, "/ECX", "/ECX"},
        {"/ECX- clears it", {"/ECX", "/ECX-"}, kSlotECX, "", ""},
        {"a title before the slash is not part of the option", {"x /T3"}, kSlotT, "/T3", ""},
        {"pyramids replaced", {"/EPYRAMID=(11 99)", "/EPYRAMID=[55]"}, kSlotPyramid, "/EPYRAMID=55", ""},
        {"pyramids added to", {"/EPRMD=(11,99)", "/Epyramid+=55"}, kSlotPyramid, "/EPYRAMID=11 99 55", ""},
        {"removal, then added to", {"/EROCK-", "/EROCK=+12 13"}, kSlotRock, "/EROCK=12 13", ""},
        {"pits removed", {"/EPIT=11", "/EPIT-"}, kSlotPit, "/EPIT-", ""},
        {"definition split at commas", {"/EF1=KN,P1=TK"}, kSlotEF1, "/EF1=KN", ""},
        {"P counts as slot 1", {"/EPP=TK"}, definitionSlot(1, true), "/EPP=TK", ""},
        {"braces and back-quotes keep commas and case",
         {"/ef2=xx`a,b`{+1-2,+2-1},p2=yy"},
         definitionSlot(2, false),
         "/EF2=XX`a,b`{+1-2,+2-1}",
         ""},
        {"the promoted part of the same line",
         {"/ef2=xx`a,b`{+1-2,+2-1},p2=yy"},
         definitionSlot(2, true),
         "/EP2=YY",
         ""},
        {"a part naming no slot continues the one before", {"/EF3=KY,@H"}, definitionSlot(3, false), "/EF3=KY,@H", ""},
        {"/EFP- clears every definition", {"/EF1=KN", "/EP6=TK", "/EFP-"}, definitionSlot(6, true), "", ""},
        {"/EPP- clears the promoted forms only",
         {"/EF4=KN", "/EP4=TK", "/EPP-"},
         definitionSlot(4, false),
         "/EF4=KN",
         ""},
        {"options without a slot are not kept", {"/P", "/IX.TXT"}, kSlotO, "", ""},
    };
    for (const SlotCase& c : cases) {
        perProblem.clear();
        persistent.clear();
        EXPECT_EQ(store(c.lines), 0) << c.what;
        EXPECT_EQ(perProblem.lines(c.slot), c.perProblem) << c.what;
        EXPECT_EQ(persistent.lines(c.slot), c.persistent) << c.what;
    }
}

TEST_F(BatchTest, EmptySlotsOfAProblemTakeThePersistentOnes) {
    ASSERT_EQ(store({"//L3", "//MHAS", "/MYAS", "//EPYRAMID=11", "/EPYRAMID+=22", "//EROCK=33", "/EROCK=44"}), 0);
    BatchSlotSet slots = slotsForProblem(perProblem, persistent);
    EXPECT_EQ(slots.lines(kSlotL), "/L3");
    EXPECT_EQ(slots.lines(kSlotM), "/MYAS");                  // a slot of its own replaces the kept one
    EXPECT_EQ(slots.lines(kSlotPyramid), "/EPYRAMID=11 22");  // "+=" adds to the kept objects
    EXPECT_EQ(slots.lines(kSlotRock), "/EROCK=44");
    EXPECT_EQ(oneProblemHead(slots, "t"), "\"t\"\n/L3\n/EPYRAMID=11 22\n/EROCK=44\n/MYAS\n");
    std::string output = "/O/tmp/x";
    EXPECT_EQ(oneProblemHead(slots, "", &output), "/O/tmp/x\n/L3\n/EPYRAMID=11 22\n/EROCK=44\n/MYAS\n");
}

TEST_F(BatchTest, SlotsRefuseWhatOutgrowsThem) {
    // The /E slot holds 1,024 bytes with the line ends between its lines.
    std::string line = "/E" + std::string(98, 'A');  // 100 bytes a line, 101 with its line end
    std::vector<std::string> ten(10, line);
    ASSERT_EQ(store(ten), 0);
    EXPECT_EQ(perProblem.lines(kSlotE).size(), 1009u);
    EXPECT_EQ(store({"/E" + std::string(12, 'B')}), 0);  // 1,009 + 1 + 14 = 1,024: still fits
    EXPECT_EQ(store({"/EC"}), 'E');
    EXPECT_EQ(perProblem.lines(kSlotE).size(), 1024u);
    // The short slots and the slots of several lines.
    EXPECT_EQ(store({"/L" + std::string(31, '1')}), 'L');
    EXPECT_EQ(store({"/EF1=" + std::string(124, 'K')}), 'E');
    std::vector<std::string> many(30, "/MHE=2000000");
    EXPECT_EQ(store(many), 'M');
}

TEST_F(BatchTest, PersistentSlotsAreReadBackAsTheyWereGiven) {
    std::vector<std::string> args = {"tavon",
                                     "/EBATCH",
                                     "/L7",
                                     "/BM",
                                     "/ETD=4,XXD=6,PL,NSAM",
                                     "/EMHEH=1000,MYEH=5000,SM=2G",
                                     "/HHPPA,HMPC=3:4,DSQC=5,HCPA:2,YHPC",
                                     "/T3",
                                     "/XADL1SV3C",
                                     "/MHE=2000000,YE-,HAS",
                                     "/EPYRAMID=(11 99)",
                                     "/EF1=KN",
                                     "b.txt"};
    ::testing::internal::CaptureStderr();
    scanCommandLine(args, kOptionLetters);  // b.txt is not there: only the settings matter
    ::testing::internal::GetCapturedStderr();
    BatchSlotSet slots;
    fillPersistentSlots(slots);
    EXPECT_EQ(slots.lines(kSlotB), "/BM");
    EXPECT_EQ(slots.lines(kSlotL), "/L7");
    EXPECT_EQ(slots.lines(kSlotE), "/ETD=4,XXD=6,PL,NSAM,MHEH=1023,MYEH=8191,SM=2G");
    EXPECT_EQ(slots.lines(kSlotH), "/HHPPA,HMPC=3:4,DSQC=5,DSQC_TD=0,HCPA:2,YHPC");
    EXPECT_EQ(slots.lines(kSlotT), "/T3");
    EXPECT_EQ(slots.lines(kSlotX), "/XADL1SV3");  // C is the batch's own
    EXPECT_EQ(slots.lines(kSlotM), "/MHE=2000000,YE-,HAS");
    EXPECT_EQ(slots.lines(kSlotPyramid), "/EPYRAMID=11 99");
    EXPECT_EQ(slots.lines(definitionSlot(1, false)), "/EF1=KN");

    // A child reading the slots has the settings of the batch's command line.
    Options given = options;
    resetProcessState();
    for (int slot : {kSlotB, kSlotL, kSlotE, kSlotH, kSlotT, kSlotX, kSlotM}) {
        ASSERT_NE(applyOptionLine(slots.lines(slot).c_str() + 1, false), kOptionLineRefused) << slot;
    }
    EXPECT_EQ(options.bmSwitch, given.bmSwitch);
    EXPECT_EQ(options.solutionLimit, given.solutionLimit);
    EXPECT_EQ(options.TD, given.TD);
    EXPECT_EQ(options.XXD, given.XXD);
    EXPECT_EQ(options.PL, given.PL);
    EXPECT_EQ(options.NSAM, given.NSAM);
    EXPECT_EQ(options.mheBuckets, given.mheBuckets);
    EXPECT_EQ(options.myeBuckets, given.myeBuckets);
    EXPECT_EQ(options.memoryReserve, given.memoryReserve);
    EXPECT_EQ(options.h.switches, given.hPersistent.switches);
    EXPECT_EQ(options.h.hmpc.m, 4);
    EXPECT_EQ(options.h.hcpa.n, 2);
    EXPECT_EQ(options.traceLevel, given.traceLevel);
    EXPECT_EQ(options.x.D, true);
    EXPECT_EQ(options.x.L, 1);
    EXPECT_EQ(options.x.V, 3);
    EXPECT_EQ(options.searchSwitches, given.searchSwitches);
    EXPECT_EQ(options.mheEntries, given.mheEntries);
    EXPECT_EQ(options.tablesSwitchedOff, given.tablesSwitchedOff);
}

TEST_F(BatchTest, NothingPersistentAtTheDefaults) {
    BatchSlotSet slots;
    fillPersistentSlots(slots);
    EXPECT_EQ(oneProblemHead(slots, ""), "");
}

struct CompleteCase {
    const char* text;
    bool complete;
};

TEST(BatchProblemEnd, TheMoveCountEndsAProblem) {
    const CompleteCase cases[] = {
        {"H#3!BSK +GI KI , 11OU .", true},
        {"H#!BSK 35KI +GI2, 52OU ##1-5 .", true},  // "#" then "-" and a digit
        {"H#!BSK 35KI +GI2, 52OU", false},
        {"H#3 #x", false},  // the last "#" counts
        {"HS=2!BSK 19OU , 91OU", true},
        {"HS=-2", true},
        {"HS= 2", false},
        {"X@5", true},
        {"X@-5", false},  // "@" takes a digit only
        {"HS@5 = 3", true},
        {"!BSK 11OU +GI KI ,", false},
    };
    for (const CompleteCase& c : cases) EXPECT_EQ(problemTextComplete(c.text), c.complete) << c.text;
    // A "#", "=" or "@" that is the second byte of a two-byte character does not count: "　" is
    // 0x81 0x40.
    EXPECT_FALSE(problemTextComplete("H#!BSK　5"));
    EXPECT_TRUE(problemTextComplete("H#!BSK @5"));
}

// Reads a whole batch file (CP932, as the literals are): the one-problem files in order, and the event that ended it.
struct ReadBatch {
    std::vector<std::string> files;
    std::vector<int> firstLines;
    BatchReader::Event end;
    std::string partial;
};

ReadBatch readBatch(const std::string& text) {
    TextFile* file = textFromBytes(text);
    BatchReader reader(file);
    ReadBatch result;
    for (;;) {
        BatchProblem problem;
        BatchReader::Event event = reader.next(problem);
        if (event != BatchReader::kProblem) {
            result.end = event;
            result.partial = problem.text();
            break;
        }
        result.files.push_back(problem.text());
        result.firstLines.push_back(problem.firstLine);
    }
    textClose(file);
    return result;
}

TEST_F(BatchTest, BatchFileBecomesOneProblemFiles) {
    ReadBatch batch = readBatch("; comment line\n"
                                "//L3\n"
                                "\t/L5   ; per problem\n"
                                "\"first\"  H#3!BSK +GI KI , 11OU .   ; done\n"
                                "\n"
                                "「二つ目」H#5!BSK 35KI 45KI \\\n"
                                "   65KI 99OU 29KY +GI2, \\\n"
                                "52OU 43FU 63FU +0 .\n"
                                "『三つ目』\n"
                                "H#!BSK 35KI +GI2,\n"
                                "/MHAS   ; met inside the problem: serves the next one\n"
                                "52OU +0 ##1-5 .\n"
                                "H#1!BSK +KI , 12OU 13FU .\n");
    ASSERT_EQ(batch.files.size(), 4u);
    EXPECT_EQ(batch.files[0], "\"first\"\n/L5\nH#3!BSK +GI KI , 11OU .\n");
    EXPECT_EQ(batch.files[1], "\"二つ目\"\n/L3\nH#5!BSK 35KI 45KI \\\n65KI 99OU 29KY +GI2, \\\n52OU 43FU 63FU +0 .\n");
    EXPECT_EQ(batch.files[2], "\"三つ目\"\n/L3\nH#!BSK 35KI +GI2,\n52OU +0 ##1-5 .\n");
    EXPECT_EQ(batch.files[3], "/L3\n/MHAS\nH#1!BSK +KI , 12OU 13FU .\n");
    EXPECT_EQ(batch.firstLines, (std::vector<int>{4, 6, 10, 13}));
    EXPECT_EQ(batch.end, BatchReader::kEnd);
    EXPECT_EQ(batch.partial, "");
}

TEST_F(BatchTest, TheBatchEndsAtEndOrAtTheEndOfTheFile) {
    ReadBatch end = readBatch("H#1!BSK +KI , 12OU 13FU .\n/eNd of the batch\nH#1!BSK +KI , 12OU 13FU .\n");
    EXPECT_EQ(end.files.size(), 1u);
    EXPECT_EQ(end.end, BatchReader::kEnd);

    // A problem cut off by "/END" in its continuation, or by the end of the file, is never run.
    ReadBatch cut = readBatch("H#1!BSK +KI , \\\n/END\n");
    EXPECT_TRUE(cut.files.empty());
    EXPECT_EQ(cut.partial, "H#1!BSK +KI , \\\n");
    ReadBatch open = readBatch("//BM\nH#!BSK +KI , 12OU");
    EXPECT_TRUE(open.files.empty());
    EXPECT_EQ(open.partial, "/BM\nH#!BSK +KI , 12OU\n");
}

TEST_F(BatchTest, ContinuationAndLineEdges) {
    // "表" ends with the byte of "\" in CP932: it is not a continuation.
    ReadBatch kanji = readBatch("\"表\" H#!BSK +KI , 12OU 表\n13FU ##1 .\n");
    ASSERT_EQ(kanji.files.size(), 1u);
    EXPECT_EQ(kanji.files[0], "\"表\"\nH#!BSK +KI , 12OU 表\n13FU ##1 .\n");

    // A carriage return alone ends a line, as CR LF and LF do.
    ReadBatch mac = readBatch("//L3\r\"a\" H#!BSK +KI \\\r, 12OU\r\n13FU ##1 .\rH#1!BSK +KI , 12OU 13FU .\n");
    ASSERT_EQ(mac.files.size(), 2u);
    EXPECT_EQ(mac.files[0], "\"a\"\n/L3\nH#!BSK +KI \\\n, 12OU\n13FU ##1 .\n");
    EXPECT_EQ(mac.firstLines, (std::vector<int>{2, 5}));

    // A line longer than the limit is read in pieces, the rest as the next line.
    std::string longLine = "H#!BSK +KI , 12OU 13FU" + std::string(1100, ' ') + "##1 .\n";
    ReadBatch pieces = readBatch(longLine);
    ASSERT_EQ(pieces.files.size(), 1u);
    EXPECT_EQ(pieces.files[0], "H#!BSK +KI , 12OU 13FU\n##1 .\n");
}

TEST_F(BatchTest, SlotOverflowEndsTheReading) {
    std::string text = "H#1!BSK +KI , 12OU 13FU .\n";
    for (int i = 0; i < 20; ++i) text += "/E" + std::string(60, 'A') + "\n";
    text += "H#1!BSK +KI , 12OU 13FU .\n";
    TextFile* file = textFromBytes(text);
    BatchReader reader(file);
    BatchProblem problem;
    EXPECT_EQ(reader.next(problem), BatchReader::kProblem);
    EXPECT_EQ(reader.next(problem), BatchReader::kOverflow);
    EXPECT_EQ(reader.overflowLetter, 'E');
    EXPECT_EQ(reader.lineNumber, 18);  // 16 lines of 62 bytes and their line ends fit in 1,024
    textClose(file);
}

}  // namespace
}  // namespace tavon
