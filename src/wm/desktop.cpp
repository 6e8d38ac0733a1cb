// The desktop wallpaper.  patternFill fills a pixel rectangle of the planes with a
// pattern anchored to the screen's origin: every 16-pixel word of a line receives the
// same pattern word, so what a pixel gets depends only on where it stands.  The fill
// writes whole 16-bit words of one repeated value per plane and line, and merges through
// masks only in the partly covered words at the rectangle's two edges.  A word's first
// byte is pixels 0-7 and its second byte pixels 8-15 (bit 7 leftmost), which as a 16-bit
// value is little-endian: the low half is the left byte.
#include "wm/desktop.h"

#include <cstring>

#include "pc98/planes.h"

// Entry n: pixels n to 15 of a word set, pixels 0 to n-1 clear.
const uint16_t edgeMasks[] = {
    0xFFFF,  //  0 pixels 0-15
    0xFF7F,  //  1 pixels 1-15
    0xFF3F,  //  2 pixels 2-15
    0xFF1F,  //  3 pixels 3-15
    0xFF0F,  //  4 pixels 4-15
    0xFF07,  //  5 pixels 5-15
    0xFF03,  //  6 pixels 6-15
    0xFF01,  //  7 pixels 7-15
    0xFF00,  //  8 pixels 8-15: the right byte only
    0x7F00,  //  9 pixels 9-15
    0x3F00,  // 10 pixels 10-15
    0x1F00,  // 11 pixels 11-15
    0x0F00,  // 12 pixels 12-15
    0x0700,  // 13 pixels 13-15
    0x0300,  // 14 pixels 14-15
    0x0100,  // 15 pixel 15
};
static_assert(sizeof edgeMasks / sizeof edgeMasks[0] == 16);

// 16 lines of one word per plane (A800h, B000h, B800h, E000h).  Ground is colour 13
// (planes A800h, B800h, E000h), the emblem "V2P" over "EDT" colour 4 (B800h alone): the
// B000h word is always 0, the B800h word always FFFFh, and in the two equal words of
// A800h and E000h a set bit is ground.  Pixel column 0 and lines 0, 7, 8, 15 are ground,
// so neighbouring tiles keep their emblems apart.
const uint16_t desktopTile[] = {
    0xFFFF, 0x0000, 0xFFFF, 0xFFFF,  //  0 ................
    0x63B6, 0x0000, 0xFFFF, 0x63B6,  //  1 .#..#..##..###..
    0xADB5, 0x0000, 0xFFFF, 0xADB5,  //  2 .#..#.#..#.#..#.
    0xADB7, 0x0000, 0xFFFF, 0xADB7,  //  3 .#..#....#.#..#.
    0x63B6, 0x0000, 0xFFFF, 0x63B6,  //  4 .#..#..##..###..
    0xEFCD, 0x0000, 0xFFFF, 0xEFCD,  //  5 ..##..#....#....
    0x2FCC, 0x0000, 0xFFFF, 0x2FCC,  //  6 ..##..####.#....
    0xFFFF, 0x0000, 0xFFFF, 0xFFFF,  //  7 ................
    0xFFFF, 0x0000, 0xFFFF, 0xFFFF,  //  8 ................
    0x6184, 0x0000, 0xFFFF, 0x6184,  //  9 .####.###..####.
    0xB3BD, 0x0000, 0xFFFF, 0xB3BD,  // 10 .#....#..#..##..
    0xB38D, 0x0000, 0xFFFF, 0xB38D,  // 11 .###..#..#..##..
    0xB3BD, 0x0000, 0xFFFF, 0xB3BD,  // 12 .#....#..#..##..
    0xB3BD, 0x0000, 0xFFFF, 0xB3BD,  // 13 .#....#..#..##..
    0x7384, 0x0000, 0xFFFF, 0x7384,  // 14 .####.###...##..
    0xFFFF, 0x0000, 0xFFFF, 0xFFFF,  // 15 ................
};
static_assert(sizeof desktopTile / sizeof desktopTile[0] == 64);

