// The text drawing's variables: one record in the program's data segment, laid out by
// loadProgram() from its initial image.  The names the code uses are references to its
// fields.
#pragma once
#include <cstdint>

struct Window;

struct TextData {
  uint8_t ankGlyphs[256 * 16]{};   // the single-byte glyphs, read at start-up
  uint8_t pendingLeadByte = 0;     // the first byte of a double-byte character, or 0
  Window* currentWindow = nullptr; // the window last addressed; screenWindow at load
};

// The record in the data segment (laid out with the other subsystems' records).
TextData& textData();
