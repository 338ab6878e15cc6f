// What the program asks of the system besides the console: its own path, the physical memory,
// the clock and child processes.
#pragma once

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
bool queryMemoryStatus(MemoryStatus& status);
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

}  // namespace tavon
