// Shared test helpers: a freshly powered machine, temporary folders, running the binary.
#pragma once
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace machine {
// Test names and failure messages name the convention ("pc98", "ms", "none").
void PrintTo(MouseConvention convention, std::ostream* os);
}  // namespace machine

namespace testing_support {

// Powers the machine on with the given configuration (fonts as installed).
void powerOn(const machine::Config& config = machine::Config{});

// A new empty folder under the build tree's test area, removed by nothing (left for
// inspection); each call gives a different folder.
std::string makeTempDir(const std::string& tag);

std::vector<uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
void writeFile(const std::string& path, const std::string& text);

struct RunResult {
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};
// Runs the built v2pedit in `dir` with the environment `env` added (NAME=value entries),
// the given arguments and `stdinText` on standard input.
RunResult runEditor(const std::string& dir, const std::vector<std::string>& env,
                    const std::vector<std::string>& args, const std::string& stdinText = "");
// The same for any program of the build tree (v2ptool, ...).
RunResult runProgram(const std::string& program, const std::string& dir,
                     const std::vector<std::string>& env, const std::vector<std::string>& args,
                     const std::string& stdinText = "");

std::string sourceDir();
std::string binaryDir();

}  // namespace testing_support
