// Presenting a frame: the four planes through the palette into a 640x400 RGBA picture,
// as the SDL front end does up to 60 times a second, against memcpy of the picture's
// 1,024,000 bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_machine.h"
#include "host/render.h"
#include "machine/lio/lio.h"
#include "machine/memory.h"

namespace {

constexpr size_t FRAME_BYTES = host::SCREEN_PIXELS * 4;  // 1,024,000

void BM_Memcpy1024000(benchmark::State& state) {
  std::vector<uint8_t> from = bench::noise(FRAME_BYTES), to(FRAME_BYTES);
  for (auto _ : state) {
    benchmark::DoNotOptimize(from.data());
    std::memcpy(to.data(), from.data(), FRAME_BYTES);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FRAME_BYTES));
}
BENCHMARK(BM_Memcpy1024000);

void BM_RenderPlanes(benchmark::State& state) {
  bench::startMachine();
  const uint8_t* planes[4] = {machine::plane(0), machine::plane(1), machine::plane(2),
                              machine::plane(3)};
  std::vector<uint32_t> rgba(host::SCREEN_PIXELS);
  for (uint16_t i = 0; i < 16; ++i) machine::lio::state.palette[i] = uint16_t(i * 0x111);  // greys
  for (auto _ : state) {
    host::renderPlanes(planes, machine::lio::state.palette, rgba.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FRAME_BYTES));
}
BENCHMARK(BM_RenderPlanes);

}  // namespace
