#include "machine/console.h"
namespace machine::console {
void powerOn() {}
void pressKey(Key) {}
void typeChar(char) {}
bool inputEmpty() { return true; }
static uint8_t table[KEY_TABLE_BYTES];
const uint8_t* keyTable() { return table; }
bool functionKeyRowShown() { return true; }
void renderTextScreen(uint32_t*) {}
std::string textScreenText() { return {}; }
void setHostOutput(std::function<void(const std::string&)>) {}
}
