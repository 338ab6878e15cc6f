// One reset for the whole process: every subsystem's state back to its start-up form.
#pragma once

namespace tavon {

// The start-up call that hands the services of the upper layers to the lower ones, which reach
// them only through their hook records: the rules engine's operations into the operation
// registry, the option parser to the reader, the solve set-up to the problem set-up, the
// monitor's ticks and the solution output to the searches. Called by main before anything else
// runs, and by resetProcessState.
void connectLayers();

// Re-installs the standard kinds with their move tables and empties everything a problem or a
// search left behind: options, the problem, the set-up, pools, key, escape and path tables, the
// run counters and the search, output and monitor states. The empty template gets the standard
// defender's hand back. Used by the tests and by anything that starts a new problem in-process.
void resetProcessState();

}  // namespace tavon
