// Raising a window, and taking one out of the middle of the stack, without redrawing.
//
// The pixels of a covered window are held in the save-unders of the windows above it, so
// bringing it up is a rotation of bytes between three buffers: the raised window's own
// save-under, the save-under of the window above that paints the byte, and a snapshot of
// the screen over the raised window's rectangle.  A map with one entry per byte of the
// raised window makes each byte trade places once, with the lowest window above that
// paints it.  Only the parts of a window that it paints take part: its rectangle less the
// two 8x8 corners that its shadow leaves uncovered.
//
// A raise writes its snapshot back to the screen as soon as the trade is over, so there
// the screen itself stands in for the snapshot (the snapshot is still asked for and given
// back, so the program's memory calls, and a raise that runs out of memory, are as they
// were).  Closing and moving a window keep the snapshot: they need it as it is.
#include "wm/raise.h"

#include <algorithm>
#include <cstring>

#include "pc98/dos.h"
#include "pc98/far.h"
#include "pc98/planes.h"
#include "wm/exchange.h"
#include "wm/save_under.h"
#include "wm/window.h"

namespace {

// A rectangle in screen pixels, left and top inclusive, right and bottom exclusive.
struct Rect {
  int16_t left, top, right, bottom;
};

// A window's whole rectangle.
inline Rect rectOf(const Window* w) {
  return Rect{w->x, w->y, int16_t(w->x + w->pixelWidth), int16_t(w->y + w->pixelHeight)};
}

// The body, the right strip and the bottom strip of a window: what it paints.
void paintedParts(const Window* w, Rect parts[3]) {
  int16_t r = int16_t(w->x + w->pixelWidth);
  int16_t b = int16_t(w->y + w->pixelHeight);
  int16_t s = w->shadow;
  parts[0] = Rect{w->x, w->y, int16_t(r - s), int16_t(b - s)};  // body
  parts[1] = Rect{int16_t(r - s), int16_t(w->y + s), r, b};     // right strip (shadow)
  parts[2] = Rect{int16_t(w->x + s), int16_t(b - s), r, b};     // bottom strip (shadow)
}

// The same, in the same order, leaving out the parts with no pixel (a window without a
// shadow has no strips): they trade nothing.  The number of parts kept.
inline int paintingParts(const Window* w, Rect parts[3]) {
  if (w->shadow == 0) {
    // Only the body: the whole rectangle.
    parts[0] = rectOf(w);
    return parts[0].left < parts[0].right && parts[0].top < parts[0].bottom ? 1 : 0;
  }
  Rect all[3];
  paintedParts(w, all);
  int n = 0;
  for (const Rect& p : all)
    if (p.left < p.right && p.top < p.bottom) parts[n++] = p;
  return n;
}

// Where screen line `line` of a window lies in its save-under, for lines asked for one
// after another.  The chunk is fetched again only when the line enters a new chunk.
struct SavedLines {
  Window* window;
  int16_t slot;  // EMS frame slot, or -1 for the snapshot's own chunk pointers
  uint8_t* chunk = nullptr;
  int16_t inChunk = 0;  // the line's place in its chunk
  int lineBytes;  // of a saved line

  SavedLines(Window* w, int16_t frameSlot) : window(w), slot(frameSlot), lineBytes(w->columns * planeCount) {}

