// The width of the moves the program's hot loops (the save-under copies and the raise's
// exchange) work in.  Which instructions the processor has is the machine's business: it
// asks once, and a setting or a test may choose a narrower width; the program only reads
// the width in force here and passes it to its kernels.
#pragma once
#include <cstdint>

// A machine word at a time, or vectors of 16, 32 or 64 bytes.
enum class Moves : uint8_t { Plain = 0, Bytes16 = 16, Bytes32 = 32, Bytes64 = 64 };

Moves movesInUse();
