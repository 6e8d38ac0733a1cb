// Window records, the window stack and the save-under buffers.
//
// Every window keeps a copy of the screen pixels under its rectangle, one byte (8 pixels)
// per column, a saved line being one run of `columns` bytes per plane.  The lines are
// kept in chunks of 16 KB: blocks of conventional memory from dosAlloc, or logical pages
// of an EMS handle that are mapped into one of two page frames when they are used (the
// driver's binding is wm/ems.cpp).  A chunk is exactly one EMS page, so chunk i is page i
// in either store.
#include "wm/window.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "input/events.h"
#include "pc98/dos.h"
#include "pc98/far.h"
#include "pc98/planes.h"
#include "text/textout.h"
#include "wm/moves.h"
#include "wm/raise.h"
#include "wm/state.h"

namespace {
// Asked before the run-time's own constructor may have looked at the processor, hence
// the explicit init.
Moves askProcessor() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) return Moves::Widest;
  if (__builtin_cpu_supports("avx2")) return Moves::Wide;
#endif
  return Moves::Narrow;
}
}  // namespace

const Moves processorMoves = askProcessor();

Window& screenWindow = wmData().screenWindow;
Window*& windowStackTop = wmData().windowStackTop;

namespace {

// Byte length of one saved line.
uint16_t lineBytes(const Window* w) { return uint16_t(w->columns * planeCount); }

// What copying a window's saved lines needs, read once per save or restore (nothing in
// them changes it): the planes' segments as pointers, the plane count, and the window's
// byte columns, saved line length and offset.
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
  c.lineBytes = lineBytes(w);
  c.vramOffset = w->vramOffset;
  for (int k = 0; k < c.planes; ++k) c.segment[k] = MK_FP(planeSegments[k], 0);
  return c;
}

// 16 bytes between the screen and a saved run, in the direction of the copy.
template <bool TO_SCREEN>
inline void move16(uint8_t* screen, uint8_t* run) {
  if (TO_SCREEN)
    std::memcpy(screen, run, 16);
  else
    std::memcpy(run, screen, 16);
}

// A whole 80-byte run, in five 16-byte moves with no loop.
template <bool TO_SCREEN>
inline void move80(uint8_t* screen, uint8_t* run) {
  move16<TO_SCREEN>(screen, run);
  move16<TO_SCREEN>(screen + 16, run + 16);
  move16<TO_SCREEN>(screen + 32, run + 32);
  move16<TO_SCREEN>(screen + 48, run + 48);
  move16<TO_SCREEN>(screen + 64, run + 64);
}

// The same with 32-byte moves, where the processor has them: three stores a run instead
// of five, which is what bounds the copy.  The stores are the ones kept from crossing a
// 32-byte boundary: a run whose first byte is half-way into a block starts with 16 bytes.
// Built for processors with AVX2 and used only where it is found when the program starts.

// 32 bytes at any alignment, as one value.
typedef long long Bytes32 [[gnu::vector_size(32), gnu::aligned(1), gnu::may_alias]];

[[gnu::target("avx2"), gnu::always_inline]] inline void move32Wide(uint8_t* to,
                                                                  const uint8_t* from) {
  *reinterpret_cast<Bytes32*>(to) = *reinterpret_cast<const Bytes32*>(from);
}

[[gnu::target("avx2"), gnu::always_inline]] inline void move80Wide(uint8_t* to,
                                                                  const uint8_t* from) {
  if ((reinterpret_cast<uintptr_t>(to) & 31) == 16) {
    std::memcpy(to, from, 16);
    move32Wide(to + 16, from + 16);
    move32Wide(to + 48, from + 48);
  } else {
    move32Wide(to, from);
    move32Wide(to + 32, from + 32);
    std::memcpy(to + 64, from + 64, 16);
  }
}

