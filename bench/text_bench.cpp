// Drawing one character: a 16x16 Shift-JIS character, whose pattern comes from the
// character generator through the CRT BIOS each time, against an 8x16 single-byte one
// from the glyph table.  Both are drawn upright, without attributes, at the same place.
#include <benchmark/benchmark.h>

#include "bench_machine.h"
#include "text/draw.h"
#include "text/glyphs.h"

namespace {

constexpr uint16_t KANJI = 0x3021;  // JIS X 0208 row 16 cell 1, the first kanji
constexpr uint16_t ANK = 0x41;      // "A"

void drawGlyphs(benchmark::State& state, uint16_t code) {
  bench::startMachine();
  for (auto _ : state) {
    drawGlyph(320, 200, code, 0, 15, 1);
    benchmark::ClobberMemory();
  }
}

void BM_DrawGlyphKanji(benchmark::State& state) { drawGlyphs(state, KANJI); }
BENCHMARK(BM_DrawGlyphKanji);

void BM_DrawGlyphAnk(benchmark::State& state) { drawGlyphs(state, ANK); }
BENCHMARK(BM_DrawGlyphAnk);

}  // namespace
