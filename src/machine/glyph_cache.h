// The glyph cache of the character generator: rendered glyph tables kept in files of
// their own in a cache folder between runs, keyed by the font file's path, size,
// modification time and content hash, and checked on every load.
//
// Reading the whole font to hash it costs more than the table it guards, so a kept
// table also records where the font lives (device and inode) and when it last changed
// (its status-change time, which the kernel stamps at every write, rename or touch and
// nobody can set back).  While those are as recorded, and the font had already settled
// before it was read (its last change clearly older than the read, so that a later
// change cannot carry the same stamp), the font is the very file whose bytes were
// hashed and is not read again.  Anything else (a copy, a font replaced, a change close
// to the read) is settled by its bytes' hash, as before.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace machine::cg {

// Which file a font is and which version of it: the size and modification time are part
// of a kept table's key, the device, inode and status-change time only say that the file
// is unchanged.
struct FontIdentity {
  uint64_t size = 0;
  int64_t mtimeSeconds = 0, mtimeNanoseconds = 0;
  uint64_t device = 0, inode = 0;
  int64_t ctimeSeconds = 0, ctimeNanoseconds = 0;
};

// A font file's bytes as read, with the identity of the file they came from.
struct FontFile {
  FontIdentity identity;
  std::vector<uint8_t> bytes;
  uint64_t hash = 0;   // of the bytes
  int64_t readAt = 0;  // the real-time clock (nanoseconds) just before the file was opened
};

// The identity of the font at path when it is a regular file (after symlinks) that opens;
// it is opened without blocking, so a FIFO or device is refused without waiting on it.
bool statFont(const std::string& path, FontIdentity& identity);

// Every byte of the regular file at path, opened without blocking.
bool readFont(const std::string& path, FontFile& file);

// A 64-bit hash of bytes (not for secrecy: it tells one version of a file from another).
uint64_t hashBytes(const uint8_t* p, size_t n, uint64_t h = 0x6A09E667F3BCC908u);

// An open file descriptor, closed with its owner.
class OpenFile {
 public:
  OpenFile() = default;
  explicit OpenFile(int fd) : fd_(fd) {}
  OpenFile(OpenFile&& other) noexcept : fd_(other.release()) {}
  OpenFile& operator=(OpenFile&& other) noexcept;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile();
  int fd() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// What the cache folder keeps for one font path and cell size.  The file is checked whole
// when it is opened; its glyphs are read from it when they are wanted.
struct KeptTable {
  enum State {
    none,     // nothing sound: no file, damaged, cut short, of another font or format
    current,  // the glyphs, of this very font file unchanged since (the font need not be read)
    toCheck,  // the glyphs of a font of this size and time, which only its bytes can settle:
              // they are this font's when its hash is `font`'s content hash
  } state = none;
  FontIdentity font;  // of the font the glyphs were rendered from
  uint64_t contentHash = 0;
  OpenFile file;           // the checked file, for states current and toCheck
  uint64_t glyphsAt = 0;   // where in it the glyphs start
};

// Opens and checks the table kept in `folder` for the font at `path` (as `now` finds
// it): `count` glyphs of cellWidth x 16.
KeptTable openKeptTable(const std::string& folder, const std::string& path, bool kanji,
                        int cellWidth, size_t count, const FontIdentity& now);

// Reads n bytes of the kept glyphs from byte `from` of them; false when the file no
// longer holds them (someone cut it short since it was checked).
bool readKeptGlyphs(const KeptTable& kept, size_t from, uint8_t* out, size_t n);

// Keeps the glyphs of `font` (read from `path`) in the folder, through a temporary file
// renamed into place.  Failing to write costs nothing but the next start's rendering.
void keepTable(const std::string& folder, const std::string& path, bool kanji, int cellWidth,
               size_t count, const FontFile& font, const uint8_t* bits);

}  // namespace machine::cg