// `count` whole lines of four 80-byte runs, from the saved line at `saved` and the plane
// offset `offset` on.
template <bool TO_SCREEN>
[[gnu::target("avx2")]] void copyWholeLinesWide(const LineCopy& c, uint8_t* saved,
                                                uint16_t offset, int count) {
  for (int l = 0; l < count; ++l, saved += c.lineBytes, offset = uint16_t(offset + ROW_BYTES)) {
    for (int k = 0; k < 4; ++k) {
      uint8_t* run = saved + size_t(k) * c.columns;
      uint8_t* screen = c.segment[k] + offset;
      if (TO_SCREEN)
        move80Wide(screen, run);
      else
        move80Wide(run, screen);
    }
  }
}

// With 64-byte moves (AVX-512) a run is two or three stores, and each line's four runs
// are all read before any is written: the reads then need not wait to be told that the
// writes before them went elsewhere, which is what held the 32-byte copy back.  The
// pieces of a run follow the alignment of the side written so that no store crosses a
// 64-byte block: from a block's start 64 + 16 bytes, from 16 bytes in 16 + 32 + 32,
// from 32 bytes in 32 + 32 + 16, from 48 bytes in 16 + 64.  Built for processors with
// AVX-512 and used only where it is found when the program starts.
typedef long long Bytes64 [[gnu::vector_size(64), gnu::aligned(1), gnu::may_alias]];
typedef long long Bytes16 [[gnu::vector_size(16), gnu::aligned(1), gnu::may_alias]];

// One 80-byte run held in registers, cut for a store whose first byte is `16 * CUT`
// bytes into a 64-byte block.
template <int CUT>
struct Run80 {
  Bytes64 wide;
  Bytes32 a, b;
  Bytes16 narrow;

  [[gnu::target("avx512f"), gnu::always_inline]] inline void load(const uint8_t* from) {
    if constexpr (CUT == 0) {
      wide = *reinterpret_cast<const Bytes64*>(from);
      narrow = *reinterpret_cast<const Bytes16*>(from + 64);
    } else if constexpr (CUT == 1) {
      narrow = *reinterpret_cast<const Bytes16*>(from);
      a = *reinterpret_cast<const Bytes32*>(from + 16);
      b = *reinterpret_cast<const Bytes32*>(from + 48);
    } else if constexpr (CUT == 2) {
      a = *reinterpret_cast<const Bytes32*>(from);
      b = *reinterpret_cast<const Bytes32*>(from + 32);
      narrow = *reinterpret_cast<const Bytes16*>(from + 64);
    } else {
      narrow = *reinterpret_cast<const Bytes16*>(from);
      wide = *reinterpret_cast<const Bytes64*>(from + 16);
    }
  }

  [[gnu::target("avx512f"), gnu::always_inline]] inline void store(uint8_t* to) const {
    if constexpr (CUT == 0) {
      *reinterpret_cast<Bytes64*>(to) = wide;
      *reinterpret_cast<Bytes16*>(to + 64) = narrow;
    } else if constexpr (CUT == 1) {
      *reinterpret_cast<Bytes16*>(to) = narrow;
      *reinterpret_cast<Bytes32*>(to + 16) = a;
      *reinterpret_cast<Bytes32*>(to + 48) = b;
    } else if constexpr (CUT == 2) {
      *reinterpret_cast<Bytes32*>(to) = a;
      *reinterpret_cast<Bytes32*>(to + 32) = b;
      *reinterpret_cast<Bytes16*>(to + 64) = narrow;
    } else {
      *reinterpret_cast<Bytes16*>(to) = narrow;
      *reinterpret_cast<Bytes64*>(to + 16) = wide;
    }
  }
};

// The four runs of one line: all four read, then all four written.
template <int CUT>
[[gnu::target("avx512f"), gnu::always_inline]] inline void moveLine(uint8_t* const to[4],
                                                                    uint8_t* const from[4]) {
  Run80<CUT> r0, r1, r2, r3;
  r0.load(from[0]);
  r1.load(from[1]);
  r2.load(from[2]);
  r3.load(from[3]);
  r0.store(to[0]);
  r1.store(to[1]);
  r2.store(to[2]);
  r3.store(to[3]);
}

