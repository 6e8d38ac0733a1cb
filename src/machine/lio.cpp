#include "machine/lio.h"
namespace machine::lio { State state; void powerOn() { state = State{}; } }
