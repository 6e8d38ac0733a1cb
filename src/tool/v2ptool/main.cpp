// v2ptool: the game's data files on the command line, for people who keep many save
// files or script their changes.  It reads and writes through the editor's own data-file
// code, so the search (current folder, then PATH), the fresh read before each write-back
// and the rule that only the edited bytes change are the editor's.  The values it accepts
// are those the editor's screens can reach.  The program code reports its failures
// through DOS to the machine's console; the tool routes that output, in UTF-8, to stderr
// a line at a time, so that what it prints on stdout (tables or JSON) stays clean.
// This file holds the usage texts, the tool's messages and main(), which takes the
// tool's own options, picks the command and powers the machine on for it.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/datafiles.h"
#include "app/program.h"
#include "machine/console/console.h"
#include "machine/disk/drive.h"
#include "machine/dos/dos_files.h"
#include "machine/dos/paths.h"
#include "machine/machine.h"
#include "machine/run.h"
#include "tool/v2ptool/v2ptool.h"

#ifndef V2P_VERSION
#define V2P_VERSION "unknown"
#endif

namespace v2ptool {

const char* const USAGE =
    "usage: v2ptool show [FOLDER] [--json]\n"
    "       v2ptool set-level FILE UNIT LEVEL\n"
    "       v2ptool set-param UNIT LEVEL FIELD VALUE\n"
    "       v2ptool COMMAND --help\n"
    "       v2ptool --version\n"
    "--disk IMAGE[@N][#N][::FOLDER] before a command works on the game folder inside a\n"
    "PC-98 disk image (HDI, NHD, FDI, HDM, D88/D98) instead of the host's folders.\n";

const char* const HELP_SHOW =
    "usage: v2ptool show [FOLDER] [--json]\n"
    "Shows the level of each of the 15 units in each save file FLAG0 to FLAG3 that is\n"
    "found (1 to 3, or - for a unit in no level), and the five values of every unit at\n"
    "every level from unit.dat.  The files are looked for as the editor does: in FOLDER\n"
    "(default: the current folder), then along PATH, and opened for reading only.  A file\n"
    "of another size than the game's is shown as short or long.  --json prints the same\n"
    "as JSON.\n"
    "Exit status: 0, 1 when a file cannot be read or none is found, 2 for bad arguments.\n";

const char* const HELP_SET_LEVEL =
    "usage: v2ptool set-level FILE UNIT LEVEL\n"
    "Puts UNIT in LEVEL (1 to 3) in the save file FILE (FLAG0 to FLAG3), as the editor\n"
    "does: the unit's entry stands in that level only.  FILE alone is looked for in the\n"
    "current folder, then along PATH; FILE with a folder (DIR/FLAG0) names that file and\n"
    "no other.  UNIT is 1 to 15, or the unit's name.  A unit that stands in no level\n"
    "cannot be given one, as in the editor.  Only the unit's entry changes.\n"
    "Exit status: 0, 1 when the file cannot be found, read or written or the unit is\n"
    "refused, 2 for bad arguments.\n";

const char* const HELP_SET_PARAM =
    "usage: v2ptool set-param UNIT LEVEL FIELD VALUE\n"
    "Sets one value of UNIT (1 to 15, or its name) at LEVEL (1 to 3) in unit.dat, found\n"
    "in the current folder or along PATH.  FIELD (in any letter case) and the values the\n"
    "editor allows:\n"
    "  attack    1 to 250      defence   1 to 250      range     1 to 120\n"
    "  movement  1 to 120      hp        1 to 999\n"
    "Only that value's bytes change.  A value outside its range writes nothing.\n"
    "Exit status: 0, 1 when unit.dat cannot be found, read or written, 2 for bad arguments.\n";

// --- Output --------------------------------------------------------------------------

namespace {

// The program's console output that no line break has ended yet.  Its messages begin
// with a line break and end without one; here each becomes a line of its own.
std::string programLine;

FileCause fileCause;

void programOutput(const std::string& utf8) {
  for (char c : utf8) {
    if (c == '\r') continue;
    if (c != '\n') {
      programLine += c;
      continue;
    }
    endProgramLine();  // an empty line is left out
  }
}

}  // namespace

void endProgramLine() {
  if (programLine.empty()) return;
  programLine += '\n';
  std::fwrite(programLine.data(), 1, programLine.size(), stderr);
  programLine.clear();
}

void complain(const char* format, ...) {
  endProgramLine();
  std::fputs("v2ptool: ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
}

int badArguments(const std::string& message, const char* help) {
  complain("%s", message.c_str());
  if (help == USAGE) {
    std::fputs(USAGE, stderr);
  } else {
    const char* end = std::strchr(help, '\n');
    std::fwrite(help, 1, end ? size_t(end - help) + 1 : std::strlen(help), stderr);
    std::fputs("(--help for more)\n", stderr);
  }
  return BAD_ARGS;
}

FileCause takeFileCause() {
  FileCause cause = fileCause;
  fileCause = FileCause{};
  return cause;
}

void reportFileFailure(const std::string& path, const char* what, const char* outcome) {
  endProgramLine();
  FileCause cause = takeFileCause();
  if (cause.line.empty()) complain("%s: cannot %s; %s", shownBytes(path).c_str(), what, outcome);
  else complain("%s; %s", shownBytes(cause.line).c_str(), outcome);
}

// --disk: the game folder inside a disk image, in place of the host's folders.
std::shared_ptr<machine::disk::ImageFolder> diskFolder;

void startMachine() {
  // The data-file code writes its messages through DOS to the console, and after each
  // failure asks DOS to pass on its cause.
  machine::Config config;
  config.mouse = machine::MouseConvention::none;
  config.emsPages = 0;
  // PATH for the data-file search, the DOS way as the program reads it.
  config.environment = machine::dos::dosEnvironment(machine::hostEnvironment());
  machine::powerOn(config);
  loadProgram();  // the data-file code's variables, as the program starts with them
  machine::console::setHostOutput(programOutput);
  if (diskFolder) machine::dos::mountDrive(machine::disk::makeImageDrive(diskFolder));
  machine::dos::setFailureReport([](const std::string& line) {
    const machine::dos::Failure& f = machine::dos::lastFailure();
    fileCause = FileCause{line, f.path, f.reason};
  });
}

std::string foundFile(const char* name) { return machine::dos::hostPath(findDataFile(name)); }

std::string diskFolderName() { return diskFolder ? shownBytes(diskFolder->describe()) : ""; }

std::string searched() {
  return diskFolder ? diskFolderName() : "the current folder or along PATH";
}

void withoutPath() {
  std::vector<std::string> environment = machine::hostEnvironment();
  std::erase_if(environment, [](const std::string& v) { return v.starts_with("PATH="); });
  machine::loadEnvironment(environment);
}

}  // namespace v2ptool

using namespace v2ptool;

namespace {

// A descriptor 0-2 that is closed at start would be handed to the next file opened, a
// game file, and the tool's own output would be written into it.
void openClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (null != fd && null >= 0) close(null);  // fd was taken meanwhile; nothing to do
    }
}

