// The usage hint: how the program is started, in a few lines; and the full usage of --help.
#pragma once

namespace tavon {

// The lines of the hint (CP932), each ended by a line end.
const char* usageHintText();

// The usage that --help prints: the hint, then every option with a word on it, the options that
// begin with "--", and where the guide is (CP932, each line ended by a line end).
const char* usageText();

}  // namespace tavon
