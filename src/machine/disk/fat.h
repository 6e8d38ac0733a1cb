// One FAT12/FAT16 reader over a `Region` of a disk: the BIOS parameter block of the boot
// sector, the first copy of the FAT, the fixed root folder and cluster-chained folders,
// DOS's 8.3 names compared as DOS compares them, and the place of a file's data bytes
// in the image file.  Every chain is walked with a bound (it may loop, merge into another
// chain or point outside the volume in a damaged image), every cluster is checked to lie
// inside the image before anything is read from it, and nothing is allocated for more than
// the image holds (a BPB may promise clusters of 512 KB and chains of 65,000 of them).
// Nothing here writes: a write goes to the pieces `dataPieces` gives, which hold the
// file's own data bytes and nothing else.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/disk/container.h"

namespace machine::disk {

struct Bpb {
  uint32_t bytesPerSector = 0;
  uint32_t sectorsPerCluster = 0;
  uint32_t reservedSectors = 0;
  uint32_t fatCount = 0;
  uint32_t rootEntries = 0;
  uint32_t totalSectors = 0;
  uint32_t sectorsPerFat = 0;
  uint8_t media = 0;
};

// Reads the parameter block of a boot sector (its first 36 bytes at least); "" when it
// is a FAT BPB this reader takes, or what is wrong with it.
std::string parseBpb(const uint8_t* boot, size_t n, Bpb& out);

// DOS attributes.
constexpr uint8_t ATTR_READ_ONLY = 0x01, ATTR_HIDDEN = 0x02, ATTR_SYSTEM = 0x04,
                  ATTR_VOLUME = 0x08, ATTR_FOLDER = 0x10, ATTR_ARCHIVE = 0x20;
constexpr uint8_t ATTR_LONG_NAME = 0x0F;  // a long-name piece: DOS does not see it

using ShortName = std::array<uint8_t, 11>;  // 8 + 3 bytes, space padded

// The name `text` as DOS stores it, folded to upper case ("unit.dat" -> "UNIT    DAT");
// false when it is no 8.3 name.
bool toShortName(const std::string& text, ShortName& out);
// Whether two stored names are the same name to DOS (ASCII letters folded, the second
// byte of a Shift-JIS character left as it is).
bool sameName(const ShortName& a, const ShortName& b);

struct DirEntry {
  ShortName name{};   // as stored, with a leading 05h turned back into E5h
  uint8_t attributes = 0;
  uint16_t time = 0;
  uint16_t date = 0;
  uint16_t firstCluster = 0;
  uint32_t size = 0;
  bool isFolder() const { return (attributes & ATTR_FOLDER) != 0; }
  std::string displayName() const;  // "UNIT.DAT"
};

class Volume;

// The clusters that the walks of one search have passed.  A cluster belongs to one file or
// folder, so a chain that reaches a cluster a walk passed before (its own: a loop; another
// chain's: a merge) is cross-linked, and its walk ends there: a search over every folder of
// a volume follows each cluster once at most, in time linear in the volume's size.
class Walked {
 public:
  explicit Walked(const Volume& volume);
  // Whether any walk so far passed `cluster`.
  bool passed(uint32_t cluster) const { return cluster < walk_.size() && walk_[cluster] != 0; }

 private:
  friend class Volume;
  std::vector<uint32_t> walk_;  // per cluster: the walk that passed it, from 1; 0: none
  uint32_t walks_ = 0;
};

class Volume {
 public:
  // Reads the BPB and the FAT.  "" or what is wrong.
  std::string mount(const Region& region);
  const Region& region() const { return region_; }
  const Bpb& bpb() const { return bpb_; }
  int fatBits() const { return fatBits_; }
  uint32_t clusterCount() const { return clusterCount_; }

  // The entries of a folder (first cluster 0: the root), in order; long-name pieces,
  // the volume label and deleted entries left out.  Read a cluster at a time, up to the
  // entry that ends the folder.  Its chain is walked as one walk of `walked` when given.
  std::string list(uint16_t firstCluster, std::vector<DirEntry>& out,
                   Walked* walked = nullptr) const;
  // The clusters of a file or folder, walked to its end mark.  "" or why the chain
  // cannot be followed (it loops, leaves the volume, runs into a free or bad cluster, or
  // into one that an earlier walk of `walked` passed).
  std::string chain(uint16_t firstCluster, std::vector<uint16_t>& out,
                    Walked* walked = nullptr) const;
  // Where bytes [offset, offset + n) of a file's data lie in the image file.  Checks the
  // whole chain against the file's size first.
  std::string dataPieces(const DirEntry& file, uint64_t offset, uint64_t n,
                         std::vector<Extent>& pieces) const;
  // Whether the clusters of a file's chain belong to that file alone: not reached from
  // another chain in the FAT, not the start of another entry, not a folder's.  Writing
  // a cross-linked file would change another file or a folder.  "" or what is shared.
  std::string exclusive(const std::vector<uint16_t>& clusters) const;
  // Up to `max` bytes of the file's data from its start.
  std::string read(const DirEntry& file, size_t max, std::vector<uint8_t>& out) const;

 private:
  uint32_t next(uint32_t cluster) const;

  Region region_;
  Bpb bpb_;
  int fatBits_ = 0;
  uint32_t clusterCount_ = 0;
  uint64_t clusterBytes_ = 0;
  uint64_t rootOffset_ = 0;
  uint64_t dataOffset_ = 0;
  std::vector<uint8_t> fat_;
  std::vector<uint8_t> predecessors_;  // per cluster: how many clusters name it next (0-2)
};

}  // namespace machine::disk
