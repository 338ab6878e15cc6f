// Piece definitions given with /E (F1= ... PP-). This build has no piece definition language yet:
// such an option is refused plainly. The definition language replaces this file with its own
// defineFairyFromOption.
#include "console/output.h"
#include "frame/options.h"

namespace tavon {

int defineFairyFromOption(const char* upper, const char* typed) {
    (void)upper;
    err_printf("tavon: piece definitions (/E%s) are not available in this build\n\n", typed);
    return 1;
}

}  // namespace tavon
