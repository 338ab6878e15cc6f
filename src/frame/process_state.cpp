/*
 * Wires the hook records through which lower layers call upper ones, and puts the process-wide
 * state back to its start-up form. The reset connects the layers first, then rebuilds the piece
 * kinds and the move tables that depend on them. Only then does it clear the state records of the
 * problem, the searches and the output, and it ends by refilling the empty template's hand.
 */
#include "frame/process_state.h"

#include <cstdio>
#include <cstring>

#include "analysis/driver.h"
#include "analysis/help_output.h"
#include "analysis/solution_records.h"
#include "analysis/solution_tree.h"
#include "analysis/stamp_line.h"
#include "search/run_counters.h"
#include "console/output.h"
#include "console/interrupt.h"
#include "frame/monitor.h"
#include "frame/options.h"
#include "pieces/catalogue.h"
#include "pieces/definition.h"
#include "pieces/environment.h"
#include "pieces/tables.h"
#include "problem/problem.h"
#include "problem/reader.h"
#include "problem/setup.h"
#include "problem/writer.h"
#include "rules/attacks.h"
#include "rules/gen_context.h"
#include "rules/generate.h"
#include "rules/make_move.h"
#include "save/save_file.h"
#include "search/children.h"
#include "search/escape_table.h"
#include "search/best_search.h"
#include "search/help_search.h"
#include "search/no_move_memo.h"
#include "search/node_table.h"
#include "search/keys.h"
#include "search/path_table.h"
#include "search/pools.h"
#include "search/search_hooks.h"
#include "search/solve_setup.h"

namespace tavon {

void connectLayers() {
    registerRulesOperations();
    readerHooks.applyOptionLine = applyOptionLine;
    environmentHooks.moveUnitSize = sizeMovePool;
    setupHooks.prepareSolve = prepareSolve;
    searchHooks.tickGeneration = tickGeneration;
    searchHooks.tickSearch = tickSearch;
    searchHooks.betweenRounds = pollBetweenRounds;
    searchHooks.helpSolutionFound = help_solution_found;
    searchHooks.traceMoveLine = trace_move_line;
    searchHooks.stampLine = [] { stamp_line(stdout, -1); };
    // Both conditions are read at each call, so a change of level takes effect at once; with level
    // 3, plies up to 3 are shown.
    searchHooks.monitorShows = [](int ply) { return monitor.monitorOn && ply <= monitor.monitorLevel; };
    searchHooks.traceEnter = trace_enter;
    searchHooks.traceLeave = trace_leave;
    searchHooks.traceGoalLine = trace_goal_line;
    interrupts.flushOutputFile = [] {
        // The null test matters: fflush on a null pointer would flush every open output stream
        // instead of none.
        if (options.outputFile) std::fflush(options.outputFile);
    };
}

void resetProcessState() {
    // The operation registry must be filled before kinds are installed, because their operation
    // tables are taken from it.
    connectLayers();
    // Kinds first: the move tables are built from them.
    catalogueState.reset();
    installStandardKinds();
    definitionState.reset();
    // This frees the memory behind the old tables and clears the allocated flag; without that,
    // allocateKindTables would return at once and leave null pointers.
    moveTables.reset();
    allocateKindTables();
    buildAllKindTables();
    options.reset();
    problem.reset();
    setupState.reset();
    pools.reset();
    keyTables.reset();
    moveRules.reset();
    writerState.reset();
    escapeTables.reset();
    pathTables.reset();
    runCounters.reset();
    rulesCounters.reset();
    helpSearch.reset();
    noMoveMemo.reset();
    bestSearch.reset();
    nodeTables.reset();
    existenceHooks.reset();
    genState.reset();
    driver.reset();
    monitor.reset();
    interrupts.reset();
    solutionOutput.reset();
    solutionRecords.reset();
    analysis.reset();
    saveState.reset();
    environment.reset();
    outputReset();
    // Set-up leaves each problem's set of pieces in the template's defender hand.
    const int8_t standard[kHandSize] = {0, 18, 4, 4, 4, 4, 2, 2, 0, 0, 0, 0, 0, 0, 0};
    // Entries 1 to 7 add up to 18 + 4 + 4 + 4 + 4 + 2 + 2 = 38 pieces.
    std::memcpy(emptyTemplate.defenderHand, standard, sizeof standard);
}

}  // namespace tavon
