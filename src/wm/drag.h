// Dragging a window with the mouse: an XOR outline follows the pointer.
#pragma once
#include <cstdint>

struct Window;

void dragWindow(Window* window);
void moveWindow(Window* window, int16_t x, int16_t y);
void xorOutline(int16_t x, int16_t y, int16_t width, int16_t height, uint16_t mask);
