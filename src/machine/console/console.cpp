// The console: MS-DOS's CON driver with the PC-9801 extension INT DCh.  This file powers
// the console on, holds the INT DCh handler and sends standard output on to the host,
// converted from CP932 to UTF-8 (the text screen's own text goes the same way).  The key
// table and the input buffer are in console_keys.cpp, the text screen and the
// interpretation of standard output in console_screen.cpp; console_internal.h is what the
// three share.  DOS's calls for console input and output (INT 21h) reach the input buffer
// and standard output from dos/int21.cpp.  It relies on machine::cpu for the handler and
// its vector, and on iconv for the conversion.
#include "machine/console/console.h"

#if defined(__EMSCRIPTEN__)
#include "machine/cp932_table.h"
#else
#include <iconv.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "machine/console/console_internal.h"
#include "machine/cpu.h"
#include "machine/memory.h"

namespace machine::console {

State state;

namespace {

std::function<void(const std::string&)> hostSink;
std::function<void(const std::string&)> hostErrorSink;
std::string errorLine;  // standard error's bytes since its last line break

}  // namespace

void writeStandardError(const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] == '\r') continue;
    if (bytes[i] != '\n') {
      errorLine += char(bytes[i]);
      continue;
    }
    if (hostErrorSink) {
      hostErrorSink(errorLine);
    } else {
      std::fprintf(stderr, "%s\n", errorLine.c_str());
      std::fflush(stderr);
    }
    errorLine.clear();
  }
}

namespace {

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

}  // namespace

void powerOn() {
  state = State{};
  errorLine.clear();
  std::memcpy(state.keyTable, DEFAULT_KEY_TABLE.data(), KEY_TABLE_BYTES);
  installHandler(BIOS_SEGMENT, CONSOLE_HANDLER_OFFSET, consoleHandler);
  setVector(0xDC, BIOS_SEGMENT, CONSOLE_HANDLER_OFFSET);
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

void setHostErrorOutput(std::function<void(const std::string& line)> sink) {
  hostErrorSink = std::move(sink);
}

}  // namespace machine::console
