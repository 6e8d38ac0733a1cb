// Raising a window, and taking one out of the middle of the stack, without redrawing.
//
// The pixels of a covered window are held in the save-unders of the windows above it, so
// bringing it up is a rotation of bytes between three buffers: the raised window's own
// save-under, the save-under of the window above that paints the byte, and a snapshot of
// the screen over the raised window's rectangle.  A map with one entry per byte of the
// raised window makes each byte trade places once, with the lowest window above that
// paints it.  Only the parts of a window that it paints take part: its rectangle less the
// two 8x8 corners that its shadow leaves uncovered.
#include "wm/raise.h"

#include <algorithm>
#include <cstring>

#include "pc98/dos.h"
#include "pc98/planes.h"
#include "wm/window.h"

namespace {

// A rectangle in screen pixels, left and top inclusive, right and bottom exclusive.
struct Rect {
  int16_t left, top, right, bottom;
};

// The body, the right strip and the bottom strip of a window: what it paints.
void paintedParts(const Window* w, Rect parts[3]) {
  int16_t r = int16_t(w->x + w->pixelWidth);
  int16_t b = int16_t(w->y + w->pixelHeight);
  int16_t s = w->shadow;
  parts[0] = Rect{w->x, w->y, int16_t(r - s), int16_t(b - s)};  // body
  parts[1] = Rect{int16_t(r - s), int16_t(w->y + s), r, b};     // right strip (shadow)
  parts[2] = Rect{int16_t(w->x + s), int16_t(b - s), r, b};     // bottom strip (shadow)
}

// True when the rectangles of two windows share a pixel.
bool overlaps(const Window* a, const Window* b) {
  return a->x < int16_t(b->x + b->pixelWidth) && b->x < int16_t(a->x + a->pixelWidth) &&
         a->y < int16_t(b->y + b->pixelHeight) && b->y < int16_t(a->y + a->pixelHeight);
}

// Where screen line `line` of a window lies in its save-under, for lines asked for one
// after another.  The chunk is fetched again only when the line enters a new chunk.
struct SavedLines {
  Window* window;
  int16_t slot;  // EMS frame slot, or -1 for the snapshot's own chunk pointers
  uint8_t* chunk = nullptr;
  int16_t inChunk = 0;  // the line's place in its chunk

  uint8_t* line(int16_t screenLine, bool first) {
    const int16_t lpc = window->linesPerChunk;
    if (first) {
      int16_t l = int16_t(screenLine - window->y);
      inChunk = int16_t(l % lpc);
      fetch(int16_t(l / lpc));
    } else if (++inChunk == lpc) {
      inChunk = 0;
      fetch(int16_t((screenLine - window->y) / lpc));
    }
    return chunk + inChunk * window->columns * planeCount;
  }
  void fetch(int16_t i) { chunk = slot < 0 ? window->chunks[i] : chunkAddress(window, i, slot); }
};

// n bytes of one plane: the window above's save-under gets w's, w's gets the snapshot's,
// and the snapshot gets what the window above held.  The three buffers never overlap, so
// the run moves in blocks of 16 bytes (8 for a shorter run), each read before it is
// written.  The last block may overlap the one before; it is read before anything is
// written, so what it writes there is what the block before wrote.
template <size_t BLOCK>
void rotateBlocks(uint8_t* mine, uint8_t* above, uint8_t* snap, size_t n) {
  struct Block {
    uint8_t b[BLOCK];
  };
  auto load = [](const uint8_t* p) {
    Block v;
    std::memcpy(&v, p, BLOCK);
    return v;
  };
  auto store = [](uint8_t* p, const Block& v) { std::memcpy(p, &v, BLOCK); };
  const size_t last = n - BLOCK;
  const Block lastMine = load(mine + last), lastAbove = load(above + last), lastSnap = load(snap + last);
  for (size_t i = 0; i + BLOCK <= n; i += BLOCK) {
    const Block m = load(mine + i), a = load(above + i), s = load(snap + i);
    store(above + i, m);
    store(mine + i, s);
    store(snap + i, a);
  }
  store(above + last, lastMine);
  store(mine + last, lastSnap);
  store(snap + last, lastAbove);
}

void rotateRun(uint8_t* mine, uint8_t* above, uint8_t* snap, int n) {
  if (n >= 16) return rotateBlocks<16>(mine, above, snap, size_t(n));
  if (n >= 8) return rotateBlocks<8>(mine, above, snap, size_t(n));
  for (int i = 0; i < n; ++i) {
    uint8_t ownPixels = above[i];
    above[i] = mine[i];
    mine[i] = snap[i];
    snap[i] = ownPixels;
  }
}

}  // namespace

