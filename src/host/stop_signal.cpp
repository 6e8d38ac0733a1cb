// Stop signals noted by a handler that does only what a handler may: it stores the
// number and writes a byte into a pipe of its own, so a wait on input that polls the
// pipe beside its descriptor cannot miss a signal that came just before it began.
#include "host/stop_signal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace host {

namespace {

volatile sig_atomic_t caught = 0;
int wakeFds[2] = {-1, -1};

void onStopSignal(int signal) {
  int saved = errno;
  if (caught == 0) caught = signal;
  char byte = 1;
  if (wakeFds[1] >= 0 && write(wakeFds[1], &byte, 1) < 0) {
    // The pipe is full: it is readable already.
  }
  errno = saved;
}

constexpr int STOP_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

}  // namespace

void catchStopSignals() {
  if (wakeFds[0] < 0 && pipe2(wakeFds, O_CLOEXEC | O_NONBLOCK) != 0) wakeFds[0] = wakeFds[1] = -1;
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  for (int s : STOP_SIGNALS) sigaddset(&action.sa_mask, s);
  // Once caught, the signal's own action is back: a second one ends the process.
  action.sa_flags = SA_RESETHAND;
  for (int s : STOP_SIGNALS) {
    // A signal the editor was started ignoring (nohup) stays ignored.
    struct sigaction before {};
    if (sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(s, &action, nullptr);
  }
}

int stopSignal() { return caught; }

int stopSignalDescriptor() { return wakeFds[0]; }

std::string stopSignalName(int signal) {
  switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "signal " + std::to_string(signal);
  }
}

}  // namespace host
