// Pictures of the screen for the host: PNG screenshots (libpng) and raw dumps of plane
// memory.  Both front ends use them: the headless script's `shot` and `vram`, and F12
// in the SDL window.  A failure ("cannot write PATH: reason") never removes or replaces
// its target: a new or regular file is replaced only by a complete picture, a FIFO or
// device is written as a stream, a symbolic link stays a link.
#pragma once
#include <cstdint>
#include <string>

namespace host {

// Writes a 640x400 RGBA picture (memory order R, G, B, A) as an 8-bit RGB PNG.
bool writePng(const std::string& path, const uint32_t* rgba, std::string& error);

// The machine's screen as it stands (planes, text screen, the pointer the driver drew).
bool writeScreenShot(const std::string& path, std::string& error);

// Planes A800h, B000h, B800h and E000h, 32000 bytes each, in that order.
bool writePlaneDump(const std::string& path, std::string& error);

}  // namespace host
