// The widest moves the host processor offers the machine's and the program's hot loops
// (save-under copies, the raise's exchange, GLINE's spans and columns, GPAINT2's fill,
// the present).  The processor is asked once, here; every kernel takes the width in force
// as a parameter, so a test can run each width the processor has against the plain one.
#pragma once
#include <cstdint>

namespace machine {

// The unit of work of a kernel: a machine word, or a vector of 16, 32 or 64 bytes.
enum class Moves : uint8_t { Plain = 0, Bytes16 = 16, Bytes32 = 32, Bytes64 = 64 };

// The widest width this processor runs (asked once, on first use).
Moves widestMoves();
// Whether the processor runs `moves`; when not, `missingInstructions` names what it lacks
// ("AVX2", "AVX-512F and AVX-512BW"), else it is empty.
bool movesAvailable(Moves moves);
const char* missingInstructions(Moves moves);

// The width the kernels use: the widest unless a setting or a test chose another.
Moves movesInUse();
// Chooses the width; one the processor lacks is refused (false, nothing changed).
bool setMoves(Moves moves);

// "plain", "16", "32", "64"; parses the same names and "auto" (the widest).
const char* movesName(Moves moves);
bool parseMoves(const char* text, Moves& moves);

}  // namespace machine
