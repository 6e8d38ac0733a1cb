// The desktop wallpaper: a pattern anchored to the screen, filled a word at a time.
#pragma once
#include <cstdint>

constexpr int16_t WORDS_PER_LINE = 40;
// Unsized, so that the definitions' static_asserts see the rows actually written.
extern const uint16_t edgeMasks[];    // 16 entries
extern const uint16_t desktopTile[];  // 64 words: 16 lines of 4 planes

void patternFill(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t patternWords,
                 const uint16_t* pattern);
