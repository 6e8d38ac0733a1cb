// The program's entry, as the DOS loader starts it.
#pragma once

int programMain(int argc, char** argv);
