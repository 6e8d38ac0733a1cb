// Long random runs of create, raise, move, drag and close against a plain model: after
// every step the planes must equal the open windows painted bottom to top over the first
// background, and when the last window has closed, the first background itself, with
// conventional memory and EMS pages all given back.  Runs vary the EMS pages, the
// memory budget and the sizes, so windows fall back from EMS and operations run short.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "input/events.h"
#include "pc98/mouse.h"
#include "machine/cpu.h"
#include "machine/ems.h"
#include "machine/dos/heap.h"
#include "machine/machine.h"
#include "machine/mouse_driver.h"
#include "pc98/planes.h"
#include "support/support.h"
#include "wm/wm_support.h"
#include "text/textout.h"
#include "wm/drag.h"
#include "wm/raise.h"
#include "wm/window.h"

namespace {

using wm_test::Planes;
using wm_test::readPlanes;

// One open window as the model sees it: where it stands and the bytes it paints.
struct Shown : wm_test::Area {
  Window* window;
  uint8_t id;
};

struct RunConfig {
  uint16_t emsPages;
  uint32_t heapBytes;
  bool grabEmsHalfway;  // the test takes every free page in the middle of the run
  uint32_t seed;
};

void PrintTo(const RunConfig& c, std::ostream* os) {
  *os << "seed " << c.seed << ", " << c.emsPages << " EMS pages, " << c.heapBytes << " bytes"
      << (c.grabEmsHalfway ? ", EMS taken halfway" : "");
}

class RandomRun {
 public:
  explicit RandomRun(const RunConfig& c) : config_(c), rng_(c.seed) {
    testing_support::powerOn({.emsPages = c.emsPages, .heapBytes = c.heapBytes});
    machine::setPollHook({});
    emsAvailable = detectEms();
    testing_support::fillPlanes(rng_);
    background_ = readPlanes();
    heapAtStart_ = machine::heap::bytesInUse();
    freePagesAtStart_ = machine::ems::freePages();
  }

  void step(int n) {
    if (config_.grabEmsHalfway && n == 150) grabEms();
    int op = pick(100);
    if (open_.empty() || (op < 30 && open_.size() < 9))
      create();
    else if (op < 50)
      raise(pick(open_.size()));
    else if (op < 65)
      move(pick(open_.size()));
    else if (op < 75)
      drag(pick(open_.size()));
    else
      close(pick(open_.size()));
    check();
  }

  void closeAll() {
    while (!open_.empty()) {
      size_t i = pick(open_.size());
      Window* w = open_[i].window;
      closeWindow(w);
      if (onStack(w)) {
        // Too short of memory to take it out from under the others: the top window
        // needs none.
        ++fellShort;
        i = open_.size() - 1;
        closeWindow(open_[i].window);
        ASSERT_FALSE(onStack(open_[i].window));
      }
      open_.erase(open_.begin() + long(i));
      check();
    }
    EXPECT_EQ(readPlanes(), background_) << "seed " << config_.seed;
    releaseEms();
    EXPECT_EQ(machine::heap::bytesInUse(), heapAtStart_);
    EXPECT_EQ(machine::ems::freePages(), freePagesAtStart_);
    EXPECT_EQ(machine::ems::handlesInUse(), 0);
  }

  int created = 0, inEms = 0, fellShort = 0;

 private:
  size_t pick(size_t n) { return size_t(rng_() % n); }

  bool onStack(const Window* w) const {
    for (Window* v = windowStackTop; v; v = v->next)
      if (v == w) return true;
    return false;
  }

  void toTop(size_t i) {
    Shown s = open_[i];
    open_.erase(open_.begin() + long(i));
    open_.push_back(s);
  }

  void create() {
    int16_t shadow = int16_t(pick(2));
    int16_t cellHeight = pick(2) ? 18 : 16;
    int16_t title = int16_t(std::vector<int16_t>{0, 8, 20}[pick(3)]);
    bool large = pick(10) == 0;
    int16_t columns = int16_t(1 + pick(large ? 79 : 30));
    int16_t maxRows = int16_t((392 - title - 8 * shadow) / cellHeight);
    int16_t rows = int16_t(1 + pick(size_t(large ? maxRows : std::min<int16_t>(maxRows, 8))));
    int16_t x = pick(5) == 0 ? -1 : int16_t(pick(640));
    int16_t y = pick(5) == 0 ? -1 : int16_t(pick(400));
    Window* w = createWindow(x, y, columns, rows, 8, cellHeight, title, shadow);
    if (!w) {
      ++fellShort;
      return;
    }
    ++created;
    inEms += w->inEms;
    Shown s{wm_test::areaOf(w), w, uint8_t(created)};
    wm_test::paintWindow(s, s.id);
    open_.push_back(s);
  }

  void raise(size_t i) {
    Window* w = open_[i].window;
    raiseWindow(w);
    if (windowStackTop != w) {
      ++fellShort;
      return;
    }
    toTop(i);
  }

  void land(size_t i, int16_t x, int16_t y) {
    Window* w = open_[i].window;
    if (windowStackTop != w || w->x != x || w->y != y) {
      ++fellShort;
      return;
    }
    open_[i].x = x;
    open_[i].y = y;
    toTop(i);
  }