  uint8_t* line(int16_t screenLine, bool first) {
    const int16_t lpc = window->linesPerChunk;
    if (first) {
      const int16_t l = int16_t(screenLine - window->y);
      inChunk = int16_t(l % lpc);
      fetch(int16_t(l / lpc));
    } else if (++inChunk == lpc) {
      inChunk = 0;
      fetch(int16_t((screenLine - window->y) / lpc));
    }
    return chunk + inChunk * lineBytes;
  }
  void fetch(int16_t i) { chunk = chunkOf(window, i, slot); }
  // How many of `lines` lines, from the one asked for last, stay in its chunk.
  int16_t fitting(int16_t lines) const {
    return std::min<int16_t>(lines, int16_t(window->linesPerChunk - inChunk));
  }
  // A chunk in conventional memory is where the record says; an EMS page is mapped.
  static uint8_t* chunkOf(Window* w, int16_t i, int16_t slot) {
    return slot < 0 || !w->inEms ? w->chunks[i] : chunkAddress(w, i, slot);
  }
};

// The third buffer of a rotation, a line at a time: the snapshot's saved lines, which
// lie like w's own, or the screen itself over w's rectangle.
struct SnapshotLines {
  SavedLines lines;
  Moves moves;
  // w's plane runs of screen line `line`: plane k's at planeRun(k).
  uint8_t* row = nullptr;
  void at(int16_t line, bool first) { row = lines.line(line, first); }
  uint8_t* planeRun(int k) const { return row + k * lines.window->columns; }
  // How many of `count` lines from the current one on stay in the same chunk.
  int16_t fitting(int16_t count) const {
    return std::min<int16_t>(count, int16_t(lines.window->linesPerChunk - lines.inChunk));
  }
  void skip(int16_t count) { lines.inChunk = int16_t(lines.inChunk + count); }
  static constexpr bool SAVED_LAYOUT = true;
};

struct ScreenLines {
  uint8_t* segment[4];
  int16_t firstByte;  // w's first byte column
  uint16_t offset = 0;  // of the current line's first byte in a plane, 16-bit as on the machine
  Moves moves;
  ScreenLines(const Window* w, Moves m) : firstByte(int16_t(w->x / 8)), moves(m) {
    for (int k = 0; k < 4; ++k) segment[k] = MK_FP(planeSegments[k], 0);
  }
  void at(int16_t line, bool) { offset = uint16_t(line * ROW_BYTES + firstByte); }
  uint8_t* planeRun(int k) const { return segment[k] + offset; }
  // How many of `count` lines from the current one on are one step apart: those before
  // the offset wraps past FFFFh, which only a window reaching above the screen's top
  // meets.
  int16_t fitting(int16_t count) const {
    if (uint32_t(offset) + uint32_t(count - 1) * ROW_BYTES <= 0xFFFF) return count;
    return int16_t((0x10000 - offset + ROW_BYTES - 1) / ROW_BYTES);
  }
  void skip(int16_t lines) { offset = uint16_t(offset + lines * ROW_BYTES); }
  static constexpr bool SAVED_LAYOUT = false;
};

// The rows of the map (lines of w) that may hold a traded byte: none outside them.  A
// raise starts with none, so the map need not be searched where nothing was traded yet.
// A raise's map is not cleared when it is asked for either (`clearing` set): its rows
// outside the range hold what the memory held before, and are cleared as the range
// grows over them.
struct TradedRows {
  int16_t from = 0, to = INT16_MAX;
  uint8_t* clearing = nullptr;  // the map, where rows outside the range are not cleared
  int16_t columns = 0;          // the map's row length

  bool anyIn(int16_t first, int16_t end) const { return first < to && from < end; }
  // Rows first..end-1 are about to be written: wholly (`whole`), or in part, the rest of
  // each row staying clear.
  void add(int16_t first, int16_t end, bool whole) {
    if (from >= to) {
      if (clearing && !whole) clearRows(first, end);
      from = first;
      to = end;
      return;
    }
    const int16_t newFrom = std::min(from, first), newTo = std::max(to, end);
    if (clearing) {
      // The rows that join the range, less those to be written wholly.
      joinRows(newFrom, from, first, end, whole);
      joinRows(to, newTo, first, end, whole);
    }
    from = newFrom;
    to = newTo;
  }

 private:
  void clearRows(int16_t first, int16_t end) {
    if (first < end) std::memset(clearing + size_t(first) * size_t(columns), 0, size_t(end - first) * size_t(columns));
  }
  void joinRows(int16_t first, int16_t end, int16_t written, int16_t writtenEnd, bool whole) {
    if (!whole) return clearRows(first, end);
    clearRows(first, std::min(end, written));
    clearRows(std::max(first, writtenEnd), end);
  }
};

// What the trades of one exchange share: w, the third buffer, the map and the rows of it
// that may hold traded bytes, and w's first byte column, worked out once.
template <typename Third>
struct Trades {
  Window* w;
  Third& third;
  uint8_t* map;
  TradedRows traded;
  int16_t wByte;

