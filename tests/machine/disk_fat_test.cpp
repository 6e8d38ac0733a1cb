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

// A volume over memory, mounted; the test fails when it does not mount.
struct Mounted {
  explicit Mounted(const Bytes& volume) : bytes(volume) {
    disk.extents = {{0, 0, volume.size()}};
    disk.size = volume.size();
    disk.sectorSize = 512;
    std::string e = this->volume.mount(machine::disk::Region(bytes, disk, 0, disk.size));
    EXPECT_EQ(e, "");
  }
  machine::disk::MemoryBytes bytes;
  machine::disk::Disk disk;
  machine::disk::Volume volume;
};

// What follows a file's second cluster in the FAT, in each width: every end mark ends the
// chain (FF8h to FFFh, FFF8h to FFFFh), FF7h and FFF7h are a bad cluster, the last cluster
// is a cluster, and the number after it leaves the volume.
TEST(FatChain, EveryEndMarkEndsAChainAndTheLastClusterIsOne) {
  for (int bits : {12, 16}) {
    const uint32_t clusters = bits == 12 ? 100 : 5000;
    const uint32_t last = clusters + 1;
    const uint32_t top = bits == 12 ? 0xFFF : 0xFFFF;
    const Bytes contents = img::pattern("chain", 2 * 512 + 17);
    struct Case {
      uint32_t next;
      std::string message;  // "": the file reads
    };
    std::vector<Case> cases;
    for (uint32_t mark = top - 7; mark <= top; ++mark) cases.push_back({mark, ""});
    cases.push_back({top - 8, "its FAT chain runs into a bad cluster after cluster 3"});
    cases.push_back({last, ""});  // GAME.DAT's third cluster, the volume's last
    cases.push_back({last + 1, "its FAT chain leaves the volume: cluster 3 points to " +
                                   std::to_string(last + 1)});
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(bits) + "-bit FAT, cluster 3 followed by " + std::to_string(c.next));
      img::FatVolume v({512, 1, 16, clusters, bits, 0});
      v.file(0, "GAME    DAT", {2, 3, last}, contents);
      v.setNext(3, c.next);
      if (c.next != last) v.setNext(last, 0);  // the third cluster is free again
      Bytes original = v.bytes;
      Mounted m(v.bytes);
      ASSERT_EQ(m.volume.fatBits(), bits);
      std::vector<machine::disk::DirEntry> root;
      ASSERT_EQ(m.volume.list(0, root), "");
      ASSERT_EQ(root.size(), 1u);
      // A file of two clusters' length where the chain ends after two.
      if (c.next != last) root[0].size = 2 * 512;
      Bytes got;
      EXPECT_EQ(m.volume.read(root[0], 1 << 20, got), c.message);
      if (c.message.empty()) {
        Bytes want(contents.begin(), contents.begin() + root[0].size);
        EXPECT_TRUE(got == want);
      }
      EXPECT_TRUE(m.bytes.data() == original);
      EXPECT_EQ(m.bytes.writes(), 0u);
    }
  }
}

// Entries at the edges of a folder: the last entry of the root and of each cluster of a
// folder three clusters long are listed; a folder ends at its first free entry, in
// whichever cluster that lies, and neither an entry after it nor a cluster after that
// is read (the volume here is cut short: clusters from 60 on lie beyond the image).
TEST(FatFolder, EntriesAtTheEdgesOfClustersAreListedUpToTheFolderEnd) {
  img::FatVolume whole({512, 1, 16, 100, 12, 0});
  img::FatVolume v({512, 1, 16, 100, 12, whole.clusterAt(60)});
  const uint64_t perCluster = v.clusterBytes() / 32;
  auto deleted = [&](uint64_t from, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) v.bytes[size_t(from + 32 * i)] = 0xE5;
  };
  v.entry(v.rootEntryAt(0), "GAMES      ", 0x10, 10, 0);
  v.entry(v.rootEntryAt(1), "SHORT      ", 0x10, 20, 0);
  v.entry(v.rootEntryAt(2), "LONGER     ", 0x10, 21, 0);
  deleted(v.rootEntryAt(3), 12);
  v.entry(v.rootEntryAt(15), "LAST    DAT", 0x20, 0, 0);  // the root's sixteenth and last
  // GAMES: clusters 10, 11 and 12; the first two hold their last entry only.
  v.setNext(10, 11);
  v.setNext(11, 12);
  v.setNext(12, v.endMark());
  deleted(v.clusterAt(10), perCluster - 1);
  v.entry(v.clusterAt(10) + 32 * (perCluster - 1), "EDGE1      ", 0x20, 0, 0);
  deleted(v.clusterAt(11), perCluster - 1);
  v.entry(v.clusterAt(11) + 32 * (perCluster - 1), "EDGE2      ", 0x20, 0, 0);
  v.entry(v.clusterAt(12), "INSIDE     ", 0x20, 0, 0);
  v.entry(v.clusterAt(12) + 64, "PASTEND    ", 0x20, 0, 0);  // after the free entry
  // SHORT ends in its first cluster, whose successor lies beyond the image; LONGER has no
  // end in its first cluster, so the one beyond the image is read.
  v.setNext(20, 90);
  v.setNext(90, v.endMark());
  v.entry(v.clusterAt(20), "ONE        ", 0x20, 0, 0);
  v.setNext(21, 91);
  v.setNext(91, v.endMark());
  deleted(v.clusterAt(21), perCluster);

  Mounted m(v.bytes);
  auto names = [&](uint16_t folder, const std::string& error) {
    std::vector<machine::disk::DirEntry> entries;
    EXPECT_EQ(m.volume.list(folder, entries), error);
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.displayName());
    return out;
  };
  using Names = std::vector<std::string>;
  EXPECT_EQ(names(0, ""), (Names{"GAMES", "SHORT", "LONGER", "LAST.DAT"}));
  EXPECT_EQ(names(10, ""), (Names{"EDGE1", "EDGE2", "INSIDE"}));
  EXPECT_EQ(names(20, ""), (Names{"ONE"}));
  names(21, "its cluster 91 lies beyond the end of the image");
  EXPECT_EQ(m.bytes.writes(), 0u);
  EXPECT_TRUE(m.bytes.data() == v.bytes);
}

}  // namespace
