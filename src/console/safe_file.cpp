/*
 * Builds the new contents under a temporary name and moves them into place in one step at the end.
 * safeFileOpen makes a stream whose writes and close come back here with the SafeFile as their
 * cookie; the caller writes to that stream and ends with safeFileCommit or safeFileAbandon. The
 * first system error of a write stays in the record, so the commit can refuse the rename and
 * report the real reason.
 */
#include "console/safe_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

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
    std::string base = cp932Target + ".tmp" + std::to_string(::getpid());
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string name = attempt == 0 ? base : base + "-" + std::to_string(attempt);
        // O_EXCL refuses a name that is already in use, so no existing file is overwritten, and
        // the next try adds a suffix: "t.tmp42", then "t.tmp42-1", up to "t.tmp42-99". An error
        // other than EEXIST ends the search at once.
        int fd = ::open(cp932ToLocale(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            safe.error = errno;
            return false;
        }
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

bool safeFileCommit(SafeFile& safe) {
    if (!safe.file) return false;
    FILE* file = safe.file;
    safe.file = nullptr;
    // The order matters: fflush hands the last bytes to writeThrough, fsync needs the descriptor
    // that fclose closes, and the rename waits until all of them have succeeded. EIO stands in
    // where no system error was recorded. EINVAL and EROFS from fsync mean that the file does not
    // support syncing, which does not fail the save.
    if (std::fflush(file) != 0 && !safe.error) safe.error = EIO;
    if (std::ferror(file) && !safe.error) safe.error = EIO;
    if (!safe.error && ::fsync(safe.fd) != 0 && errno != EINVAL && errno != EROFS) safe.error = errno;
    if (std::fclose(file) != 0 && !safe.error) safe.error = EIO;
    int error = safe.error;
    std::string temporary = cp932ToLocale(safe.temporary), target = cp932ToLocale(safe.target);
    if (!error && std::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
    if (error) {
        ::unlink(temporary.c_str());
        safe.error = error;
        return false;
    }
    syncDirectory(target);
    return true;
}

void safeFileAbandon(SafeFile& safe) {
    if (safe.file) std::fclose(safe.file);
    safe.file = nullptr;
    if (!safe.temporary.empty()) ::unlink(cp932ToLocale(safe.temporary).c_str());
}

}  // namespace tavon
