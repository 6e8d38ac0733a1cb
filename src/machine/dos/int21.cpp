// The INT 21h dispatch.  The memory calls are heap.cpp's, the file functions
// dos_files.cpp's, the console's input buffer and standard output console.cpp's, the
// program segment prefix loader.cpp's.  Reading a key is where the program waits: the
// front end gets its turn through the machine's poll hook until a byte is there.  The
// program's paths are DOS paths and the file functions' the host's: each path handed
// over is mapped for the call and given back as the program wrote it, and the current
// folder is handed back the DOS way (paths.h).
#include "machine/dos/int21.h"

#include "machine/console/console.h"
#include "machine/cpu.h"
#include "machine/dos/dos_files.h"
#include "machine/dos/heap.h"
#include "machine/dos/paths.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "machine/run.h"

namespace machine::dos {

namespace {

// The file functions, with the paths the DOS way on the program's side.
void fileFunction(Registers& r) {
  switch (r.ah()) {
    case 0x3D:  // open, attributes, find first: the path at DS:DX
    case 0x43:
    case 0x4E: {
      char* path = reinterpret_cast<char*>(at(r.ds, r.dx));
      const uint16_t ds = r.ds, dx = r.dx;
      swapSeparators(path, PATH_BYTES);
      fileService(r);
      swapSeparators(reinterpret_cast<char*>(at(ds, dx)), PATH_BYTES);
      break;
    }
    case 0x47: {  // the current folder, into DS:SI
      const uint16_t ds = r.ds, si = r.si;
      fileService(r);
      if (!r.carry) swapSeparators(reinterpret_cast<char*>(at(ds, si)), PATH_BYTES);
      break;
    }
    default: fileService(r); break;  // the other file functions, or nothing
  }
}

// The DOS functions other than the memory calls.
[[gnu::noinline]] void dosFunction(Registers& r) {
  std::deque<uint8_t>& input = console::state.input;
  switch (r.ah()) {
    case 0x07:  // read a byte, no echo: the program waits here, the front end runs
    case 0x08:
      while (input.empty()) poll(Poll::keyAvailable);
      r.setAl(input.front());
      input.pop_front();
      break;
    case 0x0B:
      poll(Poll::keyAvailable);
      r.setAl(input.empty() ? 0x00 : 0xFF);
      break;
    case 0x40:
      if (r.bx == 1 || r.bx == 2) {
        if (r.bx == 1) console::writeStandardOutput(at(r.ds, r.dx), r.cx);
        else console::writeStandardError(at(r.ds, r.dx), r.cx);
        r.ax = r.cx;
        r.carry = false;
      } else {
        fileFunction(r);
      }
      break;
    case 0x51:  // BX = the program segment prefix's segment (51h is 62h's older twin)
    case 0x62:
      r.bx = PSP_SEGMENT;
      break;
    case 0x4C:
      console::endHostLine();
      endProgram(r.al());  // back to whoever started the run
    default: fileFunction(r); break;  // the file functions, or nothing
  }
}

void dosHandler(Registers& r) {
  // Memory calls, the program's most frequent (a few for every window it opens, raises
  // or closes), first and with nothing to save on the way: the other functions are out
  // of line, so that the way to the heap saves no register for them.
  if (r.ah() == 0x48) return heap::dosAllocate(r);
  if (r.ah() == 0x49) return heap::dosRelease(r);
  dosFunction(r);
}

}  // namespace

void installInt21() {
  installHandler(BIOS_SEGMENT, INT21_HANDLER_OFFSET, dosHandler);
  setVector(0x21, BIOS_SEGMENT, INT21_HANDLER_OFFSET);
}

}  // namespace machine::dos
