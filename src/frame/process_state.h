// One reset for the whole process: every subsystem's state back to its start-up form.
#pragma once

namespace tavon {

// Re-installs the standard kinds with their move tables and empties everything a problem or a
// search left behind: options, the problem, the set-up, pools, key, escape and path tables, the
// run counters and the search, output and monitor states. The empty template gets the standard
// defender's hand back. Used by the tests and by anything that starts a new problem in-process.
void resetProcessState();

}  // namespace tavon
