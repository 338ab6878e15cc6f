/*
 * Thin wrappers over the C file calls; each converted path is a temporary string that lives until
 * its call returns.
 */
#include "console/files.h"

#include <cstring>

#include <string>
#include <sys/stat.h>

#include "console/charset.h"

namespace tavon {

FILE* openFile(const char* cp932Path, const char* mode) { return std::fopen(cp932ToLocale(cp932Path).c_str(), mode); }

int removeFile(const char* cp932Path) { return std::remove(cp932ToLocale(cp932Path).c_str()); }

long long fileSize(const char* cp932Path) {
    struct stat st;
    if (::stat(cp932ToLocale(cp932Path).c_str(), &st) != 0) return -1;
    return static_cast<long long>(st.st_size);
}

bool pathExists(const char* cp932Path) {
    struct stat st;
    return ::stat(cp932ToLocale(cp932Path).c_str(), &st) == 0;
}

const char* systemReason(int errorNumber) {
    // Null comes back for a number the library does not know, hence the fallback.
    const char* text = strerrordesc_np(errorNumber);
    return text ? text : "Unknown error";
}

bool fileExists(const char* cp932Path) {
    struct stat st;
    // stat follows symbolic links, so a link to a regular file counts, while a directory gives
    // false.
    return ::stat(cp932ToLocale(cp932Path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace tavon