  Trades(Window* window, Third& t, uint8_t* m, TradedRows rows)
      : w(window), third(t), map(m), traded(rows), wByte(int16_t(window->x / 8)) {}
};

// `lines` whole saved lines of w and the window above from mineRow and aboveRow on, one
// step apart, against the third buffer's from its current line on.  The snapshot's lie
// as w's, so there all three are one run each.
template <typename Third>
inline void rotateWholeLines(uint8_t* mineRow, uint8_t* aboveRow, const Third& third, int16_t lines,
                             int16_t columns, int16_t planes) {
  if constexpr (Third::SAVED_LAYOUT) {
    const Runs r{mineRow, aboveRow, {third.planeRun(0)}, 0, 0, 0, 0, 0};
    rotateRuns(r, 1, 1, size_t(lines) * size_t(columns) * size_t(planes), third.moves);
  } else {
    const size_t line = size_t(columns) * size_t(planes);
    const Runs r{mineRow, aboveRow, {third.planeRun(0), third.planeRun(1), third.planeRun(2), third.planeRun(3)},
                 size_t(columns), size_t(columns), line, line, ROW_BYTES};
    rotateRuns(r, planes, lines, size_t(columns), third.moves);
  }
}

// The whole saved lines from the one asked for last that stay in the chunks of both
// save-unders and the third buffer, at most `lines`.
template <typename Third>
inline int16_t linesInChunks(const SavedLines& mine, const SavedLines& above, const Third& third,
                             int16_t lines) {
  return third.fitting(above.fitting(mine.fitting(lines)));
}

// After `lines` whole lines from the one asked for last: on to the last of them, so that
// the next line asked for is the one after.
template <typename Third>
inline void passLines(SavedLines& mine, SavedLines& above, Third& third, int16_t lines) {
  mine.inChunk = int16_t(mine.inChunk + lines - 1);
  above.inChunk = int16_t(above.inChunk + lines - 1);
  third.skip(int16_t(lines - 1));
}

// Byte columns left/8 .. right/8 - 1 and lines top .. bottom - 1 of w against the window
// above, the third buffer taking part as `Third` says, where some of their bytes may be
// traded already: whole saved lines of both with no byte traded yet rotate together (a
// raise's usual trade, where the windows above are as wide as w), the others a line at
// a time, in runs of the bytes still to trade.
template <typename Third>
void exchangeRectWith(Trades<Third>& t, Window* above, int16_t left, int16_t top, int16_t right,
                      int16_t bottom) {
  const int16_t firstByte = int16_t(left / 8), endByte = int16_t(right / 8);
  if (endByte <= firstByte || bottom <= top) return;
  Window* const w = t.w;
  Third& third = t.third;
  uint8_t* const map = t.map;
  TradedRows& traded = t.traded;
  // w in frame slot 0 and the window above in slot 1 can be addressed together.
  SavedLines mineLines{w, 0};
  SavedLines aboveLines{above, 1};
  const int16_t wByte = t.wByte, aboveByte = int16_t(above->x / 8);
  const int16_t planes = planeCount, mineColumns = w->columns, aboveColumns = above->columns;

  // Whole saved lines in w and the window above: the lines that follow within a chunk
  // of each lie at one step.
  const bool wholeLines = firstByte == wByte && firstByte == aboveByte &&
                          endByte - firstByte == mineColumns && mineColumns == aboveColumns;
  for (int16_t line = top; line < bottom; ++line) {
    bool first = line == top;
    uint8_t* mineRow = mineLines.line(line, first);
    uint8_t* aboveRow = aboveLines.line(line, first);
    third.at(line, first);
    const int16_t row = int16_t(line - w->y);
    uint8_t* mapRow = map + row * mineColumns;

    if (wholeLines) {
      // The lines from this one on that stay in the chunks and have no byte traded yet
      // rotate together, and their map rows are marked at once.
      int16_t lines = linesInChunks(mineLines, aboveLines, third, int16_t(bottom - line));
      if (traded.anyIn(row, int16_t(row + lines))) {
        // Only the rows in the range may hold traded bytes (the others may not even be
        // cleared yet); the lines before the first traded byte rotate.
        const int16_t from = std::max(row, traded.from), to = std::min(int16_t(row + lines), traded.to);
        if (const void* done = std::memchr(map + size_t(from) * size_t(mineColumns), 1,
                                           size_t(to - from) * size_t(mineColumns)))
          lines = int16_t((static_cast<const uint8_t*>(done) - mapRow) / mineColumns);
      }
      if (lines > 0) {
        rotateWholeLines(mineRow, aboveRow, third, lines, mineColumns, planes);
        traded.add(row, int16_t(row + lines), true);
        std::memset(mapRow, 1, size_t(lines) * size_t(mineColumns));
        passLines(mineLines, aboveLines, third, lines);
        line = int16_t(line + lines - 1);
        continue;
      }
    }

    // Rotate: the window above takes what lies beneath w, w takes what the screen shows,
    // and the third buffer takes w's own pixels that the window above was keeping.
    // Bytes still to exchange come in runs; each run is rotated plane by plane, and the
    // three buffers never overlap, so the order of the bytes makes no difference.
    const bool fresh = !traded.anyIn(row, int16_t(row + 1));
    traded.add(row, int16_t(row + 1), false);
    for (int16_t b = firstByte; b < endByte;) {
      if (!fresh && mapRow[b - wByte]) {
        ++b;
        continue;
      }
      // The run ends at the next byte already traded, or at the rectangle's edge.
      const void* done = fresh ? nullptr : std::memchr(mapRow + (b - wByte), 1, size_t(endByte - b));
      int16_t end = done ? int16_t(static_cast<const uint8_t*>(done) - mapRow + wByte) : endByte;
      int16_t col = int16_t(b - wByte), aboveCol = int16_t(b - aboveByte);
      Runs r{mineRow + col, aboveRow + aboveCol, {}, size_t(mineColumns), size_t(aboveColumns), 0, 0, 0};
      for (int k = 0; k < planes; ++k) r.third[k] = third.planeRun(k) + col;
      rotateRuns(r, planes, 1, size_t(end - b), third.moves);
      std::memset(mapRow + col, 1, size_t(end - b));
      b = end;
    }
  }
}

// The rectangle two painted parts share, traded unless it is empty.
template <typename Third>
inline void exchangeParts(Trades<Third>& t, Window* above, const Rect& a, const Rect& b) {
  const int16_t left = std::max(a.left, b.left), right = std::min(a.right, b.right);
  const int16_t top = std::max(a.top, b.top), bottom = std::min(a.bottom, b.bottom);
  // Most pairs share nothing (a window without a shadow has empty strips); a rectangle
  // with no width has no byte columns either.
  if (right <= left || bottom <= top) return;
  exchangeRectWith(t, above, left, top, right, bottom);
}

// What every step of the walk down the stack needs: w, its painted parts (found once),
// the third buffer and the map.
template <typename Third>
struct StackExchange {
  Trades<Third> trades;
  Window* w;
  Rect mine[3];
  int mineParts;
  Rect whole;  // w's rectangle, for the overlap test
  bool plain;  // w paints its whole rectangle, which has pixels: no shadow