// Where the runs of one line are, on the screen and in the save-under.
struct LineRuns {
  uint8_t* screen[4];
  uint8_t* saved[4];
};

// The runs of the line `l` lines below the one at `saved` and `offset`.  The offset
// steps as 16-bit arithmetic does, a line at a time.
[[gnu::always_inline]] inline LineRuns lineRuns(const LineCopy& c, uint8_t* saved,
                                                uint16_t offset, int l) {
  const uint16_t at = uint16_t(offset + ROW_BYTES * l);
  uint8_t* const run = saved + c.lineBytes * size_t(l);
  return LineRuns{{c.segment[0] + at, c.segment[1] + at, c.segment[2] + at, c.segment[3] + at},
                  {run, run + c.columns, run + 2 * c.columns, run + 3 * c.columns}};
}

// Line `l`'s runs, cut for a store CUT * 16 bytes into a block.
template <bool TO_SCREEN, int CUT>
[[gnu::target("avx512f"), gnu::always_inline]] inline void moveLineAt(const LineCopy& c,
                                                                     uint8_t* saved,
                                                                     uint16_t offset, int l) {
  const LineRuns r = lineRuns(c, saved, offset, l);
  if (TO_SCREEN)
    moveLine<CUT>(r.screen, r.saved);
  else
    moveLine<CUT>(r.saved, r.screen);
}

// The lines in fours, from the first line's cut on.  The side written steps by the same
// bytes every line (a screen row, or a whole saved line), so each line's cut follows
// from the one above it and is fixed when the copy is built, instead of every line
// asking its address which of the four copies it needs.  A cut is only a matter of
// speed: each of them copies the same bytes at any alignment.  The copy's record is
// taken by value: the bytes stored could otherwise be the record's, as far as the
// compiler knows, and it would read the segments again after every line.
template <bool TO_SCREEN, int CUT>
[[gnu::target("avx512f")]] void copyWholeLinesFrom(const LineCopy c, uint8_t* saved,
                                                   uint16_t offset, int count) {
  // A screen row is 80 bytes, 16 past a block: one cut on.  A saved line of four whole
  // runs is 320 bytes, five blocks: the same cut.
  constexpr int STEP = ((TO_SCREEN ? ROW_BYTES : 4 * ROW_BYTES) / 16) & 3;
  constexpr int CUT1 = (CUT + STEP) & 3, CUT2 = (CUT + 2 * STEP) & 3;
  constexpr int CUT3 = (CUT + 3 * STEP) & 3;
  int l = 0;
  for (; l + 4 <= count; l += 4) {
    moveLineAt<TO_SCREEN, CUT>(c, saved, offset, l);
    moveLineAt<TO_SCREEN, CUT1>(c, saved, offset, l + 1);
    moveLineAt<TO_SCREEN, CUT2>(c, saved, offset, l + 2);
    moveLineAt<TO_SCREEN, CUT3>(c, saved, offset, l + 3);
  }
  if (l < count) moveLineAt<TO_SCREEN, CUT>(c, saved, offset, l);
  if (l + 1 < count) moveLineAt<TO_SCREEN, CUT1>(c, saved, offset, l + 1);
  if (l + 2 < count) moveLineAt<TO_SCREEN, CUT2>(c, saved, offset, l + 2);
}

// `count` whole lines of four 80-byte runs.  The plane segments all start on a 64-byte
// block (they are 32 KB apart), so the first plane's run gives the cut of all four on
// the screen; saved runs are cut as the first of them is.
template <bool TO_SCREEN>
[[gnu::target("avx512f")]] void copyWholeLinesWidest(const LineCopy& c, uint8_t* saved,
                                                     uint16_t offset, int count) {
  uint8_t* const written = TO_SCREEN ? c.segment[0] + offset : saved;
  switch ((reinterpret_cast<uintptr_t>(written) >> 4) & 3) {
    case 0: return copyWholeLinesFrom<TO_SCREEN, 0>(c, saved, offset, count);
    case 1: return copyWholeLinesFrom<TO_SCREEN, 1>(c, saved, offset, count);
    case 2: return copyWholeLinesFrom<TO_SCREEN, 2>(c, saved, offset, count);
    default: return copyWholeLinesFrom<TO_SCREEN, 3>(c, saved, offset, count);
  }
}

