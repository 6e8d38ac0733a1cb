// Window frames, drawn through the graphics BIOS: the titled frame of the menus and
// editors (body, optional drop shadow, striped title bar with the centred title, inner
// panel with its edge lines) and the dialog frame (checkered ring between two outlines,
// raised edge on the right and bottom).  Both rely on the BIOS laying a tile's rows on
// screen lines (line mod 2), so the tiles are built with their rows in the order that
// the window's top line needs.  Both leave the window's text colours set for its body.
#include "wm/frames.h"

#include <cstring>

#include "pc98/lio.h"
#include "pc98/planes.h"
#include "text/draw.h"
#include "text/textout.h"
#include "wm/window.h"

namespace {

// Two rows of one byte per plane, laid in the data segment's tile buffer, which the BIOS
// reads by its far address: row 0 is laid on the even screen lines.
struct Tile {
  const uint8_t* bytes;
  uint8_t length;
};

// first is the row for the window's own top line, second the row for the line below it.
Tile twoRowTile(int16_t top, const uint8_t* first, const uint8_t* second) {
  uint8_t* bytes = lioTileBuffer();
  bool odd = (top & 1) != 0;
  const uint8_t* row0 = odd ? second : first;
  const uint8_t* row1 = odd ? first : second;
  const int planes = planeCount < 4 ? planeCount : 4;  // a tile row holds four planes at most
  for (int k = 0; k < planes; ++k) {
    bytes[k] = row0[k];
    bytes[planes + k] = row1[k];
  }
  return Tile{bytes, uint8_t(2 * planeCount)};
}

// One tile row: `set` in the planes whose bit is in the colour, `clear` in the others.
void tileRow(int16_t colour, uint8_t set, uint8_t clear, uint8_t row[4]) {
  for (int k = 0; k < 4; ++k) row[k] = (colour >> k) & 1 ? set : clear;
}

// The edge line of a frame colour: the bright colours take their darker version, the
// dark ones (bit 3 set) grey 8, and black stays black.
int16_t edgeColour(int16_t c) {
  if (c & 8) return 8;
  if (c == 0) return 0;
  return int16_t(c | 8);
}

// A line, an outline or a filled box (LINE_SEGMENT, LINE_BOX, LINE_FILLED_BOX) in one colour.
void plainLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour, uint8_t kind) {
  lioLine(x1, y1, x2, y2, uint8_t(colour), kind, FILL_PLAIN);
}

}  // namespace

