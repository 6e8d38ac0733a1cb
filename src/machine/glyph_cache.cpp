// The glyph cache's files.  A rendered table is kept in a file of its own in the cache
// folder, named after the font kind and a hash of the font's path; little-endian:
//   "V2PGLYF2", cell width (u32), glyph count (u32),
//   the font's size (u64), modification time (seconds, nanoseconds: i64 each), content
//   hash (u64), device (u64), inode (u64), status-change time (seconds, nanoseconds),
//   when it was read (i64 nanoseconds), its path (u32 length and the bytes),
//   the glyphs, and a checksum (u64): a hash of the glyphs seeded with a hash of all
//   that comes before them.
// A file of another size, magic, cell size, count or path, or with a wrong checksum, is
// not used; the font's glyphs are rendered again and the file rewritten.
#include "machine/glyph_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace machine::cg {

namespace {

constexpr char MAGIC[8] = {'V', '2', 'P', 'G', 'L', 'Y', 'F', '2'};
constexpr size_t FIXED_HEADER_BYTES = 8 + 2 * 4 + 9 * 8 + 4;  // all but the path
constexpr size_t CHECKSUM_BYTES = 8;
constexpr int CELL_HEIGHT = 16;

// How much older than the read a font's last change must be for its status-change time
// to tell every later change: well past the coarsest stamps file systems keep (FAT's
// two seconds) and the kernel's clock tick.
constexpr int64_t SETTLED_NANOSECONDS = 2'000'000'000;

int64_t nanoseconds(int64_t seconds, int64_t ns) { return seconds * 1'000'000'000 + ns; }

int64_t realTimeNow() {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return nanoseconds(t.tv_sec, t.tv_nsec);
}

FontIdentity identityOf(const struct stat& st) {
  FontIdentity id;
  id.size = uint64_t(st.st_size);
  id.mtimeSeconds = int64_t(st.st_mtim.tv_sec);
  id.mtimeNanoseconds = int64_t(st.st_mtim.tv_nsec);
  id.device = uint64_t(st.st_dev);
  id.inode = uint64_t(st.st_ino);
  id.ctimeSeconds = int64_t(st.st_ctim.tv_sec);
  id.ctimeNanoseconds = int64_t(st.st_ctim.tv_nsec);
  return id;
}

bool usable(const struct stat& st) {
  return S_ISREG(st.st_mode) && uint64_t(st.st_size) < (uint64_t(1) << 31);
}

bool sameKey(const FontIdentity& a, const FontIdentity& b) {
  return a.size == b.size && a.mtimeSeconds == b.mtimeSeconds &&
         a.mtimeNanoseconds == b.mtimeNanoseconds;
}

bool sameFile(const FontIdentity& a, const FontIdentity& b) {
  return sameKey(a, b) && a.device == b.device && a.inode == b.inode &&
         a.ctimeSeconds == b.ctimeSeconds && a.ctimeNanoseconds == b.ctimeNanoseconds;
}

bool readAll(int fd, uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t got = ::read(fd, p, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= size_t(got);
  }
  return true;
}

bool writeAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t put = ::write(fd, p, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    n -= size_t(put);
  }
  return true;
}

// The hashes' multiplier: 2^64 over the golden ratio, odd, so each product spreads the
// bits of a word over the whole of it.
constexpr uint64_t K = 0x9E3779B97F4A7C15u;

// The checksum's hash: four lanes at once, so checking a kanji table at every start costs
// a quarter of what one lane would; fed in pieces of any size.
class Checksum {
 public:
  explicit Checksum(uint64_t seed)
      : seed_(seed), lane_{seed, seed ^ K, seed ^ (K << 1), seed ^ (K >> 1)} {}
  void add(const uint8_t* p, size_t n) {
    total_ += n;
    if (tailBytes_ > 0) {
      size_t take = std::min(n, sizeof tail_ - tailBytes_);
      std::memcpy(tail_ + tailBytes_, p, take);
      tailBytes_ += take;
      p += take;
      n -= take;
      if (tailBytes_ < sizeof tail_) return;
      block(tail_);
      tailBytes_ = 0;
    }
    for (; n >= sizeof tail_; p += sizeof tail_, n -= sizeof tail_) block(p);
    std::memcpy(tail_, p, n);
    tailBytes_ = n;
  }
  uint64_t value() const {
    uint64_t h = seed_ ^ total_;
    for (uint64_t v : lane_) {
      h = (h ^ v) * K;
      h ^= h >> 29;
    }
    for (size_t i = 0; i < tailBytes_; ++i) h = (h ^ tail_[i]) * K;
    h *= K;
    return h ^ (h >> 32);
  }

