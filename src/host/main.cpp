#include "app/program.h"
#include "machine/machine.h"
int main(int argc, char** argv) {
  machine::powerOn();
  return programMain(argc, argv);
}