void drawTitledFrame(Window* window, const char* title, int16_t titleColour, int16_t textColour,
                     int16_t frameColour, int16_t shadeColour) {
  const int16_t c = frameColour, d = shadeColour;
  const int16_t left = window->x, top = window->y;
  const int16_t right = int16_t(left + window->pixelWidth - 1),
                bottom = int16_t(top + window->pixelHeight - 1);
  const int16_t titleHeight = window->titleHeight, shadow = window->shadow;
  const int16_t panelInset = shadow != 0 ? int16_t(shadow - 1) : int16_t(0);

  // Stripes of c on the lines of top's parity, d on the others.
  uint8_t cRow[4], dRow[4];
  tileRow(c, 0xFF, 0x00, cRow);
  tileRow(d, 0xFF, 0x00, dRow);
  Tile titleTile = twoRowTile(top, cRow, dRow);

  // Body, and the shadow below and to the right of it.
  if (shadow != 0) {
    plainLine(left, top, int16_t(right - shadow), int16_t(bottom - shadow), c, LINE_FILLED_BOX);
    plainLine(int16_t(left + shadow), int16_t(bottom - shadow + 1), right, bottom, d,
              LINE_FILLED_BOX);
    plainLine(int16_t(right - shadow + 1), int16_t(top + shadow), right, bottom, d,
              LINE_FILLED_BOX);
  } else {
    plainLine(left, top, right, bottom, c, LINE_FILLED_BOX);
  }

  // The title is drawn without attributes.
  uint16_t keptAttr = window->textAttr;
  window->textAttr = 0;

  // Centre the title; the leading space starts one column to its left.  The halving
  // is 16-bit and drops an odd half column.
  int16_t n = int16_t(std::strlen(title));
  int16_t freeColumns = int16_t(window->columns - n - shadow / 8);
  window->cursorX = int16_t(left + int16_t(freeColumns / 2 - 1) * window->cellWidth);
  window->cursorY = int16_t(top + int16_t(titleHeight - 16) / 2);

  // The striped bar behind the title.
  lioLine(int16_t(left + 3), window->cursorY, int16_t(right - shadow - 3),
          int16_t(window->cursorY + 15), uint8_t(c), LINE_FILLED_BOX, FILL_TILE, 0,
          titleTile.length, titleTile.bytes);

  // " title " in titleColour on c, then the caller's attributes back.
  setWindowColours(window, titleColour, c);
  putChar(window, ' ');
  putString(window, title);
  putChar(window, ' ');
  window->textAttr = keptAttr;

  // Outline of the body, then the panel: edge lines along its top and left, and
  // its outline.  The panel's far edges keep 3 pixels off a shadow, 4 otherwise.
  const int16_t ec = edgeColour(c);
  plainLine(left, top, int16_t(right - shadow), int16_t(bottom - shadow), d, LINE_BOX);
  plainLine(int16_t(left + 3), int16_t(top + titleHeight - 2), int16_t(left + 3),
            int16_t(bottom - panelInset - 5), ec, LINE_SEGMENT);
  plainLine(int16_t(left + 4), int16_t(top + titleHeight - 2), int16_t(right - panelInset - 5),
            int16_t(top + titleHeight - 2), ec, LINE_SEGMENT);
  plainLine(int16_t(left + 4), int16_t(top + titleHeight - 1), int16_t(right - panelInset - 4),
            int16_t(bottom - panelInset - 4), d, LINE_BOX);

  // Without a shadow the body gets an edge inside its bottom and right sides.
  if (shadow == 0) {
    plainLine(int16_t(left + 1), int16_t(bottom - 1), int16_t(right - 1), int16_t(bottom - 1), ec,
              LINE_SEGMENT);
    plainLine(int16_t(right - 1), int16_t(top + 1), int16_t(right - 1), int16_t(bottom - 2), ec,
              LINE_SEGMENT);
  }

  // The body's text: textColour on the frame colour.
  setWindowColours(window, textColour, COLOUR_KEEP);
}

void drawDialogFrame(Window* window, int16_t textColour, int16_t backColour, int16_t frameColour) {
  int16_t c = frameColour;
  const int16_t left = window->x, top = window->y;
  const int16_t boxRight = int16_t(left + window->pixelWidth - 3),
                boxBottom = int16_t(top + window->pixelHeight - 3);
  const int16_t ringWidth = window->titleHeight;  // between the outer and the inner outline

  // A one-pixel checkerboard of c and the all-planes colour.
  uint8_t aRow[4], bRow[4];
  tileRow(c, 0xFF, 0xAA, aRow);
  tileRow(c, 0xFF, 0x55, bRow);
  Tile ringTile = twoRowTile(top, aRow, bRow);

  // The box in backColour outlined in c, and the inner outline.
  lioLine(left, top, boxRight, boxBottom, uint8_t(c), LINE_FILLED_BOX, FILL_AREA_COLOUR,
          uint16_t(backColour));
  plainLine(int16_t(left + ringWidth), int16_t(top + ringWidth), int16_t(boxRight - ringWidth),
            int16_t(boxBottom - ringWidth), c, LINE_BOX);

  // The ring between the two outlines; the paint stops at c, which backColour is not.
  lioPaint2(int16_t(left + 1), int16_t(top + 1), ringTile.length, ringTile.bytes, uint8_t(c));

  // A bright frame colour is outlined again in its dark version.
  if ((c & 8) == 0) {
    c = int16_t(c + 8);
    plainLine(left, top, boxRight, boxBottom, c, LINE_BOX);
  }

  // The raised edge: a line of c and a line of black below and to the right; the black
  // ones are the window's own last line and column.
  plainLine(left, int16_t(boxBottom + 1), int16_t(boxRight + 1), int16_t(boxBottom + 1), c,
            LINE_BOX);
  plainLine(left, int16_t(boxBottom + 2), int16_t(boxRight + 2), int16_t(boxBottom + 2), 0,
            LINE_BOX);
  plainLine(int16_t(boxRight + 1), top, int16_t(boxRight + 1), boxBottom, c, LINE_BOX);
  plainLine(int16_t(boxRight + 2), top, int16_t(boxRight + 2), int16_t(boxBottom + 1), 0, LINE_BOX);

  // The body's text: textColour on backColour.
  setWindowColours(window, textColour, backColour);
}
