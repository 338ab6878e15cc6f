// The program's name and version, as the banner and the headers of written problems show them.
#pragma once

namespace tavon {

inline constexpr const char* kProgramNameText = "tavon";
inline constexpr const char* kProgramVersionText = "1.03.003+linux";

}  // namespace tavon
