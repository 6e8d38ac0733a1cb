// What the files of v2ptool share: the exit statuses, the usage texts, the tool's own
// messages on stderr (main.cpp), the unit data as the editor reads it and the parsing of
// the arguments that name units and numbers (units.cpp), and the commands (show.cpp,
// set.cpp), each run with the arguments after its name and returning the exit status.
// The data itself lives in the editor's data-file code, app/datafiles.h.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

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

// --- Output (main.cpp) ---------------------------------------------------------------

// A message of the tool's own, on a line of its own after whatever the program wrote.
void complain(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The message, the command's usage line and where the rest is.
int badArguments(const char* message, const char* help);

// --- The data (units.cpp) ------------------------------------------------------------

// Shift-JIS (CP932) to UTF-8; a byte that is no character becomes U+FFFD.
std::string toUtf8(const std::string& sjis);

struct Field {
  const char* name;
  int offset;
  bool word;
  int cap;  // the editor's increase cap; its decrease stops at 1
};
// The five values of a unit record, in the order the tables and JSON show them.
extern const Field FIELDS[5];

const uint8_t* record(int unit, int level);
int fieldValue(const uint8_t* rec, const Field& f);

// The level a unit's entry shows, as the editor's labels do: the first level whose
// word is not FFFFh, 0 for none.
int unitLevel(const uint8_t* save, int unit);

// A decimal number in [low, high], nothing else; -1 otherwise.
long parseNumber(const std::string& s, long low, long high);

// Why a data file could not be read, after its name.
const char* readProblem(int16_t result);

// UNIT as a number 1 to 15 or as a name (the list's name of a unit first, then the name
// of any of its levels).  Returns the unit 0 to 14, -1 for a bad argument (said), -2 when
// unit.dat cannot be read (said).
int resolveUnit(const std::string& arg);

// --- The commands --------------------------------------------------------------------

int show(const std::vector<std::string>& args);      // show.cpp
int setLevel(const std::vector<std::string>& args);  // set.cpp
int setParam(const std::vector<std::string>& args);  // set.cpp

}  // namespace v2ptool
