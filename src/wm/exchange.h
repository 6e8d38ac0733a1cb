// The raise's exchange kernel: runs of bytes trading places between three buffers, a
// window's save-under, the save-under of a window above it, and a third buffer (a
// snapshot of the screen, or the screen itself).
#pragma once
#include <cstddef>
#include <cstdint>

#include "pc98/moves.h"

// The same run length in every plane of some lines, the line pointers stepped by their
// strides.
struct Runs {
  uint8_t* mine;      // plane 0's run of the first line; plane k's is k * mineColumns on
  uint8_t* above;     // the same, in the window above's save-under
  uint8_t* third[4];  // plane k's run of the first line
  size_t mineColumns, aboveColumns;
  size_t mineStep, aboveStep, thirdStep;  // from one line to the next
};

// n bytes of each plane's run of `lines` lines: the window above's save-under takes w's
// bytes, w's takes the third buffer's, and the third buffer takes what the window above
// held.  The three buffers never overlap.  In units of `moves` (one the processor has).
void rotateRuns(const Runs& runs, int planes, int lines, size_t n, Moves moves);
