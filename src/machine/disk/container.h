// The container layer of a PC-98 disk image: what a file of each format holds around
// the disk's sectors (headers, geometry, the D88 track and sector tables), turned into
// one linear run of sector bytes per disk.  The FAT reader above sees only that run
// (a `Region`); where each of its bytes lies in the file is an `Extent` list.
//
// Formats: HDI (Anex86 hard disk) and FDI (Anex86 floppy): a header of 32 meaningful
// bytes with header size, data size and geometry, then the sectors in C/H/S order.
// NHD (T98-Next hard disk): a 512-byte header with a signature and geometry, then the
// sectors.  HDM: the bare sectors of a 2HD floppy (77 cylinders, 2 heads, 8 sectors of
// 1024 bytes).  D88/D98: one or more disks, each a header with a write-protect flag and
// a table of track offsets, each track a series of sectors with a 16-byte header each.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "machine/disk/bytes.h"

namespace machine::disk {

enum class Format { hdi, nhd, fdi, hdm, d88 };
const char* formatName(Format format);

// A run of a disk's linear bytes that lies contiguous in the image file.
struct Extent {
  uint64_t linear = 0;
  uint64_t file = 0;
  uint64_t length = 0;
};

struct Disk {
  std::vector<Extent> extents;  // by `linear`, contiguous from 0 to `size`
  uint64_t size = 0;            // linear bytes
  uint32_t sectorSize = 0;      // bytes per physical sector (of the first track on a D88)
  uint32_t heads = 0;
  uint32_t sectorsPerTrack = 0;
  uint32_t cylinders = 0;
  bool hardDisk = false;        // may hold a PC-98 partition table
  bool writeProtected = false;  // the container's own flag (D88)
};

struct Container {
  Format format = Format::hdi;
  std::vector<Disk> disks;  // one, except in a D88 file holding several
};

// Reads the container of the image.  The file name's extension says which format is
// expected; a file that is not of that format but plainly of another is taken as that
// other.  Returns "" or what is wrong with the image (without the image's name).
std::string readContainer(Bytes& bytes, const std::string& fileName, Container& out);

// A window [base, base + length) of one disk's linear bytes: a partition or a floppy.
class Region {
 public:
  Region() = default;
  Region(Bytes& bytes, const Disk& disk, uint64_t base, uint64_t length)
      : bytes_(&bytes), disk_(&disk), base_(base), length_(length) {}
  uint64_t length() const { return length_; }
  bool inside(uint64_t offset, uint64_t n) const {
    return offset <= length_ && n <= length_ - offset;
  }
  // Whether [offset, offset + n) lies inside the region, its disk and the image file: a
  // buffer for those bytes is sized by what the image holds, never by what a BPB claims.
  bool holds(uint64_t offset, uint64_t n) const;
  // False when the range is not inside the region or the image ends before it.
  bool read(uint64_t offset, void* out, size_t n) const;
  // Where [offset, offset + n) lies in the image file, as pieces in order (`linear`
  // counted from the region's start); false when it is not wholly inside both.
  bool map(uint64_t offset, uint64_t n, std::vector<Extent>& pieces) const;
  Bytes& bytes() const { return *bytes_; }

 private:
  Bytes* bytes_ = nullptr;
  const Disk* disk_ = nullptr;
  uint64_t base_ = 0;
  uint64_t length_ = 0;
};

}  // namespace machine::disk
