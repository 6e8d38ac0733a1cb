// Binding to the LIO graphics BIOS and the display set-up and restore.
#pragma once
#include <cstdint>

// The single parameter block, reused by every call: each call writes the fields its
// service reads and leaves the other bytes as the previous call left them.
struct LioParams {
  uint8_t bytes[32];
};
LioParams& lioParams();
// The data segment's tile buffer (64 bytes), where a tile built for one call is laid.
uint8_t* lioTileBuffer();

constexpr uint8_t LINE_SEGMENT = 0, LINE_BOX = 1, LINE_FILLED_BOX = 2;
constexpr uint8_t FILL_PLAIN = 0, FILL_AREA_COLOUR = 1, FILL_TILE = 2;

uint16_t lioCall(uint8_t interrupt);
uint8_t lioInit();
uint8_t lioScreen(uint8_t mode, uint8_t screenSwitch, uint8_t activeScreen, uint8_t displayScreen);
uint8_t lioColor1(uint8_t background, uint8_t border, uint8_t foreground, uint8_t paletteMode);
uint8_t lioColor2(uint8_t paletteNumber, uint16_t colourCode);
uint8_t clearGraphicsScreen();
// A tile must lie in the address space: the BIOS is given its far address.
uint8_t lioLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour, uint8_t kind,
                uint8_t fillSwitch, uint16_t style = 0, uint8_t tileLength = 0,
                const uint8_t* tile = nullptr);
uint8_t lioPaint2(int16_t x, int16_t y, uint8_t tileLength, const uint8_t* tile,
                  uint8_t borderColour);
void setPalette16();
void setPalette8();
