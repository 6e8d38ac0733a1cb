// The end of a program's standard output: what was written there must have arrived (a
// full disk, a reader gone away), which only the flush and the close can tell.  Both the
// editor and v2ptool end with it.
#pragma once

namespace host {

// Flushes and closes standard output.  False when something written did not arrive, with
// the failed write's errno in `error`, or 0 when the write that failed was an earlier one
// whose reason is gone.  A descriptor the process was started without is no failure as
// long as nothing was written to it.
bool closeStandardOutput(int& error);

}  // namespace host