  void move(size_t i) {
    const Shown& s = open_[i];
    int16_t nx = int16_t(pick(size_t(640 - s.columns * 8 + 1)));
    int16_t ny = int16_t(pick(size_t(400 - s.pixelHeight + 1)));
    moveWindow(s.window, nx, ny);
    land(i, int16_t(nx & ~7), ny);
  }

  // A drag through the driver: a few pointer moves, any of them beyond the range.
  void drag(size_t i) {
    const Shown& s = open_[i];
    int16_t offX = int16_t(pick(size_t(s.columns * 8))), offY = int16_t(pick(size_t(s.pixelHeight)));
    int16_t lastX = int16_t(s.x + offX), lastY = int16_t(s.y + offY);
    mouseX = lastX;
    mouseY = lastY;
    machine::mouse::setHostPosition(lastX, lastY);
    machine::mouse::setHostButtons(true, false);
    std::vector<std::pair<int16_t, int16_t>> steps(pick(4));
    for (auto& p : steps) {
      p = {int16_t(int(pick(760)) - 60), int16_t(int(pick(520)) - 60)};
      lastX = std::clamp<int16_t>(p.first, offX, int16_t(640 - s.columns * 8 + offX));
      lastY = std::clamp<int16_t>(p.second, offY, int16_t(400 - s.pixelHeight + offY));
    }
    size_t reads = 0;
    machine::setPollHook([&](machine::Poll) {
      size_t r = reads++;
      if (r < steps.size())
        machine::mouse::setHostPosition(steps[r].first, steps[r].second);
      else
        machine::mouse::setHostButtons(false, false);
    });
    dragWindow(s.window);
    machine::setPollHook({});
    mouseHide();
    land(i, int16_t((lastX - offX) & ~7), int16_t(lastY - offY));
  }

  void close(size_t i) {
    Window* w = open_[i].window;
    closeWindow(w);
    if (onStack(w)) {
      ++fellShort;
      return;
    }
    open_.erase(open_.begin() + long(i));
  }

  void grabEms() {
    uint16_t pages = machine::ems::freePages();
    if (!pages) return;
    machine::Registers r = testing_support::int67(0x4300, pages);
    ASSERT_EQ(r.ah(), 0);
    grabbed_ = r.dx;
  }

  void releaseEms() {
    if (!grabbed_) return;
    testing_support::int67(0x4500, 0, grabbed_);
    grabbed_ = 0;
  }

  // The planes against the painter's picture.  A window's shadow corners are not its
  // own: the screen shows there what lies below it, as the painter's picture does, so
  // every byte is compared (only the save-under bytes of a corner may be stale).
  void check() {
    Planes want = background_;
    for (const Shown& s : open_) wm_test::paintWindow(s, s.id, &want);
    Planes got = readPlanes();
    for (int k = 0; k < 4; ++k)
      for (uint16_t i = 0; i < PLANE_BYTES; ++i)
        if (got[k * PLANE_BYTES + i] != want[k * PLANE_BYTES + i]) {
          FAIL() << "seed " << config_.seed << ": plane " << k << " line " << i / 80 << " byte "
                 << i % 80 << " after " << created << " windows";
        }
    // The stack is the model's order, top first, each window where the model has it.
    Window* w = windowStackTop;
    for (auto s = open_.rbegin(); s != open_.rend(); ++s, w = w ? w->next : nullptr) {
      ASSERT_EQ(w, s->window);
      ASSERT_EQ(w->x, s->x);
      ASSERT_EQ(w->y, s->y);
    }
    ASSERT_EQ(w, nullptr);
  }

  RunConfig config_;
  std::mt19937 rng_;
  std::vector<Shown> open_;
  Planes background_;
  uint32_t heapAtStart_ = 0;
  uint16_t freePagesAtStart_ = 0;
  uint16_t grabbed_ = 0;
};

class WindowModel : public testing::TestWithParam<RunConfig> {};

TEST_P(WindowModel, ScreenIsThePaintersPictureAfterEveryStep) {
  RandomRun run(GetParam());
  for (int n = 0; n < 400 && !HasFatalFailure() && !HasFailure(); ++n) run.step(n);
  if (HasFailure()) return;
  run.closeAll();
  EXPECT_GT(run.created, 40);
  RecordProperty("windows", run.created);
  RecordProperty("inEms", run.inEms);
  RecordProperty("fellShort", run.fellShort);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, WindowModel,
    testing::Values(RunConfig{0, 400000, false, 1}, RunConfig{0, 400000, false, 2},
                    RunConfig{32, 400000, false, 3}, RunConfig{32, 400000, false, 4},
                    RunConfig{6, 400000, false, 5}, RunConfig{6, 400000, false, 6},
                    RunConfig{64, 400000, true, 7}, RunConfig{64, 400000, true, 8},
                    RunConfig{32, 40000, false, 9}, RunConfig{0, 120000, false, 10},
                    RunConfig{12, 90000, true, 11}, RunConfig{256, 585728, false, 12}),
    [](const testing::TestParamInfo<RunConfig>& info) {
      const RunConfig& c = info.param;
      return "seed" + std::to_string(c.seed) + "_ems" + std::to_string(c.emsPages) + "_heap" +
             std::to_string(c.heapBytes) + (c.grabEmsHalfway ? "_emsTaken" : "");
    });

}  // namespace
