// The console: MS-DOS's CON driver with the PC-9801 extension INT DCh, and the DOS calls
// of INT 21h that the program's C library makes.  This file powers the console on, holds
// the two interrupt handlers and sends standard output on to the host, converted from
// CP932 to UTF-8 (the text screen's own text goes the same way).  The key table and the
// input buffer are in console_keys.cpp, the text screen and the interpretation of standard
// output in console_screen.cpp; console_internal.h is what the three share.  The file
// functions are dos_files.cpp's, the memory functions heap.cpp's, the program segment
// prefix and the environment block loader.cpp's.  It relies on machine::cpu for handlers
// and vectors, on the front end's poll hook while the program waits for a key, and on
// iconv for the conversion.
#include "machine/console.h"

#if defined(__EMSCRIPTEN__)
#include "machine/cp932_table.h"
#else
#include <iconv.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "machine/console_internal.h"
#include "machine/cpu.h"
#include "machine/dos_files.h"
#include "machine/heap.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "machine/run.h"

namespace machine::console {

State state;

namespace {

std::function<void(const std::string&)> hostSink;

// ---- Interrupt handlers ----------------------------------------------------------------

// INT DCh: CL=0Ch read key definitions, 0Dh write them (AX = key number, 0 for all, at
// DS:DX), CL=10h AH=0Ah erase the screen (DL as ESC [ n J).
void consoleHandler(Registers& r) {
  Entry e;
  if (r.cl() == 0x0C && entryOfKeyNumber(r.ax, e))
    std::memcpy(at(r.ds, r.dx), state.keyTable + e.offset, e.size);
  if (r.cl() == 0x0D && entryOfKeyNumber(r.ax, e))
    std::memcpy(state.keyTable + e.offset, at(r.ds, r.dx), e.size);
  if (r.cl() == 0x10 && r.ah() == 0x0A && r.dl() <= 2) eraseScreen(r.dl());
}

// The DOS functions other than the memory calls.
[[gnu::noinline]] void dosFunction(Registers& r) {
  switch (r.ah()) {
    case 0x07:  // read a byte, no echo: the program waits here, the front end runs
    case 0x08:
      while (state.input.empty()) poll(Poll::keyAvailable);
      r.setAl(state.input.front());
      state.input.pop_front();
      break;
    case 0x0B:
      poll(Poll::keyAvailable);
      r.setAl(state.input.empty() ? 0x00 : 0xFF);
      break;
    case 0x40:
      if (r.bx == 1 || r.bx == 2) {
        writeStandardOutput(at(r.ds, r.dx), r.cx);
        r.ax = r.cx;
        r.carry = false;
      } else {
        dos::fileService(r);
      }
      break;
    case 0x51:  // BX = the program segment prefix's segment (51h is 62h's older twin)
    case 0x62:
      r.bx = PSP_SEGMENT;
      break;
    case 0x4C:
      endHostLine();
      endProgram(r.al());  // back to whoever started the run
    default: dos::fileService(r); break;  // the file functions, or nothing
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

void powerOn() {
  state = State{};
  std::memcpy(state.keyTable, DEFAULT_KEY_TABLE.data(), KEY_TABLE_BYTES);
  installHandler(BIOS_SEGMENT, CONSOLE_HANDLER_OFFSET, consoleHandler);
  installHandler(BIOS_SEGMENT, DOS_HANDLER_OFFSET, dosHandler);
  setVector(0xDC, BIOS_SEGMENT, CONSOLE_HANDLER_OFFSET);
  setVector(0x21, BIOS_SEGMENT, DOS_HANDLER_OFFSET);
}

// ---- Host output -----------------------------------------------------------------------

#if defined(__EMSCRIPTEN__)
namespace {
void putUtf8(std::string& out, uint16_t u) {
  if (u < 0x80) {
    out += char(u);
  } else if (u < 0x800) {
    out += char(0xC0 | u >> 6);
    out += char(0x80 | (u & 0x3F));
  } else {
    out += char(0xE0 | u >> 12);
    out += char(0x80 | ((u >> 6) & 0x3F));
    out += char(0x80 | (u & 0x3F));
  }
}
}  // namespace

// The same conversion as iconv's below, from its table: a code CP932 does not hold is the
// replacement character, and takes two bytes when it starts with a lead byte.
std::string cp932ToUtf8(const std::string& in) {
  std::string out;
  for (size_t i = 0; i < in.size();) {
    uint8_t b = uint8_t(in[i]);
    uint16_t u = 0;
    size_t n = 1;
    if (isLeadByte(b) && i + 1 < in.size()) {
      n = 2;
      uint8_t t = uint8_t(in[i + 1]);
      int lead = b <= 0x9F ? b - 0x81 : b - 0xE0 + 31;
      if (t >= 0x40 && t <= 0xFC) u = CP932_PAIRS[lead][t - 0x40];
    } else if (!isLeadByte(b)) {
      u = CP932_SINGLE[b];
      if (b == 0) putUtf8(out, 0);
    }
    if (u != 0) putUtf8(out, u);
    else if (b != 0 || n == 2) out += "\xEF\xBF\xBD";
    i += n;
  }
  return out;
}
#else
std::string cp932ToUtf8(const std::string& in) {
  static iconv_t cd = iconv_open("UTF-8", "CP932");
  std::string out;
  if (cd == iconv_t(-1)) return in;  // no converter: pass the bytes on as they are
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  char buffer[256];
  while (left > 0) {
    char* dst = buffer;
    size_t room = sizeof buffer;
    size_t rc = iconv(cd, &src, &left, &dst, &room);
    out.append(buffer, size_t(dst - buffer));
    if (rc == size_t(-1) && errno != E2BIG) {
      // A code CP932 does not hold (a user character, say): the replacement character.
      out += "\xEF\xBF\xBD";
      size_t skip = (isLeadByte(uint8_t(*src)) && left >= 2) ? 2 : 1;
      src += skip;
      left -= skip;
    }
  }
  return out;
}
#endif

void sendToHost(const std::string& utf8) {
  if (hostSink) {
    hostSink(utf8);
    return;
  }
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  std::fflush(stdout);
}

void endHostLine() {
  if (!state.hostLineOpen) return;
  state.hostLineOpen = state.hostLineHadSequence = false;
  sendToHost("\n");
}

void setHostOutput(std::function<void(const std::string& utf8)> sink) {
  hostSink = std::move(sink);
}

}  // namespace machine::console
