// Window records, the window stack and the save-under buffers (copied to and from the
// screen by wm/save_under.cpp).
//
// Every window keeps a copy of the screen pixels under its rectangle, one byte (8 pixels)
// per column, a saved line being one run of `columns` bytes per plane.  The lines are
// kept in chunks of 16 KB: blocks of conventional memory from dosAlloc, or logical pages
// of an EMS handle that are mapped into one of two page frames when they are used (the
// driver's binding is pc98/ems.cpp).  A chunk is exactly one EMS page, so chunk i is page i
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
#include "wm/raise.h"
#include "wm/save_under.h"
#include "wm/state.h"

Window& screenWindow = wmData().screenWindow;
Window*& windowStackTop = wmData().windowStackTop;

namespace {

// Byte length of one saved line.
uint16_t lineBytes(const Window* w) { return uint16_t(w->columns * planeCount); }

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
