// The emulated DOS's file functions of INT 21h: the handle table with each handle's
// position, the disk transfer area of the directory search, the lock taken at each open
// and dropped at its close, and the last failure, kept for function 59h.  The work on the
// files themselves is the mounted drive's (host_drive.cpp for the host's file system).
#include "machine/dos/dos_files.h"

#include <array>
#include <cstring>

#include "machine/memory.h"

namespace machine::dos {

namespace {

// Handles 0 to 4 are DOS's own (standard input, output, error, AUX, PRN); a program's
// files get 5 to 19, as in the 20-entry table of a DOS process.
constexpr uint16_t FIRST_FILE_HANDLE = 5;
constexpr uint16_t HANDLE_COUNT = 20;

struct Handle {
  std::unique_ptr<File> file;
  std::string path;
  Access access = Access::read;
  uint32_t position = 0;
};

// The directory search's answer in the disk transfer area, as DOS lays it out.
constexpr uint16_t DTA_ATTRIBUTE = 0x15;  // byte
constexpr uint16_t DTA_SIZE = 0x1A;       // doubleword
constexpr uint16_t DTA_NAME = 0x1E;       // 13 bytes: 8.3 name and its zero
constexpr uint16_t DTA_NAME_BYTES = 13;
// Where the disk transfer area is until the program sets one (DOS's own area).
constexpr FarAddress DEFAULT_DTA = {0x0060, 0x0080};

struct State {
  std::unique_ptr<Drive> drive;
  std::array<Handle, HANDLE_COUNT> handles;
  FarAddress dta = DEFAULT_DTA;
  uint32_t lockWaitMs = DEFAULT_LOCK_WAIT_MS;
  Failure last;
  bool reported = true;  // the last failure has gone to the report already
};
State state;

std::function<void(const std::string&)> failureReport;

bool failed(Registers& r, const Failure& why) {
  state.last = why;
  state.reported = false;
  r.ax = why.code;
  r.carry = true;
  return true;
}

bool failed(Registers& r, uint16_t code, const std::string& path, const char* operation,
            const char* reason) {
  return failed(r, Failure{code, path, operation, reason});
}

bool succeeded(Registers& r) {
  r.carry = false;
  return true;
}

// The zero-ended path at seg:off, at most PATH_BYTES with its zero.
bool pathAt(uint16_t segment, uint16_t offset, std::string& path) {
  const char* p = reinterpret_cast<const char*>(at(segment, offset));
  size_t n = strnlen(p, PATH_BYTES);
  if (n == PATH_BYTES) return false;
  path.assign(p, n);
  return true;
}

Handle* handleOf(uint16_t bx) {
  if (bx < FIRST_FILE_HANDLE || bx >= HANDLE_COUNT) return nullptr;
  Handle& h = state.handles[bx];
  return h.file ? &h : nullptr;
}

// 3Dh: open DS:DX with AL's access (its sharing bits are not looked at: the lock is the
// DOS's own rule).  AX = the handle.
bool open(Registers& r) {
  std::string path;
  if (!pathAt(r.ds, r.dx, path))
    return failed(r, ERROR_PATH_NOT_FOUND, "", "open", "the path is too long");
  uint8_t mode = r.al() & 0x07;
  if (mode > 2) return failed(r, ERROR_INVALID_ACCESS, path, "open", "no such access mode");
  Access access = Access(mode);
  uint16_t free = FIRST_FILE_HANDLE;
  while (free < HANDLE_COUNT && state.handles[free].file) ++free;
  if (free == HANDLE_COUNT)
    return failed(r, ERROR_TOO_MANY_OPEN_FILES, path, "open", "too many open files");
  Failure why;
  std::unique_ptr<File> file = state.drive->open(path, access, why);
  if (!file) return failed(r, why);
  // Held until the close: a fresh read and the write-back after it are one step for any
  // other program that opens the file through a DOS of this kind.
  if (!file->lock(access != Access::read, state.lockWaitMs, why)) return failed(r, why);
  state.handles[free] = Handle{std::move(file), path, access, 0};
  r.ax = free;
  return succeeded(r);
}

// 3Eh: close BX.  DOS's own handles stay open.
bool close(Registers& r) {
  if (r.bx < FIRST_FILE_HANDLE && r.bx != 0xFFFF) return succeeded(r);
  Handle* h = handleOf(r.bx);
  if (!h) return failed(r, ERROR_INVALID_HANDLE, "", "close", "the handle is not open");
  h->file->unlock();
  *h = Handle{};
  return succeeded(r);
}

// 3Fh: read CX bytes of BX into DS:DX.  AX = the bytes read (0 at the end).
bool read(Registers& r) {
  Handle* h = handleOf(r.bx);
  if (!h) {
    if (r.bx < FIRST_FILE_HANDLE) {  // standard input is the console's: nothing here
      r.ax = 0;
      return succeeded(r);
    }
    return failed(r, ERROR_INVALID_HANDLE, "", "read", "the handle is not open");
  }
  if (h->access == Access::write)
    return failed(r, ERROR_ACCESS_DENIED, h->path, "read", "opened for writing only");
  uint16_t done = 0;
  Failure why;
  bool ok = h->file->read(h->position, at(r.ds, r.dx), r.cx, done, why);
  if (!ok) return failed(r, why);
  if (done == 0 && h->position == 0 && r.cx > 0) {
    // Not an error for DOS, but what a program that reports it will want said.
    state.last = Failure{0, h->path, "read", "the file is empty"};
    state.reported = false;
  }
  h->position += done;
  r.ax = done;
  return succeeded(r);
}

// 40h: write CX bytes from DS:DX to BX at its position.  A full disk writes what fits:
// AX falls short of CX, and the reason is kept.  CX = 0, which DOS takes as "cut the file
// here", changes nothing: the program never cuts a file.
bool write(Registers& r) {
  Handle* h = handleOf(r.bx);
  if (!h) return failed(r, ERROR_INVALID_HANDLE, "", "write", "the handle is not open");
  if (h->access == Access::read)
    return failed(r, ERROR_ACCESS_DENIED, h->path, "write", "opened for reading only");
  uint16_t done = 0;
  Failure why;
  bool ok = h->file->write(h->position, at(r.ds, r.dx), r.cx, done, why);
  h->position += done;
  if (!ok && done == 0) return failed(r, why);
  if (!ok) {
    state.last = why;
    state.reported = false;
  }
  r.ax = done;
  return succeeded(r);
}

// 42h: move BX's position by CX:DX from the start (AL 0), the position (1) or the end (2).
// DX:AX = the new position.
bool seek(Registers& r) {
  Handle* h = handleOf(r.bx);
  if (!h) return failed(r, ERROR_INVALID_HANDLE, "", "seek", "the handle is not open");
  int64_t offset = int32_t(uint32_t(r.cx) << 16 | r.dx);
  int64_t base = 0;
  if (r.al() == 1) {
    base = h->position;
  } else if (r.al() == 2) {
    uint32_t size = 0;
    Failure why;
    if (!h->file->size(size, why)) return failed(r, why);
    base = size;
  } else if (r.al() != 0) {
    return failed(r, ERROR_INVALID_ACCESS, h->path, "seek", "no such origin");
  }
  int64_t to = base + offset;
  if (to < 0 || to > int64_t(UINT32_MAX))
    return failed(r, ERROR_SEEK, h->path, "seek", "before the start of the file");
  h->position = uint32_t(to);
  r.ax = uint16_t(h->position);
  r.dx = uint16_t(h->position >> 16);
  return succeeded(r);
}

// 43h AL=00h: CX = the attributes of DS:DX.  Changing them (01h) is refused.
bool attributes(Registers& r) {
  std::string path;
  if (!pathAt(r.ds, r.dx, path))
    return failed(r, ERROR_PATH_NOT_FOUND, "", "find", "the path is too long");
  if (r.al() != 0)
    return failed(r, ERROR_ACCESS_DENIED, path, "find", "attributes are not changed");
  Entry entry;
  Failure why;
  if (!state.drive->find(path, entry, why)) return failed(r, why);
  r.cx = entry.attributes;
  return succeeded(r);
}

// 47h: the current folder into DS:SI (PATH_BYTES with its zero; a full host path).
bool currentFolder(Registers& r) {
  std::string folder;
  Failure why;
  if (!state.drive->currentFolder(folder, why)) return failed(r, why);
  if (folder.size() >= PATH_BYTES)
    return failed(r, ERROR_PATH_NOT_FOUND, folder, "find", "the current folder's path is too long");
  std::memcpy(at(r.ds, r.si), folder.c_str(), folder.size() + 1);
  return succeeded(r);
}

// 4Eh: the entry that DS:DX names, with CX's attributes (a folder only when CX asks for
// folders), into the disk transfer area.  The name is taken as it is: a '?' or '*' in it
// is no wildcard, so there is never a next entry (4Fh).
bool findFirst(Registers& r) {
  std::string path;
  if (!pathAt(r.ds, r.dx, path))
    return failed(r, ERROR_PATH_NOT_FOUND, "", "find", "the path is too long");
  Entry entry;
  Failure why;
  if (!state.drive->find(path, entry, why)) {
    if (why.code == ERROR_FILE_NOT_FOUND) why.code = ERROR_NO_MORE_FILES;
    return failed(r, why);
  }
  if ((entry.attributes & ATTR_DIRECTORY) && !(r.cx & ATTR_DIRECTORY))
    return failed(r, ERROR_NO_MORE_FILES, path, "find", "a folder");
  if (entry.name.size() >= DTA_NAME_BYTES)
    return failed(r, ERROR_NO_MORE_FILES, path, "find", "longer than a DOS name");
  uint8_t* dta = at(state.dta);
  std::memset(dta, 0, DTA_NAME + DTA_NAME_BYTES);
  dta[DTA_ATTRIBUTE] = entry.attributes;
  for (int i = 0; i < 4; ++i) dta[DTA_SIZE + i] = uint8_t(entry.size >> (8 * i));
  std::memcpy(dta + DTA_NAME, entry.name.c_str(), entry.name.size() + 1);
  return succeeded(r);
}

// 59h: the extended error of the last failure (AX; BH class, BL action, CH locus), and
// its host reason handed once to the front end's report.
bool extendedError(Registers& r) {
  r.ax = state.last.code;
  r.bx = 0x0D04;  // class: unknown; action: abort
  r.setCh(0x02);  // locus: block device
  if (!state.reported && failureReport) failureReport(failureLine(state.last));
  state.reported = true;
  return succeeded(r);
}

}  // namespace

std::string failureLine(const Failure& f) {
  return (f.path.empty() ? std::string("?") : f.path) + ": cannot " + f.operation + ": " +
         f.reason;
}

void powerOn() {
  for (Handle& h : state.handles) h = Handle{};
  state.drive = makeHostDrive();
  state.dta = DEFAULT_DTA;
  state.lockWaitMs = DEFAULT_LOCK_WAIT_MS;
  state.last = Failure{};
  state.reported = true;
}

void mountDrive(std::unique_ptr<Drive> drive) { state.drive = std::move(drive); }

Drive& currentDrive() { return *state.drive; }

void setLockWait(uint32_t ms) { state.lockWaitMs = ms; }

bool fileService(Registers& r) {
  if (!state.drive) powerOn();
  // What 59h hands on is the cause of the call just before it, never an older one (a
  // name that the search did not find in one folder of PATH, say).
  if (r.ah() != 0x59) state.reported = true;
  switch (r.ah()) {
    case 0x1A:
      state.dta = {r.ds, r.dx};
      return true;
    case 0x2F:
      r.es = state.dta.segment;
      r.bx = state.dta.offset;
      return true;
    case 0x3D: return open(r);
    case 0x3E: return close(r);
    case 0x3F: return read(r);
    case 0x40: return write(r);
    case 0x42: return seek(r);
    case 0x43: return attributes(r);
    case 0x47: return currentFolder(r);
    case 0x4E: return findFirst(r);
    case 0x4F: return failed(r, ERROR_NO_MORE_FILES, "", "find", "no further entry");
    case 0x59: return extendedError(r);
    default: return false;
  }
}

const Failure& lastFailure() { return state.last; }

void setFailureReport(std::function<void(const std::string& line)> report) {
  failureReport = std::move(report);
}

int openHandles() {
  int n = 0;
  for (const Handle& h : state.handles) n += h.file != nullptr;
  return n;
}

}  // namespace machine::dos
