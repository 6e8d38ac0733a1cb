// The emulated DOS's file functions of INT 21h: the handle table with each handle's
// position, the disk transfer area of the directory search, the lock taken at each open
// and dropped at its close, what a handle's writes wrote over (so that a write which
// stops partway is undone), and the last failure, kept for function 59h.  The work on the
// files themselves is the mounted drive's (host_drive.cpp for the host's file system).
#include "machine/dos/dos_files.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "machine/backups/backups.h"
#include "machine/dos/paths.h"
#include "machine/memory.h"

namespace machine::dos {

namespace {

// Handles 0 to 4 are DOS's own (standard input, output, error, AUX, PRN); a program's
// files get 5 to 19, as in the 20-entry table of a DOS process.
constexpr uint16_t FIRST_FILE_HANDLE = 5;
constexpr uint16_t HANDLE_COUNT = 20;

// What a file held before a handle's first write: its size, and its bytes from the start
// to the end of the furthest write (the program writes its files whole, from the start),
// kept just before each write reaches them; and the bytes the writes have changed since.
struct Before {
  bool kept = false;
  uint32_t size = 0;
  std::vector<uint8_t> bytes;
  uint32_t changedFrom = UINT32_MAX, changedTo = 0;
};

struct Handle {
  std::unique_ptr<File> file;
  std::string path;
  Access access = Access::read;
  uint32_t position = 0;
  Before before;
  // The bytes the handle has read, from the start of the file on, to tell at a write
  // whether another program changed them in between (one that ignores the lock).
  std::vector<uint8_t> seen;
  bool kept = false;  // the backup before its first write is taken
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
std::function<std::string(const std::string&)> backupLocator;
std::function<void(const Overwrite&)> overwriteReport;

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
  state.handles[free] = Handle{std::move(file), path, access, 0, Before{}, {}};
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
  if (h->position <= h->seen.size() && done > 0) {
    h->seen.resize(std::max<size_t>(h->seen.size(), size_t(h->position) + done));
    std::memcpy(h->seen.data() + h->position, at(r.ds, r.dx), done);
  }
  if (done == 0 && h->position == 0 && r.cx > 0) {
    // Not an error for DOS, but what a program that reports it will want said.
    state.last = Failure{0, h->path, "read", "the file is empty"};
    state.reported = false;
  }
  h->position += done;
  r.ax = done;
  return succeeded(r);
}

// Keeps what the file holds at [offset, offset + count) before a write changes it.  Bytes
// past the file's old end need no keeping: undoing cuts the file back to that end.
bool keepBefore(Handle& h, uint32_t offset, uint16_t count, Failure& why) {
  Before& b = h.before;
  if (!b.kept) {
    if (!h.file->size(b.size, why)) return false;
    b.kept = true;
  }
  uint64_t want = std::min<uint64_t>(uint64_t(offset) + count, b.size);
  while (b.bytes.size() < want) {
    size_t from = b.bytes.size();
    uint16_t piece = uint16_t(std::min<uint64_t>(want - from, 0x8000));
    b.bytes.resize(from + piece);
    uint16_t got = 0;
    if (!h.file->read(uint32_t(from), b.bytes.data() + from, piece, got, why) || got != piece) {
      b.bytes.resize(from);
      if (got != piece && why.reason.empty())
        why = Failure{ERROR_READ_FAULT, h.path, "write", "the file changed size under it"};
      why.operation = "write";
      why.reason = "what the write would go over could not be read first (" + why.reason +
                   "); nothing was written";
      return false;
    }
  }
  return true;
}

// Writes back what the handle's writes changed, from the kept bytes, and cuts off what
// they added; the reason of `why` says how that went.
void undoWrites(Handle& h, Failure& why) {
  Before& b = h.before;
  if (b.changedFrom >= b.changedTo) {  // nothing reached the file
    b = Before{};
    return;
  }
  Failure again;
  bool ok = true;
  uint32_t to = std::min(b.changedTo, b.size);
  for (uint32_t at = b.changedFrom; ok && at < to;) {
    uint16_t piece = uint16_t(std::min<uint32_t>(to - at, 0x8000));
    uint16_t done = 0;
    ok = h.file->write(at, b.bytes.data() + at, piece, done, again) && done == piece;
    at += piece;
  }
  uint32_t size = 0;
  if (ok && b.changedTo > b.size)
    ok = h.file->size(size, again) && (size <= b.size || h.file->truncate(b.size, again));
  if (ok) {
    why.reason += "; the bytes it had written were put back, so the file is as it was";
  } else {
    if (again.reason.empty()) again.reason = "the drive took them only in part";
    why.reason += "; putting back the bytes it had written failed too (" + again.reason +
                  "), so the file may be damaged";
    std::string kept = backupLocator ? backupLocator(h.path) : backups::keptCopyOf(*h.file);
    if (!kept.empty()) why.reason += "; its earlier bytes are kept in " + kept;
    why.mayBeDamaged = true;
  }
  b = Before{};
}

// Whether the bytes just kept (from `keptFrom` on: what the file holds now) differ from
// what the handle read of them where the write at the handle's position puts yet other
// bytes: another program changed them between this handle's read and its write, without
// the lock, and the write goes over that change.  If so, the three versions of every byte
// the write reaches that was both read and kept.
Overwrite changedMeanwhile(const Handle& h, size_t keptFrom, const uint8_t* data, uint16_t count) {
  Overwrite o;
  size_t from = std::max<size_t>(keptFrom, h.position);
  size_t to = std::min({h.before.bytes.size(), h.seen.size(), size_t(h.position) + count});
  bool over = false;
  for (size_t i = from; i < to && !over; ++i)
    over = h.before.bytes[i] != h.seen[i] && data[i - h.position] != h.before.bytes[i];
  if (!over) return o;
  o.path = h.path;
  o.offset = uint32_t(from);
  o.read.assign(h.seen.begin() + long(from), h.seen.begin() + long(to));
  o.found.assign(h.before.bytes.begin() + long(from), h.before.bytes.begin() + long(to));
  o.written.assign(data + (from - h.position), data + (to - h.position));
  return o;
}

// 40h: write CX bytes from DS:DX to BX at its position.  All or nothing: a write that
// stops partway (a full disk, a file size limit) is undone, together with what this
// handle wrote before, and fails with the cause.  CX = 0, which DOS takes as "cut the file
// here", changes nothing: the program never cuts a file.
bool write(Registers& r) {
  Handle* h = handleOf(r.bx);
  if (!h) return failed(r, ERROR_INVALID_HANDLE, "", "write", "the handle is not open");
  if (h->access == Access::read)
    return failed(r, ERROR_ACCESS_DENIED, h->path, "write", "opened for reading only");
  if (r.cx == 0) {
    r.ax = 0;
    return succeeded(r);
  }
  Failure why{0, h->path, "write", ""};
  // No backup, no write: the file's bytes are kept before anything of it changes.
  if (!h->kept && !backups::beforeWrite(*h->file, why)) return failed(r, why);
  h->kept = true;
  size_t keptFrom = h->before.bytes.size();
  if (!keepBefore(*h, h->position, r.cx, why)) return failed(r, why);
  Overwrite changed = changedMeanwhile(*h, keptFrom, at(r.ds, r.dx), r.cx);
  uint16_t done = 0;
  bool ok = h->file->write(h->position, at(r.ds, r.dx), r.cx, done, why);
  if (done > 0) {
    h->before.changedFrom = std::min(h->before.changedFrom, h->position);
    h->before.changedTo = std::max(h->before.changedTo, h->position + done);
  }
  if (ok && done == r.cx) {
    backups::afterWrite(*h->file, h->position, at(r.ds, r.dx), done);
    h->position += done;
    r.ax = done;
    if (!changed.read.empty() && overwriteReport) overwriteReport(changed);
    return succeeded(r);
  }
  if (ok) why = Failure{ERROR_DISK_FULL, h->path, "write", "the drive took only part of it"};
  if (why.code == 0) why.code = ERROR_WRITE_FAULT;
  undoWrites(*h, why);
  return failed(r, why);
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
  return (f.path.empty() ? std::string("?") : shownPath(f.path)) + ": cannot " + f.operation + ": " +
         f.reason;
}

void setBackupLocator(std::function<std::string(const std::string&)> locator) {
  backupLocator = std::move(locator);
}

void setOverwriteReport(std::function<void(const Overwrite&)> report) {
  overwriteReport = std::move(report);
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
