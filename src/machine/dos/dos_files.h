// The emulated DOS's file services (INT 21h) and the drives behind them.  The program's C
// library opens, reads, writes, seeks and closes its files and searches for them through
// these calls; the DOS keeps the handle table and each handle's position, and hands the
// work to the drive that holds the file: the host's file system (HostDrive), or another
// Drive such as a disk image's FAT, mounted in its place.
//
// The rules that keep the game files safe live here, once, for every drive:
// - only regular files are opened (after links are followed): a folder, a FIFO, a socket
//   or a device is refused without being read or written, and no open ever blocks;
// - a file opened for reading and writing is locked (advisory, exclusive; a read-only
//   open takes a shared lock) from the open to the close, so a fresh read, the change and
//   the write-back of one program never interleave with another program's; a lock held
//   elsewhere is waited for, for a bounded time;
// - a write that stops partway (a full disk, a quota, a file size limit) is undone: the
//   bytes the file held before the handle's first write, kept then, are written back
//   over what was written, so a write reported as failed has changed nothing (where
//   even that fails, the reason says the file may be damaged);
// - every failure keeps its host reason (the path, and why in plain words); when the
//   program asks with function 59h right after, the DOS hands it to the front end's
//   report.  A first read that finds an empty file succeeds for DOS but keeps its cause
//   in the same way.
//
// Paths are the host's: '/' separates folders, a relative path is taken from the drive's
// current folder.  DOS's letter-case rule holds for the last part of a path: the exact
// spelling wins, else the first entry (in byte order) that differs only in ASCII letters.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "machine/backups/manifest.h"
#include "machine/cpu.h"

