#include "console/safe_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "console/charset.h"

namespace tavon {

namespace {

constexpr int kNameAttempts = 100;

// "/x/a.txt" gives "/x", "/a.txt" gives "/" and a bare "a.txt" gives ".".
std::string directoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The rename is only durable once the directory entry is on the device too; a directory that
// cannot be opened or synced (some file systems refuse) does not make the save fail.
void syncDirectory(const std::string& localPath) {
    int fd = ::open(directoryOf(localPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

std::string baseOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The process id in a temporary file's name: "<target>.tmp<pid>" or "<target>.tmp<pid>-<n>";
// 0 for any other name.
long temporaryOwner(const std::string& name, const std::string& prefix) {
    if (name.compare(0, prefix.size(), prefix) != 0) return 0;
    size_t at = prefix.size();
    long pid = 0;
    size_t digits = 0;
    for (; at < name.size() && name[at] >= '0' && name[at] <= '9' && digits < 10; ++at, ++digits)
        pid = pid * 10 + (name[at] - '0');
    if (digits == 0) return 0;
    if (at < name.size() && name[at] == '-') {
        size_t start = ++at;
        while (at < name.size() && name[at] >= '0' && name[at] <= '9') ++at;
        if (at == start) return 0;
    }
    return at == name.size() ? pid : 0;
}

// A save killed before its rename (SIGKILL, a power cut) leaves its temporary file: the next save
// of the same target removes those of processes that no longer exist. A live writer is never
// touched: its process exists, and it holds a lock on its file for as long as it writes (which
// also protects a writer whose process this one cannot see, in another process namespace).
void removeStaleTemporaries(const std::string& localTarget) {
    const std::string directory = directoryOf(localTarget), prefix = baseOf(localTarget) + ".tmp";
    DIR* listing = ::opendir(directory.c_str());
    if (!listing) return;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        long pid = temporaryOwner(name, prefix);
        if (pid <= 1 || pid == long(::getpid())) continue;
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
        const std::string path = directory + "/" + name;
        int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
        ::close(fd);
    }
    ::closedir(listing);
}

// The stream writes through here so that the reason of a failed write is kept: stdio keeps only
// the fact that one failed.
ssize_t writeThrough(void* cookie, const char* data, size_t length) {
    auto* safe = static_cast<SafeFile*>(cookie);
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::write(safe->fd, data + done, length - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (!safe->error) safe->error = errno;
            return done > 0 ? ssize_t(done) : -1;
        }
        done += size_t(n);
    }
    return ssize_t(done);
}

int closeThrough(void* cookie) {
    auto* safe = static_cast<SafeFile*>(cookie);
    int rc = ::close(safe->fd);
    if (rc != 0 && !safe->error) safe->error = errno;
    safe->fd = -1;
    return rc;
}

}  // namespace

bool safeFileOpen(SafeFile& safe, const std::string& cp932Target) {
    safe.target = cp932Target;
    safe.error = 0;
    safe.file = nullptr;
    removeStaleTemporaries(cp932ToLocale(cp932Target));
    std::string base = cp932Target + ".tmp" + std::to_string(::getpid());
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string name = attempt == 0 ? base : base + "-" + std::to_string(attempt);
        int fd = ::open(cp932ToLocale(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            safe.error = errno;
            return false;
        }
        // Held until the file is closed: the mark of a writer at work (removeStaleTemporaries).
        ::flock(fd, LOCK_EX | LOCK_NB);
        safe.fd = fd;
        cookie_io_functions_t io{};
        io.write = writeThrough;
        io.close = closeThrough;
        safe.file = ::fopencookie(&safe, "wb", io);
        if (!safe.file) {
            safe.error = errno;
            ::close(fd);
            ::unlink(cp932ToLocale(name).c_str());
            return false;
        }
        safe.temporary = name;
        return true;
    }
    safe.error = EEXIST;
    return false;
}

namespace {

// Flushes, syncs and closes the temporary file; false when any write failed. A file sealed
// before (a commit that found its name taken) is sealed already.
bool seal(SafeFile& safe) {
    FILE* file = safe.file;
    if (!file) return true;
    safe.file = nullptr;
    if (std::fflush(file) != 0 && !safe.error) safe.error = EIO;
    if (std::ferror(file) && !safe.error) safe.error = EIO;
    if (!safe.error && ::fsync(safe.fd) != 0 && errno != EINVAL && errno != EROFS) safe.error = errno;
    if (std::fclose(file) != 0 && !safe.error) safe.error = EIO;
    return safe.error == 0;
}

void removeTemporary(SafeFile& safe) {
    if (!safe.temporary.empty()) ::unlink(cp932ToLocale(safe.temporary).c_str());
    safe.temporary.clear();
}

// Gives the temporary file the target's name without replacing a file there: renameat2 where
// the file system has it, else a hard link (which fails on an existing name too) and the unlink
// of the temporary name.
int renameWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EPERM) return errno;
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

}  // namespace

bool safeFileCommit(SafeFile& safe) {
    if (safe.temporary.empty()) return false;
    std::string temporary = cp932ToLocale(safe.temporary), target = cp932ToLocale(safe.target);
    if (!seal(safe) || std::rename(temporary.c_str(), target.c_str()) != 0) {
        if (!safe.error) safe.error = errno;
        removeTemporary(safe);
        return false;
    }
    safe.temporary.clear();
    syncDirectory(target);
    return true;
}

bool safeFileCommitNew(SafeFile& safe, const std::string& cp932Target) {
    if (safe.temporary.empty()) return false;
    if (!seal(safe)) {
        removeTemporary(safe);
        return false;
    }
    std::string target = cp932ToLocale(cp932Target);
    if (int error = renameWithoutReplacing(cp932ToLocale(safe.temporary), target)) {
        safe.error = error;
        if (error != EEXIST) removeTemporary(safe);
        return false;
    }
    safe.target = cp932Target;
    safe.temporary.clear();
    syncDirectory(target);
    return true;
}

void safeFileAbandon(SafeFile& safe) {
    if (safe.file) std::fclose(safe.file);
    safe.file = nullptr;
    removeTemporary(safe);
}

}  // namespace tavon
