// The program's own context: a stack the machine allocates once and keeps, entered with
// setcontext and left for good when the program ends, so an end deep inside an interrupt
// handler comes back to the caller of runProgram without unwinding anything.  The program
// never switches back and forth: its context is entered once per run and left once, so
// the caller's place is kept with getcontext, which returns a second time at the end.
//
// WebAssembly has no ucontext, and no stack a program can switch by hand.  Where the
// front end must hand control back to the page while the program waits (the page's
// build), the context is one of emscripten's fibers, whose stack the machine allocates
// the same way, and which Asyncify unwinds into a buffer of its own when it is left; the
// end is the same one-way swap back to the caller, and the program's fiber is never
// resumed.  Elsewhere (the headless build under node) the program runs on the caller's
// stack and its end is a jump back to runProgram (longjmp: nothing unwinds, no
// destructor runs), which spares every function Asyncify's rewriting: the session runs
// three to four times as fast.
//
// AddressSanitizer must be told of every switch between stacks, and the stack's shadow
// is cleared before each run, since the last run left its frames on it without returning.
#include "machine/run.h"

#if defined(__EMSCRIPTEN__) && defined(V2P_RUN_FIBERS)
#include <emscripten/fiber.h>
#define V2P_FIBERS 1
#elif defined(__EMSCRIPTEN__)
#include <csetjmp>
#define V2P_JUMP 1
#else
#include <sys/mman.h>
#include <ucontext.h>
#endif

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define V2P_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define V2P_ASAN 1
#endif
#endif
#if V2P_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace machine {

namespace {

// Ample for the program and for what the front ends do in its polls (the SDL front end
// calls into the display's libraries there); pages are only touched as they are used.
#if !V2P_JUMP
constexpr size_t STACK_BYTES = size_t(8) << 20;
#endif
#if !V2P_FIBERS && !V2P_JUMP
constexpr size_t GUARD_BYTES = 64 << 10;  // below the stack: an overflow faults
#endif

#if V2P_FIBERS
// What Asyncify keeps of each context while it is left: the locals of every frame on it.
constexpr size_t UNWOUND_BYTES = size_t(1) << 20;
#endif

struct Run {
#if V2P_JUMP
  std::jmp_buf caller;
#elif V2P_FIBERS
  char* stack = nullptr;
  char* unwound = nullptr;        // the program's, UNWOUND_BYTES
  char* callerUnwound = nullptr;  // the caller's, UNWOUND_BYTES
  emscripten_fiber_t caller, program;
#else
  char* stack = nullptr;  // STACK_BYTES above a guard
  ucontext_t caller, program;
#endif
  const std::function<int()>* entry = nullptr;
  bool running = false;
  volatile bool left = false;  // the program's context has been entered
  ProgramEnd end;
#if V2P_ASAN
  void* callerFakeStack = nullptr;
  const void* callerStackBottom = nullptr;
  size_t callerStackSize = 0;
#endif
};
Run run;

[[noreturn]] void misuse(const char* what) {
  // A broken invariant of the machine's own callers, not something a program can do.
  std::fprintf(stderr, "v2pedit: internal error: %s\n", what);
  std::abort();
}

[[noreturn]] void leave(ProgramEnd end) {
  if (!run.running) misuse("the program ended while no program was running");
  run.end = end;
  run.running = false;
#if V2P_ASAN
  // Null: this context is never resumed, so its fake stack frames go now.
  __sanitizer_start_switch_fiber(nullptr, run.callerStackBottom, run.callerStackSize);
#endif
#if V2P_FIBERS
  emscripten_fiber_swap(&run.program, &run.caller);
#elif V2P_JUMP
  std::longjmp(run.caller, 1);
#else
  setcontext(&run.caller);
#endif
  misuse("the caller of the run could not be resumed");
}

void programStart() {
#if V2P_ASAN
  __sanitizer_finish_switch_fiber(nullptr, &run.callerStackBottom, &run.callerStackSize);
#endif
  int status = (*run.entry)();
  leave(ProgramEnd{status, false});
}

}  // namespace

#if V2P_JUMP
ProgramEnd runProgram(const std::function<int()>& entry) {
  if (run.running) misuse("a program was started while another was running");
  run.entry = &entry;
  run.running = true;
  run.end = ProgramEnd{};
  if (setjmp(run.caller) == 0) programStart();  // never returns: it ends with a jump
  run.entry = nullptr;
  return run.end;
}
#elif V2P_FIBERS
void fiberStart(void*) { programStart(); }

ProgramEnd runProgram(const std::function<int()>& entry) {
  if (run.running) misuse("a program was started while another was running");
  if (!run.stack) {
    run.stack = static_cast<char*>(std::malloc(STACK_BYTES));
    run.unwound = static_cast<char*>(std::malloc(UNWOUND_BYTES));
    run.callerUnwound = static_cast<char*>(std::malloc(UNWOUND_BYTES));
    if (!run.stack || !run.unwound || !run.callerUnwound)
      misuse("no memory for the program's stack");
  }
  emscripten_fiber_init(&run.program, fiberStart, nullptr, run.stack, STACK_BYTES, run.unwound,
                        UNWOUND_BYTES);
  emscripten_fiber_init_from_current_context(&run.caller, run.callerUnwound, UNWOUND_BYTES);
  run.entry = &entry;
  run.running = true;
  run.end = ProgramEnd{};
  emscripten_fiber_swap(&run.caller, &run.program);  // back here at the end of the run
  run.entry = nullptr;
  return run.end;
}
#else
ProgramEnd runProgram(const std::function<int()>& entry) {
  if (run.running) misuse("a program was started while another was running");
  if (!run.stack) {
    void* p = mmap(nullptr, STACK_BYTES + GUARD_BYTES, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) misuse("no memory for the program's stack");
    mprotect(p, GUARD_BYTES, PROT_NONE);
    run.stack = static_cast<char*>(p) + GUARD_BYTES;
#if V2P_ASAN
    // What the frames of the last run refer to is still referred to, as on any stack.
    __lsan_register_root_region(run.stack, STACK_BYTES);
#endif
  }
#if V2P_ASAN
  ASAN_UNPOISON_MEMORY_REGION(run.stack, STACK_BYTES);
#endif
  getcontext(&run.program);
  run.program.uc_stack.ss_sp = run.stack;
  run.program.uc_stack.ss_size = STACK_BYTES;
  run.program.uc_link = nullptr;
  makecontext(&run.program, programStart, 0);
  run.entry = &entry;
  run.running = true;
  run.end = ProgramEnd{};
  run.left = false;
  getcontext(&run.caller);
  if (!run.left) {
    run.left = true;  // the next return from getcontext is the end of the run
#if V2P_ASAN
    __sanitizer_start_switch_fiber(&run.callerFakeStack, run.stack, STACK_BYTES);
#endif
    setcontext(&run.program);
    misuse("the program's context could not be entered");
  }
#if V2P_ASAN
  __sanitizer_finish_switch_fiber(run.callerFakeStack, nullptr, nullptr);
#endif
  run.entry = nullptr;
  return run.end;
}
#endif

bool programRunning() { return run.running; }

void endProgram(int status) { leave(ProgramEnd{status, false}); }
void stopProgram(int status) { leave(ProgramEnd{status, true}); }

}  // namespace machine
