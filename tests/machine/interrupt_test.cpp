// Software interrupts: the handler a vector points at is the one that runs, however the
// vector or the handlers changed since the last time it was raised, and a handler may
// change the handlers (itself among them) while it runs.
#include <gtest/gtest.h>

#include <memory>

#include "machine/cpu.h"
#include "machine/memory.h"
#include "support/support.h"

namespace {

constexpr uint8_t VECTOR = 0x60;
constexpr uint16_t SEGMENT = 0x0050;

// Raises the vector with AX = 0 and gives back what the handler left in AX.
uint16_t raised() {
  machine::Registers r;
  machine::raiseInterrupt(VECTOR, r);
  return r.ax;
}

machine::InterruptHandler answering(uint16_t value) {
  return [value](machine::Registers& r) { r.ax = value; };
}

class Interrupts : public testing::Test {
 protected:
  void SetUp() override {
    testing_support::powerOn();
    machine::installHandler(SEGMENT, 0, answering(1));
    machine::installHandler(SEGMENT, 4, answering(2));
    machine::setVector(VECTOR, SEGMENT, 0);
    ASSERT_EQ(raised(), 1);
  }
};

TEST_F(Interrupts, TheVectorDecidesWhichHandlerRuns) {
  const struct {
    const char* what;
    void (*change)();
    uint16_t answer;  // 0: no handler, a bare IRET
  } cases[] = {
      {"re-pointed", [] { machine::setVector(VECTOR, SEGMENT, 4); }, 2},
      {"re-pointed by writing the table",
       [] { machine::writeWord(uint32_t(VECTOR) * 4, 4); }, 2},
      {"pointed at no handler", [] { machine::setVector(VECTOR, SEGMENT, 8); }, 0},
      {"its handler replaced", [] { machine::installHandler(SEGMENT, 0, answering(3)); }, 3},
      {"all handlers removed", [] { machine::removeHandlers(); }, 0},
      {"a handler installed where it points",
       [] {
         machine::setVector(VECTOR, SEGMENT, 8);
         raised();
         machine::installHandler(SEGMENT, 8, answering(4));
       },
       4},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    SetUp();
    k.change();
    EXPECT_EQ(raised(), k.answer);
    EXPECT_EQ(raised(), k.answer);  // and again, once it has been found
  }
}

TEST_F(Interrupts, AHandlerMayReplaceOrRemoveItselfWhileItRuns) {
  // The handler's own state is used after the replacement, so a handler destroyed while
  // it runs would be read after it was freed (which the sanitizers report).
  auto count = std::make_shared<int>(0);
  machine::installHandler(SEGMENT, 0, [count](machine::Registers& r) {
    machine::installHandler(SEGMENT, 0, answering(5));
    r.ax = uint16_t(++*count + 10);
  });
  EXPECT_EQ(raised(), 11);
  EXPECT_EQ(raised(), 5);

  machine::installHandler(SEGMENT, 0, [count](machine::Registers& r) {
    machine::removeHandlers();
    r.ax = uint16_t(++*count + 10);
  });
  EXPECT_EQ(raised(), 12);
  EXPECT_EQ(raised(), 0);
  EXPECT_EQ(count.use_count(), 1);  // both are gone once the interrupt is over
}

// A handler that raises another interrupt, which replaces the first handler: the first
// one finishes its work all the same.
TEST_F(Interrupts, NestedInterruptsMayReplaceTheOuterHandler) {
  auto count = std::make_shared<int>(0);
  machine::installHandler(SEGMENT, 4, [](machine::Registers& r) {
    machine::installHandler(SEGMENT, 0, answering(7));
    r.ax = 2;
  });
  machine::installHandler(SEGMENT, 0, [count](machine::Registers& r) {
    machine::Registers inner;
    machine::raiseInterrupt(VECTOR + 1, inner);
    r.ax = uint16_t(inner.ax + ++*count * 100);
  });
  machine::setVector(VECTOR + 1, SEGMENT, 4);
  EXPECT_EQ(raised(), 102);
  EXPECT_EQ(count.use_count(), 1);
  EXPECT_EQ(raised(), 7);
}

}  // namespace