// Copies `count` saved lines from the one at `saved` (screen line `line` of the window
// on), bytes first..last-1 of every plane run, to the screen or from it.
//
// A run is at most 80 bytes and a whole screen is 1,600 of them, so with four planes the
// four runs of a line are copied together, 16 bytes of each a step (the last step
// overlapping the one before), instead of by a call to memcpy for each run.  A save-under
// never overlaps the planes, so the order of the bytes makes no difference.
template <bool TO_SCREEN>
void copyLines(const LineCopy& c, uint8_t* saved, int line, int count, int first, int last) {
  if (last <= first || count <= 0) return;
  // The offset is 16-bit, as segment:offset arithmetic is; it steps a plane line a line.
  uint16_t offset = uint16_t(c.vramOffset + ROW_BYTES * line + first);
  const size_t n = size_t(last - first);
  saved += first;
  if (c.planes == 4 && n == 80 && processorMoves == Moves::Widest) {
    copyWholeLinesWidest<TO_SCREEN>(c, saved, offset, count);
    return;
  }
  if (c.planes == 4 && n == 80 && processorMoves == Moves::Wide) {
    copyWholeLinesWide<TO_SCREEN>(c, saved, offset, count);
    return;
  }
  if (c.planes == 4 && n >= 16) {
    for (int l = 0; l < count; ++l, saved += c.lineBytes, offset = uint16_t(offset + ROW_BYTES)) {
      uint8_t* const r0 = saved;
      uint8_t* const r1 = r0 + c.columns;
      uint8_t* const r2 = r1 + c.columns;
      uint8_t* const r3 = r2 + c.columns;
      uint8_t* const p0 = c.segment[0] + offset;
      uint8_t* const p1 = c.segment[1] + offset;
      uint8_t* const p2 = c.segment[2] + offset;
      uint8_t* const p3 = c.segment[3] + offset;
      if (n == 80) {
        // A whole screen line, the usual case: each run in five fixed moves.
        move80<TO_SCREEN>(p0, r0);
        move80<TO_SCREEN>(p1, r1);
        move80<TO_SCREEN>(p2, r2);
        move80<TO_SCREEN>(p3, r3);
        continue;
      }
      size_t i = 0;
      for (; i + 16 <= n; i += 16) {
        move16<TO_SCREEN>(p0 + i, r0 + i);
        move16<TO_SCREEN>(p1 + i, r1 + i);
        move16<TO_SCREEN>(p2 + i, r2 + i);
        move16<TO_SCREEN>(p3 + i, r3 + i);
      }
      if (i < n) {
        i = n - 16;
        move16<TO_SCREEN>(p0 + i, r0 + i);
        move16<TO_SCREEN>(p1 + i, r1 + i);
        move16<TO_SCREEN>(p2 + i, r2 + i);
        move16<TO_SCREEN>(p3 + i, r3 + i);
      }
    }
    return;
  }
  for (int l = 0; l < count; ++l, saved += c.lineBytes, offset = uint16_t(offset + ROW_BYTES)) {
    for (int k = 0; k < c.planes; ++k) {
      uint8_t* run = saved + k * c.columns;
      uint8_t* screen = c.segment[k] + offset;
      if (TO_SCREEN)
        std::memcpy(screen, run, n);
      else
        std::memcpy(run, screen, n);
    }
  }
}

// The walk that saving and restoring share: a chunk at a time, its address fetched (in
// frame slot 0) when the lines reach it.  visit(saved, line, end) gets the chunk's first
// byte and the window lines line to end-1 that it holds.  The record is read once, into
// a copy, before the first chunk is copied: a chunk's copy passes twice its size through
// the processor's first cache, which the record has left by the time the next chunk is
// reached.
template <typename Visit>
void forEachChunk(Window* w, Visit visit) {
  Window record = *w;
  const int height = record.pixelHeight, linesPerChunk = record.linesPerChunk;
  for (int line = 0, chunk = 0; line < height; line += linesPerChunk, ++chunk)
    visit(chunkAddress(&record, int16_t(chunk), 0), line, std::min(height, line + linesPerChunk));
}

}  // namespace

