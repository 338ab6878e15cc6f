// The settings in force: the record of every option given on the command line and on the option
// lines of a problem, read by every layer. The option parser that fills it is frame/options.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tavon {

struct TextFile;

// Search switch word bits (/M and /X A; the solve set-up adds its own).
constexpr uint32_t kSearchAttackerSearchBit = 1u << 31;  // set with a named attacker's table
constexpr uint32_t kSearchDefenderSearchBit = 1u << 30;  // set with a named defender's table
constexpr uint32_t kSearchAttackerTable = 1u << 29;      // MHE, the attacker's escape table
constexpr uint32_t kSearchDefenderTable = 1u << 28;      // MYE, the defender's escape table
constexpr uint32_t kSearchHAS = 1u << 27;
constexpr uint32_t kSearchYAS = 1u << 26;
constexpr uint32_t kSearchXA = 1u << 3;  // /X A

// Escape-table sizes.
constexpr long long kEscapeEntriesDefault = 1000000;
constexpr long long kEscapeEntriesMin = 1000000;
constexpr long long kEscapeEntriesMax = 2000000000;
constexpr long long kEscapeEntryBytes = 24;  // the size an entry counts for in "MB" sizes
constexpr long long kEscapeBucketsDefault = 8388608;
constexpr long long kEscapeBucketsMax = 1LL << 30;
constexpr long long kMemoryReserveDefault = 1073741824;

constexpr int kSolutionLimitDefault = 10;
constexpr int kLastLNone = -1;  // no /L number given

// /H switch word bits, one per keyword.
constexpr uint32_t kH_HPPA = 1u << 31;
constexpr uint32_t kH_HMPC = 1u << 30;
constexpr uint32_t kH_HMPC2 = 1u << 29;  // also QZ_TMMP
constexpr uint32_t kH_HPC = 1u << 28;
constexpr uint32_t kH_YMSPA = 1u << 27;
constexpr uint32_t kH_YCPA = 1u << 26;
constexpr uint32_t kH_YWCPA = 1u << 25;
constexpr uint32_t kH_HRPA = 1u << 24;
constexpr uint32_t kH_YMPC2 = 1u << 23;
constexpr uint32_t kH_HCPA = 1u << 22;
constexpr uint32_t kH_DSQC = 1u << 21;
constexpr uint32_t kH_NSMT = 1u << 20;
constexpr uint32_t kH_HHPC = 1u << 19;
constexpr uint32_t kH_YHPC = 1u << 18;

// A /H value: "=" n [":" m] (HCPA: ":" n). count says how many numbers were given (0, 1 or 2).
struct HValue {
    int n = 0;
    int m = 0;
    int count = 0;
};

// The /H settings: kept, echoed and saved; no search reads them.
struct HSettings {
    uint32_t switches = 0;
    HValue hmpc, hmpc2, hpc, ympc2, hcpa, dsqc;
    int dsqcTd = 0;  // DSQC_TD, even
};

// /X L level: -1 off, 0-2, or unlimited ("*").
constexpr int kXLOff = -1;
constexpr int kXLUnlimited = 3;
// The character the echo shows for an /X L level: '0'-'2' or '*' ('\0' when off).
inline char xLevelChar(int level) {
    return level == kXLUnlimited ? '*' : (level >= 0 && level <= 2 ? char('0' + level) : '\0');
}

// The /X switches.
struct XSettings {
    bool B = false;  // timing of node creation
    bool C = false;  // batch: go on after a child error
    bool D = false;  // dancing display of the current line
    bool E = false;
    int I = -1;  // trace indentation: -1 blanks, 0 none, 2-8 tab width, 4 otherwise
    int L = kXLOff;
    bool M = false;  // memory report; general limit from total memory less the reserve
    bool S = false;  // symmetry test of every new position
    bool T = false;
    int V = 0;           // verbosity level
    uint16_t debug = 0;  // X hex
};

// What the run is doing (Options::runMode): outside a search, the kind of run; during a search,
// its phase.
enum RunMode : uint8_t {
    kRunModeSolve = 0,
    kRunModeCommandLine = 1,  // the command line is being read
    kRunModeSearch = 2,       // the main search
    kRunModeTree = 3,         // the solution tree
    kRunModeShortMates = 4,   // the search for shorter mates
    kRunModeCooks = 5,        // the search for cooks
    kRunModeListing = 6,
    kRunModeResume = 7,  // a save file is resumed
    kRunModeBatch = 8,
    kRunModeEditor = 9,
    kRunModePruning = 10,  // the best-play search prunes its tree for memory
};

