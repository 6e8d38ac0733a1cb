// The screen as the machine's monitor shows it, as a 640x400 RGBA picture: the four
// graphics planes through the analogue palette, with the text screen over them.  The
// mouse pointer needs nothing here: the driver draws it into the planes.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/console/console.h"
#include "machine/machine.h"

#include "machine/memory.h"
#include "machine/moves.h"

namespace host {

using machine::SCREEN_HEIGHT;
using machine::SCREEN_WIDTH;
constexpr size_t SCREEN_PIXELS = size_t(SCREEN_WIDTH) * SCREEN_HEIGHT;

// A 12-bit palette code (green bits 8-11, red 4-7, blue 0-3) as an RGBA pixel in memory
// order R, G, B, A (0xAABBGGRR on this little-endian host); each 4-bit level L gives L*17.
uint32_t paletteColour(uint16_t code);

// Planes 0-3 (bit i of a pixel's colour in plane i; bit 7 of a byte is its leftmost
// pixel; 80 bytes a line) through `palette` into `rgba` (SCREEN_PIXELS pixels).
void renderPlanes(const uint8_t* const planes[4], const uint16_t palette[16], uint32_t* rgba);
// The same a machine word at a time (the reference).
void renderPlanesPortable(const uint8_t* const planes[4], const uint16_t palette[16],
                          uint32_t* rgba);

// Lines first..first+count-1 of the planes only; the rest of `rgba` is left alone.
void renderPlaneLines(const uint8_t* const planes[4], const uint16_t palette[16],
                      uint32_t* rgba, int first, int count);

// The machine's screen as it stands: its planes through the LIO palette, then the text
// screen's non-blank cells over them.
void renderScreen(uint32_t* rgba);

// One flag a screen line: true where it changed.
using LineSet = std::array<bool, SCREEN_HEIGHT>;

// The lines of `rgba` marked in `lines` brought up to the screen as it stands, given
// that the others already show it (as after renderScreen): what renderScreen gives,
// for the cost of the changed lines.
void renderScreenLines(uint32_t* rgba, const LineSet& lines);

// What changed on the screen since the last look, by comparing what the picture is made
// of (plane memory, the palette, the text screen and its function-key row) with copies
// kept from then.  The program writes plane memory directly, so no write can be caught
// as it happens; a comparison of the 128,000 plane bytes costs far less than rendering
// the million bytes of the picture.
class ScreenChanges {
 public:
  ScreenChanges();
  // Marks the lines that differ from the copies in `lines` (all of them on the first
  // look, or after forget()) and takes the screen as it stands as the new copies.
  // True when any line changed.
  bool take(LineSet& lines);
  // True when anything differs from the copies; the copies stay.
  bool differs() const;
  // The next take() marks every line.
  void forget() { known_ = false; }

 private:
  bool known_ = false;
  std::vector<uint8_t> planes_;
  uint16_t palette_[16] = {};
  machine::console::Cell text_[machine::console::TEXT_ROWS][machine::console::TEXT_COLUMNS];
  bool functionKeyRow_ = false;
  std::array<uint8_t, machine::console::KEY_TABLE_BYTES> keyTable_{};
};

// How a front end that shows the screen paces the program: a frame at most 60 times a
// second, and a wait for input (at most IDLE_WAIT_MS with nothing due) only where the
// program itself waits: at its mouse read, or in a long run of keyboard tests, since a
// program that waits on the keyboard alone must not spin.
constexpr int FRAME_INTERVAL_US = 16667;
constexpr int IDLE_WAIT_MS = 500;
class WaitRule {
 public:
  // Whether the program waits at this poll.
  bool waits(machine::Poll kind) {
    keyOnlyPolls_ = kind == machine::Poll::keyAvailable ? keyOnlyPolls_ + 1 : 0;
    return kind == machine::Poll::mouseState || keyOnlyPolls_ >= KEY_ONLY_POLLS;
  }
  // The program was given input: its next key tests are work, not a wait.
  void gaveInput() { keyOnlyPolls_ = 0; }

 private:
  static constexpr int KEY_ONLY_POLLS = 64;
  int keyOnlyPolls_ = 0;
};

}  // namespace host
