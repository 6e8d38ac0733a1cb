// main() of v2pedit: the host's settings and, when headless, the input script are read
// and checked before anything else, so a mistake costs nothing; then the machine is
// powered on, the front end starts, and the program runs with its command line as given.
// However the run ends (the program's own end through DOS, or the front end stopping it),
// its status comes back here and is the process's.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/program.h"
#include "host/headless.h"
#include "host/script.h"
#include "host/sdl_module.h"
#include "host/settings.h"
#include "machine/console.h"
#include "machine/disk/drive.h"
#include "machine/dos_files.h"
#include "machine/machine.h"
#include "machine/run.h"

namespace {

bool sameOpenFile(int a, int b) {
  struct stat x, y;
  return fstat(a, &x) == 0 && fstat(b, &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

}  // namespace

int main(int argc, char** argv) {
  machine::dos::setUpHostProcess();
  // The cause of a game file's failure, on a line of its own beside the program's message.
  // The program's messages leave their line open; where standard output and standard error
  // are one terminal or file, the cause must not continue that line, and what standard
  // output itself carries stays as the program wrote it.
  machine::dos::setFailureReport([](const std::string& line) {
    if (machine::console::state.hostLineOpen && sameOpenFile(STDOUT_FILENO, STDERR_FILENO))
      std::fputc('\n', stderr);
    std::fprintf(stderr, "v2pedit: %s\n", line.c_str());
  });
  host::Settings settings;
  std::string error;
  if (!host::readSettings(host::processEnvironment(), settings, error)) {
    std::fprintf(stderr, "v2pedit: %s\n", error.c_str());
    return 2;
  }
  for (const std::string& warning : host::strayVariableWarnings(environ))
    std::fprintf(stderr, "v2pedit: warning: %s\n", warning.c_str());
  std::vector<host::Step> steps;
  if (settings.frontend == host::Frontend::headless &&
      !host::readScript(settings.script, steps, error)) {
    std::fprintf(stderr, "v2pedit: %s\n", error.c_str());
    return 2;
  }
  // Unless the user chose a driver, the machine has the one the program's command line
  // asks for, as the user of a real machine installs the driver the program expects.
  if (!settings.mouseChosen && argc == 2 && std::strcmp(argv[1], "1") == 0)
    settings.machine.mouse = machine::MouseConvention::ms;
  settings.machine.environment = machine::hostEnvironment();  // the program's, as DOS copies it
  machine::powerOn(settings.machine);
  loadProgram();
  if (settings.disk) {
    // The game folder inside the image stands in for the host's folders.
    machine::dos::mountDrive(machine::disk::makeImageDrive(settings.disk));
    host::sdl_module::setTitleSuffix(settings.disk->describe());
  }
  // The front end starts as the run begins, so one that cannot (no display, no SDL
  // module) stops the run with its status like any other end.
  machine::ProgramEnd end = machine::runProgram([&] {
    if (settings.frontend == host::Frontend::headless) host::headless::start(std::move(steps));
    else host::sdl_module::start(settings.scale);
    return programMain(argc, argv);
  });
  if (settings.frontend == host::Frontend::sdl) host::sdl_module::stop();
  else host::headless::stop();
  machine::console::endHostLine();
  return end.status;
}
