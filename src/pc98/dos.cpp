// The few C library services the program uses, carried out through DOS (INT 21h) as its
// compiler's library does: standard output is handle 1 and standard error handle 2, the
// key test is function 0Bh, the unechoed read function 07h, files functions 3Dh-42h, 47h,
// 4Eh and 59h, memory functions 48h and 49h, the program segment prefix (and through it
// the environment) function 62h, the end of the program function 4Ch.  Paths and file
// bytes pass through buffers of the data segment, in pieces that fit them.
#include "pc98/dos.h"

#include <cstdio>
#include <cstring>

#include "machine/cpu.h"
#include "machine/run.h"
#include "pc98/far.h"
#include "pc98/state.h"

namespace {

// Through the data segment's output buffer, in pieces that fit it.
void writeHandle(uint16_t handle, const char* bytes, uint16_t length) {
  while (length > 0) {
    uint16_t n = length < DS_OUTPUT_BYTES ? length : DS_OUTPUT_BYTES;
    std::memcpy(pc98Data().output, bytes, n);
    machine::Registers r;
    r.ax = 0x4000;
    r.bx = handle;
    r.cx = n;
    r.ds = DATA_SEGMENT;
    r.dx = dsOffset(pc98Data().output);
    machine::raiseInterrupt(0x21, r);
    bytes += n;
    length = uint16_t(length - n);
  }
}

}  // namespace

void dosWrite(const char* bytes, uint16_t length) { writeHandle(1, bytes, length); }

void dosWriteError(const char* bytes, uint16_t length) { writeHandle(2, bytes, length); }

void dosPrintf(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return;
  if (n >= int(sizeof text)) n = int(sizeof text) - 1;
  dosWrite(text, uint16_t(n));
}

void dosPuts(const char* text) {
  dosWrite(text, uint16_t(std::strlen(text)));
  dosWrite("\r\n", 2);
}

namespace {

// The length of a zero-ended text in a buffer of `room` bytes.
size_t boundedLength(const char* p, size_t room) {
  const void* zero = std::memchr(p, 0, room);
  return zero ? size_t(static_cast<const char*>(zero) - p) : room;
}

// INT 21h with DS at the data segment; the DOS error code when the carry is set, else 0.
uint16_t dosCall(machine::Registers& r) {
  r.ds = DATA_SEGMENT;
  r.carry = false;
  machine::raiseInterrupt(0x21, r);
  return r.carry ? (r.ax != 0 ? r.ax : 1) : 0;
}

// The path into the data segment's path buffer.  One too long for it fills the buffer
// with no ending zero, which DOS refuses as a path it cannot take.
void putPath(const char* path) {
  uint8_t* buffer = pc98Data().path;
  size_t n = std::strlen(path);
  if (n >= DS_PATH_BYTES) {
    std::memcpy(buffer, path, DS_PATH_BYTES);
    return;
  }
  std::memcpy(buffer, path, n + 1);
}

}  // namespace

uint16_t dosOpen(const char* path, uint8_t access, uint16_t& handle) {
  putPath(path);
  machine::Registers r;
  r.ax = uint16_t(0x3D00 | access);
  r.dx = dsOffset(pc98Data().path);
  uint16_t error = dosCall(r);
  handle = error == 0 ? r.ax : 0;
  return error;
}

uint16_t dosClose(uint16_t handle) {
  machine::Registers r;
  r.ax = 0x3E00;
  r.bx = handle;
  return dosCall(r);
}

uint16_t dosRead(uint16_t handle, void* bytes, uint16_t count, uint16_t& done) {
  auto* out = static_cast<uint8_t*>(bytes);
  done = 0;
  while (done < count) {
    uint16_t piece = uint16_t(count - done) < DS_FILE_BYTES ? uint16_t(count - done) : DS_FILE_BYTES;
    machine::Registers r;
    r.ax = 0x3F00;
    r.bx = handle;
    r.cx = piece;
    r.dx = dsOffset(pc98Data().fileBuffer);
    uint16_t error = dosCall(r);
    if (error != 0) return error;
    uint16_t got = r.ax < piece ? r.ax : piece;
    std::memcpy(out + done, pc98Data().fileBuffer, got);
    done = uint16_t(done + got);
    if (got < piece) break;  // the end of the file
  }
  return 0;
}

uint16_t dosWriteFile(uint16_t handle, const void* bytes, uint16_t count, uint16_t& done) {
  const auto* in = static_cast<const uint8_t*>(bytes);
  done = 0;
  while (done < count) {
    uint16_t piece = uint16_t(count - done) < DS_FILE_BYTES ? uint16_t(count - done) : DS_FILE_BYTES;
    std::memcpy(pc98Data().fileBuffer, in + done, piece);
    machine::Registers r;
    r.ax = 0x4000;
    r.bx = handle;
    r.cx = piece;
    r.dx = dsOffset(pc98Data().fileBuffer);
    uint16_t error = dosCall(r);
    if (error != 0) return error;
    uint16_t put = r.ax < piece ? r.ax : piece;
    done = uint16_t(done + put);
    if (put < piece) break;  // the disk is full
  }
  return 0;
}

