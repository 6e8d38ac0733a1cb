// The page's front end: the poll hook, the canvas, and the page's events through the
// step rule.  The JavaScript half is web/page.js (Module.v2p there).
#include "host/web_page.h"

#include <emscripten.h>

#include <string>
#include <vector>

#include "host/headless.h"
#include "host/render.h"
#include "host/script.h"
#include "host/step_rule.h"
#include "machine/console/console.h"
#include "machine/machine.h"
#include "machine/run.h"

// The page's side, in page.js: its queue of event lines, the canvas, and the wait.
EM_JS(int, v2p_events_queued, (), { return Module.v2p.queued(); });
EM_JS(int, v2p_take_event, (char* out, int room), {
  const line = Module.v2p.take();
  stringToUTF8(line, out, room);
  return 1;
});
// The lines as they stand in the module's memory, put on the canvas without a copy.
EM_JS(void, v2p_present, (const uint32_t* rgba, int first, int count), {
  const lines = new Uint8ClampedArray(HEAPU8.buffer, rgba + first * 2560, count * 2560);
  Module.v2p.present(new ImageData(lines, 640, count), first);
});
EM_JS(int, v2p_stop_asked, (), { return Module.v2p.stopAsked(); });
EM_JS(void, v2p_shot, (const char* name), { Module.v2p.shot(UTF8ToString(name)); });
EM_ASYNC_JS(void, v2p_wait, (int ms), { await Module.v2p.wait(ms); });

namespace host::web {

namespace {

struct Page {
  StepRule rule;
  std::vector<Step> pending;  // the steps of the event line taken last
  size_t next = 0, acted = 0;
  bool left = false, right = false;
  ScreenChanges changes;
  LineSet lines{};
  std::vector<uint32_t> picture = std::vector<uint32_t>(SCREEN_PIXELS);
  double frameDue = 0;
  WaitRule waitRule;
};
Page* page = nullptr;

bool present();

bool stepsLeft() { return page->next < page->pending.size() || v2p_events_queued() > 0; }

// The next action of the event steps, taking the page's next line when those are done.
// A line the script's language refuses (which the page never sends) is passed over.
void applyNext() {
  while (page->next >= page->pending.size()) {
    std::vector<char> line(4096);
    v2p_take_event(line.data(), int(line.size()));
    std::string error;
    page->pending.clear();
    page->next = page->acted = 0;
    if (!parseScript(line.data(), page->pending, error) || page->pending.empty()) {
      if (v2p_events_queued() == 0) return;
    }
  }
  const Step& step = page->pending[page->next];
  size_t acted = page->acted++;
  if (page->acted == actions(step)) {
    ++page->next;
    page->acted = 0;
  }
  // A picture asked for (by a test, as a script's `shot`) is the canvas as it stands at
  // this very poll, as the headless front end takes it.
  if (step.kind == StepKind::shot) {
    present();
    v2p_shot(step.file.c_str());
    return;
  }
  headless::actInput(step, acted, page->left, page->right);
}

// Draws the changed lines, a run of lines at a time; true when anything was drawn.
bool present() {
  if (!page->changes.take(page->lines)) return false;
  renderScreenLines(page->picture.data(), page->lines);
  for (int y = 0; y < SCREEN_HEIGHT;) {
    if (!page->lines[size_t(y)]) {
      ++y;
      continue;
    }
    int first = y;
    while (y < SCREEN_HEIGHT && page->lines[size_t(y)]) ++y;
    v2p_present(page->picture.data(), first, y - first);
  }
  return true;
}

void onPoll(machine::Poll kind) {
  // 1. The page asked for another folder or setting: the run stops where it stands, as
  //    when a window is closed; nothing unconfirmed is written.
  if (v2p_stop_asked()) {
    machine::console::endHostLine();
    machine::stopProgram(0);
  }
  // 2. The page's next event, when the program has settled.
  if (page->rule.atPoll(kind, stepsLeft()) == StepRule::Turn::step) {
    applyNext();
    page->waitRule.gaveInput();
    return;
  }
  // 3. A frame, when one is due.
  double now = emscripten_get_now();
  bool drew = false;
  if (now >= page->frameDue) {
    drew = present();
    page->frameDue = now + FRAME_INTERVAL_US / 1000.0;
  }
  // 4. The program waits: back to the page until an event arrives or a frame is due
  //    (at once when one was drawn, so that the page shows it).
  if (!page->waitRule.waits(kind) || stepsLeft()) {
    if (drew) v2p_wait(0);
    return;
  }
  int ms = IDLE_WAIT_MS;
  if (drew) ms = 0;
  else if (page->changes.differs()) ms = int(page->frameDue - now) + 1;
  v2p_wait(ms < 0 ? 0 : ms);
}

}  // namespace

// The first frame comes at the program's first poll (frameDue is 0): the power-on
// screen before it would be shown for a few milliseconds and cost a whole frame.
void start() {
  delete page;
  page = new Page;
  machine::setPollHook(onPoll);
}

void stop() {
  machine::setPollHook(nullptr);
  if (page) present();
  delete page;
  page = nullptr;
}

}  // namespace host::web