  StackExchange(Window* window, Third& t, uint8_t* m, TradedRows rows)
      : trades(window, t, m, rows), w(window), mineParts(paintingParts(window, mine)),
        whole(rectOf(window)), plain(window->shadow == 0 && mineParts == 1) {}

  // Takes w out of the stack, the windows above it staying in their order over its old
  // place, and trades with each of them that overlaps it from the one nearest to w up
  // (so a byte goes to the lowest window that paints it).  Every painted part lies
  // within its window's rectangle, so a window that does not overlap w has nothing to
  // trade: it is passed over on the way down.  Reaching the stack's end without meeting
  // w leaves the stack untouched.  `link` points at the first window to look at; the
  // windows to trade with are held a batch at a time, and a deeper stack goes on in a
  // walk of its own.
  int16_t walk(Window** link) {
    constexpr int BATCH = 16;
    Window* above[BATCH];
    int n = 0;
    int16_t found = 0;
    for (Window* a; (a = *link) != nullptr; link = &a->next) {
      if (a == w) {
        found = 1;
        *link = w->next;
        break;
      }
      if (!overlaps(a)) continue;
      above[n++] = a;
      if (n == BATCH) {
        found = walk(&a->next);
        break;
      }
    }
    if (found)
      for (int i = n - 1; i >= 0; --i) trade(above[i]);
    return found;
  }

  bool overlaps(const Window* a) const {
    return whole.top < int16_t(a->y + a->pixelHeight) && a->y < whole.bottom &&
           whole.left < int16_t(a->x + a->pixelWidth) && a->x < whole.right;
  }

