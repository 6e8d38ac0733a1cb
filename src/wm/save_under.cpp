// The save-under copy: a window's saved lines between the planes and its chunks.
//
// A saved line is one run of `columns` bytes per plane, and a chunk holds whole lines
// (wm/window.cpp).  The copy is one kernel over its unit of work (units.h): each run is
// copied a unit at a time, the last unit overlapping the one before, and a run shorter
// than a unit in the next narrower one.  A save-under never overlaps the planes, so the
// order of the bytes makes no difference.
#include "wm/save_under.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "pc98/far.h"
#include "pc98/planes.h"
#include "wm/units.h"
#include "wm/window.h"

namespace {

// What copying a window's saved lines needs, read once per save or restore: the planes'
// segments as pointers, the plane count, and the window's byte columns, saved line
// length and offset.
struct LineCopy {
  uint8_t* segment[4];
  int planes;
  size_t columns, lineBytes;
  uint16_t vramOffset;
};

LineCopy lineCopyOf(const Window* w) {
  LineCopy c{};
  c.planes = planeCount;
  c.columns = size_t(w->columns);
  c.lineBytes = c.columns * size_t(c.planes);
  c.vramOffset = w->vramOffset;
  for (int k = 0; k < c.planes; ++k) c.segment[k] = MK_FP(planeSegments[k], 0);
  return c;
}

// n bytes in units U, the last one overlapping the one before.
template <typename U>
[[gnu::always_inline]] inline void moveRun(uint8_t* to, const uint8_t* from, size_t n) {
  constexpr size_t BYTES = sizeof(U);
  if (n < BYTES) {
    if constexpr (BYTES > 8) {
      moveRun<units::Narrower<BYTES>>(to, from, n);
    } else {
      for (size_t i = 0; i < n; ++i) to[i] = from[i];
    }
    return;
  }
  const size_t last = n - BYTES;
  U u;
  for (size_t i = 0; i < last; i += BYTES) {
    units::load(u, from + i);
    units::store(to + i, u);
  }
  units::load(u, from + last);
  units::store(to + last, u);
}

// Copies `count` saved lines from the one at `saved` (screen line `line` of the window
// on), bytes first..last-1 of every plane run, to the screen or from it.  RUN, where not
// 0, is the run length, known when the copy is built.
template <bool TO_SCREEN, typename U, size_t RUN = 0>
[[gnu::always_inline]] inline void copyLinesIn(const LineCopy c, uint8_t* saved, int line,
                                               int count, int first, int last) {
  const size_t n = RUN ? RUN : size_t(last - first);
  // The offset is 16-bit, as segment:offset arithmetic is; it steps a plane line a line.
  uint16_t offset = uint16_t(c.vramOffset + ROW_BYTES * line + first);
  saved += first;
  for (int l = 0; l < count; ++l, saved += c.lineBytes, offset = uint16_t(offset + ROW_BYTES))
    for (int k = 0; k < c.planes; ++k) {
      uint8_t* run = saved + size_t(k) * c.columns;
      uint8_t* screen = c.segment[k] + offset;
      if (TO_SCREEN)
        moveRun<U>(screen, run, n);
      else
        moveRun<U>(run, screen, n);
    }
}

// Whole screen lines, the usual save-under, with their length known when the copy is
// built: restore_full_vs_memcpy 1.4 against 2.5 with the length a variable.
template <bool TO_SCREEN, typename U>
void copyLines(const LineCopy c, uint8_t* saved, int line, int count, int first, int last) {
  if (last <= first || count <= 0) return;
  if (last - first == ROW_BYTES)
    return copyLinesIn<TO_SCREEN, U, ROW_BYTES>(c, saved, line, count, first, last);
  copyLinesIn<TO_SCREEN, U>(c, saved, line, count, first, last);
}

// The kernel's instances: a word at a time, the reference, and 16-byte vectors for every
// wider width too, as 32- and 64-byte units restore the screen no faster
// (restore_full_vs_memcpy 1.40 with 16-byte units, 1.36 with 32, 1.45 with 64).
using CopyLines = void (*)(const LineCopy, uint8_t*, int, int, int, int);

template <bool TO_SCREEN>
CopyLines copyLinesFor(Moves moves) {
  if (moves == Moves::Plain) return copyLines<TO_SCREEN, units::Word>;
  return copyLines<TO_SCREEN, units::Bytes16>;
}

// The walk that saving and restoring share: a chunk at a time, its address fetched (in
// frame slot 0) when the lines reach it.  visit(saved, line, end) gets the chunk's first
// byte and the window lines line to end-1 that it holds.
template <typename Visit>
void forEachChunk(Window* w, Visit visit) {
  const int height = w->pixelHeight, linesPerChunk = w->linesPerChunk;
  for (int line = 0, chunk = 0; line < height; line += linesPerChunk, ++chunk)
    visit(chunkAddress(w, int16_t(chunk), 0), line, std::min(height, line + linesPerChunk));
}

}  // namespace

void saveUnder(Window* w) { saveUnderWith(w, movesInUse()); }
void restoreUnder(Window* w) { restoreUnderWith(w, movesInUse()); }

void saveUnderWith(Window* w, Moves moves) {
  const LineCopy copy = lineCopyOf(w);
  const CopyLines copyLines = copyLinesFor<false>(moves);
  forEachChunk(w, [&](uint8_t* saved, int line, int end) {
    copyLines(copy, saved, line, end - line, 0, int(copy.columns));
  });
}

void restoreUnderWith(Window* w, Moves moves) {
  // The top-right and bottom-left shadow corners belong to whatever lies below the
  // window, so they are left as the screen has them: lines 0 to s-1 leave out the last
  // byte column, and lines pixelHeight-s to pixelHeight-1 leave out the first.
  const int s = w->shadow, s8 = s / 8;
  const LineCopy copy = lineCopyOf(w);
  const CopyLines copyLines = copyLinesFor<true>(moves);
  const int height = w->pixelHeight, columns = w->columns;
  forEachChunk(w, [&](uint8_t* saved, int line, int end) {
    // The chunk's lines in runs with the same columns: they change at s and height-s.
    for (int l = line; l < end;) {
      int first = l >= height - s ? s8 : 0, last = l < s ? columns - s8 : columns;
      int stop = end;
      if (l < s) stop = std::min(stop, s);
      if (l < height - s) stop = std::min(stop, height - s);
      copyLines(copy, saved + size_t(l - line) * copy.lineBytes, l, stop - l, first, last);
      l = stop;
    }
  });
}
