// The window manager's bulk work against the memory operations that bound it: writing a
// whole-screen save-under back, raising a window through stacks of different depths, and
// filling the screen with the desktop pattern.
//
// Save-unders are in conventional memory here (no EMS driver), but for the restore from
// EMS, where every chunk the program reaches is a map call.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_machine.h"
#include "pc98/planes.h"
#include "wm/desktop.h"
#include "wm/raise.h"
#include "wm/save_under.h"
#include "wm/window.h"

namespace {

constexpr size_t SCREEN_BYTES = 4 * size_t(PLANE_BYTES);  // 128,000

// memcpy of the bytes of all four planes.
void BM_Memcpy128000(benchmark::State& state) {
  bench::Aligned<uint8_t> from = bench::noise(SCREEN_BYTES);
  bench::Aligned<uint8_t> to = bench::aligned<uint8_t>(SCREEN_BYTES);
  for (auto _ : state) {
    benchmark::DoNotOptimize(from.get());
    std::memcpy(to.get(), from.get(), SCREEN_BYTES);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(SCREEN_BYTES));
}
BENCHMARK(BM_Memcpy128000);

// memset of the same bytes.
void BM_Memset128000(benchmark::State& state) {
  bench::Aligned<uint8_t> to = bench::aligned<uint8_t>(SCREEN_BYTES);
  uint8_t value = 0x5A;
  for (auto _ : state) {
    benchmark::DoNotOptimize(value);
    std::memset(to.get(), value, SCREEN_BYTES);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(SCREEN_BYTES));
}
BENCHMARK(BM_Memset128000);

// restoreUnder of a window of 80 columns and 400 lines: the whole screen, 128,000 bytes,
// its save-under in conventional memory or in EMS pages (eight chunks, eight maps).
void restoreFullScreen(benchmark::State& state, bool ems) {
  bench::startMachine(ems ? 32 : 0);
  // 24 rows of 16 lines, an 8-line title and the 8 lines below: 400 lines.
  Window* w = allocateWindow(0, 0, 80, 24, 8, 16, 8, 0, ems ? 1 : 0);
  if (!w || (w->inEms != 0) != ems || w->pixelHeight != 400 || w->columns != 80) {
    state.SkipWithError(ems ? "no whole-screen window in EMS" : "no whole-screen window");
    return;
  }
  saveUnder(w);
  for (auto _ : state) {
    restoreUnder(w);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(SCREEN_BYTES));
  freeWindow(w);
}

void BM_RestoreUnderFullScreen(benchmark::State& state) { restoreFullScreen(state, false); }
BENCHMARK(BM_RestoreUnderFullScreen);

void BM_RestoreUnderFullScreenEms(benchmark::State& state) { restoreFullScreen(state, true); }
BENCHMARK(BM_RestoreUnderFullScreenEms);

// patternFill of the whole screen with the desktop tile.
void BM_PatternFillScreen(benchmark::State& state) {
  bench::startMachine();
  for (auto _ : state) {
    patternFill(0, 0, 639, 399, 64, desktopTile);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(SCREEN_BYTES));
}
BENCHMARK(BM_PatternFillScreen);

// A window W of 26 columns and 2 rows of 18 lines (64 lines with its title), covered
// exactly by `depth` windows that split its rectangle into bands of equal height, so the
// covered area, and the bytes a raise exchanges, are the same at every depth.  Each
// iteration raises W, then raises the bands back from the lowest up, which exchanges the
// same bytes again and leaves the stack as it was.
void BM_RaiseCovered(benchmark::State& state) {
  bench::startMachine();
  const int16_t depth = int16_t(state.range(0));
  const int16_t x = 200, y = 120, lines = 64;
  Window* w = createWindow(x, y, 26, 2, 8, 18, 20, 0);
  std::vector<Window*> bands;
  // A band of n lines: no text row, no title, and the 8 lines every window has below.
  // Taller bands get their lines from the title's height.
  int16_t band = int16_t(lines / depth);
  for (int16_t i = 0; i < depth; ++i)
    bands.push_back(createWindow(x, int16_t(y + i * band), 26, 0, 8, 18, int16_t(band - 8), 0));
  bool covered = w && w->pixelHeight == lines && lines % depth == 0 && band >= 8;
  for (Window* b : bands) covered = covered && b && b->pixelHeight == band && b->x == x;
  if (!covered) {
    state.SkipWithError("the covering windows do not fit");
    return;
  }
  for (auto _ : state) {
    raiseWindow(w);
    for (Window* b : bands) raiseWindow(b);
    benchmark::ClobberMemory();
  }
  // The stack as it started: the bands, the last one on top, then W.
  Window* p = windowStackTop;
  for (int16_t i = int16_t(depth - 1); i >= 0 && p; --i, p = p->next)
    if (p != bands[size_t(i)]) break;
  if (p != w) state.SkipWithError("the stack changed order");
  state.SetBytesProcessed(int64_t(state.iterations()) * 2 * 26 * lines * 4);
  for (size_t i = bands.size(); i-- > 0;) closeWindow(bands[i]);
  closeWindow(w);
}
BENCHMARK(BM_RaiseCovered)->Arg(1)->Arg(8);

// Three memcpy calls of the bytes an iteration of BM_RaiseCovered exchanges: W's 26 columns
// of 64 lines in four planes, twice (W up, then the bands back).
void BM_ThreeCopiesOfRaise(benchmark::State& state) {
  constexpr size_t bytes = 2 * 26 * 64 * 4;
  bench::Aligned<uint8_t> a = bench::noise(bytes), b = bench::aligned<uint8_t>(bytes),
                         c = bench::aligned<uint8_t>(bytes), d = bench::aligned<uint8_t>(bytes);
  for (auto _ : state) {
    benchmark::DoNotOptimize(a.get());
    std::memcpy(b.get(), a.get(), bytes);
    std::memcpy(c.get(), b.get(), bytes);
    std::memcpy(d.get(), c.get(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(3 * bytes));
}
BENCHMARK(BM_ThreeCopiesOfRaise);

}  // namespace
