// The help viewer: the sections of the help file tavon_help.txt in a pager, and the menu of them.
#pragma once

#include <string>
#include <vector>

namespace tavon {

constexpr const char* kHelpFileName = "tavon_help.txt";
constexpr int kHelpSections = 9;
constexpr size_t kHelpSectionLineLimit = 300;
constexpr size_t kHelpLineLimit = 80;
constexpr int kHelpPageLines = 23;

// The header of section n (1-9), e.g. "[概要]"; the legend's section is "[基本情報]".
const char* helpSectionHeader(int section);
extern const char* const kLegendSectionHeader;

// The lines of a section of the help file's CP932 text: from the line after its header to the
// next header, without the lines that begin with "#", at most limit lines of at most 80 bytes.
std::vector<std::string> helpSectionLines(const std::string& text, const char* header, size_t limit);

// The pager's next first line after a key, and whether the key leaves the section. digit is a
// count typed before Enter, "+", BS or "-" (0 = none); refused is set for a key that does nothing.
struct PagerStep {
    int first;
    bool leave;
    bool refused;
};
PagerStep pagerKey(int key, int first, int lineCount, int digit);

// "?" with the count: n 1-8 shows that section, anything else the menu.
void helpViewer(int section);

}  // namespace tavon