namespace {

constexpr int LINE_BYTES = WORDS_PER_LINE * 2;  // one plane line: 80 bytes

uint16_t loadWord(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

void storeWord(uint8_t* p, uint16_t value) {
  p[0] = uint8_t(value);
  p[1] = uint8_t(value >> 8);
}

// new = (old AND NOT mask) OR (pattern AND mask)
void mergeWord(uint8_t* p, uint16_t pattern, uint16_t mask) {
  storeWord(p, uint16_t((loadWord(p) & ~mask) | (pattern & mask)));
}

// n whole words of one value.  Sixteen bytes go at a time, which the compiler turns into
// single vector stores; the words left over go one by one.
void storeWords(uint8_t* p, uint16_t value, int n) {
  uint8_t block[16];
  for (int i = 0; i < 16; i += 2) storeWord(block + i, value);
  int bytes = n * 2, i = 0;
  for (; i + 16 <= bytes; i += 16) std::memcpy(p + i, block, 16);
  for (; i < bytes; i += 2) storeWord(p + i, value);
}

// Lines y1 to y2 across the whole screen.  In each plane they are one run of memory, and
// line l repeats line l - lines: the first pattern period is stored word by word and the
// rest copied from it in blocks that double each time, as fast as a plain memory fill.
void fillWholeLines(uint8_t* const planes[], int y1, int y2, int lines, const uint16_t* pattern) {
  int total = y2 - y1 + 1;
  int period = total < lines ? total : lines;
  for (int k = 0; k < planeCount; ++k) {
    uint8_t* run = planes[k] + y1 * LINE_BYTES;
    for (int r = 0; r < period; ++r)
      storeWords(run + r * LINE_BYTES, pattern[((y1 + r) % lines) * planeCount + k],
                 WORDS_PER_LINE);
    // Whole periods are copied, so every copied line lands on a line of the same phase.
    for (int done = period; done < total;) {
      int n = done < total - done ? done : total - done;
      std::memcpy(run + done * LINE_BYTES, run, size_t(n) * LINE_BYTES);
      done += n;
    }
  }
}

}  // namespace

void patternFill(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t patternWords,
                 const uint16_t* pattern) {
  // What lies off the screen is dropped, so a careless rectangle cannot reach beyond
  // plane memory; an empty rectangle or a pattern without a whole line draws nothing.
  if (x1 < 0) x1 = 0;
  if (y1 < 0) y1 = 0;
  if (x2 > SCREEN_WIDTH - 1) x2 = SCREEN_WIDTH - 1;
  if (y2 > SCREEN_HEIGHT - 1) y2 = SCREEN_HEIGHT - 1;
  int lines = planeCount > 0 ? patternWords / planeCount : 0;
  if (x1 > x2 || y1 > y2 || lines <= 0 || pattern == nullptr) return;

  // Word columns and edge masks.
  int first = x1 / 16, last = x2 / 16;
  uint16_t leftMask = edgeMasks[x1 % 16];
  uint16_t rightMask = x2 % 16 == 15 ? 0xFFFF : uint16_t(~edgeMasks[x2 % 16 + 1]);
  uint8_t* planes[4];
  for (int k = 0; k < planeCount; ++k) planes[k] = planeMemory(k);

  // One word column: both masks at once.
  if (first == last) {
    uint16_t mask = uint16_t(leftMask & rightMask);
    for (int l = y1; l <= y2; ++l) {
      const uint16_t* words = pattern + (l % lines) * planeCount;
      for (int k = 0; k < planeCount; ++k)
        mergeWord(planes[k] + l * LINE_BYTES + first * 2, words[k], mask);
    }
    return;
  }

  // Left edge, the whole words between, right edge.
  bool leftPartial = x1 % 16 != 0, rightPartial = x2 % 16 != 15;
  int whole = last - first - 1 + (leftPartial ? 0 : 1) + (rightPartial ? 0 : 1);
  int wholeStart = leftPartial ? first + 1 : first;
  if (leftPartial) {
    for (int l = y1; l <= y2; ++l) {
      const uint16_t* words = pattern + (l % lines) * planeCount;
      for (int k = 0; k < planeCount; ++k)
        mergeWord(planes[k] + l * LINE_BYTES + first * 2, words[k], leftMask);
    }
  }
  if (whole == WORDS_PER_LINE) {
    fillWholeLines(planes, y1, y2, lines, pattern);
  } else if (whole != 0) {
    for (int l = y1; l <= y2; ++l) {
      const uint16_t* words = pattern + (l % lines) * planeCount;
      for (int k = 0; k < planeCount; ++k)
        storeWords(planes[k] + l * LINE_BYTES + wholeStart * 2, words[k], whole);
    }
  }
  if (rightPartial) {
    for (int l = y1; l <= y2; ++l) {
      const uint16_t* words = pattern + (l % lines) * planeCount;
      for (int k = 0; k < planeCount; ++k)
        mergeWord(planes[k] + l * LINE_BYTES + last * 2, words[k], rightMask);
    }
  }
}
