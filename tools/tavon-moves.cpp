// tavon-moves [options] FILE [DEPTH]: reads FILE with the options, reader and set-up of tavon and
// lists the children of the root made by the generator of the side to move (one line per child,
// in child-list order), or with DEPTH the number of nodes at each ply of the tree grown with the
// two children generators alternately. The listing is the rules engine's regression signature.
#include <unistd.h>
#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "console/charset.h"
#include "console/output.h"
#include "console/finish.h"
#include "console/interrupt.h"
#include "frame/options.h"
#include "console/platform.h"
#include "pieces/catalogue.h"
#include "pieces/environment.h"
#include "pieces/tables.h"
#include "problem/reader.h"
#include "problem/setup.h"
#include "problem/writer.h"
#include "frame/process_state.h"
#include "search/expand_listing.h"
#include "search/pools.h"

namespace {

bool isCount(const char* text) {
    if (!*text) return false;
    for (const char* c = text; *c; ++c)
        if (*c < '0' || *c > '9') return false;
    return std::strlen(text) <= 6;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tavon;
    charsetInit();
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    ignoreInterruptSignal();
    platform.executableDirectory = executableDirectory();

    connectLayers();
    installStandardKinds();
    allocateKindTables();
    buildAllKindTables();
    if (readEnvironmentFile() != 0) finish(1);

    // A trailing number after the file name is the depth; the rest is tavon's command line.
    int depth = 0;
    std::vector<char*> args(argv, argv + argc);
    if (args.size() >= 3 && isCount(args.back())) {
        depth = std::atoi(args.back());
        args.pop_back();
    }
    args.push_back(nullptr);
    TextFile* input = readCommandLine(static_cast<int>(args.size()) - 1, args.data());
    if (!input) {
        err_printf("tavon-moves [options] FILE [DEPTH]\n");
        finish(1);
    }

    // The problem echo of the set-up is not part of the listing.
    std::fflush(stdout);
    int savedOut = dup(1);
    int devNull = open("/dev/null", O_WRONLY);
    if (devNull >= 0) dup2(devNull, 1);
    int result = readProblem(input, kDisplayNormal);
    dup2(savedOut, 1);
    close(savedOut);
    if (devNull >= 0) close(devNull);
    if (result != 0 || !setupState.root) finish(1);

    Position* root = nodePosition(setupState.root);
    if (depth == 0) {
        Node* node = expandPosition(root);
        for (Node* child = node->first_child; child; child = child->next_sibling)
            out_printf("%s\n", childLine(nodePosition(child)).c_str());
        releaseChildren(node);
        node_release(node);
    } else {
        std::vector<uint64_t> counts = countPlies(root, depth);
        for (int ply = 1; ply <= depth; ++ply)
            out_printf("ply %d: %llu\n", ply, static_cast<unsigned long long>(counts[ply - 1]));
    }
    finish(0);
}
