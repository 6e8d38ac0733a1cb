// Machine set-up shared by the benchmarks.
#include "bench_machine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "app/program.h"
#include "host/settings.h"
#include "machine/machine.h"
#include "machine/moves.h"
#include "pc98/planes.h"
#include "text/glyphs.h"
#include "text/textout.h"
#include "wm/window.h"

namespace bench {

void startMachine(uint16_t emsPages) {
  // V2PEDIT_MOVES measures the kernels at a width of its choice, checked as the editor
  // checks it: a width the processor lacks is refused, not measured at another.
  host::Settings settings;
  std::string error;
  host::Environment moves = [](const char* name) {
    return std::strcmp(name, "V2PEDIT_MOVES") == 0 ? std::getenv(name) : nullptr;
  };
  if (!host::readSettings(moves, settings, error, {"moves"})) {
    std::fprintf(stderr, "v2p_bench: %s\n", error.c_str());
    std::exit(2);
  }
  machine::setMoves(settings.moves);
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
