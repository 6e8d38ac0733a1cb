// The program's entry, as the DOS loader starts it.
#pragma once

int programMain(int argc, char** argv);

// Lays out the program's variables in its data segment from their initial image, as the
// DOS loader does before each start; the machine must be powered on.
void loadProgram();
