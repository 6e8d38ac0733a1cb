// Runs the program in-process, driven by a list of steps applied one at a time whenever
// the program has settled, by the headless front end's own rule (host/step_rule.h).  A
// step may feed input or look at the machine.  The program runs on the machine
// (machine::runProgram), so its end through DOS comes back here with the status and a
// test can look at the machine and the files afterwards.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "machine/console/console.h"
#include "machine/machine.h"

namespace testing_support {

struct Step {
  std::function<void()> action;
  std::string what;
};

Step key(machine::console::Key k);
Step type(const std::string& text);
Step moveTo(int x, int y);
Step press(bool left = true);
Step release(bool left = true);
std::vector<Step> click(int x, int y, bool left = true);  // move, press, release
Step check(std::function<void()> f, const std::string& what = "check");

struct SessionResult {
  int status = -1;
  bool scriptEnded = false;  // every step ran and the program waited again
  bool stuck = false;        // a step waited too long
  std::string output;        // standard output in UTF-8
};

// Powers the machine on with `config`, runs programMain with the arguments in the
// current folder, and applies the steps.  When the steps run out and the program waits
// again, the run stops with scriptEnded (the program is left where it stands).
SessionResult runSession(const std::vector<std::string>& args, const std::vector<Step>& steps,
                         const machine::Config& config = machine::Config{});

// Adds the steps of `more` to `steps`.
void append(std::vector<Step>& steps, const std::vector<Step>& more);

// The screen as shown: planes through the palette (RGBA, 640x400).
std::vector<uint32_t> screenPixels();

bool readPng(const std::string& path, int& width, int& height, std::vector<uint32_t>& rgba);

// Changes the current folder for the lifetime of the object.
struct InFolder {
  explicit InFolder(const std::string& dir);
  ~InFolder();
  std::string previous;
};

}  // namespace testing_support
