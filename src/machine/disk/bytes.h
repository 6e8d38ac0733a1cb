// The bytes of a disk-image file, read and written at offsets.  Everything above this
// reaches the image only through `Bytes`, so every read is bounded by the image's size
// (a read past the end fails, it never wraps or reads elsewhere) and every write can be
// watched: the tests and the fuzz target put a recording `MemoryBytes` underneath.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace machine::disk {

// Why a host file's write was refused with EFBIG at byte `at` when the cause is the
// process's own file size limit (ulimit -f), which stops writes past a byte whatever size
// the file already has: the limit in words; "" when the limit is not the cause.
std::string fileSizeLimitReason(uint64_t at);

class Bytes {
 public:
  virtual ~Bytes() = default;
  virtual uint64_t size() const = 0;
  // False when [offset, offset + n) is not wholly inside the image, or the read fails.
  virtual bool read(uint64_t offset, void* out, size_t n) = 0;
  // False when the range is not wholly inside the image or the write fails; an image
  // never grows.
  virtual bool write(uint64_t offset, const void* in, size_t n) = 0;
  // The written bytes reach the file (or fail to).
  virtual bool flush() = 0;
  // Makes sure that [offset, offset + n), inside the image, can be written without the
  // host's disk running out (a sparse image's holes are filled), changing none of its
  // bytes; false when it cannot (the disk is full).
  virtual bool reserve(uint64_t offset, size_t n) {
    (void)offset;
    (void)n;
    return true;
  }
  // An advisory lock on the image (exclusive, or shared), waited for up to `waitMs`,
  // held until `unlock`.
  virtual bool lock(bool exclusive, uint32_t waitMs) {
    (void)exclusive;
    (void)waitMs;
    return true;
  }
  virtual void unlock() {}
  // Whether [offset, offset + n) lies inside the image, without overflow.
  bool inside(uint64_t offset, uint64_t n) const { return offset <= size() && n <= size() - offset; }
};

// An image held in memory.  It counts the writes made to it, and a test can ask for
// the writes to be refused.
class MemoryBytes : public Bytes {
 public:
  explicit MemoryBytes(std::vector<uint8_t> bytes) : data_(std::move(bytes)) {}
  uint64_t size() const override { return data_.size(); }
  bool read(uint64_t offset, void* out, size_t n) override;
  bool write(uint64_t offset, const void* in, size_t n) override;
  bool flush() override { return true; }
  const std::vector<uint8_t>& data() const { return data_; }
  size_t writes() const { return writes_; }

 private:
  std::vector<uint8_t> data_;
  size_t writes_ = 0;
};

// An image file on the host, opened once by path.  Reads and writes go straight to the
// file (no cache), so each read sees what is on disk now.
class FileBytes : public Bytes {
 public:
  FileBytes() = default;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  ~FileBytes() override;
  // Opens `path` for reading and, when the file allows it, for writing.  Only a
  // regular file is opened: anything else is refused before it is opened at all, since
  // opening a FIFO would release a program that waits to write into it.  On failure
  // returns false with the reason in `error`.
  bool open(const std::string& path, std::string& error);
  // Why the image opened for reading only, as the system says it ("read-only file
  // system", "permission denied", or "no write permission" for a file whose mode lets
  // no one write); "" when it is writable.
  const std::string& readOnlyCause() const { return readOnlyCause_; }
  uint64_t size() const override;
  bool read(uint64_t offset, void* out, size_t n) override;
  bool write(uint64_t offset, const void* in, size_t n) override;
  bool flush() override;
  bool reserve(uint64_t offset, size_t n) override;
  // flock's lock on the image file, held until `unlock` or the close: another editor
  // or v2ptool on the same image waits for it.  Asking again with `exclusive` turns a
  // shared lock into an exclusive one.
  bool lock(bool exclusive, uint32_t waitMs) override;
  void unlock() override;
  // The reason the last failed call gave (strerror), for messages.
  const std::string& lastError() const { return lastError_; }
  // How many bytes the last `write` put into the file: all of them, or those before it
  // failed, which are all that an undo has to put back.
  size_t lastWritten() const { return lastWritten_; }

 private:
  int fd_ = -1;
  bool writable_ = false;
  bool locked_ = false;
  bool lockedExclusive_ = false;
  std::string lastError_;
  std::string readOnlyCause_;
  size_t lastWritten_ = 0;
};

}  // namespace machine::disk
