// The progress stamp line of a running search.
#pragma once

#include <cstdio>
#include <string>

namespace tavon {

// The progress stamp line ("解析時間：..."): rate >= 0 recomputes elapsed and prints only when at
// least rate seconds passed since the last stamp; rate -1 prints at once.
void stamp_line(FILE* stream, int rate);
// The stamp's text as it stands now (normalises the node count as the stamp does); it stays
// valid until the next call.
const std::string& stampText();

}  // namespace tavon
