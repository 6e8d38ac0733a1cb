// Window frames: the titled frame of menus and editors, the dialog frame.
#pragma once
#include <cstdint>

struct Window;

void drawTitledFrame(Window* window, const char* title, int16_t titleColour, int16_t textColour,
                     int16_t frameColour, int16_t shadeColour);
void drawDialogFrame(Window* window, int16_t textColour, int16_t backColour, int16_t frameColour);
