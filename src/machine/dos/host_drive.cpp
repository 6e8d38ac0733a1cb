// The host's file system as a DOS drive.  Files are reached by their host paths with
// POSIX calls: a name is first looked up with lstat and then, for DOS's letter-case rule,
// in the folder's listing; a file is checked with stat (links followed) before it is
// opened, opened with O_NONBLOCK so that nothing but a regular file could ever hold the
// open up, and checked again with fstat on the descriptor; reads and writes are pread and
// pwrite at the handle's position, so nothing is buffered between the program and the
// file; the advisory lock is flock's, which holds between processes and between two
// descriptors of one process alike.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstring>
#include <thread>

#include "machine/disk/bytes.h"
#include "machine/dos/dos_files.h"
#include "machine/shiftjis.h"

namespace machine::dos {

// The host's errno in the words of a person who looks at a game folder.
std::string reasonOfErrno(int e) {
  switch (e) {
    case ENOENT: return "no such file";
    case ENOTDIR: return "a part of the path is not a folder";
    case EACCES:
    case EPERM: return "permission denied";
    case ELOOP: return "a loop of symbolic links";
    case EROFS: return "a read-only file system";
    case ENOSPC: return "the disk is full";
    case EDQUOT: return "the disk quota is used up";
    case EFBIG: {
      // Mostly the process's own file size limit (ulimit -f), rarely the file system's.
      std::string limit = disk::fileSizeLimitReason(UINT64_MAX);
      return limit.empty() ? "the file would grow past the largest size the file system allows"
                           : limit;
    }
    case EISDIR: return "a folder, not a file";
    case ENAMETOOLONG: return "the path is too long";
    case EIO: return "an input/output error of the disk";
    default: return std::strerror(e);
  }
}

uint16_t codeOfErrno(int e, uint16_t otherwise) {
  switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case ELOOP:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ERROR_DISK_FULL;
    default: return otherwise;
  }
}

namespace {

bool fail(Failure& why, uint16_t code, const std::string& path, const char* operation,
          const std::string& reason) {
  why = Failure{code, path, operation, reason};
  return false;
}

bool failErrno(Failure& why, int e, uint16_t otherwise, const std::string& path,
               const char* operation) {
  return fail(why, codeOfErrno(e, otherwise), path, operation, reasonOfErrno(e));
}


// What a file that is not a regular one is, for the refusal.
const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder, not a file";
  if (S_ISFIFO(mode)) return "a FIFO, not a regular file";
  if (S_ISSOCK(mode)) return "a socket, not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device, not a regular file";
  return "not a regular file";
}

bool sameIgnoringCase(const char* a, const std::string& b) {
  size_t i = 0;
  bool trail = false;  // the second byte of a Shift-JIS pair is never folded
  for (; a[i] != '\0' && i < b.size(); ++i) {
    // DOS folds only the ASCII letters; Shift-JIS characters compare as they are.
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (!trail && x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 'a' + 'A');
    if (!trail && y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 'a' + 'A');
    if (x != y) return false;
    trail = !trail && isLeadByte(x);
  }
  return a[i] == '\0' && i == b.size();
}

void splitPath(const std::string& path, std::string& folder, std::string& name) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    folder.clear();
    name = path;
  } else {
    folder = path.substr(0, slash + 1);  // keeps its '/', so "/" stays the root
    name = path.substr(slash + 1);
  }
}

uint8_t attributesOf(const struct stat& st) {
  uint8_t a = 0;
  if (S_ISDIR(st.st_mode)) a |= ATTR_DIRECTORY;
  else a |= ATTR_ARCHIVE;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) a |= ATTR_READ_ONLY;
  return a;
}

class HostFile : public File {
 public:
  HostFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~HostFile() override { ::close(fd_); }  // closing also drops the flock

