#include "app/program.h"
int programMain(int, char**) { return 0; }
