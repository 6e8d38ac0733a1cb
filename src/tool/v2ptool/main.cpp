// v2ptool: the game's data files on the command line, for people who keep many save
// files or script their changes.  It reads and writes through the editor's own data-file
// code, so the search (current folder, then PATH), the fresh read before each write-back
// and the rule that only the edited bytes change are the editor's.  The values it accepts
// are those the editor's screens can reach.  The program code reports its failures
// through DOS to the machine's console; the tool routes that output, in UTF-8, to stderr
// so that what it prints on stdout (tables or JSON) stays clean.
// This file holds the usage texts, the tool's messages and main(), which picks the
// command and powers the machine on for it; v2ptool.h lists what the other files give.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "machine/console.h"
#include "machine/machine.h"
#include "tool/v2ptool/v2ptool.h"

namespace v2ptool {

const char* const USAGE =
    "usage: v2ptool show [FOLDER] [--json]\n"
    "       v2ptool set-level FILE UNIT LEVEL\n"
    "       v2ptool set-param UNIT LEVEL FIELD VALUE\n"
    "       v2ptool COMMAND --help\n";

const char* const HELP_SHOW =
    "usage: v2ptool show [FOLDER] [--json]\n"
    "Shows the level of each of the 15 units in each save file FLAG0 to FLAG3 that is\n"
    "found (1 to 3, or - for a unit in no level), and the five values of every unit at\n"
    "every level from unit.dat.  The files are looked for as the editor does: in FOLDER\n"
    "(default: the current folder), then along PATH.  --json prints the same as JSON.\n"
    "Exit status: 0, 1 when a file cannot be read or none is found, 2 for bad arguments.\n";

const char* const HELP_SET_LEVEL =
    "usage: v2ptool set-level FILE UNIT LEVEL\n"
    "Puts UNIT in LEVEL (1 to 3) in the save file FILE (FLAG0 to FLAG3, optionally\n"
    "preceded by its folder), as the editor does: the unit's entry stands in that level\n"
    "only.  UNIT is 1 to 15, or the unit's name.  A unit that stands in no level cannot\n"
    "be given one, as in the editor.  Only the unit's entry changes.\n"
    "Exit status: 0, 1 when the file cannot be read or written or the unit is refused,\n"
    "2 for bad arguments.\n";

const char* const HELP_SET_PARAM =
    "usage: v2ptool set-param UNIT LEVEL FIELD VALUE\n"
    "Sets one value of UNIT (1 to 15, or its name) at LEVEL (1 to 3) in unit.dat.\n"
    "FIELD and the values the editor allows:\n"
    "  attack    1 to 250      defence   1 to 250      range     1 to 120\n"
    "  movement  1 to 120      hp        1 to 999\n"
    "Only that value's bytes change.  A value outside its range writes nothing.\n"
    "Exit status: 0, 1 when unit.dat cannot be read or written, 2 for bad arguments.\n";

// --- Output --------------------------------------------------------------------------

namespace {

bool stderrAtLineStart = true;

void consoleToStderr(const std::string& utf8) {
  if (utf8.empty()) return;
  std::fwrite(utf8.data(), 1, utf8.size(), stderr);
  stderrAtLineStart = utf8.back() == '\n';
}

}  // namespace

void complain(const char* format, ...) {
  if (!stderrAtLineStart) std::fputc('\n', stderr);
  std::fputs("v2ptool: ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  stderrAtLineStart = true;
}

int badArguments(const char* message, const char* help) {
  complain("%s", message);
  if (help == USAGE) {
    std::fputs(USAGE, stderr);
  } else {
    const char* end = std::strchr(help, '\n');
    std::fwrite(help, 1, end ? size_t(end - help) + 1 : std::strlen(help), stderr);
    std::fputs("(--help for more)\n", stderr);
  }
  return BAD_ARGS;
}

}  // namespace v2ptool

using namespace v2ptool;

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::fputs(USAGE, stderr);
    return BAD_ARGS;
  }
  std::string command = args[0];
  args.erase(args.begin());
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(USAGE, stdout);
    return OK;
  }
  struct Command {
    const char* name;
    const char* help;
    int (*run)(const std::vector<std::string>&);
  } const commands[] = {
      {"show", HELP_SHOW, show},
      {"set-level", HELP_SET_LEVEL, setLevel},
      {"set-param", HELP_SET_PARAM, setParam},
  };
  for (const Command& c : commands) {
    if (command != c.name) continue;
    for (const auto& a : args)
      if (a == "--help" || a == "-h") {
        std::fputs(c.help, stdout);
        return OK;
      }
    // The data-file code writes its messages through DOS to the console.
    machine::Config config;
    config.mouse = machine::MouseConvention::none;
    config.emsPages = 0;
    machine::powerOn(config);
    machine::console::setHostOutput(consoleToStderr);
    int status = c.run(args);
    if (!stderrAtLineStart) std::fputc('\n', stderr);
    return status;
  }
  return badArguments(("unknown command " + command).c_str(), USAGE);
}
