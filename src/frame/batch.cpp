// Design notes:
// - The problems are read lazily: the next problem is read only when a child may start, so an
//   error met further down the file (an option slot that overflows, "/END") comes after the
//   output of every problem before it, as in a one-at-a-time run.
// - With several children at once, a child's results are handed on only when every child before
//   it has been handed on; when the batch must stop at a child, the children after it are ended
//   and their output is dropped, since a one-at-a-time run would never have started them.
// - Children running at once read no keys and have no terminal; they run in a process group of
//   their own, the terminal is given back its own mode, and an interrupt, hang-up or termination
//   signal reaches the batch alone, which ends its children and leaves no private files behind.
//   One child at a time shares the batch's terminal and process group; such a signal sent to the
//   batch alone is handed on to the child.
#include "frame/batch.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/files.h"
#include "console/output_file.h"
#include "console/output.h"
#include "frame/batch_reader.h"
#include "console/finish.h"
#include "frame/options.h"
#include "console/platform.h"
#include "base/version.h"

namespace tavon {

namespace {

constexpr const char* kOneProblemFile = "tavon_in.txt";

// Set by the batch's signal handler: the signal the batch ends for.
volatile sig_atomic_t stopSignal = 0;

void noteStopSignal(int sig) { stopSignal = sig; }

// The signals that end a batch; waiting for a child is interrupted by them.
void catchStopSignals() {
    struct sigaction action {};
    action.sa_handler = noteStopSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
}

// Arguments of every child after its one-problem file: the long options given to the batch,
// except the number of children, which is the batch's own (each child runs one worker).
std::vector<std::string> childArguments(const std::string& problemFile, const char* extra = nullptr) {
    std::vector<std::string> args{problemFile};
    for (const std::string& option : options.longOptions) {
        if (option.compare(0, 7, "--jobs=") != 0) args.push_back(option);
    }
    if (extra) args.push_back(extra);
    return args;
}

// Where a problem stands in the batch file, for messages about its child.
std::string problemPlace(const BatchProblem& problem) {
    if (!problem.title.empty()) return "\"" + problem.title + "\"";
    return "（" + std::to_string(problem.firstLine) + "行目）";
}

bool writeWholeFile(const std::string& path, const std::string& bytes, const char* mode = "wb") {
    FILE* file = openFile(path.c_str(), mode);
    if (!file) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

bool readWholeFile(const std::string& path, std::string& bytes) {
    FILE* file = openFile(path.c_str(), "rb");
    if (!file) return false;
    bytes.clear();
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
    std::fclose(file);
    return true;
}

// The bytes a child wrote to its console, as they are: they are already in the console's charset.
void writeRaw(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return;
        done += size_t(n);
    }
}

[[noreturn]] void fileError() {
    err_printf("%s: バッチ処理用入力ファイル TAVON_IN.TXT オープンエラー...\n", kProgramNameText);
    finish(1);
}

[[noreturn]] void overflowError(char letter) {
    err_printf("%s: /%cオプションデータ長エラー...\n", kProgramNameText, letter);
    finish(1);
}

// A child that could not start or that ended by a signal. Answers true when the batch goes on.
bool reportChild(const ChildResult& result, const BatchProblem& problem, const std::string& program) {
    if (result.started && result.status >= 0) return true;
    std::string place = problemPlace(problem);
    if (result.started && options.x.C) {
        err_printf("%s: %s エラー検出もバッチ処理継続... %s\n\n", kProgramNameText, program.c_str(), place.c_str());
        return true;
    }
    // A child ended by a signal has no system error of its own; its status (minus the signal)
    // says what ended it.
    int number = result.started ? result.status : result.error;
    err_printf("%s: %s 起動時エラー... [%d] %s\n\n", kProgramNameText, program.c_str(), number, place.c_str());
    return false;
}

// ---------------------------------------------------------------------------------------------
// One child at a time

// Runs the child and waits for it. A stop signal sent to the batch (a job runner stops the batch
// process alone) is handed on to the child, which reports its search as it would have itself;
// the batch then ends with the interrupt's code.
ChildResult runStoppableChild(const std::string& program, const std::vector<std::string>& args) {
    ChildResult result;
    if (stopSignal) finish(9);
    int pid = startChild(program, args, ChildStreams(), result.error);
    if (pid < 0) return result;
    int waited = pid;
    result = waitChild(waited, &stopSignal);
    if (stopSignal) {
        ::kill(pid, stopSignal);
        waited = pid;
        waitChild(waited);
        finish(9);
    }
    return result;
}

[[noreturn]] void runOneAtATime(BatchReader& reader, const std::string& program) {
    for (;;) {
        BatchProblem problem;
        switch (reader.next(problem)) {
        case BatchReader::kEnd:
            // A problem left open by the end is written, though never solved.
            if (!problem.lines.empty() && !writeWholeFile(kOneProblemFile, problem.text())) fileError();
            finish(0);
        case BatchReader::kOverflow: overflowError(reader.overflowLetter);
        case BatchReader::kProblem: break;
        }
        if (!writeWholeFile(kOneProblemFile, problem.text())) fileError();
        ChildResult result = runStoppableChild(program, childArguments(kOneProblemFile));
        if (!reportChild(result, problem, program)) finish(1);
    }
}

// ---------------------------------------------------------------------------------------------
// Several children at once

struct Job {
    BatchProblem problem;
    int index = 0;
    int pid = -1;
    bool done = false;
    bool fileFailed = false;
    ChildResult result;
    std::string problemFile, consoleOut, consoleErr, outputFile;
    std::string outputName;  // the output file the problem names, empty for none
};

struct ParallelBatch {
    BatchReader& reader;
    std::string program;
    std::string directory;
    std::deque<Job> jobs;
    int running = 0;
    int started = 0;

