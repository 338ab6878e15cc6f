/*
 * Asks Linux for the program's own path, memory, time, temporary directories and child processes.
 * Paths and arguments are CP932 towards callers and are converted to the locale's charset for the
 * system calls. Memory figures come from /proc/meminfo, with sysinfo as the fallback, and are then
 * lowered to the control group's limit. A child begins in startChild and has to be reaped by
 * waitChild; runChild joins the two, and killChild ends with the same wait.
 */
#include "console/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <sstream>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <unistd.h>

#include "console/charset.h"
#include "console/output.h"

extern char** environ;

namespace tavon {

PlatformState platform;

std::string executablePath() {
    char buffer[PATH_MAX + 1];
    ssize_t n = ::readlink("/proc/self/exe", buffer, PATH_MAX);
    if (n <= 0) return std::string();
    return localeToCp932(std::string(buffer, static_cast<size_t>(n)));
}

std::string executableDirectory() {
    std::string path = executablePath();
    // The search goes byte by byte, which works in CP932 because 0x2F cannot be the second byte of
    // a character.
    size_t slash = path.rfind(kPathSeparator);
    if (slash == std::string::npos) return std::string();
    return path.substr(0, slash);
}

std::string installedShareDirectory(const std::string& directory) {
    if (directory.empty()) return std::string();
    size_t slash = directory.rfind(kPathSeparator);
    // For "/opt/x/bin" the prefix is "/opt/x" and the answer "/opt/x/share/tavon"; a bare "bin"
    // has no parent to cut back to, so it gives "./share/tavon".
    std::string prefix = slash == std::string::npos ? std::string(".") : directory.substr(0, slash);
    return prefix + kPathSeparator + "share" + kPathSeparator + "tavon";
}

std::vector<std::string> sideFileCandidates(const char* name, const std::string& directory, bool withCurrent) {
    std::vector<std::string> paths;
    if (withCurrent) paths.push_back(name);
    if (!directory.empty()) {
        paths.push_back(directory + kPathSeparator + name);
        paths.push_back(installedShareDirectory(directory) + kPathSeparator + name);
    } else if (!withCurrent) {
        // With no directory known the bare name is the last resort, so the list is never empty.
        paths.push_back(name);
    }
    return paths;
}

// A blank in the scan format takes any run of spaces, and the figures are turned from kB into
// bytes: "MemTotal: 2048 kB" gives 2097152. A field that was found is stored even when the answer
// is false, so status is complete only on true.
bool parseMeminfo(const std::string& text, MemoryStatus& status) {
    std::istringstream in(text);
    std::string line;
    bool total = false, available = false;
    while (std::getline(in, line)) {
        unsigned long long kb = 0;
        if (std::sscanf(line.c_str(), "MemTotal: %llu kB", &kb) == 1) {
            status.total = kb * 1024;
            total = true;
        } else if (std::sscanf(line.c_str(), "MemAvailable: %llu kB", &kb) == 1) {
            status.available = kb * 1024;
            available = true;
        }
    }
    return total && available;
}

namespace {

bool readWholeFile(const std::string& path, std::string& text) {
    std::ifstream file(path);
    if (!file) return false;
    std::stringstream content;
    content << file.rdbuf();
    text = content.str();
    return true;
}

// A limit file holds a byte count, or "max" (v2) or a figure near 2^63 (v1) for no limit.
bool readLimitFile(const std::string& path, uint64_t& limit) {
    // "max" already fails the number scan; this bound catches the v1 figure. The caller sees both
    // as it sees a missing file: no limit at this level.
    constexpr uint64_t kNoLimitAbove = 1ULL << 60;
    std::string text;
    if (!readWholeFile(path, text)) return false;
    unsigned long long value = 0;
    if (std::sscanf(text.c_str(), "%llu", &value) != 1 || value >= kNoLimitAbove) return false;
    limit = value;
    return true;
}

// The lowest limit in the directory of path under base and in every directory above it.
bool lowestLimit(const std::string& base, std::string path, const char* fileName, uint64_t& limit) {
    bool found = false;
    for (;;) {
        // For "/a/b" the directories tried are base/a/b, base/a and base itself. The climb is
        // needed because a parent group's limit binds the groups below it too.
        uint64_t value = 0;
        std::string directory = base + (path == "/" ? std::string() : path);
        if (readLimitFile(directory + "/" + fileName, value) && (!found || value < limit)) {
            limit = value;
            found = true;
        }
        if (path.empty() || path == "/") break;
        size_t slash = path.rfind('/');
        path = slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
    }
    return found;
}

}  // namespace

bool cgroupMemoryLimit(const std::string& cgroupText, const std::string& root, uint64_t& limit) {
    std::istringstream in(cgroupText);
    std::string line;
    bool found = false;
    while (std::getline(in, line)) {
        // "hierarchy:controllers:path"; v2 is "0::path".
        size_t first = line.find(':');
        // Only the first two colons divide the line, so a path that holds colons stays whole.
        size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        std::string controllers = line.substr(first + 1, second - first - 1);
        std::string path = line.substr(second + 1);
        if (path.empty() || path[0] != '/') continue;
        uint64_t value = 0;
        bool limited = false;
        if (controllers.empty()) {
            limited = lowestLimit(root, path, "memory.max", value);
        } else {
            bool memory = false;
            std::istringstream names(controllers);
            for (std::string name; std::getline(names, name, ',');) memory = memory || name == "memory";
            if (memory) limited = lowestLimit(root + "/memory", path, "memory.limit_in_bytes", value);
        }
        // A system that uses both versions has a v2 line beside the v1 lines, so the lowest figure
        // over all lines is kept.
        if (limited && (!found || value < limit)) {
            limit = value;
            found = true;
        }
    }
    return found;
}

bool queryMemoryStatus(MemoryStatus& status) {
    std::string text;
    bool known = readWholeFile("/proc/meminfo", text) && parseMeminfo(text, status);
    if (!known) {
        struct sysinfo info;
        if (sysinfo(&info) != 0) return false;
        // sysinfo counts in blocks of mem_unit bytes; widening first keeps the product from
        // overflowing where long has 32 bits. A field that parseMeminfo filled before it failed is
        // replaced here.
        status.total = static_cast<uint64_t>(info.totalram) * info.mem_unit;
        status.available = static_cast<uint64_t>(info.freeram + info.bufferram) * info.mem_unit;
    }
    uint64_t limit = 0;
    if (readWholeFile("/proc/self/cgroup", text) && cgroupMemoryLimit(text, "/sys/fs/cgroup", limit) &&
        limit < status.total) {
        // With 16 GiB installed, 10 available and a limit of 4, both figures become 4; with 3
        // available, that one stays 3.
        status.total = limit;
        if (status.available > limit) status.available = limit;
    }
    return true;
}

time_t clockSeconds() { return std::time(nullptr); }

int64_t clockMilliseconds() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // The seconds are widened before the multiplication so that a 32-bit time_t does not overflow.
    // 12 s and 345678901 ns give 12345.
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::string dateText(time_t when) {
    // The asctime form with English names whatever the locale, without asctime's line end.
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    tm local{};
    localtime_r(&when, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%s %s %2d %02d:%02d:%02d %4d", kDays[local.tm_wday % 7],
                  kMonths[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  local.tm_year + 1900);
    return text;
}

namespace {

// The spawn arguments in the locale's charset; argv points into converted.
void spawnArguments(const std::string& program, const std::vector<std::string>& args,
                    std::vector<std::string>& converted, std::vector<char*>& argv) {
    converted.push_back(cp932ToLocale(program));
    for (const std::string& a : args) converted.push_back(cp932ToLocale(a));
    // The pointers are taken only after the last push_back, because growth of the vector can move
    // its strings and leave earlier pointers dangling.
    for (std::string& a : converted) argv.push_back(a.data());
    argv.push_back(nullptr);
}

// Exit code 3 gives 3 and an end by SIGKILL (9) gives -9, so the sign tells the two cases apart.
ChildResult statusOf(int wstatus) {
    ChildResult result;
    result.started = true;
    if (WIFEXITED(wstatus))
        result.status = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus))
        result.status = -WTERMSIG(wstatus);
    return result;
}

}  // namespace

