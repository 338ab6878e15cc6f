// The solver's entry point: banner, console, piece kinds, command line, then one run mode, the
// end of the output file, the pause and the exit code.
#include <csignal>
#include <cstdio>
#include <string>

#include "analysis/driver.h"
#include "analysis/help_parts.h"
#include "console/charset.h"
#include "console/console.h"
#include "console/files.h"
#include "console/keys.h"
#include "console/output.h"
#include "console/text_file.h"
#include "console/finish.h"
#include "console/interrupt.h"
// The entry point chooses the run mode, so it alone reaches the editor, the top layer.
#include "editor/editor.h"
#include "frame/batch.h"
#include "frame/options.h"
#include "console/platform.h"
#include "base/version.h"
#include "pieces/environment.h"
#include "pieces/catalogue.h"
#include "pieces/tables.h"
#include "problem/reader.h"
#include "problem/writer.h"
#include "frame/process_state.h"
#include "frame/usage.h"
#include "save/save_file.h"

namespace tavon {

namespace {

constexpr const char* kProgramName = kProgramNameText;
constexpr const char* kVersion = kProgramVersionText;
constexpr const char* kBannerText = "ボカスカ詰将棋解図";

// Step 11: the pause.
void pauseForKey() {
    err_puts("何かキーを押してください...\n");
    discardKeys();
    readKey();
}

// Step 10: the end of the output file. Answers false when some of what was written to it never
// reached the file (a full device, a failing file system): the stream keeps the error, and the
// close reports what was still in its buffer.
bool closeOutputFile(int exitCode) {
    if (!options.outputFile) return true;
    if (!options.noEcho && exitCode != 1) std::fputs("以上\n\n", options.outputFile);
    bool written = !std::ferror(options.outputFile);
    written = std::fclose(options.outputFile) == 0 && written;
    options.outputFile = nullptr;
    // With /B2 an output file that received nothing is not left behind, nor one that a refused
    // problem made.
    if (options.noEcho && fileSize(options.outputName.c_str()) == 0) removeFile(options.outputName.c_str());
    if (exitCode == 1 && options.outputCreated && fileSize(options.outputName.c_str()) == 0)
        removeFile(options.outputName.c_str());
    return written;
}

// --help (or -h) and --version answer at once, before the banner, on standard output, wherever
// they stand among the options; after "--" every argument is a file name.
void answerInformationOptions(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i] ? argv[i] : "";
        if (arg == "--") return;
        if (arg == "--help" || arg == "-h") {
            out_puts(usageText());
            finish(0);
        }
        if (arg == "--version") {
            out_printf("%s %s\n", kProgramName, kVersion);
            finish(0);
        }
    }
}

}  // namespace

[[noreturn]] void runMain(int argc, char** argv) {
    // 1-3. Standard output goes through the console layer (stdio's own buffer is off): straight to
    // a terminal, and kept until the next stamp, prompt, child start or exit when it is not one;
    // the interrupt signal is ignored until a search runs; the console goes to raw keys.
    charsetInit();
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    out_bufferWhenNotTerminal();
    ignoreInterruptSignal();
    init_console_win32();
    answerInformationOptions(argc, argv);
    takePartOutput(argc, argv);

    // 4. Banner.
    out_printf("%s %s - %s\n\n", kProgramName, kVersion, kBannerText);

    // 5. Executable directory, for the side files.
    platform.executableDirectory = executableDirectory();

    // 6. The rules engine's operations, standard piece kinds and their move tables, then the
    // environment file. A broken environment file ends the run after the pause, whatever the
    // options would have said.
    connectLayers();
    installStandardKinds();
    allocateKindTables();
    buildAllKindTables();
    if (readEnvironmentFile() != 0) {
        pauseForKey();
        finish(1);
    }

    // 7. Command line: options, files and the run mode.
    TextFile* input = readCommandLine(argc, argv);

    int exitCode = 0;
    switch (options.runMode) {
    case kRunModeBatch: runBatch(input);
    case kRunModeEditor: runEditor();
    default: break;
    }

    // 8. Resume: the problem and the search state from the save file. Solve: read, check, set up
    // and echo the problem.
    installSaveOffer();
    const bool resuming = options.runMode == kRunModeResume;
    // A merge reads the problem its parts carry.
    if (options.merge) input = merge_load();
    if (resuming ? resume_search() != 0 : readProblem(input, kDisplayNormal) != 0) {
        exitCode = 1;
    } else if ((options.partCount > 0 && part_begin() != 0) || (options.merge && merge_check() != 0)) {
        exitCode = 1;
    } else if (options.outputFile && !options.noEcho) {
        writeProblemDisplay(options.outputFile, resuming ? kDisplayResume : kDisplayNormal);
        std::fflush(options.outputFile);
    }

    // 9. The search.
    if (options.inputFile) {
        textClose(options.inputFile);
        options.inputFile = nullptr;
    }
    if (exitCode == 0 && options.solutionLimit != 0 && searchAvailable()) {
        run_search();
    } else if (exitCode == 0 && options.solutionLimit != 0) {
        err_printf("%s: 最善系（#、S#）の解図はこのビルドでは使えません（/L0 で問題の確認と表示だけができます）...\n",
                   kProgramName);
        exitCode = 1;
    }

    exitCode = part_end(exitCode);
    // A run whose output file lost part of its record did not do what was asked of it.
    if (!closeOutputFile(exitCode) && exitCode == 0) {
        err_printf("\n\n%s: 出力ファイル書込みエラー...\n\n", kProgramName);
        exitCode = 2;
    }
    if (options.pause) pauseForKey();
    finish(exitCode);
}

}  // namespace tavon

int main(int argc, char** argv) { tavon::runMain(argc, argv); }