    std::string path(const char* what, int index) const { return directory + "/" + what + std::to_string(index); }

    void start(BatchProblem& problem) {
        Job job;
        job.index = started++;
        job.problemFile = path("in", job.index) + ".txt";
        job.consoleOut = path("stdout", job.index);
        job.consoleErr = path("stderr", job.index);
        job.outputName = slotOutputName(problem.slots);
        job.problem = std::move(problem);
        // An output file the child could not open is left to the child, whose message names it.
        std::string outputLine;
        // The child writes a new file of its own; its charset is the one the named file takes, so
        // that handing it on never mixes CP932 and UTF-8 in one file.
        const char* charset = nullptr;
        if (!job.outputName.empty()) {
            if (options.fileCharsetUtf8 && !outputFileTakesUtf8(job.outputName.c_str(), true))
                charset = "--file-charset=cp932";
            if (FILE* file = openFile(job.outputName.c_str(), "a")) {
                std::fclose(file);
                job.outputFile = path("output", job.index);
                outputLine = "/O" + job.outputFile;
            }
        }
        std::string text = job.problem.text(job.outputFile.empty() ? nullptr : &outputLine);
        if (!writeWholeFile(job.problemFile, text)) {
            job.fileFailed = job.done = true;
        } else {
            ChildStreams streams{"/dev/null", job.consoleOut, job.consoleErr, true};
            job.pid = startChild(program, childArguments(job.problemFile, charset), streams, job.result.error);
            if (job.pid < 0) {
                job.done = true;
            } else {
                ++running;
            }
        }
        jobs.push_back(std::move(job));
    }

    // The child's console output, then its output file appended to the one the problem names.
    void handOn(const Job& job) {
        std::string bytes;
        out_flush();  // what this process printed before comes first
        if (readWholeFile(job.consoleOut, bytes)) writeRaw(STDOUT_FILENO, bytes);
        if (readWholeFile(job.consoleErr, bytes)) writeRaw(STDERR_FILENO, bytes);
        if (!job.outputFile.empty()) {
            if (readWholeFile(job.outputFile, bytes)) {
                // Said as the child says it when it cannot write the file itself (a one-at-a-time
                // run); the batch goes on, as it does after such a child.
                if (!writeWholeFile(job.outputName, bytes, "ab"))
                    err_printf("\n\n%s: 出力ファイル書込みエラー...\n\n", kProgramNameText);
            } else if (fileSize(job.outputName.c_str()) == 0) {
                // The child removed its empty output file (/B2): so does the one-at-a-time run.
                removeFile(job.outputName.c_str());
            }
        }
        for (const std::string* file : {&job.problemFile, &job.consoleOut, &job.consoleErr, &job.outputFile}) {
            if (!file->empty()) removeFile(file->c_str());
        }
    }

    [[noreturn]] void stop(int code) {
        endChildren();
        finish(code);
    }

    // Ends the children still running and removes the private directory.
    void endChildren() {
        for (Job& job : jobs) {
            if (!job.done) killChild(job.pid);
        }
        removeTemporaryDirectory(directory);
    }

    // Waits for any child and notes how it ended.
    void waitForOne() {
        int pid = -1;
        ChildResult result;
        if (!stopSignal) result = waitChild(pid, &stopSignal);
        if (stopSignal) {
            endChildren();
            err_printf("シグナル受信 - %d\n", int(stopSignal));
            finish(9);
        }
        for (Job& job : jobs) {
            if (job.pid == pid && !job.done) {
                job.result = result;
                job.done = true;
                --running;
                return;
            }
        }
        // Nothing left to wait for: no child can still be running.
        for (Job& job : jobs) {
            if (!job.done) {
                job.done = true;
                job.result = result;
            }
        }
        running = 0;
    }

    [[noreturn]] void run(int width) {
        bool readerDone = false;
        BatchReader::Event last = BatchReader::kEnd;
        for (;;) {
            while (!readerDone && running < width && jobs.size() < size_t(64 + 4 * width)) {
                BatchProblem problem;
                last = reader.next(problem);
                if (last == BatchReader::kProblem) {
                    start(problem);
                } else {
                    readerDone = true;
                }
            }
            while (!jobs.empty() && jobs.front().done) {
                Job& job = jobs.front();
                if (job.fileFailed) {
                    jobs.pop_front();
                    endChildren();
                    fileError();
                }
                handOn(job);
                bool goOn = reportChild(job.result, job.problem, program);
                jobs.pop_front();
                if (!goOn) stop(1);
            }
            if (jobs.empty() && readerDone) {
                if (last == BatchReader::kOverflow) {
                    endChildren();
                    overflowError(reader.overflowLetter);
                }
                stop(0);
            }
            if (running > 0) waitForOne();
        }
    }
};

}  // namespace

void runBatch(TextFile* batchFile) {
    out_puts("バッチモード実行を開始します。\n\n");
    BatchReader reader(batchFile);
    fillPersistentSlots(reader.persistent);
    // The children write the output file themselves; the batch keeps only its name.
    if (options.outputFile) {
        std::fclose(options.outputFile);
        options.outputFile = nullptr;
    }
    std::string program = executablePath();
    catchStopSignals();
    if (options.jobs <= 1) runOneAtATime(reader, program);

    ParallelBatch batch{reader, program, makeTemporaryDirectory(), {}, 0, 0};
    if (batch.directory.empty()) fileError();
    reset_console_win32();
    batch.run(options.jobs);
}

}  // namespace tavon
