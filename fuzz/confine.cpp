// The harnesses write only below their working directory. A fuzzed option line or save file
// names whatever path the mutation made ("/O/BM", "/O../x"), and the solver would create it, as
// it must for a user: files would pile up all over the machine during a campaign, and a stray
// file at "/" even changes how an argument such as "/BM" is read (an existing file's name is a
// file name). The harnesses are linked with --wrap for the calls below, so the solver's own code
// stays as it is; a refused call fails with EACCES, as a directory the user may not write to
// would, and the solver reports it in its usual way. Reading stays free: the input itself comes
// by an absolute path.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

extern "C" {
FILE* __real_fopen(const char* path, const char* mode);
FILE* __real_fopen64(const char* path, const char* mode);
FILE* __real_freopen(const char* path, const char* mode, FILE* stream);
int __real_open(const char* path, int flags, ...);
int __real_open64(const char* path, int flags, ...);
int __real_creat(const char* path, mode_t mode);
int __real_remove(const char* path);
int __real_unlink(const char* path);
int __real_rename(const char* from, const char* to);
int __real_link(const char* from, const char* to);
int __real_mkdir(const char* path, mode_t mode);
int __real_renameat2(int fromDirectory, const char* from, int toDirectory, const char* to, unsigned flags);
}

namespace {

// A relative path without a ".." component stays below the working directory; the null device
// (where a worker's console goes) holds nothing.
bool confined(const char* path) {
    if (path && std::strcmp(path, "/dev/null") == 0) return true;
    if (!path || path[0] == '/') return false;
    for (const char* p = path; *p;) {
        const char* end = std::strchr(p, '/');
        size_t length = end ? size_t(end - p) : std::strlen(p);
        if (length == 2 && p[0] == '.' && p[1] == '.') return false;
        if (!end) break;
        p = end + 1;
    }
    return true;
}

bool writes(const char* mode) { return mode && (std::strpbrk(mode, "wa+") != nullptr); }
bool writes(int flags) { return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0; }

bool refuse() {
    errno = EACCES;
    return true;
}

mode_t modeArgument(int flags, va_list args) { return (flags & (O_CREAT | O_TMPFILE)) ? mode_t(va_arg(args, int)) : 0; }

}  // namespace

extern "C" {

FILE* __wrap_fopen(const char* path, const char* mode) {
    if (writes(mode) && !confined(path) && refuse()) return nullptr;
    return __real_fopen(path, mode);
}

FILE* __wrap_fopen64(const char* path, const char* mode) {
    if (writes(mode) && !confined(path) && refuse()) return nullptr;
    return __real_fopen64(path, mode);
}

FILE* __wrap_freopen(const char* path, const char* mode, FILE* stream) {
    if (path && writes(mode) && !confined(path) && refuse()) return nullptr;
    return __real_freopen(path, mode, stream);
}

int __wrap_open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = modeArgument(flags, args);
    va_end(args);
    if (writes(flags) && !confined(path) && refuse()) return -1;
    return __real_open(path, flags, mode);
}

int __wrap_open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = modeArgument(flags, args);
    va_end(args);
    if (writes(flags) && !confined(path) && refuse()) return -1;
    return __real_open64(path, flags, mode);
}

int __wrap_creat(const char* path, mode_t mode) {
    if (!confined(path) && refuse()) return -1;
    return __real_creat(path, mode);
}

int __wrap_remove(const char* path) {
    if (!confined(path) && refuse()) return -1;
    return __real_remove(path);
}

int __wrap_unlink(const char* path) {
    if (!confined(path) && refuse()) return -1;
    return __real_unlink(path);
}

int __wrap_rename(const char* from, const char* to) {
    if ((!confined(from) || !confined(to)) && refuse()) return -1;
    return __real_rename(from, to);
}

int __wrap_link(const char* from, const char* to) {
    if ((!confined(from) || !confined(to)) && refuse()) return -1;
    return __real_link(from, to);
}

int __wrap_renameat2(int fromDirectory, const char* from, int toDirectory, const char* to, unsigned flags) {
    if ((!confined(from) || !confined(to)) && refuse()) return -1;
    return __real_renameat2(fromDirectory, from, toDirectory, to, flags);
}

int __wrap_mkdir(const char* path, mode_t mode) {
    if (!confined(path) && refuse()) return -1;
    return __real_mkdir(path, mode);
}

}  // extern "C"
