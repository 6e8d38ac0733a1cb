#include "machine/crtbios.h"
namespace machine::crtbios { State state; void powerOn() { state = State{}; } }