Window* createWindow(int16_t x, int16_t y, int16_t columns, int16_t rows, int16_t cellWidth,
                     int16_t cellHeight, int16_t titleHeight, int16_t withShadow) {
  // The shadow takes one more column and 8 more lines.
  int16_t s = withShadow ? 8 : 0;
  if (s) columns = int16_t(columns + 1);
  int16_t width = int16_t(columns * cellWidth);
  int16_t textHeight = int16_t(rows * cellHeight);

  // Centred: vertically over 384 lines and the text rows only, as the program
  // always placed its dialogs.
  if (x < 0) x = int16_t(int16_t(SCREEN_WIDTH - width) / 2);
  if (y < 0) y = int16_t(int16_t(384 - textHeight) / 2);
  // Pulled back onto the screen.
  if (int16_t(x + width) > SCREEN_WIDTH) x = int16_t(SCREEN_WIDTH - width);
  if (int16_t(y + textHeight + titleHeight + s + 8) > SCREEN_HEIGHT)
    y = int16_t(SCREEN_HEIGHT - textHeight - titleHeight - s - 8);
  // Save-unders and plane bytes need a byte-aligned left edge.
  x = int16_t(x & ~7);

  // EMS first; conventional memory when it cannot be had.
  Window* w = allocateWindow(x, y, columns, rows, cellWidth, cellHeight, titleHeight, s, 1);
  if (!w) w = allocateWindow(x, y, columns, rows, cellWidth, cellHeight, titleHeight, s, 0);
  if (!w) return nullptr;

  // On top of the stack, with the screen beneath it saved before anything is drawn.
  pushWindow(w);
  saveUnder(w);
  return w;
}

Window* allocateWindow(int16_t x, int16_t y, int16_t columns, int16_t rows, int16_t cellWidth,
                       int16_t cellHeight, int16_t titleHeight, int16_t shadow, int16_t useEms) {
  // An EMS window needs a driver with frames.
  if (useEms && !emsAvailable) return nullptr;
  // No save-under layout exists for a window with no columns, or with lines longer than
  // a chunk (no whole line would fit in one); neither is ever asked for.
  if (columns <= 0 || int32_t(columns) * planeCount > int32_t(CHUNK_BYTES)) return nullptr;

  // The record, zero-filled, then its geometry.
  Window* w = static_cast<Window*>(dosAlloc(sizeof(Window)));
  if (!w) return nullptr;
  std::memset(w, 0, sizeof(Window));
  w->x = x;
  w->y = y;
  w->cellWidth = cellWidth;
  w->cellHeight = cellHeight;
  w->columns = columns;
  w->rows = rows;
  w->titleHeight = titleHeight;
  w->shadow = shadow;
  w->pixelWidth = int16_t(columns * cellWidth);
  w->pixelHeight = int16_t(rows * cellHeight + titleHeight + shadow + 8);
  w->inEms = useEms ? 1 : 0;
  w->linesPerChunk = int16_t(int16_t(CHUNK_BYTES) / int16_t(columns * planeCount));
  w->chunkCount = int16_t(w->pixelHeight / w->linesPerChunk + 1);
  w->vramOffset = uint16_t(y * ROW_BYTES + x / 8);
  // Only a window far larger than the screen would need more; it is never asked for,
  // but it must not run past the chunk table.
  if (w->chunkCount > MAX_CHUNKS) {
    freeWindow(w);
    return nullptr;
  }

  if (!w->inEms) {
    int16_t taken = 0;
    if (!takeChunks(w, w->chunks, taken)) {
      freeWindow(w);
      return nullptr;
    }
    return w;
  }

  // One logical page per chunk, all under one handle.
  if (uint16_t(w->chunkCount) > emsFreePages() ||
      !emsAllocatePages(uint16_t(w->chunkCount), w->emsHandle)) {
    freeWindow(w);
    return nullptr;
  }
  return w;
}