 private:
  void block(const uint8_t* p) {
    for (int j = 0; j < 4; ++j) {
      uint64_t w;
      std::memcpy(&w, p + 8 * j, 8);
      lane_[j] = (lane_[j] ^ w) * K;
      lane_[j] ^= lane_[j] >> 29;
    }
  }
  uint64_t seed_;
  uint64_t lane_[4];
  uint64_t total_ = 0;
  uint8_t tail_[32];
  size_t tailBytes_ = 0;
};

uint64_t headerChecksum(const std::vector<uint8_t>& header) {
  Checksum c(0);
  c.add(header.data(), header.size());
  return c.value();
}

void putU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void putU64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
uint32_t getU32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(p[i]) << (8 * i);
  return v;
}
uint64_t getU64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= uint64_t(p[i]) << (8 * i);
  return v;
}

std::vector<uint8_t> header(const std::string& path, int cellWidth, size_t count,
                            const FontIdentity& font, uint64_t contentHash, int64_t readAt) {
  std::vector<uint8_t> h(MAGIC, MAGIC + 8);
  putU32(h, uint32_t(cellWidth));
  putU32(h, uint32_t(count));
  putU64(h, font.size);
  putU64(h, uint64_t(font.mtimeSeconds));
  putU64(h, uint64_t(font.mtimeNanoseconds));
  putU64(h, contentHash);
  putU64(h, font.device);
  putU64(h, font.inode);
  putU64(h, uint64_t(font.ctimeSeconds));
  putU64(h, uint64_t(font.ctimeNanoseconds));
  putU64(h, uint64_t(readAt));
  putU32(h, uint32_t(path.size()));
  h.insert(h.end(), path.begin(), path.end());
  return h;
}

std::string cacheFilePath(const std::string& folder, const std::string& path, bool kanji) {
  char name[48];
  std::snprintf(name, sizeof name, "%s-%016llx.glyphs", kanji ? "kanji" : "ank",
                static_cast<unsigned long long>(
                    hashBytes(reinterpret_cast<const uint8_t*>(path.data()), path.size())));
  return folder + "/" + name;
}

}  // namespace

uint64_t hashBytes(const uint8_t* p, size_t n, uint64_t h) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    h = (h ^ w) * K;
    h ^= h >> 29;
  }
  for (; i < n; ++i) h = (h ^ p[i]) * K;
  h ^= uint64_t(n);
  h *= K;
  return h ^ (h >> 32);
}

bool statFont(const std::string& path, FontIdentity& identity) {
  // Opened, not only looked up: a font the user may not read is refused whether or not
  // its glyphs are kept.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && usable(st);
  ::close(fd);
  if (ok) identity = identityOf(st);
  return ok;
}

bool readFont(const std::string& path, FontFile& file) {
  file.readAt = realTimeNow();
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && usable(st);
  if (ok) {
    file.identity = identityOf(st);
    file.bytes.resize(size_t(st.st_size));
    ok = readAll(fd, file.bytes.data(), file.bytes.size());
  }
  ::close(fd);
  if (ok) file.hash = hashBytes(file.bytes.data(), file.bytes.size());
  return ok;
}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

OpenFile::~OpenFile() {
  if (fd_ >= 0) ::close(fd_);
}

