// Presenting a frame: the four planes through the palette into a 640x400 RGBA picture,
// as the SDL front end does up to 60 times a second, against memset of the picture's
// 1,024,000 bytes: the least a present can do is write its output once.  (A memcpy of
// the picture also reads a megabyte the present never reads, and takes longer than the
// present itself, so a ratio against it says nothing.)
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench_machine.h"
#include "host/render.h"
#include "machine/lio/lio.h"
#include "machine/memory.h"

namespace {

constexpr size_t FRAME_BYTES = host::SCREEN_PIXELS * 4;  // 1,024,000

void BM_Memset1024000(benchmark::State& state) {
  bench::Aligned<uint8_t> to = bench::aligned<uint8_t>(FRAME_BYTES);
  uint8_t value = 0x5A;
  for (auto _ : state) {
    benchmark::DoNotOptimize(value);
    std::memset(to.get(), value, FRAME_BYTES);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FRAME_BYTES));
}
BENCHMARK(BM_Memset1024000);

void BM_RenderPlanes(benchmark::State& state) {
  bench::startMachine();
  const uint8_t* planes[4] = {machine::plane(0), machine::plane(1), machine::plane(2),
                              machine::plane(3)};
  bench::Aligned<uint32_t> rgba = bench::aligned<uint32_t>(host::SCREEN_PIXELS);
  for (uint16_t i = 0; i < 16; ++i) machine::lio::state.palette[i] = uint16_t(i * 0x111);  // greys
  for (auto _ : state) {
    host::renderPlanes(planes, machine::lio::state.palette, rgba.get());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FRAME_BYTES));
}
BENCHMARK(BM_RenderPlanes);

}  // namespace
