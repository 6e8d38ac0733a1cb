// Machine set-up shared by the benchmarks.
#include "bench_machine.h"

#include <cstdlib>
#include <cstring>
#include <random>

#include "app/program.h"
#include "machine/machine.h"
#include "machine/moves.h"
#include "pc98/planes.h"
#include "text/glyphs.h"
#include "text/textout.h"
#include "wm/window.h"

namespace bench {

void startMachine(uint16_t emsPages) {
  // V2PEDIT_MOVES measures the kernels at a width of its choice, as it runs the editor.
  machine::Moves moves = machine::widestMoves();
  if (const char* chosen = std::getenv("V2PEDIT_MOVES")) machine::parseMoves(chosen, moves);
  machine::setMoves(moves);
  machine::Config config;
  config.emsPages = emsPages;
  machine::powerOn(config);
  loadProgram();
  emsAvailable = detectEms();
  loadAnkGlyphs(nullptr);  // the single-byte glyphs from the character generator
  Aligned<uint8_t> bytes = noise(4 * size_t(PLANE_BYTES));
  for (int k = 0; k < 4; ++k) std::memcpy(planeMemory(k), bytes.get() + k * PLANE_BYTES, PLANE_BYTES);
}

Aligned<uint8_t> noise(size_t bytes) {
  std::mt19937 rng(2024);
  Aligned<uint8_t> v = aligned<uint8_t>(bytes);
  for (size_t i = 0; i < bytes; ++i) v[i] = uint8_t(rng());
  return v;
}

}  // namespace bench
