// Save and resume of an interrupted help-play search. The save file is a problem text that the
// reader takes as it is (header, /I and /O lines, option lines, title, problem line), then the
// progress stamp and the current line as text, then 0x1A and the binary search state
// (save/save_format.h). A run started with /R reads it back, rebuilds the tree of the current
// line, the last solution and the escape tables, and the search goes on from the saved line.
#pragma once

#include <cstdint>
#include <string>

namespace tavon {

struct TextFile;

// Asks "待避ファイルを出力しますか？[Y/n] " and, unless the key declines (N, n, Ctrl+C, Esc), writes
// the save file. Without a terminal on standard input the end of input accepts, and a run stopped
// by SIGTERM or SIGHUP (sig) reads no key at all: it saves. Answers 0; a save file that cannot be
// created ends the run with code 2.
int offer_save(int sig);

struct SaveState {
    // A file this run may replace: the one it was resumed from, or the one it wrote last.
    std::string ownName;
    // --autosave: the elapsed time at which the next save is due, once a search has started.
    int64_t nextAutosave = 0;
    bool autosaveScheduled = false;
    void reset();
};
extern SaveState saveState;

// The name the next save goes to: the file this run owns; else the /R name, unless the keys do
// not come from a terminal and that file exists: then the first free QZ001.qzs ... QZ999.qzs in
// its directory (empty when none is free).
std::string saveFileName();

// Writes the save file without asking (the part of offer_save after the question). The file is
// replaced whole or not at all; a failed write is reported with the system's reason and ends
// the run with code 2.
void writeSaveFile();

// Writes the save file to name (from saveFileName), replacing it whole or not at all; errno in
// *error on failure. When another run takes that name first, the save goes to the next free
// one, and name becomes the one written.
enum class SaveOutcome { Written, NotOpened, NotWritten };
SaveOutcome writeSaveFileAs(std::string& name, int* error);

// --autosave: from the monitor's ticks; writes the save file when its time has come.
void autosaveIfDue();

// Reads the save file opened by /R and restores the search. Answers 0 on success and -1 when the
// problem text is refused (the reader's message is written); every other error in the file is
// reported and ends the run with code 1.
int resume_search();

// The text of a stamp line after "解析時間：" restores the elapsed time, the node count and the
// solution count. Answers false when the time cannot be read.
bool restoreTimeLine(const std::string& text);

// Installs offer_save as the driver's save offer for interrupted help-play searches.
void installSaveOffer();

}  // namespace tavon
