// The program's view of the machine's width in force.
#include "pc98/moves.h"

#include "machine/moves.h"

static_assert(uint8_t(Moves::Plain) == uint8_t(machine::Moves::Plain));
static_assert(uint8_t(Moves::Bytes16) == uint8_t(machine::Moves::Bytes16));
static_assert(uint8_t(Moves::Bytes32) == uint8_t(machine::Moves::Bytes32));
static_assert(uint8_t(Moves::Bytes64) == uint8_t(machine::Moves::Bytes64));

Moves movesInUse() { return Moves(uint8_t(machine::movesInUse())); }
