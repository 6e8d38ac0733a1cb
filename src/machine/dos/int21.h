// INT 21h: the DOS calls that the program's C library makes, each sent to the part of the
// emulated DOS that serves it (the console's input and output, the conventional memory,
// the file services, the program's end).
#pragma once
#include <cstdint>

namespace machine::dos {

// Where the handler sits in the BIOS segment.
constexpr uint16_t INT21_HANDLER_OFFSET = 0x0020;

// Installs the INT 21h handler and points the vector at it.
void installInt21();

}  // namespace machine::dos
