// A file replaced whole or not at all: it is written to a temporary file in the same directory,
// flushed to the device and then renamed over the target, so a crash, a kill or a full device
// while it is being written leaves the earlier file as it was.
#pragma once

#include <cstdio>
#include <string>

namespace tavon {

struct SafeFile {
    std::string target;     // CP932
    std::string temporary;  // CP932, in the target's directory
    FILE* file = nullptr;
    int fd = -1;
    int error = 0;  // errno of the first failure, a write's included
};

// Creates the temporary file and opens it for writing in binary mode. False (error set, nothing
// left behind) when it cannot be created. The record must stay where it is until it is committed
// or abandoned: the stream reports its write errors into it.
bool safeFileOpen(SafeFile& safe, const std::string& cp932Target);
// Flushes, syncs and closes the temporary file, then renames it over the target. False (error
// set, the temporary file removed, the target untouched) when any step fails, a write that
// failed earlier included.
bool safeFileCommit(SafeFile& safe);
// Like safeFileCommit, but the file takes the name cp932Target (in the same directory as the
// target it was opened for) only if no file has that name: nothing is ever replaced, however many
// processes commit at once. On EEXIST the temporary file stays, ready to be committed under
// another name (or abandoned); on any other failure it is removed.
bool safeFileCommitNew(SafeFile& safe, const std::string& cp932Target);
// Closes and removes the temporary file; the target is untouched.
void safeFileAbandon(SafeFile& safe);

}  // namespace tavon
