#include "machine/ems.h"
namespace machine::ems {
void powerOn(uint16_t) {}
uint16_t freePages() { return 0; }
uint16_t handlesInUse() { return 0; }
}
