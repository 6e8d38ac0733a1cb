// Setting the machine up for a benchmark: powered on, the program's globals as start-up
// leaves them, and the planes filled with noise so that no copy or fill meets a page of
// zeros the processor might treat specially.
//
// Both sides of a ratio work on memory that starts at a 64-byte boundary (a cache line,
// and the widest move): the planes do, and the buffers a reference copies or fills come
// from `aligned`, since where the allocator puts a vector changes a copy's time by half.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace bench {

// Powers the machine on with `emsPages` free EMS pages (0: no EMS driver, so every
// save-under is in conventional memory), the window stack empty, the planes random.
void startMachine(uint16_t emsPages = 0);

struct FreeAligned {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Aligned = std::unique_ptr<T[], FreeAligned>;

// `count` zeroed elements of T starting at a 64-byte boundary.
template <class T>
Aligned<T> aligned(size_t count) {
  size_t bytes = (count * sizeof(T) + 63) / 64 * 64;  // aligned_alloc wants whole lines
  void* p = std::aligned_alloc(64, bytes);
  if (!p) throw std::bad_alloc();
  std::memset(p, 0, bytes);
  return Aligned<T>(static_cast<T*>(p));
}

// `bytes` bytes of noise (the same on every call), at a 64-byte boundary.
Aligned<uint8_t> noise(size_t bytes);

}  // namespace bench
