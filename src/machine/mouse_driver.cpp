#include "machine/mouse_driver.h"
namespace machine::mouse {
State state;
void powerOn(MouseConvention c) { state = State{}; state.convention = c; }
void setHostPosition(int16_t x, int16_t y) { state.x = x; state.y = y; }
void setHostButtons(bool l, bool r) { state.left = l; state.right = r; }
}
