// Software-interrupt dispatch and port writes.  Handlers are native functions keyed by
// the linear address a vector points at, so a program or a test can re-point a vector
// (chain a handler, take one away) exactly as on the machine.
#include "machine/cpu.h"

#include <memory>
#include <unordered_map>
#include <vector>

#include "machine/machine.h"

namespace machine {

namespace {
struct Handlers {
  std::unordered_map<uint32_t, std::unique_ptr<InterruptHandler>> byAddress;
  // Handlers replaced or removed while a handler runs, which may be one of them: kept
  // until the outermost interrupt returns.
  std::vector<std::unique_ptr<InterruptHandler>> retired;
  int running = 0;

  static void forgetFound() {
    for (FoundHandler& f : foundHandlers) f = FoundHandler{};
  }
  void retire(std::unique_ptr<InterruptHandler> h) {
    if (running && h) retired.push_back(std::move(h));
  }
};

Handlers& handlers() {
  static Handlers table;
  return table;
}
}  // namespace

// Constant-initialised, so the dispatch reaches it without asking whether the table
// has been built yet.
constinit FoundHandler foundHandlers[256];

void installHandler(uint16_t segment, uint16_t offset, InterruptHandler handler) {
  Handlers& t = handlers();
  auto& slot = t.byAddress[linear(segment, offset)];
  t.retire(std::move(slot));
  slot = std::make_unique<InterruptHandler>(std::move(handler));
  t.forgetFound();
}

void removeHandlers() {
  Handlers& t = handlers();
  for (auto& [address, h] : t.byAddress) t.retire(std::move(h));
  t.byAddress.clear();
  t.forgetFound();
}

void setVector(uint8_t n, uint16_t segment, uint16_t offset) {
  writeWord(uint32_t(n) * 4, offset);
  writeWord(uint32_t(n) * 4 + 2, segment);
}

FarAddress getVector(uint8_t n) {
  return FarAddress{readWord(uint32_t(n) * 4 + 2), readWord(uint32_t(n) * 4)};
}

namespace {
// The handler at `address`, remembered for its vector.
void find(Handlers& t, FoundHandler& f, uint32_t address) {
  auto it = t.byAddress.find(address);
  InterruptHandler* h = it == t.byAddress.end() ? nullptr : it->second.get();
  auto* function = h ? h->target<void (*)(Registers&)>() : nullptr;
  f = FoundHandler{address, h, function ? *function : nullptr};
}

// A handler while it runs: a handler may install or remove handlers, itself among them;
// what it replaced goes when the outermost interrupt is over.
void runHandler(Handlers& t, InterruptHandler& handler, Registers& r) {
  struct Running {
    Handlers& t;
    explicit Running(Handlers& h) : t(h) { ++t.running; }
    ~Running() {
      if (--t.running == 0 && !t.retired.empty()) t.retired.clear();
    }
  } running(t);
  handler(r);
}
}  // namespace

void raiseNotFound(uint8_t n, Registers& r) {
  const uint8_t* vector = memory + uint32_t(n) * 4;
  const uint32_t address = linear(uint16_t(vector[2] | vector[3] << 8), uint16_t(vector[0] | vector[1] << 8));
  FoundHandler& f = foundHandlers[n];
  Handlers& t = handlers();
  if (f.address != address) find(t, f, address);
  // A plain function cannot be replaced under its own feet: it is called as it is.
  if (void (*function)(Registers&) = f.function) return function(r);
  if (InterruptHandler* handler = f.handler) runHandler(t, *handler, r);
  // No handler: IRET.
}

void portWrite(uint16_t port, uint8_t value) {
  if (port == 0x68) state.displayModeFlipFlop = value;
}

}  // namespace machine