// The process-wide option state. Board objects set by /E PYRAMID, ROCK and PIT are not kept here:
// they go to problem.objectBoard and problem.objectCounts (problem/problem.h).
struct Options {
    // --- Files and modes ---
    std::string inputName;   // case kept; empty = none
    std::string outputName;  // empty = none; remembered for batch mode
    std::string saveName = "QZ000.qzs";
    TextFile* inputFile = nullptr;  // open input (problem or batch file)
    FILE* outputFile = nullptr;     // opened for appending
    FILE* saveFile = nullptr;       // opened for reading: a resume is requested
    bool noEcho = false;            // /B2
    bool bmSwitch = false;          // /BM: solutions without board diagrams
    bool bmPersistent = false;
    bool pause = false;               // /P
    bool batchRequest = false;        // /E BATCH
    int64_t autosaveSeconds = 0;      // --autosave=M: the save file every M minutes; 0 = off
    uint8_t runMode = kRunModeSolve;  // RunMode
    // The as-typed /E texts of the command line (pre-scan), at most kMaxCommandLineE.
    std::vector<std::string> commandLineE;
    // Options of the form "--name[=value]", as typed, in their order; batch mode hands them on to
    // every child except --jobs, which is its own.
    std::vector<std::string> longOptions;
    // The output file was created by this run (it did not exist before /O opened it): a run that
    // ends refused leaves no empty file of its own behind.
    bool outputCreated = false;
    // --file-charset=utf-8: a new output file is written in UTF-8 (an existing one keeps its own).
    bool fileCharsetUtf8 = false;
    int jobs = 1;  // --jobs=N: batch children run at once (0 given = the processors online)
    // --part=K/N: this run searches the K-th of N parts of the help search and writes its part
    // on standard output (partCount 0: the whole search).
    int partIndex = 0, partCount = 0;
    // --merge: the files named are parts of one search, joined into its output.
    bool merge = false;
    std::vector<std::string> mergeFiles;

    // --- Solution limit (/L) ---
    int solutionLimit = kSolutionLimitDefault;  // 0 = no search
    int solutionLimitPersistent = kSolutionLimitDefault;
    int lastL = kLastLNone;  // the last /L number; 0 makes later /L options ineffective

    // --- Trace (/T) ---
    int traceLevel = 0;

    // --- Search switches and escape tables (/M, /E MHEH= MYEH=, /X A) ---
    uint32_t searchSwitches = 0;
    long long mheEntries = kEscapeEntriesDefault;   // HE= / 9=
    long long myeEntries = kEscapeEntriesDefault;   // YE= / 10=
    long long mye2Entries = kEscapeEntriesDefault;  // YE2= / 14=
    bool mye2On = false;
    bool mheNamed = false;  // /M named the attacker's table (forbids growth)
    bool myeNamed = false;
    // Table bits (29, 28) that an "HE-", "YE-" or lone "-" item switched off: they stay off when the
    // solve set-up switches the unnamed tables on, until a later item names the table again.
    uint32_t tablesSwitchedOff = 0;
    long long mheBuckets = kEscapeBucketsDefault;  // MHEH= / M9H=
    long long myeBuckets = kEscapeBucketsDefault;  // MYEH= / M10H=
    bool mheBucketsGiven = false;
    bool myeBucketsGiven = false;

    // --- Other /E settings ---
    long long memoryReserve = kMemoryReserveDefault;  // SM=
    char memoryReserveUnit = 0;                       // 'G', 'M', or 0 when given in bytes/not at all
    long long memoryReserveGiven = 0;                 // the number as written, before its unit
    int XXD = 0, XXDPersistent = 0;                   // extra depth, even
    int TD = 0, TDPersistent = 0;
    bool PL = false, PLPersistent = false;
    bool NSSM = false, NSSMPersistent = false;
    bool NSAM = false, NSAMPersistent = false;

    // --- /H ---
    HSettings h, hPersistent;

    // --- /X ---
    XSettings x, xPersistent;  // persistent: A, D, L, S, V (A lives in the search switches)
    bool xAPersistent = false;
    std::string xText;  // the first 63 bytes of the last /X text, for the echo

    void reset();
};

extern Options options;

constexpr size_t kMaxCommandLineE = 9;
constexpr size_t kXTextMax = 63;

}  // namespace tavon
