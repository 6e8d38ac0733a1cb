// main() of v2pedit: the host's settings and, when headless, a script file are read and
// checked before anything else, so a mistake costs nothing (a script on standard input
// is read as the run goes); then the machine is powered on, the front end starts, and
// the program runs with its command line as given.  However the run ends (the program's
// own end through DOS, or the front end stopping it: the script ran out, a stop signal
// came), its status comes back here and is the process's, unless what was written to
// standard output did not arrive.
#include <sys/stat.h>
#include <unistd.h>


#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/program.h"
#include "host/headless.h"
#include "host/script.h"
#include "host/sdl_module.h"
#include "host/stop_signal.h"
#include "host/settings.h"
#include "host/standard_output.h"
#include "machine/console/console.h"
#include "machine/disk/drive.h"
#include "machine/dos/dos_files.h"
#include "machine/dos/paths.h"
#include "machine/machine.h"
#include "machine/run.h"

namespace {

bool sameOpenFile(int a, int b) {
  struct stat x, y;
  return fstat(a, &x) == 0 && fstat(b, &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// Why the program's console output could not be written, from its first failed write
// (0: none failed there).
int consoleOutputErrno = 0;

void writeConsoleOutput(const std::string& utf8) {
  errno = 0;
  bool ok = std::fwrite(utf8.data(), 1, utf8.size(), stdout) == utf8.size();
  ok = std::fflush(stdout) == 0 && ok;
  if (!ok && consoleOutputErrno == 0) consoleOutputErrno = errno ? errno : EIO;
}

// What the program wrote to standard output must have arrived (a full disk, a reader
// gone away): else the run failed, and stderr says so.  A run that ended well (the
// program's own end, or the script run out) then ends with status 1; a run that failed
// otherwise keeps its status.  A descriptor the editor was started without is no
// failure as long as nothing was written to it.
int closeStandardOutput(const machine::ProgramEnd& end) {
  int saved = 0;
  if (host::closeStandardOutput(saved)) return end.status;
  if (saved == 0) saved = consoleOutputErrno;
  // The reason is known when a write failed here or in the program's console output, not
  // when another write failed earlier.
  std::fprintf(stderr, "v2pedit: cannot write the standard output%s%s\n", saved ? ": " : "",
               saved ? std::strerror(saved) : "");
  bool endedWell = end.status == 0 ||
                   (end.stopped && end.status == host::headless::EXIT_SCRIPT_ENDED);
  return endedWell ? 1 : end.status;
}

}  // namespace

int main(int argc, char** argv) {
  machine::dos::setUpHostProcess();
  // A reader that goes away (a FIFO a picture is written into, the pipe of standard
  // output) is a failed write, reported as one, not the end of the editor.
  std::signal(SIGPIPE, SIG_IGN);
  // The cause of a game file's failure, on a line of its own beside the program's message.
  // The program's messages leave their line open; where standard output and standard error
  // are one terminal or file, the cause must not continue that line, and what standard
  // output itself carries stays as the program wrote it.
  // The program's own notes on standard error (another program's change that it wrote
  // over) go the same way.
  auto reportLine = [](const std::string& line) {
    if (machine::console::state.hostLineOpen && sameOpenFile(STDOUT_FILENO, STDERR_FILENO))
      std::fputc('\n', stderr);
    std::fprintf(stderr, "v2pedit: %s\n", line.c_str());
  };
  machine::dos::setFailureReport(reportLine);
  // The program's notes begin with the file's path as the program knows it, DOS's way:
  // the person at the host reads the host's.
  machine::console::setHostErrorOutput([reportLine](const std::string& line) {
    size_t end = line.find(": ");
    if (end == std::string::npos || line.empty() || (line[0] != '\\' && line.find("::") > end))
      return reportLine(line);
    std::string path = machine::dos::shownPath(machine::dos::hostPath(line.substr(0, end)));
    reportLine(path + line.substr(end));
  });
  // A write-back that went over a change another program made between the program's
  // fresh read and its write (without the lock): which values, said as the program's
  // own note of that kind.
  machine::dos::setOverwriteReport([reportLine](const machine::dos::Overwrite& o) {
    for (const std::string& line : overwrittenValues(o.path, o.offset, o.read, o.found, o.written))
      reportLine(machine::dos::shownPath(o.path) + ": " + line);
  });
  host::Settings settings;
  std::string error;
  if (!host::readSettings(host::processEnvironment(), settings, error)) {
    std::fprintf(stderr, "v2pedit: %s\n", error.c_str());
    return 2;
  }
  for (const std::string& warning : host::strayVariableWarnings(environ))
    std::fprintf(stderr, "v2pedit: warning: %s\n", warning.c_str());
  std::unique_ptr<host::ScriptReader> script;
  if (settings.frontend == host::Frontend::headless) {
    // The window's library turns these signals into a request to close; headless, the
    // run ends where nothing is half-written.
    host::catchStopSignals();
    script = std::make_unique<host::ScriptReader>();
    bool opened = script->open(settings.script, error);
    if (int signal = host::stopSignal()) {
      std::fprintf(stderr, "v2pedit: stopped by %s\n", host::stopSignalName(signal).c_str());
      return 128 + signal;
    }
    if (!opened) {
      std::fprintf(stderr, "v2pedit: %s\n", error.c_str());
      return 2;
    }
  }
  host::takeMouseFromCommandLine(settings, argc, argv);
  // The program's environment, as DOS copies it from the host's: PATH the DOS way.
  settings.machine.environment = machine::dos::dosEnvironment(machine::hostEnvironment());
  machine::setMoves(settings.moves);
  machine::powerOn(settings.machine);
  machine::console::setHostOutput(writeConsoleOutput);
  loadProgram();
  if (settings.disk) {
    // The game folder inside the image stands in for the host's folders.
    machine::dos::mountDrive(machine::disk::makeImageDrive(settings.disk));
    host::sdl_module::setTitleSuffix(settings.disk->describe());
  }
  // The front end starts as the run begins, so one that cannot (no display, no SDL
  // module) stops the run with its status like any other end.
  machine::ProgramEnd end = machine::runProgram([&] {
    if (settings.frontend == host::Frontend::headless) host::headless::start(std::move(script));
    else host::sdl_module::start(settings.scale);
    return programMain(argc, argv);
  });
  if (settings.frontend == host::Frontend::sdl) host::sdl_module::stop();
  else host::headless::stop();
  machine::console::endHostLine();
  return closeStandardOutput(end);
}
