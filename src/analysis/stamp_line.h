// The progress stamp line of a running search.
#pragma once

#include <cstdio>
#include <string>

namespace tavon {

// The progress stamp line ("解析時間：..."): rate >= 0 recomputes elapsed and prints only when at
// least rate seconds passed since the last stamp; rate -1 prints at once.
// Answers whether it printed.
bool stamp_line(FILE* stream, int rate);
// The last stamp printed, printed again: for a caller that knows that none of its figures moved
// since (a found solution stamps the console before and after its block).
void stamp_line_again(FILE* stream);
// The stamp's text as it stands now (normalises the node count as the stamp does); it stays
// valid until the next call.
const std::string& stampText();

}  // namespace tavon
