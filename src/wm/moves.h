// The widest moves the host processor has, for the routines that copy and exchange
// save-under bytes.  It describes the host, not the program: it is asked once, when the
// program starts, and never changes, so it is a constant rather than part of the
// program's data.
#pragma once
#include <cstdint>

enum class Moves : uint8_t { Narrow, Wide, Widest };

// Narrow: the moves every processor has; Wide: 32-byte moves (AVX2); Widest: 64-byte
// moves (AVX-512) as well.
extern const Moves processorMoves;
