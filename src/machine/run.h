// The program's run on the machine: it starts at its entry on a stack of its own, which
// the machine owns, and its end is an event of the machine, not of the host process.  The
// run ends when the program returns from its entry or ends through DOS (INT 21h 4Ch), or
// when the front end that drives it stops it where it stands (the script ran out, the
// window was closed).  Control then goes back to whoever started the run, with the
// status; the program's stack is left as it was, as a machine switched off mid-run
// leaves its memory, and nothing unwinds through the program's code.  What the process
// does next is the front end's business: the machine never ends the process.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "machine/memory.h"

namespace machine {

// What DOS's loader puts in conventional memory, from the first free paragraph above the
// resident drivers upwards:
// - the program's environment block: NAME=VALUE strings, each ended by a zero byte, and
//   an empty string after the last.  DOS keeps it to 32 KB, the most an environment block
//   holds, whatever it carries, so the program's place does not depend on it;
// - the program segment prefix, 256 bytes, which holds the environment's segment at 2Ch
//   (INT 21h 62h gives the program its segment);
// - the program, one 64 KB segment, which the program's start-up code puts in DS.  Where
//   the program keeps what inside its segment is the program's own business.
// The memory DOS hands out by INT 21h 48h lies above the program.
constexpr uint16_t ENVIRONMENT_SEGMENT = RESIDENT_END;
constexpr uint32_t ENVIRONMENT_BYTES = 0x8000;
constexpr uint16_t PSP_SEGMENT = uint16_t(ENVIRONMENT_SEGMENT + ENVIRONMENT_BYTES / 16);
constexpr uint32_t PSP_BYTES = 0x100;
constexpr uint16_t PSP_ENVIRONMENT = 0x2C;  // a word: the environment block's segment
constexpr uint16_t PROGRAM_SEGMENT = uint16_t(PSP_SEGMENT + PSP_BYTES / 16);
constexpr uint32_t PROGRAM_BYTES = 0x10000;
static_assert(linear(ENVIRONMENT_SEGMENT, 0) + ENVIRONMENT_BYTES <= linear(PSP_SEGMENT, 0));
static_assert(linear(PSP_SEGMENT, 0) + PSP_BYTES <= linear(PROGRAM_SEGMENT, 0));

// DOS's loader: writes the environment block and the program segment prefix (power-on
// does it with the configuration's environment).  `environment` holds NAME=VALUE strings
// in the order the block takes them.  A variable is never cut: one that does not fit
// whole in what is left of the block, with room kept for the final empty string, is left
// out, and the variables after it still go in if they fit.  A string with no name before
// its '=', or with a zero byte in it, is no variable and is left out too.  Returns the
// variables left out because they did not fit.
std::vector<std::string> loadEnvironment(const std::vector<std::string>& environment);

struct ProgramEnd {
  int status = 0;
  bool stopped = false;  // the front end stopped the program; otherwise it ended itself
};

// Runs `entry` until the program ends; its result is the exit status of a return.
// Not re-entrant: one run at a time.
ProgramEnd runProgram(const std::function<int()>& entry);

// True while a run is under way (the caller is the program, or a hook it called).
bool programRunning();

// The program's end through DOS, with its status.  Only during a run.
[[noreturn]] void endProgram(int status);
// The front end stops the program where it stands (from a poll hook).  Only during a run.
[[noreturn]] void stopProgram(int status);

}  // namespace machine
