#include <gtest/gtest.h>

#include "problem/notation.h"

namespace tavon {
namespace {

TEST(Notation, FormatCount) {
    struct Case { long high, low; const char* text; } cases[] = {
        {0, 0, "0"},           {0, 7, "7"},           {0, 999, "999"},
        {0, 1000, "1,000"},    {0, 123456, "123,456"}, {0, 999999, "999,999"},
        {1, 234567, "1,234,567"}, {1, 0, "1,000,000"}, {12, 5, "12,000,005"},
        {123, 456789, "123,456,789"}, {1234, 567890, "1,234,567,890"},
    };
    char text[kCountTextSize];
    for (const auto& c : cases) EXPECT_STREQ(formatCount(c.high, c.low, text), c.text) << c.high << " " << c.low;
    EXPECT_STREQ(formatCount(uint64_t{1234567}, text), "1,234,567");
    EXPECT_STREQ(formatCount(uint64_t{999}, text), "999");
}

}  // namespace
}  // namespace tavon
