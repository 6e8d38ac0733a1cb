// A stand-in for the program's wait loop, for the front-end tests: each turn tests the
// keyboard through DOS (INT 21h AH=0Bh), reads a waiting key (AH=07h), and reads the
// mouse state (INT 33h function 3), as the event pump does.  What it saw is logged.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "machine/cpu.h"
#include "machine/run.h"

namespace host_test {

struct MouseReading {
  int16_t x = 0, y = 0;
  bool left = false, right = false;
};

inline bool dosKeyTest() {
  machine::Registers r;
  r.ax = 0x0B00;
  machine::raiseInterrupt(0x21, r);
  return r.al() != 0;
}

inline uint8_t dosReadKey() {
  machine::Registers r;
  r.ax = 0x0700;
  machine::raiseInterrupt(0x21, r);
  return r.al();
}

// Function 3 in the PC-9801 driver's convention: buttons in AX and BX, 0 or FFFFh.
inline MouseReading mouseRead() {
  machine::Registers r;
  r.ax = 3;
  machine::raiseInterrupt(0x33, r);
  return MouseReading{int16_t(r.cx), int16_t(r.dx), r.ax == 0xFFFF, r.bx == 0xFFFF};
}

inline void mouseSetPosition(int16_t x, int16_t y) {
  machine::Registers r;
  r.ax = 4;
  r.cx = uint16_t(x);
  r.dx = uint16_t(y);
  machine::raiseInterrupt(0x33, r);
}

struct FakeProgram {
  bool testKeys = true, readKeys = true, readMouse = true;

  struct Turn {
    int key = -1;  // the byte read in this turn, or -1
    bool mouseRead = false;
    MouseReading mouse;
  };
  std::vector<Turn> turns;

  std::string keys() const {
    std::string s;
    for (const Turn& t : turns)
      if (t.key >= 0) s += char(t.key);
    return s;
  }

  void turn() {
    Turn t;
    if (testKeys && dosKeyTest() && readKeys) t.key = dosReadKey();
    if (readMouse) {
      t.mouse = mouseRead();
      t.mouseRead = true;
    }
    turns.push_back(t);
  }

  // Runs `count` turns as the program on the machine: a front end that ends the run
  // stops it (the result says with what status); 99 when it ran all its turns.
  machine::ProgramEnd run(uint64_t count) {
    return machine::runProgram([this, count] {
      for (uint64_t i = 0; i < count; ++i) turn();
      return 99;
    });
  }
};

}  // namespace host_test
