#include "frame/options.h"

namespace tavon {

Options options;

void Options::reset() { *this = Options(); }

}  // namespace tavon
