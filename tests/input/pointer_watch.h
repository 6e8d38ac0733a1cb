// Shared by the event pump's and the menus' tests: the planes as the program sees them
// (the driver's saved bytes where its pointer is drawn), a chained INT 33h handler that
// counts drawing done while the pointer is in the planes, and a poll hook that applies
// one scripted step each time the program reads the mouse with no key waiting.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "machine/console/console.h"
#include "machine/cpu.h"
#include "machine/memory.h"
#include "machine/mouse_driver.h"
#include "pc98/planes.h"
#include "support/support.h"

namespace input_test {

using Planes = std::vector<uint8_t>;

inline Planes cleanPlanes() {
  namespace mouse = machine::mouse;
  Planes v = testing_support::planeBytes();
  if (!mouse::state.shown) return v;
  for (int row = 0; row < mouse::POINTER_HEIGHT; ++row) {
    int line = mouse::state.drawnY + row;
    for (int b = 0; b < mouse::POINTER_SAVE_BYTES; ++b) {
      int column = (mouse::state.drawnX >> 3) + b;
      if (line < 0 || line >= 400 || column < 0 || column >= 80) continue;
      for (int p = 0; p < 4; ++p) v[p * PLANE_BYTES + line * 80 + column] = mouse::state.under[p][row][b];
    }
  }
  return v;
}

inline int colourIn(const Planes& v, int x, int y) {
  int c = 0;
  for (int p = 0; p < 4; ++p)
    if (v[p * PLANE_BYTES + y * 80 + x / 8] & (0x80 >> (x % 8))) c |= 1 << p;
  return c;
}

// Chains INT 33h: counts drawing done while the pointer is up, and keeps the clean
// planes at every moment the pointer comes up.
struct PointerWatch {
  static constexpr uint16_t SEGMENT = 0x0980;
  machine::FarAddress driver;
  Planes whileShown;
  std::vector<Planes> atShow;
  int drewWhileShown = 0;

  void install() {
    driver = machine::getVector(0x33);
    machine::installHandler(SEGMENT, 0, [this](machine::Registers& r) {
      check();
      bool was = machine::mouse::state.shown;
      machine::setVector(0x33, driver.segment, driver.offset);
      machine::raiseInterrupt(0x33, r);
      machine::setVector(0x33, SEGMENT, 0);
      if (!was && machine::mouse::state.shown) {
        whileShown = cleanPlanes();
        atShow.push_back(whileShown);
      }
    });
    machine::setVector(0x33, SEGMENT, 0);
  }
  void check() {
    if (machine::mouse::state.shown && cleanPlanes() != whileShown) ++drewWhileShown;
  }
};

// One step per mouse read with the key buffer empty; when the steps run out, ESC ends
// the wait so a broken loop fails instead of hanging.
struct Script {
  std::vector<std::function<void()>> steps;
  size_t next = 0;
  bool ranOut = false;
  int polls = 0;
  PointerWatch* watch = nullptr;
  std::function<void(machine::Poll)> eachPoll;

  void install() {
    machine::setPollHook([this](machine::Poll p) {
      ++polls;
      if (watch) watch->check();
      if (eachPoll) eachPoll(p);
      if (p != machine::Poll::mouseState || !machine::console::inputEmpty()) return;
      if (next < steps.size()) {
        steps[next++]();
        return;
      }
      ranOut = true;
      machine::console::typeChar(0x1B);
    });
  }
};

}  // namespace input_test
