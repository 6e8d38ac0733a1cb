// Image bytes in memory and in a host file (POSIX pread/pwrite, flock).
#include "machine/disk/bytes.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace machine::disk {

bool MemoryBytes::read(uint64_t offset, void* out, size_t n) {
  if (!inside(offset, n)) return false;
  // The test on n matters for an empty image: data() may then be null, and memcpy must not get a
  // null pointer even for zero bytes.
  if (n) std::memcpy(out, data_.data() + offset, n);
  return true;
}

bool MemoryBytes::write(uint64_t offset, const void* in, size_t n) {
  if (!inside(offset, n)) return false;
  if (n) std::memcpy(data_.data() + offset, in, n);
  // Counts accepted writes, zero-length ones included; a refused range returns before this.
  ++writes_;
  return true;
}

std::string fileSizeLimitReason(uint64_t at) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      at >= limit.rlim_cur)
    return "the process may write no byte past the first " + std::to_string(limit.rlim_cur) +
           " of a file (its file size limit)";
  return "";
}

FileBytes::~FileBytes() {
  if (fd_ >= 0) ::close(fd_);  // closing also drops the lock
}

namespace {

// The system's words for `e`, in the lower case of the messages around them, with the
// two a person acts on said plainly.
std::string reasonOf(int e) {
  if (e == ENOSPC) return "the disk is full";
  if (e == EDQUOT) return "the disk quota is used up";
  std::string s = std::strerror(e);
  if (s.size() > 1 && s[0] >= 'A' && s[0] <= 'Z' && !(s[1] >= 'A' && s[1] <= 'Z'))
    s[0] = char(s[0] - 'A' + 'a');
  return s;
}

const char* notRegular(mode_t mode) {
  if (S_ISDIR(mode)) return "it is a folder";
  if (S_ISFIFO(mode)) return "it is a FIFO, not a regular file";
  if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a regular file";
  return "it is not a regular file";
}

}  // namespace

bool FileBytes::open(const std::string& path, std::string& error) {
  // What the name leads to is looked at before it is opened: a FIFO opened for reading,
  // even without blocking, lets a program waiting to write into it go on, only to be
  // killed when the FIFO closes again.
  struct stat named;
  if (::stat(path.c_str(), &named) != 0) {
    error = reasonOf(errno);
    return false;
  }
  if (!S_ISREG(named.st_mode)) {
    error = notRegular(named.st_mode);
    return false;
  }
  // As DOS sees it, a file without any write permission bit is read-only, whoever runs
  // the program (root's open for writing would succeed); else the system says why it
  // cannot be written, if it cannot.  O_NONBLOCK still, in case the name was given to a
  // FIFO in between.
  const bool noWriteBits = (named.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  int fd = noWriteBits ? -1 : ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  writable_ = fd >= 0;
  readOnlyCause_.clear();
  if (noWriteBits || (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM ||
                                 errno == ETXTBSY))) {
    readOnlyCause_ = noWriteBits ? "no write permission" : reasonOf(errno);
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  }
  if (fd < 0) {
    error = reasonOf(errno);
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != named.st_dev ||
      st.st_ino != named.st_ino) {
    error = S_ISREG(st.st_mode) ? "it was replaced while it was opened" : notRegular(st.st_mode);
    ::close(fd);
    return false;
  }
  // The bits may have changed between the look and the open.
  if (writable_ && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    ::close(fd);
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writable_ = false;
    readOnlyCause_ = "no write permission";
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      error = fd < 0 ? reasonOf(errno) : notRegular(st.st_mode);
      if (fd >= 0) ::close(fd);
      return false;
    }
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  fd_ = fd;
  return true;
}

uint64_t FileBytes::size() const {
  struct stat st;
  // Without a usable file the size is 0, so inside() refuses every non-empty range.
  if (fd_ < 0 || ::fstat(fd_, &st) != 0 || st.st_size < 0) return 0;
  return uint64_t(st.st_size);
}

bool FileBytes::read(uint64_t offset, void* out, size_t n) {
  if (!inside(offset, n)) return false;
  auto* p = static_cast<uint8_t*>(out);
  while (n > 0) {
    ssize_t got = ::pread(fd_, p, n, off_t(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      lastError_ = got < 0 ? reasonOf(errno) : "the file ended early";
      return false;
    }
    p += got;
    offset += uint64_t(got);
    n -= size_t(got);
  }
  return true;
}

bool FileBytes::write(uint64_t offset, const void* in, size_t n) {
  lastWritten_ = 0;
  if (!writable_) {
    lastError_ = "the image is open for reading only";
    return false;
  }
  if (!inside(offset, n)) return false;
  auto* p = static_cast<const uint8_t*>(in);
  while (n > 0) {
    ssize_t put = ::pwrite(fd_, p, n, off_t(offset));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      int e = errno;
      std::string limit = put < 0 && e == EFBIG ? fileSizeLimitReason(offset) : "";
      lastError_ = put == 0 ? "nothing was written" : !limit.empty() ? limit : reasonOf(e);
      return false;
    }
    lastWritten_ += size_t(put);
    p += put;
    offset += uint64_t(put);
    n -= size_t(put);
  }
  return true;
}

bool FileBytes::flush() {
  // The write counts once it is on the disk: a full or failing device shows itself here.
  if (::fdatasync(fd_) != 0 && errno != EINVAL) {
    lastError_ = reasonOf(errno);
    return false;
  }
  return true;
}

bool FileBytes::reserve(uint64_t offset, size_t n) {
  if (!writable_) {
    lastError_ = "the image is open for reading only";
    return false;
  }
  if (!inside(offset, n)) {
    lastError_ = "the sectors lie past the end of the image file";
    return false;
  }
  if (n == 0) return true;
  int e = 0;
#if defined(__EMSCRIPTEN__)
  e = ENOSYS;  // the browser's and node's file systems have no fallocate
#else
  while ((e = ::fallocate(fd_, 0, off_t(offset), off_t(n)) == 0 ? 0 : errno) == EINTR) {
  }
#endif
  if (e == 0) return true;
  if (e != EOPNOTSUPP && e != ENOSYS) {
    lastError_ = reasonOf(e);
    return false;
  }
  // A file system without fallocate: the bytes there now, written over themselves and
  // flushed, fill any hole without changing what the image holds.
  std::vector<uint8_t> same(n);
  return read(offset, same.data(), n) && write(offset, same.data(), n) && flush();
}

bool FileBytes::lock(bool exclusive, uint32_t waitMs) {
  // An exclusive lock already covers either request, a shared one only another shared request;
  // shared to exclusive goes on to flock.
  if (locked_ && (lockedExclusive_ || !exclusive)) return true;
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    // LOCK_NB keeps the wait bounded, since a blocking flock has no timeout.
    if (::flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) break;
    int e = errno;
    if (e == EINTR) continue;
    if (e != EWOULDBLOCK) {
      lastError_ = std::strerror(e);
      return false;
    }
    // Tested after the attempt, so a waitMs of 0 still tries once.
    if (Clock::now() >= deadline) {
      lastError_ = "another program has held the disk image's lock for more than " +
                   std::to_string(waitMs / 1000) + " s";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  locked_ = true;
  lockedExclusive_ = lockedExclusive_ || exclusive;
  return true;
}

// Locks are not counted: one call releases the lock however often lock() succeeded.
void FileBytes::unlock() {
  if (locked_) ::flock(fd_, LOCK_UN);
  locked_ = false;
  lockedExclusive_ = false;
}

}  // namespace machine::disk
