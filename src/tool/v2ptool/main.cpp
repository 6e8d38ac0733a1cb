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
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/datafiles.h"
#include "app/program.h"
#include "host/settings.h"
#include "host/standard_output.h"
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
    "       v2ptool history [--json]\n"
    "       v2ptool undo [--force]\n"
    "       v2ptool restore ID [FILE] [--force]\n"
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

const char* const HELP_HISTORY =
    "usage: v2ptool history [--json]\n"
    "Lists the runs of the editor and of v2ptool whose game files were kept before they\n"
    "were written, newest first: the run's ID and time, the program, each file's place\n"
    "and what changed in it (\"FLAG2: unit 5 level 1 -> 3\").  The backups are kept in\n"
    "$XDG_STATE_HOME/v2pedit/backups (by default ~/.local/state/v2pedit/backups); an\n"
    "entry there that is no kept run is named on stderr and passed over.  --json prints\n"
    "the same as JSON.\n"
    "Exit status: 0, 1 when the backups folder cannot be read, 2 for bad arguments.\n";

const char* const HELP_UNDO =
    "usage: v2ptool undo [--force]\n"
    "Puts back the files of the newest kept run as they were before it, as restore does\n"
    "with that run's ID.  The undo is itself kept as a run, so a second undo puts the\n"
    "change back.\n"
    "Exit status: 0, 1 when nothing is kept or a file cannot be put back, 2 for bad\n"
    "arguments.\n";

const char* const HELP_RESTORE =
    "usage: v2ptool restore ID [FILE] [--force]\n"
    "Puts back the files of the kept run ID (or of its start, when only one run begins\n"
    "so; see v2ptool history), or only FILE of them (its name, FLAG2, or its place), as\n"
    "they were before that run: only the bytes the run wrote, in the file where it wrote\n"
    "them, under the file's lock, after a backup as for any write.  A file that no longer\n"
    "has the size the run left, or whose name is no game file's, is refused.  A file that\n"
    "another program changed since, in a byte the run wrote, is refused and named, and\n"
    "nothing is written, unless --force, which puts the whole file back as it was\n"
    "before the run.  Without it, a change elsewhere in the file stays as it is.\n"
    "Exit status: 0, 1 when a file is refused or cannot be written, 2 for bad arguments.\n";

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

void reportWriteFailure(const std::string& path) {
  endProgramLine();
  FileCause cause = takeFileCause();
  if (cause.line.empty())
    complain("%s: cannot write; the file may be damaged", shownBytes(path).c_str());
  else if (cause.mayBeDamaged || cause.reason.ends_with("nothing was written"))
    complain("%s", shownBytes(cause.line).c_str());
  else if (machine::backups::refusedLastWrite())  // no backup, so not a byte was written
    complain("%s; nothing written", shownBytes(cause.line).c_str());
  else complain("%s; nothing changed", shownBytes(cause.line).c_str());
}

// --disk: the game folder inside a disk image, in place of the host's folders.
std::shared_ptr<machine::disk::ImageFolder> diskFolder;

// The editor's backup settings (V2PEDIT_BACKUPS, V2PEDIT_BACKUPS_KEEP, and where the
// backups folder is), read before any command runs.
machine::backups::Settings backupSettings;

void startMachine() {
  // The data-file code writes its messages through DOS to the console, and after each
  // failure asks DOS to pass on its cause.
  machine::Config config;
  config.mouse = machine::MouseConvention::none;
  config.emsPages = 0;
  // PATH for the data-file search, the DOS way as the program reads it.
  config.environment = machine::dos::dosEnvironment(machine::hostEnvironment());
  config.backups = backupSettings;
  machine::powerOn(config);
  loadProgram();  // the data-file code's variables, as the program starts with them
  machine::console::setHostOutput(programOutput);
  // The program's notes on standard error are lines of the tool's own.
  machine::console::setHostErrorOutput(
      [](const std::string& line) { complain("%s", shownBytes(line).c_str()); });
  // A write that went over another program's change made between the tool's read and its
  // write, by a program that ignores the lock: which values, one line each.
  machine::dos::setOverwriteReport([](const machine::dos::Overwrite& o) {
    for (const std::string& line : overwrittenValues(o.path, o.offset, o.read, o.found, o.written))
      complain("%s: %s", shownBytes(o.path).c_str(), line.c_str());
  });
  if (diskFolder) machine::dos::mountDrive(machine::disk::makeImageDrive(diskFolder));
  machine::dos::setFailureReport([](const std::string& line) {
    const machine::dos::Failure& f = machine::dos::lastFailure();
    fileCause = FileCause{line, f.path, f.reason, f.mayBeDamaged};
  });
}

std::string foundFile(const char* name) {
  return machine::dos::shownPath(machine::dos::hostPath(findDataFile(name)));
}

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
  bool writes;  // a game file
};
const Command COMMANDS[] = {
    {"show", HELP_SHOW, show, false},
    {"set-level", HELP_SET_LEVEL, setLevel, true},
    {"set-param", HELP_SET_PARAM, setParam, true},
    {"history", HELP_HISTORY, history, false},
    {"undo", HELP_UNDO, undo, true},
    {"restore", HELP_RESTORE, restore, true},
};

// A command that changed a game file and then could not say so: the change stands.
bool changedAFile = false;

// What the tool printed must have arrived (a full disk, a reader gone away): else the
// run failed, whatever else it did, and stderr says so.  A descriptor the tool was
// started without is no failure as long as nothing was written to it.
int closeStandardOutput(int status) {
  int saved = 0;
  if (host::closeStandardOutput(saved)) return status;
  // The reason is known when the last write failed here, not when an earlier one did.
  complain("cannot write the standard output%s%s%s", saved != 0 ? ": " : "",
           saved != 0 ? std::strerror(saved) : "", changedAFile ? "; the change was made" : "");
  return status == OK ? FAILED : status;
}

int runTool(std::vector<std::string> args);

}  // namespace

int main(int argc, char** argv) {
  openClosedStandardDescriptors();
  // A reader that goes away is a failed write, reported as one, not the end of the tool.
  std::signal(SIGPIPE, SIG_IGN);
  return closeStandardOutput(runTool(std::vector<std::string>(argv + 1, argv + argc)));
}

namespace {

int runTool(std::vector<std::string> args) {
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
    // Of the editor's settings the tool takes those of the backups; the rest are the
    // editor's own (its window, its disk image: the tool has --disk).
    host::Settings settings;
    std::string error;
    if (!host::readSettings(host::processEnvironment(), settings, error,
                            {"backups", "backups_keep"})) {
      complain("%s", shownBytes(error).c_str());
      return BAD_ARGS;
    }
    backupSettings = settings.machine.backups;
    backupSettings.program = std::string("v2ptool ") + c.name;
    int status = c.run(args);
    endProgramLine();
    changedAFile = c.writes && status == OK;
    return status;
  }
  return badArguments("unknown command " + shownBytes(command), USAGE);
}

}  // namespace