uint16_t dosSeek(uint16_t handle, int32_t offset, uint8_t origin, uint32_t& position) {
  machine::Registers r;
  r.ax = uint16_t(0x4200 | origin);
  r.bx = handle;
  r.cx = uint16_t(uint32_t(offset) >> 16);
  r.dx = uint16_t(offset);
  uint16_t error = dosCall(r);
  position = error == 0 ? (uint32_t(r.dx) << 16 | r.ax) : 0;
  return error;
}

uint16_t dosFindFirst(const char* path, std::string& name) {
  machine::Registers r;
  r.ax = 0x1A00;  // the answer goes to the data segment's find area
  r.dx = dsOffset(pc98Data().findArea);
  dosCall(r);
  putPath(path);
  r = machine::Registers{};
  r.ax = 0x4E00;
  r.cx = DOS_ANY_ENTRY;
  r.dx = dsOffset(pc98Data().path);
  uint16_t error = dosCall(r);
  if (error != 0) return error;
  // The name: 13 bytes at offset 1Eh of the answer, ended by a zero.
  const char* found = reinterpret_cast<const char*>(pc98Data().findArea + 0x1E);
  name.assign(found, boundedLength(found, 13));
  return 0;
}

uint16_t dosCurrentFolder(std::string& folder) {
  machine::Registers r;
  r.ax = 0x4700;
  r.dx = 0;  // DL = 0: the current drive
  r.si = dsOffset(pc98Data().path);
  uint16_t error = dosCall(r);
  if (error != 0) return error;
  const char* p = reinterpret_cast<const char*>(pc98Data().path);
  folder.assign(p, boundedLength(p, DS_PATH_BYTES));
  return 0;
}

void dosReportFailure() {
  machine::Registers r;
  r.ax = 0x5900;
  r.bx = 0;
  dosCall(r);
}

// As the C library's getenv: the environment block whose segment the program segment
// prefix holds at 2Ch, NAME=VALUE strings each ended by a zero byte, an empty one last.
// The walk stops at DOS's 32 KB in any case, and a string it would have to follow past
// that is not taken.
const char* dosGetEnv(const char* name) {
  constexpr size_t ENVIRONMENT_MOST = 0x8000;
  machine::Registers r;
  r.ax = 0x6200;  // BX = the program segment prefix
  r.bx = 0;
  machine::raiseInterrupt(0x21, r);
  if (r.bx == 0) return nullptr;  // a machine without DOS has no environment either
  const uint8_t* psp = MK_FP(r.bx, 0);
  uint16_t segment = uint16_t(psp[0x2C] | psp[0x2D] << 8);
  const char* p = reinterpret_cast<const char*>(MK_FP(segment, 0));
  const char* end = p + ENVIRONMENT_MOST;
  size_t n = std::strlen(name);
  while (p < end && *p != 0) {
    size_t length = boundedLength(p, size_t(end - p));
    if (length == size_t(end - p)) return nullptr;  // no zero before the end
    if (length > n && std::memcmp(p, name, n) == 0 && p[n] == '=') return p + n + 1;
    p += length + 1;
  }
  return nullptr;
}

bool dosKeyAvailable() {
  machine::Registers r;
  r.ax = 0x0B00;
  machine::raiseInterrupt(0x21, r);
  return r.al() != 0;
}

uint8_t dosReadKey() {
  machine::Registers r;
  r.ax = 0x0700;
  machine::raiseInterrupt(0x21, r);
  return r.al();
}

// Function 48h takes the size in paragraphs; a size beyond what BX can say asks for the
// most it can, which conventional memory cannot hold either.
void* dosAlloc(uint32_t bytes) {
  uint32_t paragraphs = bytes / 16 + (bytes % 16 != 0);
  machine::Registers r;
  r.ax = 0x4800;
  r.bx = paragraphs > 0xFFFF ? uint16_t(0xFFFF) : uint16_t(paragraphs);
  if (dosCall(r) != 0) return nullptr;  // AX = 8, BX = the largest block there is
  return MK_FP(r.ax, 0);
}

void dosFree(void* block) {
  if (!block) return;
  machine::Registers r;
  r.ax = 0x4900;
  r.es = FP_SEG(block);
  dosCall(r);
}

void dosExit(int status) {
  machine::Registers r;
  r.ax = uint16_t(0x4C00 | (status & 0xFF));
  machine::raiseInterrupt(0x21, r);
  // Only a machine without DOS comes back here; the run ends all the same.
  machine::endProgram(status);
}