void saveUnder(Window* w) {
  const LineCopy copy = lineCopyOf(w);
  forEachChunk(w, [&](uint8_t* saved, int line, int end) {
    copyLines<false>(copy, saved, line, end - line, 0, int(copy.columns));
  });
}

void restoreUnder(Window* w) {
  // The top-right and bottom-left shadow corners belong to whatever lies below the
  // window, so they are left as the screen has them: lines 0 to s-1 leave out the last
  // byte column, and lines pixelHeight-s to pixelHeight-1 leave out the first.
  const int s = w->shadow, s8 = s / 8;
  const LineCopy copy = lineCopyOf(w);
  const int height = w->pixelHeight, columns = w->columns;
  forEachChunk(w, [&](uint8_t* saved, int line, int end) {
    // The chunk's lines in runs with the same columns: they change at s and height-s.
    for (int l = line; l < end;) {
      int first = l >= height - s ? s8 : 0, last = l < s ? columns - s8 : columns;
      int stop = end;
      if (l < s) stop = std::min(stop, s);
      if (l < height - s) stop = std::min(stop, height - s);
      copyLines<true>(copy, saved + size_t(l - line) * copy.lineBytes, l, stop - l, first, last);
      l = stop;
    }
  });
}

uint8_t* chunkAddress(Window* w, int16_t chunk, int16_t slot) {
  if (!w->inEms) return w->chunks[chunk];
  // The page stays mapped into the slot's frame until the slot is mapped again.
  return MK_FP(emsMapPage(slot, w->emsHandle, uint16_t(chunk)), 0);
}

bool takeChunks(const Window* w, uint8_t** chunks, int16_t& taken) {
  taken = 0;
  for (int16_t i = 0; i < w->chunkCount; ++i) {
    uint16_t bytes = CHUNK_BYTES;
    if (i == w->chunkCount - 1)
      bytes = uint16_t((w->pixelHeight - i * w->linesPerChunk) * lineBytes(w));
    if (bytes == 0) break;
    chunks[i] = static_cast<uint8_t*>(dosAlloc(bytes));
    if (!chunks[i]) return false;
    taken = int16_t(i + 1);
  }
  return true;
}

void freeWindow(Window* w) {
  if (!w) return;
  if (!w->inEms) {
    for (int16_t i = 0; i < w->chunkCount && i < MAX_CHUNKS; ++i)
      if (w->chunks[i]) dosFree(w->chunks[i]);
  } else if (w->emsHandle != 0) {
    emsDeallocatePages(w->emsHandle);
  }
  dosFree(w);
}

void closeWindow(Window* w) {
  if (!w) return;
  // Text output must not go on addressing a freed record.
  if (currentWindow == w) currentWindow = w->next;

  // The top window simply gives back what it covered.
  if (w == windowStackTop) {
    popWindow();
    restoreUnder(w);
    freeWindow(w);
    return;
  }

  // A covered window first trades its bytes with the windows above it; its save-under
  // then holds what the screen must show without it.  Without memory for that, it stays.
  Window* snapshot = exchangeAbove(w);
  if (!snapshot) return;
  restoreUnder(w);
  freeWindow(snapshot);
  freeWindow(w);
}

void pushWindow(Window* w) {
  w->next = windowStackTop;
  windowStackTop = w;
}

Window* popWindow() {
  Window* top = windowStackTop;
  if (top) windowStackTop = top->next;
  return top;
}

Window* windowAt(int16_t x, int16_t y) {
  // The whole rectangle counts, shadow corners included.
  for (Window* w = windowStackTop; w; w = w->next)
    if (w->x <= x && x < int16_t(w->x + w->pixelWidth) && w->y <= y &&
        y < int16_t(w->y + w->pixelHeight))
      return w;
  return nullptr;
}

Window* windowAtMouse() { return windowAt(mouseX, mouseY); }
