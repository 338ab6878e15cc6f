// What the program asks of the system besides the console: its own path, the physical memory,
// the clock and child processes.
#pragma once

#include <csignal>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace tavon {

// The running executable's full path (CP932), empty when it cannot be found.
std::string executablePath();
// The path without its last "/" and what follows; empty when the path has no "/".
std::string executableDirectory();
constexpr char kPathSeparator = '/';
// The shared-data directory of an installed program: "share/tavon" beside the executable's
// "bin" directory (PREFIX/bin/tavon looks in PREFIX/share/tavon), found from the executable's
// own place so that a staged install (DESTDIR) finds its files too. Empty without a directory.
std::string installedShareDirectory(const std::string& executableDirectory);
// The side files (help, environment) in the order they are looked for: the current directory
// (the bare name) when withCurrent, the executable's directory, then the installed share
// directory.
std::vector<std::string> sideFileCandidates(const char* name, const std::string& executableDirectory, bool withCurrent);

// Process-wide facts found at start-up.
struct PlatformState {
    std::string executableDirectory;  // CP932, without a final "/"
    void reset() { executableDirectory.clear(); }
};
extern PlatformState platform;

// Installed and available physical memory in bytes. False when the system does not tell.
struct MemoryStatus {
    uint64_t total = 0;
    uint64_t available = 0;
};
// In a container the control group's memory limit, when it is lower, is the installed memory
// (and bounds the available memory).
bool queryMemoryStatus(MemoryStatus& status);
// The memory limit of the control group named in cgroupText (the text of /proc/self/cgroup),
// looked up under root (/sys/fs/cgroup): the lowest limit of the group and the groups above it,
// cgroup v2 (memory.max) or v1 (memory/…/memory.limit_in_bytes). False when there is none.
bool cgroupMemoryLimit(const std::string& cgroupText, const std::string& root, uint64_t& limit);
// The /proc/meminfo reading on its own (tests): false unless both fields are present.
bool parseMeminfo(const std::string& text, MemoryStatus& status);

// Calendar time in seconds, and in milliseconds.
time_t clockSeconds();
int64_t clockMilliseconds();
// The local date and time as the 24 characters "Wed Jun 30 21:49:08 1993" (English names).
std::string dateText(time_t when);

// Runs program with the arguments (CP932; args excludes the program name) and waits for it.
// started is false when it could not be run (error holds errno); status is the exit code, or
// minus the signal number when the child ended through a signal.
struct ChildResult {
    bool started = false;
    int status = 0;
    int error = 0;
};
ChildResult runChild(const std::string& program, const std::vector<std::string>& args);

// A child started without waiting for it. Each stream given a path (CP932) reads from or writes to
// that file instead of the parent's own stream (the output files are created or emptied).
struct ChildStreams {
    std::string input, output, error;
    bool ownGroup = false;  // a process group of its own: the terminal's signals do not reach it
};
// Answers the process id, or -1 with error holding errno.
int startChild(const std::string& program, const std::vector<std::string>& args, const ChildStreams& streams,
               int& error);
// Waits for the given child (pid > 0) or for any child (pid -1); fills pid with the one that ended.
// The status is as for runChild; started is false when there was nothing to wait for, or when a
// signal arrived while stop was set (error EINTR).
ChildResult waitChild(int& pid, const volatile sig_atomic_t* stop = nullptr);
// Ends a child at once (SIGKILL) and waits for it.
void killChild(int pid);
// A new private directory under $TMPDIR (or /tmp); empty when it cannot be made. Removing it
// removes the files in it first.
std::string makeTemporaryDirectory();
void removeTemporaryDirectory(const std::string& path);
// The number of processors online, at least 1.
int processorCount();

}  // namespace tavon
