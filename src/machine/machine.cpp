// Power-on: the address space and the vector table are cleared and every device is
// reset and installed in a fixed order, so that the machine can be powered on again and
// again in one process (the tests do) and always starts the same.
#include "machine/machine.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "machine/cg.h"
#include "machine/console/console.h"
#include "machine/cpu.h"
#include "machine/crtbios.h"
#include "machine/dos/dos_files.h"
#include "machine/dos/heap.h"
#include "machine/dos/int21.h"
#include "machine/ems.h"
#include "machine/lio/lio.h"
#include "machine/memory.h"
#include "machine/mouse_driver.h"
#include "machine/run.h"

namespace machine {

State state;

namespace {
Config currentConfig;
PollHook pollHook;
}  // namespace

void powerOn(const Config& config) {
  currentConfig = config;
  // The EMS frames show their own memory until the driver maps a page there.
  for (int i = 0; i < FRAME_COUNT; ++i) setFrameView(i, nullptr);
  // The first power-on finds the address space as the process started: zero, and not yet
  // given pages by the kernel, which clearing it would fault in one by one.
  static bool poweredOnBefore = false;
  if (poweredOnBefore) std::memset(memory, 0, sizeof(memory));
  poweredOnBefore = true;
  removeHandlers();
  state = State{};
  heap::powerOn(config.heapBytes);
  cg::powerOn(config.kanjiFont, config.ankFont);
  lio::powerOn();
  crtbios::powerOn();
  console::powerOn();
  dos::installInt21();
  dos::powerOn();
  backups::startRun(config.backups);
  mouse::powerOn(config.mouse);
  ems::powerOn(config.emsPages);
  // As DOS says when its environment is full: the variable is not there for the program.
  // Only its name is said (a value may be a secret), in printable characters.
  for (const std::string& variable : loadEnvironment(config.environment)) {
    std::string name = variable.substr(0, variable.find('='));
    for (char& c : name)
      if (uint8_t(c) < 0x20 || uint8_t(c) >= 0x7F) c = '?';
    std::fprintf(stderr,
                 "v2pedit: the environment does not fit in DOS's 32 KB: %s is left out\n",
                 name.c_str());
  }
}

std::vector<std::string> hostEnvironment() {
  std::vector<std::string> variables;
  for (char** p = environ; p && *p; ++p) variables.emplace_back(*p);
  return variables;
}

const Config& config() { return currentConfig; }

void setPollHook(PollHook hook) { pollHook = std::move(hook); }

void poll(Poll kind) {
  if (pollHook) pollHook(kind);
}

}  // namespace machine
