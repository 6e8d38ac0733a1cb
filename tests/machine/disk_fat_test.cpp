// The FAT reader at the edges of its FAT widths: a volume's cluster count alone says
// whether its FAT is 12 or 16 bits wide (below 4085 clusters FAT12, below 65525 FAT16,
// from there on FAT32, which is not read).  Each volume is laid out at one count with a
// file whose chain runs through clusters at both ends of the FAT, odd and even; the
// reader must choose the width and read the file, and mtools and fsck.fat, reading the
// same bytes, must agree.
#include <gtest/gtest.h>

#include "machine/disk/fat.h"
#include "support/disk_images.h"
#include "support/support.h"

namespace {

namespace img = testing_support::images;
using Bytes = std::vector<uint8_t>;

struct Edge {
  uint32_t clusters;
  int fatBits;  // what DOS takes it for; 32: refused
};
void PrintTo(const Edge& e, std::ostream* os) { *os << e.clusters << " clusters"; }

const Edge EDGES[] = {
    {4084, 12},    // the largest FAT12
    {4085, 16},    // the smallest FAT16
    {4086, 16},
    {65524, 16},   // the largest FAT16
    {65525, 32},   // the smallest FAT32
    {65526, 32},
};

// The volume at `clusters`, with GAME.DAT over clusters at both ends of the FAT: the last
// two (one odd, one even), then 2 and 3.  Its FAT entries are written in the width DOS
// would use; a FAT32 count gets FAT16 entries, which the reader must not take.
img::FatVolume volumeAt(const Edge& edge, const Bytes& contents) {
  img::FatVolume v({512, 1, 16, edge.clusters, edge.fatBits == 12 ? 12 : 16, 0});
  uint32_t last = edge.clusters + 1;
  v.file(0, "GAME    DAT", {last, last - 1, 2, 3}, contents);
  return v;
}

class FatWidth : public ::testing::TestWithParam<Edge> {};

TEST_P(FatWidth, TheReaderChoosesTheWidthAndReadsTheFile) {
  const Edge& edge = GetParam();
  const Bytes contents = img::pattern("game.dat", 3 * 512 + 100);
  img::FatVolume built = volumeAt(edge, contents);
  const Bytes original = built.bytes;

  machine::disk::MemoryBytes bytes(built.bytes);
  machine::disk::Disk disk;
  disk.extents = {{0, 0, original.size()}};
  disk.size = original.size();
  disk.sectorSize = 512;
  machine::disk::Volume volume;
  std::string e = volume.mount(machine::disk::Region(bytes, disk, 0, disk.size));
  if (edge.fatBits == 32) {
    EXPECT_EQ(e, "a volume of " + std::to_string(edge.clusters) +
                     " clusters (FAT32): only FAT12 and FAT16 are read");
  } else {
    ASSERT_EQ(e, "");
    EXPECT_EQ(volume.fatBits(), edge.fatBits);
    EXPECT_EQ(volume.clusterCount(), edge.clusters);
    std::vector<machine::disk::DirEntry> root;
    ASSERT_EQ(volume.list(0, root), "");
    ASSERT_EQ(root.size(), 1u);
    EXPECT_EQ(root[0].displayName(), "GAME.DAT");
    Bytes got;
    EXPECT_EQ(volume.read(root[0], 1 << 20, got), "");
    EXPECT_TRUE(got == contents) << "GAME.DAT reads otherwise";
  }
  EXPECT_EQ(bytes.writes(), 0u);
  EXPECT_TRUE(bytes.data() == original);

  // The same bytes through mtools and fsck.fat, which choose the width themselves.
  if (edge.fatBits == 32) return;
  std::string path = testing_support::makeTempDir("fat-width") + "/volume";
  img::writeBytes(path, original);
  img::fsck(path);
  EXPECT_TRUE(img::mtype(path, "GAME.DAT") == contents) << "mtools reads GAME.DAT otherwise";
}

INSTANTIATE_TEST_SUITE_P(Each, FatWidth, ::testing::ValuesIn(EDGES),
                         [](const auto& info) { return std::to_string(info.param.clusters); });

}  // namespace
