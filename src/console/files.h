// Files named by the program: names are CP932 inside and are converted to the locale's charset
// when the file is opened, removed or measured.
#pragma once

#include <cstdio>

namespace tavon {

// fopen with a CP932 path. Null (errno set) when the file cannot be opened.
FILE* openFile(const char* cp932Path, const char* mode);
// remove with a CP932 path; 0 on success.
int removeFile(const char* cp932Path);
// Size in bytes, -1 when the file does not exist or cannot be examined.
long long fileSize(const char* cp932Path);
bool fileExists(const char* cp932Path);
// Any file system entry (a file of any type, a directory) under that path.
bool pathExists(const char* cp932Path);
// The system's reason for an error number, in the system's own words (not translated).
const char* systemReason(int errorNumber);

}  // namespace tavon
