// What the files of v2ptool share: the exit statuses, the usage texts and the tool's own
// messages on stderr with the cause DOS gives for a file that could not be used (main.cpp),
// text made safe for the terminal and for JSON (text.cpp), the arguments that name units,
// fields and numbers (units.cpp), and the commands (show.cpp, set.cpp), each run with the
// arguments after its name and returning the exit status.  The game's rules are the
// program's (app/rules.h), the data files its data-file code (app/datafiles.h).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/rules.h"
#include "machine/backups/backups.h"

namespace v2ptool {

// Exit statuses.
constexpr int OK = 0;
constexpr int FAILED = 1;   // a file could not be found, read or written, or was refused
constexpr int BAD_ARGS = 2;

// The tool's usage and each command's help (main.cpp).
extern const char* const USAGE;
extern const char* const HELP_SHOW;
extern const char* const HELP_SET_LEVEL;
extern const char* const HELP_SET_PARAM;
extern const char* const HELP_HISTORY;
extern const char* const HELP_UNDO;
extern const char* const HELP_RESTORE;

// --- Output and the machine (main.cpp) -----------------------------------------------

// A message of the tool's own, "v2ptool: " and a line of its own on stderr.  Text from
// outside (paths, arguments) goes in through shownBytes, never as the format.
void complain(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A usage error: the message, then the command's usage line (the whole usage for
// USAGE) and where the rest is.  Returns BAD_ARGS.
int badArguments(const std::string& message, const char* help);

// The backup settings in force (the editor's, read by main before the command runs).
extern machine::backups::Settings backupSettings;

// Powers the emulated machine on for the program's data-file code; what the program
// writes to its console comes out on stderr, a line at a time.
void startMachine();
// The program's environment from here on is the process's without PATH, as if the
// program had been started so: its search looks in the current folder only.
void withoutPath();
// The host path of the file the program's search finds for `name` (its own is the DOS
// path); "" for none.
std::string foundFile(const char* name);
// Where a game file named alone is looked for, for messages: the image's folder under
// --disk ("game.hdm::\\GAMES"), else "the current folder or along PATH".
std::string searched();
// The image's folder under --disk; empty without it.
std::string diskFolderName();
// Ends the line the program's last message left open (its messages end without a break).
void endProgramLine();

// What DOS said, after the program's own message, of the last file call that failed:
// "PATH: cannot open: REASON" and its parts.  Taken once; empty when nothing was said.
struct FileCause {
  std::string line, path, reason;
  bool mayBeDamaged = false;  // a write stopped partway and could not be undone
};
FileCause takeFileCause();
// The tool's message for a game file that could not be used: DOS's cause (the path and
// the reason), else `path` and `what` failed; then `outcome` ("nothing written").
void reportFileFailure(const std::string& path, const char* what, const char* outcome);
// The same for a failed write-back: DOS undoes a write that stops partway, so the
// outcome is that nothing changed, unless the cause says that the undo failed too.
void reportWriteFailure(const std::string& path);

// --- Text (text.cpp) -----------------------------------------------------------------

// A unit name (Shift-JIS) in UTF-8, as the names are given on the command line.
std::string nameToUtf8(const std::string& sjis);

// A unit name as the table shows it: control bytes as \xNN, so that no ESC reaches the
// terminal, and its width in the PC-9801's text columns (one per Shift-JIS byte).
struct ShownName {
  std::string text;
  size_t columns = 0;
};
ShownName shownName(const std::string& sjis);

// A path or argument for the terminal: UTF-8 as it is, control characters and bytes
// that are not UTF-8 as \xNN.
std::string shownBytes(const std::string& bytes);

// A JSON string of any bytes, itself valid UTF-8: control characters escaped, bytes that
// are not UTF-8 as U+FFFD.
std::string jsonString(const std::string& bytes);

// --- The data and the arguments (units.cpp) ------------------------------------------

// Which of FLAG0 to FLAG3 a file name is, letter case aside as on DOS; -1 for none.
int saveFileIndex(const std::string& base);
// Whether a file name is unit.dat's, letter case aside.
bool isUnitFileName(const std::string& base);

// The record of `unit` at `level` in the program's unitData.
const uint8_t* record(int unit, int level);

// The tool's names of the five values, in the program's row order.
extern const char* const FIELD_NAMES[];  // UNIT_FIELD_COUNT names, checked where defined
// The field a name gives (letter case aside, "defense" too), -1 for none.
int findField(const std::string& name);

// A decimal number, optionally signed.  `value` is set when it is one.
enum class Number { ok, notANumber, outOfRange };
Number parseNumber(const std::string& s, long low, long high, long& value);

// LEVEL 1 to 3 as 0 to 2, or -1 after a usage error was reported for `help`.
int parseLevel(const std::string& arg, const char* help);

// UNIT as a number 1 to 15 or as a name (the list's name of a unit first, then the name
// of any of its levels).  Returns the unit 0 to 14, -1 for a bad argument (reported with
// `help`'s usage line), -2 when unit.dat cannot be read (reported).
int resolveUnit(const std::string& arg, const char* help);

// --- The commands --------------------------------------------------------------------

int show(const std::vector<std::string>& args);      // show.cpp
int setLevel(const std::vector<std::string>& args);  // set.cpp
int setParam(const std::vector<std::string>& args);  // set.cpp
int history(const std::vector<std::string>& args);   // history.cpp
int undo(const std::vector<std::string>& args);      // history.cpp
int restore(const std::vector<std::string>& args);   // history.cpp

}  // namespace v2ptool