struct Command {
  const char* name;
  const char* help;
  int (*run)(const std::vector<std::string>&);
};
const Command COMMANDS[] = {
    {"show", HELP_SHOW, show},
    {"set-level", HELP_SET_LEVEL, setLevel},
    {"set-param", HELP_SET_PARAM, setParam},
};

}  // namespace

int main(int argc, char** argv) {
  openClosedStandardDescriptors();
  std::vector<std::string> args(argv + 1, argv + argc);
  // The tool's own options come before the command.
  while (!args.empty() && args[0].size() > 1 && args[0][0] == '-') {
    const std::string option = args[0];
    if (option == "--help" || option == "-h") {
      std::fputs(USAGE, stdout);
      return OK;
    }
    if (option == "--version") {
      std::printf("v2ptool %s\n", V2P_VERSION);
      return OK;
    }
    if (option == "--disk") {
      if (args.size() < 2) return badArguments("--disk needs a disk image", USAGE);
      // Opened (and so checked) before any command runs.
      std::string e = machine::disk::openGameFolder(args[1], diskFolder);
      if (!e.empty()) {
        // One line of the message at a time: a list of folders takes several.
        for (size_t at = 0, end; at <= e.size(); at = end + 1) {
          end = std::min(e.find('\n', at), e.size());
          complain("%s", shownBytes(e.substr(at, end - at)).c_str());
        }
        return FAILED;
      }
      args.erase(args.begin(), args.begin() + 2);
      continue;
    }
    return badArguments("unknown option " + shownBytes(option), USAGE);
  }
  if (args.empty()) return badArguments("no command given", USAGE);
  std::string command = args[0];
  args.erase(args.begin());
  if (command == "help") {
    std::fputs(USAGE, stdout);
    return OK;
  }
  for (const Command& c : COMMANDS) {
    if (command != c.name) continue;
    for (const auto& a : args)
      if (a == "--help" || a == "-h") {
        std::fputs(c.help, stdout);
        return OK;
      }
    int status = c.run(args);
    endProgramLine();
    return status;
  }
  return badArguments("unknown command " + shownBytes(command), USAGE);
}