  // Each part of w against each part of the window above, in a fixed order.  Two windows
  // without shadows, the usual pair, share their rectangles' common part (none where the
  // window above has no pixel, as it then has no part).
  void trade(Window* above) {
    if (plain && above->shadow == 0) return exchangeParts(trades, above, whole, rectOf(above));
    Rect theirs[3];
    const int theirParts = paintingParts(above, theirs);
    for (int i = 0; i < mineParts; ++i)
      for (int j = 0; j < theirParts; ++j) exchangeParts(trades, above, mine[i], theirs[j]);
  }
};

// `traded`: the map's rows that may already hold traded bytes.
template <typename Third>
int16_t exchangeWithStackUsing(Window* w, Third& third, uint8_t* map, TradedRows traded) {
  return StackExchange<Third>(w, third, map, traded).walk(&windowStackTop);
}

// The memory of a snapshot window over w in conventional memory, asked for and given
// back by the same calls, with the same sizes and in the same order, as allocateWindow
// and freeWindow make for it.  The raise never reads the snapshot (the screen stands in
// for it), so its record is only reserved, not filled in.
struct SnapshotMemory {
  void* record = nullptr;
  uint8_t* chunks[MAX_CHUNKS];
  int16_t count = 0;  // chunks held

  // The same DOS calls as allocateWindow makes for a window of w's layout in conventional
  // memory (its record, then its chunks), false with nothing held where one is refused.
  bool take(const Window* w) {
    record = dosAlloc(sizeof(Window));
    if (!record) return false;
    if (!takeChunks(w, chunks, count)) {
      give();
      return false;
    }
    return true;
  }
  void give() {
    for (int16_t i = 0; i < count; ++i) dosFree(chunks[i]);
    dosFree(record);
    count = 0;
    record = nullptr;
  }
};

}  // namespace

void raiseWindow(Window* w) { raiseWithMoves(w, movesInUse()); }

void raiseWithMoves(Window* w, Moves moves) {
  // Already on top: nothing to touch, so the pointer may even be showing.
  if (w == windowStackTop) return;

  // The program's memory for the raise, asked for and given back in its own order: the
  // exchange map, then a snapshot window.  Without it the window stays where it is.
  uint16_t mapBytes = uint16_t(w->pixelHeight * w->columns);
  uint8_t* map = static_cast<uint8_t*>(dosAlloc(mapBytes));
  if (!map) return;
  SnapshotMemory snapshot;
  if (!snapshot.take(w)) {
    dosFree(map);
    return;
  }

  // The snapshot would hold what the screen shows over w, trade with the windows above
  // and be written back to the screen at once, shadow corners (which no window trades)
  // aside.  The screen takes its part directly: the same bytes land in the same places,
  // with no copy of w's rectangle saved and restored.
  ScreenLines screen(w, moves);
  int16_t found = exchangeWithStackUsing(w, screen, map, TradedRows{0, 0, map, w->columns});
  dosFree(map);
  snapshot.give();
  if (found) pushWindow(w);
}

Window* exchangeAbove(Window* w) {
  // One map entry per byte column and line of w.
  uint16_t mapBytes = uint16_t(w->pixelHeight * w->columns);
  uint8_t* map = static_cast<uint8_t*>(dosAlloc(mapBytes));
  if (!map) return nullptr;
  std::memset(map, 0, mapBytes);

  // The snapshot never uses an EMS frame slot, so it lives in conventional memory.
  Window* snapshot = allocateWindow(w->x, w->y, w->columns, w->rows, w->cellWidth,
                                    w->cellHeight, w->titleHeight, w->shadow, 0);
  if (!snapshot) {
    dosFree(map);
    return nullptr;
  }
  saveUnder(snapshot);

  // Trade with the windows above w; the exchange map is only needed meanwhile.
  int16_t found = exchangeWithStack(w, snapshot, map);
  dosFree(map);
  if (!found) {
    freeWindow(snapshot);
    return nullptr;
  }
  return snapshot;
}

int16_t exchangeWithStack(Window* w, Window* snapshot, uint8_t* map) {
  SnapshotLines third{SavedLines{snapshot, -1}, movesInUse()};
  return exchangeWithStackUsing(w, third, map, TradedRows{});
}

void exchangeRect(Window* w, Window* snapshot, Window* above, uint8_t* map, int16_t left,
                  int16_t top, int16_t right, int16_t bottom) {
  SnapshotLines third{SavedLines{snapshot, -1}, movesInUse()};
  Trades<SnapshotLines> trades(w, third, map, TradedRows{});  // the map may hold traded bytes anywhere
  exchangeRectWith(trades, above, left, top, right, bottom);
}
