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

#include "machine/memory.h"

namespace machine {

// Where DOS loads the program: at the first free paragraph above the resident drivers,
// one 64 KB segment, which the program's start-up code puts in DS.  The memory DOS hands
// out by INT 21h 48h lies above it.  Where the program keeps what inside its segment is
// the program's own business.
constexpr uint16_t PROGRAM_SEGMENT = RESIDENT_END;
constexpr uint32_t PROGRAM_BYTES = 0x10000;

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
