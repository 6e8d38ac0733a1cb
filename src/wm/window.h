// Window records, the window stack and save-under buffers in EMS or conventional memory.
#pragma once
#include <cstdint>

#include "pc98/ems.h"

constexpr int MAX_CHUNKS = 10;
constexpr uint16_t CHUNK_BYTES = 16384;

struct Window {
  int16_t x, y;
  int16_t cellWidth, cellHeight;
  int16_t columns, rows;
  int16_t pixelWidth, pixelHeight;
  int16_t shadow;
  int16_t fgColor, bgColor;
  int16_t inEms;
  int16_t chunkCount;
  int16_t linesPerChunk;
  uint16_t vramOffset;
  uint8_t* chunks[MAX_CHUNKS];
  uint16_t emsHandle;
  Window* next;
  uint16_t textAttr;
  int16_t titleHeight;
  int16_t cursorX, cursorY;
};

// Fields of WmData (wm/state.h).
extern Window& screenWindow;
extern Window*& windowStackTop;
Window* createWindow(int16_t x, int16_t y, int16_t columns, int16_t rows, int16_t cellWidth,
                     int16_t cellHeight, int16_t titleHeight, int16_t withShadow);
void closeWindow(Window* window);
Window* windowAt(int16_t x, int16_t y);
Window* windowAtMouse();
Window* allocateWindow(int16_t x, int16_t y, int16_t columns, int16_t rows, int16_t cellWidth,
                       int16_t cellHeight, int16_t titleHeight, int16_t shadow, int16_t useEms);
uint8_t* chunkAddress(Window* window, int16_t chunk, int16_t slot);
void freeWindow(Window* window);
// Asks DOS, in order, for the chunks of a save-under in conventional memory laid out as
// w's: whole chunks, and the lines left in the last one (none when no line is left).
// Stops at the first refusal; `taken` says how many chunks it holds, and the answer
// whether every one was given.
bool takeChunks(const Window* w, uint8_t** chunks, int16_t& taken);
void pushWindow(Window* window);
Window* popWindow();