void raiseWindow(Window* w) {
  // 1. Already on top: nothing to touch, so the pointer may even be showing.
  if (w == windowStackTop) return;
  // 2. Trade pixels with every window above w, keeping what the screen shows in a snapshot.
  Window* snapshot = exchangeAbove(w);
  if (!snapshot) return;
  // 3-4. The snapshot is what the screen shows with w on top.
  restoreUnder(snapshot);
  freeWindow(snapshot);
  pushWindow(w);
}

Window* exchangeAbove(Window* w) {
  // 1. One map entry per byte column and line of w.
  uint16_t mapBytes = uint16_t(w->pixelHeight * w->columns);
  uint8_t* map = static_cast<uint8_t*>(dosAlloc(mapBytes));
  if (!map) return nullptr;
  std::memset(map, 0, mapBytes);

  // 2-3. The snapshot never uses an EMS frame slot, so it lives in conventional memory.
  Window* snapshot = allocateWindow(w->x, w->y, w->columns, w->rows, w->cellWidth,
                                    w->cellHeight, w->titleHeight, w->shadow, 0);
  if (!snapshot) {
    dosFree(map);
    return nullptr;
  }
  saveUnder(snapshot);

  // 4-5. Trade with the windows above w; the exchange map is only needed meanwhile.
  int16_t found = exchangeWithStack(w, snapshot, map);
  dosFree(map);
  if (!found) {
    freeWindow(snapshot);
    return nullptr;
  }
  return snapshot;
}

int16_t exchangeWithStack(Window* w, Window* snapshot, uint8_t* map) {
  // 1-2. Take the next window off the stack; reaching w itself ends the search.
  Window* above = popWindow();
  if (!above) return 0;
  if (above == w) return 1;

  // 3. The windows nearer to w trade first, so a byte goes to the lowest window that
  // paints it.  A failed search puts every window back where it was.
  if (!exchangeWithStack(w, snapshot, map)) {
    pushWindow(above);
    return 0;
  }

  // 4. Each part of w against each part of the window above, in a fixed order.  Every
  // part lies within its window's rectangle, so a window above that does not overlap w
  // has nothing to trade.
  if (!overlaps(w, above)) {
    pushWindow(above);
    return 1;
  }
  Rect mine[3], theirs[3];
  paintedParts(w, mine);
  paintedParts(above, theirs);
  for (const Rect& a : mine)
    for (const Rect& b : theirs)
      exchangeRect(w, snapshot, above, map, a.left > b.left ? a.left : b.left,
                   a.top > b.top ? a.top : b.top, a.right < b.right ? a.right : b.right,
                   a.bottom < b.bottom ? a.bottom : b.bottom);

  // 5. The window above goes back on the stack, over w's old place.
  pushWindow(above);
  return 1;
}

