// Fuzzing harness of resuming a save file: the file as the solver reads it with /R (its problem
// text, progress stamp, current line, last solution, the tree of the line, the escape tables and
// their reuse depth), then the resumed search up to its first solution or a tenth of a second of
// processor time, whichever comes first.
//
//   fuzz_resume FILE
#include <cstdio>
#include <string>

#include "analysis/driver.h"
#include "console/finish.h"
#include "frame/options.h"
#include "harness.h"
#include "save/save_file.h"

using namespace tavon;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_resume FILE\n");
        return 2;
    }
    fuzz::startUp();
    std::string save = std::string("/R") + argv[1];
    const char* args[] = {"tavon", "/L1", save.c_str()};
    fuzz::commandLine(args, 3);
    if (!options.saveFile) finish(1);
    installSaveOffer();
    if (resume_search() != 0) finish(1);
    fuzz::endAfter(100);
    if (options.solutionLimit != 0 && searchAvailable()) run_search();
    finish(0);
}
