#include "console/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits.h>
#include <spawn.h>
#include <sstream>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <unistd.h>

#include "console/charset.h"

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
    size_t slash = path.rfind(kPathSeparator);
    if (slash == std::string::npos) return std::string();
    return path.substr(0, slash);
}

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

bool queryMemoryStatus(MemoryStatus& status) {
    std::ifstream file("/proc/meminfo");
    if (file) {
        std::stringstream content;
        content << file.rdbuf();
        if (parseMeminfo(content.str(), status)) return true;
    }
    struct sysinfo info;
    if (sysinfo(&info) != 0) return false;
    status.total = static_cast<uint64_t>(info.totalram) * info.mem_unit;
    status.available = static_cast<uint64_t>(info.freeram + info.bufferram) * info.mem_unit;
    return true;
}

time_t clockSeconds() { return std::time(nullptr); }

int64_t clockMilliseconds() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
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

ChildResult runChild(const std::string& program, const std::vector<std::string>& args) {
    ChildResult result;
    std::vector<std::string> converted;
    converted.push_back(cp932ToLocale(program));
    for (const std::string& a : args) converted.push_back(cp932ToLocale(a));
    std::vector<char*> argv;
    for (std::string& a : converted) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        result.error = rc;
        return result;
    }
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0) {
        if (errno != EINTR) {
            result.error = errno;
            return result;
        }
    }
    result.started = true;
    if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus)) result.status = -WTERMSIG(wstatus);
    return result;
}

}  // namespace tavon