void exchangeRect(Window* w, Window* snapshot, Window* above, uint8_t* map, int16_t left,
                  int16_t top, int16_t right, int16_t bottom) {
  // 1. Byte columns left/8 .. right/8 - 1 and lines top .. bottom - 1.
  int16_t firstByte = int16_t(left / 8), endByte = int16_t(right / 8);
  if (endByte <= firstByte || bottom <= top) return;

  // 2. w in frame slot 0 and the window above in slot 1 can be addressed together.
  SavedLines mineLines{w, 0};
  SavedLines aboveLines{above, 1};
  SavedLines snapLines{snapshot, -1};
  int16_t wByte = int16_t(w->x / 8), aboveByte = int16_t(above->x / 8);
  // Read once: the byte rotations below could otherwise be taken to change them.
  const int16_t planes = planeCount, mineColumns = w->columns, aboveColumns = above->columns,
                snapColumns = snapshot->columns;

  // Whole saved lines in all three: their plane runs lie end to end, and so do the lines
  // that follow within a chunk of each.
  const bool wholeLines = firstByte == wByte && firstByte == aboveByte &&
                          endByte - firstByte == mineColumns && mineColumns == aboveColumns &&
                          mineColumns == snapColumns;
  for (int16_t line = top; line < bottom; ++line) {
    bool first = line == top;
    uint8_t* mineRow = mineLines.line(line, first);
    uint8_t* aboveRow = aboveLines.line(line, first);
    uint8_t* snapRow = snapLines.line(line, first);
    uint8_t* mapRow = map + (line - w->y) * mineColumns;

    if (wholeLines) {
      // The lines from this one on that stay in the three chunks and have no byte traded
      // yet rotate as one run, and their map rows are marked at once.
      int16_t lines = int16_t(bottom - line);
      lines = std::min<int16_t>(lines, int16_t(mineLines.window->linesPerChunk - mineLines.inChunk));
      lines = std::min<int16_t>(lines, int16_t(aboveLines.window->linesPerChunk - aboveLines.inChunk));
      lines = std::min<int16_t>(lines, int16_t(snapLines.window->linesPerChunk - snapLines.inChunk));
      size_t span = size_t(lines) * size_t(mineColumns);
      if (const void* traded = std::memchr(mapRow, 1, span))
        lines = int16_t((static_cast<const uint8_t*>(traded) - mapRow) / mineColumns);
      if (lines > 0) {
        span = size_t(lines) * size_t(mineColumns);
        rotateRun(mineRow, aboveRow, snapRow, int(span) * planes);
        std::memset(mapRow, 1, span);
        mineLines.inChunk = int16_t(mineLines.inChunk + lines - 1);
        aboveLines.inChunk = int16_t(aboveLines.inChunk + lines - 1);
        snapLines.inChunk = int16_t(snapLines.inChunk + lines - 1);
        line = int16_t(line + lines - 1);
        continue;
      }
    }

    // 3. Rotate: the window above takes what lies beneath w, w takes what the screen
    // shows, and the snapshot takes w's own pixels that the window above was keeping.
    // Bytes still to exchange come in runs; each run is rotated plane by plane, and the
    // three buffers never overlap, so the order of the bytes makes no difference.
    for (int16_t b = firstByte; b < endByte;) {
      if (mapRow[b - wByte]) {
        ++b;
        continue;
      }
      // The run ends at the next byte already traded, or at the rectangle's edge.
      const void* traded = std::memchr(mapRow + (b - wByte), 1, size_t(endByte - b));
      int16_t end = traded ? int16_t(static_cast<const uint8_t*>(traded) - mapRow + wByte) : endByte;
      int16_t col = int16_t(b - wByte), aboveCol = int16_t(b - aboveByte);
      if (col == 0 && aboveCol == 0 && end - b == mineColumns && mineColumns == aboveColumns &&
          mineColumns == snapColumns) {
        // Whole saved lines in all three: their plane runs lie end to end.
        rotateRun(mineRow, aboveRow, snapRow, planes * mineColumns);
      } else {
        for (int16_t k = 0; k < planes; ++k)
          rotateRun(mineRow + k * mineColumns + col, aboveRow + k * aboveColumns + aboveCol,
                    snapRow + k * snapColumns + col, end - b);
      }
      std::memset(mapRow + col, 1, size_t(end - b));
      b = end;
    }
  }
}
