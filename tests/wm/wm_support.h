// Shared by the window manager's tests: the planes as bytes, a random background, a fresh
// machine with no window open, and the shadow corners a window never paints.
#pragma once
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "machine/machine.h"
#include "pc98/planes.h"
#include "support/support.h"
#include "text/textout.h"
#include "wm/window.h"

namespace wm_test {

using Planes = std::vector<uint8_t>;

inline Planes readPlanes() {
  Planes p(4 * PLANE_BYTES);
  for (int k = 0; k < 4; ++k) std::memcpy(&p[k * PLANE_BYTES], planeMemory(k), PLANE_BYTES);
  return p;
}

inline void fillPlanes(uint32_t seed) {
  std::mt19937 rng(seed);
  for (int k = 0; k < 4; ++k)
    for (uint16_t i = 0; i < PLANE_BYTES; ++i) planeMemory(k)[i] = uint8_t(rng());
}

// A fresh machine, no window open, EMS detected as at start-up, a random background.
inline void startMachine(uint16_t emsPages, uint32_t heapBytes, uint32_t seed) {
  machine::Config config;
  config.emsPages = emsPages;
  config.heapBytes = heapBytes;
  testing_support::powerOn(config);
  windowStackTop = nullptr;
  currentWindow = &screenWindow;
  emsAvailable = detectEms();
  fillPlanes(seed);
}

// The last byte column of the first `shadow` lines and the first byte column of the last.
inline bool inShadowCorner(const Window* w, int16_t line, int16_t column) {
  return w->shadow && ((line < w->shadow && column == w->columns - 1) ||
                       (line >= w->pixelHeight - w->shadow && column == 0));
}

}  // namespace wm_test
