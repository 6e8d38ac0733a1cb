// The signals that ask a headless run to stop: SIGTERM, SIGINT and SIGHUP.  They are
// caught and noted, never acted on where they land: the front end ends the run at a
// point where nothing is half-written (the program waits for input, a picture is
// complete or abandoned), with status 128 + N.  A second one of them ends the process
// at once, for a program that never comes back to wait.
#pragma once
#include <string>

namespace host {

// Installs the handlers, except for a signal that the process was started ignoring.
// Blocking calls they interrupt fail with EINTR (no restart).
void catchStopSignals();
// The first stop signal caught, or 0.
int stopSignal();
// A descriptor that becomes readable when a stop signal is caught, to wait on beside
// input; -1 until catchStopSignals.
int stopSignalDescriptor();
// "SIGTERM", "SIGINT", "SIGHUP".
std::string stopSignalName(int signal);

}  // namespace host
