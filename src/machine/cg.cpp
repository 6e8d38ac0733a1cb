#include "machine/cg.h"
namespace machine::cg {
namespace { uint8_t blank[32]; }
void powerOn(const std::string&, const std::string&) {}
const uint8_t* ankGlyph(uint8_t) { return blank; }
const uint8_t* kanjiGlyph(uint16_t) { return blank; }
bool isUserCharCode(uint16_t) { return false; }
void defineUserChar(uint16_t, const uint8_t*) {}
}