namespace machine::dos {

// DOS error codes as AX carries them with the carry flag set.
enum Error : uint16_t {
  ERROR_FILE_NOT_FOUND = 0x02,
  ERROR_PATH_NOT_FOUND = 0x03,
  ERROR_TOO_MANY_OPEN_FILES = 0x04,
  ERROR_ACCESS_DENIED = 0x05,
  ERROR_INVALID_HANDLE = 0x06,
  ERROR_INVALID_ACCESS = 0x0C,
  ERROR_NO_MORE_FILES = 0x12,
  ERROR_SEEK = 0x19,
  ERROR_WRITE_FAULT = 0x1D,
  ERROR_READ_FAULT = 0x1E,
  ERROR_SHARING_VIOLATION = 0x20,
  ERROR_LOCK_VIOLATION = 0x21,
  ERROR_DISK_FULL = 0x27,
};

// File attributes as DOS reports them.
constexpr uint8_t ATTR_READ_ONLY = 0x01;
constexpr uint8_t ATTR_DIRECTORY = 0x10;
constexpr uint8_t ATTR_ARCHIVE = 0x20;

// Why a call failed: the DOS error code, the path as the program gave it (or the path of
// the open handle), what was being done ("open", "read", "write", "seek", "find", "lock")
// and the host's reason in plain words.
struct Failure {
  uint16_t code = 0;
  std::string path;
  std::string operation;
  std::string reason;
  bool mayBeDamaged = false;  // a write stopped partway and could not be undone
};
// "PATH: cannot OPERATION: REASON", the line the front end reports.
std::string failureLine(const Failure& f);

// A host failure's errno in the words of a person who looks at a game folder, and as the
// DOS error code (`otherwise` where none fits): what every drive over host files reports.
std::string reasonOfErrno(int e);
uint16_t codeOfErrno(int e, uint16_t otherwise);

// One entry of a folder.
struct Entry {
  std::string name;  // as spelled in the folder
  uint8_t attributes = 0;
  uint32_t size = 0;
};

enum class Access : uint8_t { read, write, readWrite };  // 3Dh's AL 0, 1, 2

// An open file of a drive.  Its destructor releases the lock and closes it.
class File {
 public:
  virtual ~File() = default;
  // Up to `count` bytes at `offset`; `done` is how many came (0 at the end).
  virtual bool read(uint32_t offset, uint8_t* bytes, uint16_t count, uint16_t& done,
                    Failure& why) = 0;
  // In place at `offset`, growing the file if it ends before.  On a failure `done` is
  // how many bytes from `offset` on may have changed.  The bytes have reached the drive
  // when it returns.
  virtual bool write(uint32_t offset, const uint8_t* bytes, uint16_t count, uint16_t& done,
                     Failure& why) = 0;
  virtual bool size(uint32_t& bytes, Failure& why) = 0;
  // Cuts the file back to `bytes` (only ever to the size it had before a write that is
  // being undone).
  virtual bool truncate(uint32_t bytes, Failure& why) = 0;
  // Takes the advisory lock (exclusive or shared), waiting up to `waitMs`; false with the
  // reason when another program still holds it then.
  virtual bool lock(bool exclusive, uint32_t waitMs, Failure& why) = 0;
  virtual void unlock() = 0;
  // Where the file lies, as its backup names it; none (an empty path) for a drive with
  // no place on the host, whose files are kept by no backup.
  virtual backups::Place place() const { return {}; }
};

// Where files live.
class Drive {
 public:
  virtual ~Drive() = default;
  // The entry of a folder that `path`'s last part names, by DOS's letter-case rule; any
  // kind of entry counts (a folder, a link, a FIFO...).  `path` without a folder part
  // is looked up in the current folder.
  virtual bool find(const std::string& path, Entry& entry, Failure& why) = 0;
  // Opens the file `path` names (the same letter-case rule), a regular file only, never
  // blocking.  For writing, a file that no one may write to is refused, as DOS refuses
  // one marked read-only.
  virtual std::unique_ptr<File> open(const std::string& path, Access access, Failure& why) = 0;
  // The current folder as a full path.
  virtual bool currentFolder(std::string& folder, Failure& why) = 0;
};

// The host's file system: the process's current folder, files by their host paths, locks
// with flock (so they hold between processes and between two opens in one process).
std::unique_ptr<Drive> makeHostDrive();

// The longest path, with its ending zero, that the calls take or give (47h's answer too:
// a host folder is longer than DOS's 64 bytes).
constexpr uint16_t PATH_BYTES = 512;

// How long an open waits for a lock that another program holds.
constexpr uint32_t DEFAULT_LOCK_WAIT_MS = 10000;

// Closes every handle, mounts the host drive, forgets the last failure.
void powerOn();
// Puts `drive` in the place of the current one (open handles stay with their drive).
void mountDrive(std::unique_ptr<Drive> drive);
Drive& currentDrive();
void setLockWait(uint32_t ms);

// The file functions of INT 21h: 1Ah, 2Fh, 3Dh, 3Eh, 3Fh, 40h (handles other than the
// console's), 42h, 43h, 47h, 4Eh, 4Fh, 59h.  Returns false for any other function.
bool fileService(Registers& r);

// Where the bytes a game file held before this run first wrote into it are kept, for the
// message of a write that could not be undone ("" when nowhere): this run's backups say,
// unless a test installs a locator of its own (nullptr gives the backups back).
void setBackupLocator(std::function<std::string(const std::string& path)> locator);

// A write that went over another program's change: bytes that the file held when the
// write came differed from what the same handle had read of them (the other program
// changed them meanwhile, without taking the lock), and the write put other bytes there.
// Every byte of the write that the handle had read, from `offset` on: what the handle
// read, what the write found and what it wrote.
struct Overwrite {
  std::string path;
  uint32_t offset = 0;
  std::vector<uint8_t> read, found, written;
};
// Where a successful write that went over such a change is reported (the front end says
// so on stderr).  None installed: nothing is said.
void setOverwriteReport(std::function<void(const Overwrite&)> report);

// The last failure of a file call, kept until the next one fails.
const Failure& lastFailure();
// Where function 59h hands the last failure's line (the front end puts it on stderr).
// None installed: it is only kept.
void setFailureReport(std::function<void(const std::string& line)> report);

// What the DOS needs of the host process, the first thing main() does.  DOS's own
// handles 0-2 stand for the process's descriptors 0-2: any of these that the process was
// started without is opened on /dev/null, so that no file opened later takes its place
// (standard output closed, a game file would get descriptor 1 and a message would be
// written into it).  And a write past the process's file size limit is a write failure
// that the program reports (SIGXFSZ ignored), not the end of the process.
void setUpHostProcess();

// How many handles are open (tests).
int openHandles();

}  // namespace machine::dos
