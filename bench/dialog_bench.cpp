// The frame of a dialog: drawDialogFrame of the exit question (a filled box, outlines and
// the GPAINT2 of its ring), against memcpy of the bytes the window covers in the four
// planes.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench_machine.h"
#include "pc98/lio.h"
#include "wm/frames.h"
#include "wm/window.h"

namespace {

// The exit question's window: createWindow(380, 301, 26, 2, 8, 18, 5, 0).
constexpr int16_t EXIT_X = 380, EXIT_Y = 301, EXIT_COLUMNS = 26, EXIT_ROWS = 2;
constexpr int16_t EXIT_CELL_HEIGHT = 18, EXIT_TITLE = 5;
// Its plane bytes: 26 columns of 49 lines (two rows, the inset and the 8 lines below).
constexpr size_t EXIT_BYTES = size_t(EXIT_COLUMNS) * (EXIT_ROWS * EXIT_CELL_HEIGHT + EXIT_TITLE + 8) * 4;

void BM_MemcpyExitWindow(benchmark::State& state) {
  bench::Aligned<uint8_t> from = bench::noise(EXIT_BYTES);
  bench::Aligned<uint8_t> to = bench::aligned<uint8_t>(EXIT_BYTES);
  for (auto _ : state) {
    benchmark::DoNotOptimize(from.get());
    std::memcpy(to.get(), from.get(), EXIT_BYTES);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemcpyExitWindow);

void BM_DrawDialogFrameExit(benchmark::State& state) {
  bench::startMachine(32);
  lioInit();
  lioColor1(0, 0, 7, 2);  // 16 colours, as start-up sets them with four planes
  Window* w = createWindow(EXIT_X, EXIT_Y, EXIT_COLUMNS, EXIT_ROWS, 8, EXIT_CELL_HEIGHT,
                           EXIT_TITLE, 0);
  if (!w || size_t(w->columns) * size_t(w->pixelHeight) * 4 != EXIT_BYTES) {
    state.SkipWithError("the exit question's window is not the size measured against");
    return;
  }
  for (auto _ : state) {
    drawDialogFrame(w, 6, 1, 3);
    benchmark::ClobberMemory();
  }
  closeWindow(w);
}
BENCHMARK(BM_DrawDialogFrameExit);

}  // namespace
