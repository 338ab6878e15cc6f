#include "problem/notation.h"

#include <cstdio>
#include <cstring>

#include "pieces/catalogue.h"

namespace tavon {

char* formatCount(long high, long low, char* text) {
    char digits[kCountTextSize];
    int length = high == 0 ? std::snprintf(digits, sizeof digits, "%ld", low)
                           : std::snprintf(digits, sizeof digits, "%ld%06ld", high, low);
    // Commas go between groups of three counted from the right.
    int lead = length % 3 == 0 ? 3 : length % 3;
    char* out = text;
    for (int i = 0; i < length; ++i) {
        if (i == lead || (i > lead && (i - lead) % 3 == 0)) *out++ = ',';
        *out++ = digits[i];
    }
    *out = '\0';
    return text;
}

char* formatCount(uint64_t count, char* text) {
    return formatCount(static_cast<long>(count / 1000000), static_cast<long>(count % 1000000), text);
}

}  // namespace tavon
