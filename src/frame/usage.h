// The usage hint: how the program is started, in a few lines.
#pragma once

namespace tavon {

// The lines of the hint (CP932), each ended by a line end.
const char* usageHintText();

}  // namespace tavon
