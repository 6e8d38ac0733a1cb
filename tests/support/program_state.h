// The program's static data as the DOS loader gives it at every start, and the start.  A
// run that was stopped in the middle (a test session, a fuzz input) leaves the data as it
// stood, so every run puts it back first.  Header-only, so the fuzz targets use it without GoogleTest.
#pragma once
#include <string>
#include <vector>

#include "app/program.h"
#include "machine/run.h"

namespace testing_support {

inline void resetProgramState() {
  loadProgram();
}

// Runs the program on the machine as the DOS loader starts it, with the given arguments
// after its name, until it ends or the poll hook stops it.
inline machine::ProgramEnd startProgram(const std::vector<std::string>& args) {
  std::vector<std::string> argvStore = {"V2PEDIT.EXE"};
  argvStore.insert(argvStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  return machine::runProgram([&] { return programMain(int(argvStore.size()), argv.data()); });
}

}  // namespace testing_support
