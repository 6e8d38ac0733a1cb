// DOS's loader, as far as the program sees it before its first instruction: the
// environment block and the program segment prefix below the program (machine/run.h).
#include <cstring>

#include "machine/memory.h"
#include "machine/run.h"

namespace machine {

std::vector<std::string> loadEnvironment(const std::vector<std::string>& environment) {
  uint8_t* block = at(ENVIRONMENT_SEGMENT, 0);
  std::memset(block, 0, ENVIRONMENT_BYTES);
  std::vector<std::string> leftOut;
  uint32_t used = 0;
  for (const std::string& variable : environment) {
    size_t equals = variable.find('=');
    if (equals == 0 || equals == std::string::npos ||
        variable.find('\0') != std::string::npos)
      continue;
    // The string, its zero, and the zero of the empty string that ends the block.
    if (variable.size() + 2 > ENVIRONMENT_BYTES - used) {
      leftOut.push_back(variable);
      continue;
    }
    std::memcpy(block + used, variable.data(), variable.size());
    used += uint32_t(variable.size()) + 1;  // the zero is there already
  }

  uint8_t* psp = at(PSP_SEGMENT, 0);
  std::memset(psp, 0, PSP_BYTES);
  psp[0] = 0xCD;  // INT 20h, the old way back to DOS
  psp[1] = 0x20;
  writeWord(linear(PSP_SEGMENT, 0x02), 0xA000);  // the first paragraph beyond the program's memory
  writeWord(linear(PSP_SEGMENT, PSP_ENVIRONMENT), ENVIRONMENT_SEGMENT);
  return leftOut;
}

}  // namespace machine
