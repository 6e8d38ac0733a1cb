// PC-98 disk images for tests, made by tools nobody here wrote: mtools (mformat, mmd,
// mcopy, mtype, mshowfat) builds and reads the FAT volumes, dosfstools' fsck.fat checks
// them, and the helpers here only wrap a volume in each container format the way the
// formats' descriptions lay them out.  Each built image also records where its volume's
// bytes lie in the file, so a volume can be taken out again for mtools and fsck.fat.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {
struct GameFolder;
}

namespace testing_support::images {

// A run of a volume's bytes at one place of the image file.
struct Piece {
  uint64_t volume;
  uint64_t file;
  uint64_t length;
};

struct Image {
  std::vector<uint8_t> bytes;
  std::vector<std::vector<Piece>> volumes;  // per FAT volume (disk or partition), in order
};

struct Geometry {
  uint32_t sectorSize;
  uint32_t sectors;  // per track
  uint32_t heads;
  uint32_t cylinders;
  uint64_t bytes() const { return uint64_t(sectorSize) * sectors * heads * cylinders; }
};
constexpr Geometry GEOMETRY_2HD{1024, 8, 2, 77};

// Runs /usr/bin/PROGRAM (an mtools program or fsck.fat) with no user configuration;
// the status and output.  A missing program fails the test that asked.
struct ToolResult {
  int status = -1;
  std::string out;
};
ToolResult tool(const std::string& program, const std::vector<std::string>& args);

// A new FAT volume file of `bytes` bytes made by mformat with FAT sectors of
// `fatSector` bytes; `extra` adds mformat options.  Returns its path.
std::string formatVolume(const std::string& dir, const std::string& name, uint64_t bytes,
                         uint32_t fatSector, const std::vector<std::string>& extra = {});
// mmd the folder (and its parents) and mcopy the host file's bytes in as `dosPath`
// ("GAMES/V2/unit.dat").
void putFile(const std::string& volume, const std::string& dosPath,
             const std::vector<uint8_t>& bytes);
std::vector<uint8_t> mtype(const std::string& volume, const std::string& dosPath);
// fsck.fat -n on the volume: its output, with a failure recorded when it is not clean.
std::string fsck(const std::string& volume);

std::vector<uint8_t> readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// Containers.  A floppy's volume is the whole disk; a hard disk's are its partitions.
Image hdm(const std::vector<uint8_t>& volume);
Image fdi(const std::vector<uint8_t>& volume, const Geometry& g);
struct D88Disk {
  std::vector<uint8_t> volume;
  Geometry geometry;
  bool writeProtected = false;
};
// Sectors of odd tracks are stored in reverse order, as some tools do.
Image d88(const std::vector<D88Disk>& disks);

// A PC-98 hard disk: IPL in sector 0, the partition table in sector 1, each volume at
// the start of its cylinder range (the last cylinder included).
struct Partition {
  uint32_t firstCylinder;
  uint32_t lastCylinder;
  std::vector<uint8_t> volume;  // at most the range's bytes
  std::string name;
};
struct HardDisk {
  std::vector<uint8_t> bytes;
  std::vector<uint64_t> starts;  // each partition's first byte
};
HardDisk pc98Disk(const Geometry& g, const std::vector<Partition>& partitions);
Image hdi(const HardDisk& disk, const Geometry& g);
Image nhd(const HardDisk& disk, const Geometry& g);

// A FAT volume laid out here from the published description of the BPB and the FAT, for
// what mformat will not make: a chosen cluster count (the edges where FAT12 turns into
// FAT16 and where FAT16 ends) and BPBs that promise more than the image holds.  One FAT,
// one reserved sector; the FAT's entries are written `fatBits` wide, whatever the count.
struct FatShape {
  uint32_t bytesPerSector = 512;
  uint32_t sectorsPerCluster = 1;
  uint32_t rootEntries = 16;
  uint32_t clusters = 0;   // the data clusters the BPB gives
  int fatBits = 12;
  uint64_t bytes = 0;      // the bytes laid out; 0: the whole volume
};
class FatVolume {
 public:
  explicit FatVolume(const FatShape& shape);
  std::vector<uint8_t> bytes;
  uint64_t clusterBytes() const { return clusterBytes_; }
  // Where cluster `c` (from 2) and entry `i` of the root folder start.
  uint64_t clusterAt(uint32_t c) const { return data_ + uint64_t(c - 2) * clusterBytes_; }
  uint64_t rootEntryAt(size_t i) const { return root_ + 32 * i; }
  // Sets cluster `c`'s FAT entry (in the volume's width; an end mark is all ones).
  void setNext(uint32_t c, uint32_t next);
  uint32_t endMark() const { return shape_.fatBits == 12 ? 0xFFF : 0xFFFF; }
  // A directory entry at `at`: an 8 + 3 name ("UNIT    DAT"), attributes, first cluster
  // and size.
  void entry(uint64_t at, const char* name, uint8_t attributes, uint32_t first, uint32_t size);
  // A file of the contents given in the root folder's entry `index`, in a chain of
  // clusters from `first` (any order the caller gives); its data written too.
  void file(size_t index, const char* name, const std::vector<uint32_t>& chain,
            const std::vector<uint8_t>& contents);

 private:
  FatShape shape_;
  uint64_t fat_ = 0, root_ = 0, data_ = 0, clusterBytes_ = 0;
};

// The volume's bytes taken out of the image, and put back.
std::vector<uint8_t> volumeOf(const Image& image, size_t index = 0);

// A game file's contents: a fixed pattern per name, `size` bytes.
std::vector<uint8_t> pattern(const std::string& name, size_t size);

// A 2HD floppy image (HDM) made by mtools from the volume dir/volume (left there), with
// in GAMES\V2 README.TXT (the pattern "readme", 3000 bytes), then FLAG0 to FLAG3 and
// unit.dat of `g`, put in that order: mtools gives the clusters in the order the files
// come, so the order fixes the image's bytes.
Image gameFloppy(const std::string& dir, const GameFolder& g);

}  // namespace testing_support::images
