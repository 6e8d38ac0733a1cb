// The event pump and hotspots: runs of text cells that highlight under the pointer.
#pragma once
#include <cstdint>

// Gives the menu loops their input: they register an array of hotspots, wait for events, read
// hoverIndex as the choice, then unregister the array.
struct Window;

constexpr uint16_t EV_NONE = 0;
constexpr uint16_t EV_ENTER = 13;
constexpr uint16_t EV_ESC = 27;
constexpr uint16_t EV_RIGHT = 28;
constexpr uint16_t EV_LEFT = 29;
constexpr uint16_t EV_UP = 30;
constexpr uint16_t EV_DOWN = 31;
constexpr uint16_t EV_RCLICK = 0x700;
constexpr uint16_t EV_LCLICK = 0x701;

struct Hotspot {
  int16_t column;
  int16_t row;
  // A width of 0 ends a menu's array, so 3 by 4 items take 13 entries.
  int16_t width;
  uint16_t code;
};

struct HotspotSet {
  Window* window;
  Hotspot* hotspots;
  uint16_t planeMask;
  HotspotSet* next;
};

// Fields of InputData (input/state.h).
extern HotspotSet*& hotspotSets;
// With 4 item rows, index 6 is column 6 / 4 = 1, row 6 % 4 = 2.
extern int16_t& hoverIndex;
extern int16_t &mouseX, &mouseY;
extern int16_t &lastLeftButton, &lastRightButton;

uint16_t pollEvent();
uint16_t waitEvent(Window* window);
uint16_t waitEventInWindow(Window* window);
void addHotspotSet(Window* window, Hotspot* hotspots, int16_t highlightColour);
// Menus call this before they free the array.
void removeHotspotSet(Hotspot* hotspots);
void invertHotspot(Window* window, int16_t column, int16_t row, int16_t width, uint16_t planeMask);