int startChild(const std::string& program, const std::vector<std::string>& args, const ChildStreams& streams,
               int& error) {
    std::vector<std::string> converted;
    std::vector<char*> argv;
    spawnArguments(program, args, converted, argv);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string paths[3] = {cp932ToLocale(streams.input), cp932ToLocale(streams.output),
                                  cp932ToLocale(streams.error)};
    const int flags[3] = {O_RDONLY, O_WRONLY | O_CREAT | O_TRUNC, O_WRONLY | O_CREAT | O_TRUNC};
    for (int fd = 0; fd < 3; ++fd) {
        if (!paths[fd].empty()) posix_spawn_file_actions_addopen(&actions, fd, paths[fd].c_str(), flags[fd], 0644);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (streams.ownGroup) {
        // Group 0 asks for a new group numbered after the child's own process id.
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    }
    pid_t pid = -1;
    out_flush();  // the child may write to the same standard output
    // posix_spawn returns the error number instead of setting errno. It makes no PATH search, so a
    // program name without a "/" is taken from the current directory.
    int rc = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        error = rc;
        return -1;
    }
    error = 0;
    return pid;
}

ChildResult waitChild(int& pid, const volatile sig_atomic_t* stop) {
    int wstatus = 0;
    pid_t ended;
    // An interrupted wait is repeated unless stop is set, so an unrelated signal does not lose the
    // child. The failure return leaves pid as it was, and after EINTR the child still has to be
    // waited for.
    while ((ended = waitpid(pid, &wstatus, 0)) < 0) {
        if (errno != EINTR || (stop && *stop)) {
            ChildResult result;
            result.error = errno;
            return result;
        }
    }
    pid = ended;
    return statusOf(wstatus);
}

void killChild(int pid) {
    ::kill(pid, SIGKILL);
    // The wait reaps the child, which would otherwise stay behind as a zombie.
    waitChild(pid);
}

std::string makeTemporaryDirectory() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tavon_XXXXXX";
    // mkdtemp replaces the six X in place, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) return std::string();
    return localeToCp932(buffer.data());
}

void removeTemporaryDirectory(const std::string& path) {
    std::string local = cp932ToLocale(path);
    if (DIR* dir = opendir(local.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            // Entries are removed one level deep. rmdir takes an empty directory only, so a
            // subdirectory inside keeps the whole directory in place.
            if (name != "." && name != "..") ::unlink((local + "/" + name).c_str());
        }
        closedir(dir);
    }
    ::rmdir(local.c_str());
}

int processorCount() {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? int(n) : 1;
}

ChildResult runChild(const std::string& program, const std::vector<std::string>& args) {
    ChildResult result;
    // A failed start leaves started false and puts the error number into result; otherwise the
    // answer is the one waitChild builds.
    int pid = startChild(program, args, ChildStreams(), result.error);
    if (pid < 0) return result;
    return waitChild(pid);
}

}  // namespace tavon
