// Setting the machine up for a benchmark: powered on, the program's globals as start-up
// leaves them, and the planes filled with noise so that no copy or fill meets a page of
// zeros the processor might treat specially.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

// Powers the machine on with `emsPages` free EMS pages (0: no EMS driver, so every
// save-under is in conventional memory), the window stack empty, the planes random.
void startMachine(uint16_t emsPages = 0);

// `bytes` bytes of noise (the same on every call).
std::vector<uint8_t> noise(size_t bytes);

}  // namespace bench