  bool read(uint32_t offset, uint8_t* bytes, uint16_t count, uint16_t& done,
            Failure& why) override {
    done = 0;
    while (done < count) {
      ssize_t n = ::pread(fd_, bytes + done, count - done, off_t(offset) + done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return failErrno(why, errno, ERROR_READ_FAULT, path_, "read");
      if (n == 0) break;
      done = uint16_t(done + n);
    }
    return true;
  }

  bool write(uint32_t offset, const uint8_t* bytes, uint16_t count, uint16_t& done,
             Failure& why) override {
    done = 0;
    while (done < count) {
      ssize_t n = ::pwrite(fd_, bytes + done, count - done, off_t(offset) + done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return failErrno(why, errno, ERROR_WRITE_FAULT, path_, "write");
      if (n == 0) return fail(why, ERROR_DISK_FULL, path_, "write", reasonOfErrno(ENOSPC));
      done = uint16_t(done + n);
    }
    return true;
  }

  bool size(uint32_t& bytes, Failure& why) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return failErrno(why, errno, ERROR_READ_FAULT, path_, "read");
    bytes = st.st_size > off_t(UINT32_MAX) ? UINT32_MAX : uint32_t(st.st_size);
    return true;
  }

  bool truncate(uint32_t bytes, Failure& why) override {
    while (::ftruncate(fd_, off_t(bytes)) != 0) {
      if (errno != EINTR) return failErrno(why, errno, ERROR_WRITE_FAULT, path_, "write");
    }
    return true;
  }

  bool lock(bool exclusive, uint32_t waitMs, Failure& why) override {
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    auto pause = std::chrono::microseconds(500);
    for (;;) {
      if (::flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return true;
      int e = errno;
      if (e == EINTR) continue;
      // A file system without locks (some network ones) cannot be guarded: go on, as
      // the program did before it locked anything.
      if (e == ENOLCK || e == EOPNOTSUPP || e == EINVAL) return true;
      if (e != EWOULDBLOCK) return failErrno(why, e, ERROR_LOCK_VIOLATION, path_, "lock");
      if (Clock::now() >= deadline) {
        std::string held = waitMs >= 1000 ? std::to_string(waitMs / 1000) + " s"
                                          : std::to_string(waitMs) + " ms";
        return fail(why, ERROR_SHARING_VIOLATION, path_, "open",
                    "another program has held its lock for more than " + held);
      }
      std::this_thread::sleep_for(pause);
      if (pause < std::chrono::milliseconds(10)) pause *= 2;
    }
  }

  void unlock() override { ::flock(fd_, LOCK_UN); }
  backups::Place place() const override {
    backups::Place p;
    p.path = path_;
    return p;
  }

 private:
  int fd_;
  std::string path_;
};

class HostDrive : public Drive {
 public:
  // A write past the process's file size limit is a write failure that the program
  // reports, not the end of the process.
  HostDrive() { std::signal(SIGXFSZ, SIG_IGN); }

  bool find(const std::string& path, Entry& entry, Failure& why) override {
    std::string folder, name;
    splitPath(path, folder, name);
    if (name.empty()) return fail(why, ERROR_FILE_NOT_FOUND, path, "find", "no file name");
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) {
      entry.name = name;
    } else {
      int e = errno;
      if (e != ENOENT) return failErrno(why, e, ERROR_PATH_NOT_FOUND, path, "find");
      if (!spelledOtherwise(folder, name, entry.name, why, path)) return false;
      if (::lstat((folder + entry.name).c_str(), &st) != 0)
        return failErrno(why, errno, ERROR_FILE_NOT_FOUND, path, "find");
    }
    // A link counts as what it leads to, when it leads anywhere.
    struct stat target;
    if (S_ISLNK(st.st_mode) && ::stat((folder + entry.name).c_str(), &target) == 0) st = target;
    entry.attributes = attributesOf(st);
    entry.size = S_ISREG(st.st_mode) ? uint32_t(st.st_size) : 0;
    return true;
  }

  std::unique_ptr<File> open(const std::string& path, Access access, Failure& why) override {
    Entry entry;
    if (!find(path, entry, why)) {
      why.operation = "open";
      return nullptr;
    }
    std::string folder, name;
    splitPath(path, folder, name);
    std::string real = folder + entry.name;
    // What the name leads to, before anything touches it: a FIFO or a device is never
    // opened, since an open can wait for a writer or act on a device by itself.
    struct stat st;
    if (::stat(real.c_str(), &st) != 0) {
      int e = errno;
      struct stat link;
      if (e == ENOENT && ::lstat(real.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        fail(why, ERROR_FILE_NOT_FOUND, real, "open", "a symbolic link to nothing");
      } else {
        failErrno(why, e, ERROR_FILE_NOT_FOUND, real, "open");
      }
      return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
      fail(why, ERROR_ACCESS_DENIED, real, "open", kindOf(st.st_mode));
      return nullptr;
    }
    // As DOS refuses to write a file marked read-only, whoever runs the program.
    bool writing = access != Access::read;
    if (writing && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
      fail(why, ERROR_ACCESS_DENIED, real, "open", "read-only: no one may write to it");
      return nullptr;
    }
    // The open itself never waits, and what it opened is checked once more, in case
    // the name was given to something else in between.  A file opened for writing is
    // opened for reading too: DOS keeps what a write goes over, to undo it if need be.
    int flags = access == Access::read ? O_RDONLY : O_RDWR;
    int fd = ::open(real.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      failErrno(why, errno, ERROR_ACCESS_DENIED, real, "open");
      return nullptr;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      fail(why, ERROR_ACCESS_DENIED, real, "open", kindOf(st.st_mode));
      return nullptr;
    }
    return std::make_unique<HostFile>(fd, real);
  }

  bool currentFolder(std::string& folder, Failure& why) override {
    char buffer[4096];
    if (::getcwd(buffer, sizeof buffer) == nullptr)
      return failErrno(why, errno, ERROR_PATH_NOT_FOUND, ".", "find");
    folder = buffer;
    return true;
  }

 private:
  // The first entry of `folder` (in byte order, so that the choice does not depend on
  // the order of the listing) that differs from `name` only in letter case.
  bool spelledOtherwise(const std::string& folder, const std::string& name, std::string& found,
                        Failure& why, const std::string& path) {
    DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
    if (d == nullptr) return failErrno(why, errno, ERROR_PATH_NOT_FOUND, path, "find");
    found.clear();
    while (struct dirent* e = ::readdir(d)) {
      if (sameIgnoringCase(e->d_name, name) && (found.empty() || found > e->d_name))
        found = e->d_name;
    }
    ::closedir(d);
    if (found.empty()) return fail(why, ERROR_FILE_NOT_FOUND, path, "find", "no such file");
    return true;
  }
};

}  // namespace

std::unique_ptr<Drive> makeHostDrive() { return std::make_unique<HostDrive>(); }


void setUpHostProcess() {
  std::signal(SIGXFSZ, SIG_IGN);
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one, as the ones below it are open.
    int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

}  // namespace machine::dos