KeptTable openKeptTable(const std::string& folder, const std::string& path, bool kanji,
                        int cellWidth, size_t count, const FontIdentity& now) {
  KeptTable kept;
  const size_t headerBytes = FIXED_HEADER_BYTES + path.size();
  const size_t bitsBytes = count * size_t(cellWidth / 8 * CELL_HEIGHT);
  OpenFile file(
      ::open(cacheFilePath(folder, path, kanji).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.fd() < 0) return kept;
  struct stat st;
  std::vector<uint8_t> h(headerBytes);
  bool ok = ::fstat(file.fd(), &st) == 0 && S_ISREG(st.st_mode) &&
            uint64_t(st.st_size) == headerBytes + bitsBytes + CHECKSUM_BYTES &&
            readAll(file.fd(), h.data(), h.size());
  // Only a file of this very font path and table shape is read further.
  ok = ok && std::memcmp(h.data(), MAGIC, 8) == 0 && getU32(&h[8]) == uint32_t(cellWidth) &&
       getU32(&h[12]) == uint32_t(count) && getU32(&h[FIXED_HEADER_BYTES - 4]) == path.size() &&
       std::memcmp(&h[FIXED_HEADER_BYTES], path.data(), path.size()) == 0;
  if (!ok) return kept;
  // Checked through a buffer of its own: the glyphs land in the table only when drawn.
  Checksum sum(headerChecksum(h));
  uint8_t chunk[16384];
  for (size_t left = bitsBytes; left > 0;) {
    size_t n = std::min(left, sizeof chunk);
    if (!readAll(file.fd(), chunk, n)) return kept;
    sum.add(chunk, n);
    left -= n;
  }
  uint8_t stored[CHECKSUM_BYTES];
  if (!readAll(file.fd(), stored, CHECKSUM_BYTES) || getU64(stored) != sum.value()) return kept;
  const uint8_t* f = &h[16];
  kept.font.size = getU64(f);
  kept.font.mtimeSeconds = int64_t(getU64(f + 8));
  kept.font.mtimeNanoseconds = int64_t(getU64(f + 16));
  kept.contentHash = getU64(f + 24);
  kept.font.device = getU64(f + 32);
  kept.font.inode = getU64(f + 40);
  kept.font.ctimeSeconds = int64_t(getU64(f + 48));
  kept.font.ctimeNanoseconds = int64_t(getU64(f + 56));
  int64_t readAt = int64_t(getU64(f + 64));
  if (!sameKey(kept.font, now)) return kept;  // stale: another size or time
  bool settled = nanoseconds(kept.font.ctimeSeconds, kept.font.ctimeNanoseconds) <
                 readAt - SETTLED_NANOSECONDS;
  kept.state = sameFile(kept.font, now) && settled ? KeptTable::current : KeptTable::toCheck;
  kept.file = std::move(file);
  kept.glyphsAt = headerBytes;
  return kept;
}

bool readKeptGlyphs(const KeptTable& kept, size_t from, uint8_t* out, size_t n) {
  off_t at = off_t(kept.glyphsAt + from);
  while (n > 0) {
    ssize_t got = ::pread(kept.file.fd(), out, n, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    n -= size_t(got);
    at += got;
  }
  return true;
}

void keepTable(const std::string& folder, const std::string& path, bool kanji, int cellWidth,
               size_t count, const FontFile& font, const uint8_t* bits) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  std::vector<uint8_t> h = header(path, cellWidth, count, font.identity, font.hash, font.readAt);
  const size_t bitsBytes = count * size_t(cellWidth / 8 * CELL_HEIGHT);
  Checksum c(headerChecksum(h));
  c.add(bits, bitsBytes);
  std::vector<uint8_t> sum;
  putU64(sum, c.value());
  std::string file = cacheFilePath(folder, path, kanji);
  std::string temp = file + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return;
  bool ok = writeAll(fd, h.data(), h.size()) && writeAll(fd, bits, bitsBytes) &&
            writeAll(fd, sum.data(), sum.size());
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(temp.c_str(), file.c_str()) != 0) ::unlink(temp.c_str());
}

}  // namespace machine::cg
