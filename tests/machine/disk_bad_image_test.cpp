// Bad disk images, one per row: what is wrong with each is said in a message that
// names the image, at the step where it shows (opening, a read or a write), and the
// image's bytes are never written.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "machine/disk/image.h"
#include "support/disk_images.h"
#include "support/support.h"

namespace {

namespace img = testing_support::images;
using Bytes = std::vector<uint8_t>;

// Reads two bytes, low byte first, with no bounds check, so at + 1 must lie inside v.
uint32_t get16(const Bytes& v, size_t at) { return v[at] | (v[at + 1] << 8); }
// Keeps only the low 16 bits of x. A size or total written through it leaves the bytes above
// untouched, as where a file size at offset 28 of a directory entry is changed.
void put16(Bytes& v, size_t at, uint32_t x) {
  v[at] = uint8_t(x);
  v[at + 1] = uint8_t(x >> 8);
}
void put32(Bytes& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
}

// One 2HD game volume made by mtools, shared by the rows.
const Bytes& floppy() {
  // The volume is formatted and filled once, on the first call. Callers get a const reference, so
  // a row copies it before damaging it and the next row starts from sound bytes.
  static Bytes v = [] {
    std::string dir = testing_support::makeTempDir("disk-bad");
    std::string path = img::formatVolume(dir, "volume", img::GEOMETRY_2HD.bytes(), 1024,
                                         {"-h", "2", "-s", "8", "-S", "3", "-c", "1", "-r", "6"});
    // The order of the files fixes the cluster numbers that the expected messages quote: GAMES is
    // cluster 2, V2 is 3, FLAG0 is 4, FLAG1 is 5, and the 1620 bytes of UNIT.DAT take clusters 6
    // and 7. The first free cluster is then 8.
    img::putFile(path, "GAMES/V2/FLAG0", img::pattern("FLAG0", 978));
    img::putFile(path, "GAMES/V2/FLAG1", img::pattern("FLAG1", 978));
    img::putFile(path, "GAMES/V2/UNIT.DAT", img::pattern("unit.dat", 1620));
    return img::readBytes(path);
  }();
  return v;
}

// A FAT volume's layout, read from its BPB here independently of the reader under test.
struct Layout {
  // Byte offsets into the vector, except bps and cluster, which are sizes in bytes.
  size_t bps, fat, root, data, cluster;
};
// The parts follow one another: reserved sectors, the FAT copies, the root folder, then cluster 2.
// For the shared volume, with 1 reserved sector, 2 FATs of 2 sectors and 192 root entries of 32
// bytes, that gives fat 1024, root 5120 and data 11264, with clusters of 1024 bytes. A nonzero
// `at` is where the volume starts inside a larger image.
Layout layoutOf(const Bytes& v, size_t at = 0) {
  Layout l;
  l.bps = get16(v, at + 11);
  l.fat = at + get16(v, at + 14) * l.bps;
  l.root = l.fat + v[at + 16] * get16(v, at + 22) * l.bps;
  l.data = l.root + get16(v, at + 17) * 32;
  l.cluster = v[at + 13] * l.bps;
  return l;
}
// The directory entry of `name` ("UNIT    DAT") anywhere in the volume: a file's, or with
// `kind` 10h a folder's.
size_t entryOf(const Bytes& v, const char* name, uint8_t kind = 0) {
  // Steps through the whole volume in 32-byte slots instead of following folders, so entries in
  // subfolders are found as well. The mask 18h looks only at the folder and volume label bits, so
  // a file matches whatever its archive or read-only bits are.
  for (size_t at = 0; at + 32 <= v.size(); at += 32)
    if (std::memcmp(&v[at], name, 11) == 0 && (v[at + 11] & 0x18) == kind) return at;
  // A missing entry fails the test but still returns 0, so the caller goes on with offset 0.
  ADD_FAILURE() << "no entry " << name;
  return 0;
}
// FAT12 packs two entries into three bytes, so an entry starts at one and a half times its number
// and shares a byte with its neighbour. Cluster 5 is at fat + 7 and uses the upper 12 bits of the
// word there, cluster 6 is at fat + 9 and uses the lower 12. The other four bits are kept, or the
// neighbour's link would change. The value must fit 12 bits, and only the first FAT copy is
// changed.
void setFat12(Bytes& v, const Layout& l, uint32_t cluster, uint32_t value) {
  size_t at = l.fat + cluster + cluster / 2;
  uint32_t w = get16(v, at);
  w = (cluster & 1) ? (w & 0x000F) | (value << 4) : (w & 0xF000) | value;
  put16(v, at, w);
}
// The inverse of setFat12: an odd cluster takes the upper 12 bits of the word and an even one the
// lower 12. A result of 0 means a free cluster.
uint32_t fat12(const Bytes& v, const Layout& l, uint32_t cluster) {
  uint32_t w = get16(v, l.fat + cluster + cluster / 2);
  return (cluster & 1) ? w >> 4 : w & 0xFFF;
}

// The first free entry of the root folder and the first free cluster at or after `from`.
size_t freeRootEntry(const Bytes& v, const Layout& l) {
  // A first byte of 00h is a slot never used and E5h a deleted entry, and both can be taken over.
  for (size_t at = l.root; at < l.data; at += 32)
    if (v[at] == 0x00 || v[at] == 0xE5) return at;
  ADD_FAILURE() << "the root folder is full";
  return 0;
}
// There is no end test: the FAT must have a free cluster at or after `from`. The cluster is only
// found, not reserved, so a second call returns the same one until its FAT entry is set.
uint32_t freeCluster(const Bytes& v, const Layout& l, uint32_t from = 2) {
  while (fat12(v, l, from) != 0) ++from;
  return from;
}
// Writes the name, attributes, first cluster and a size of 0, which is what a folder's entry
// carries. The name must be 11 characters, padded with blanks and without a dot. Bytes 12 to 25
// keep what was there.
void putEntry(Bytes& v, size_t at, const char* name, uint8_t attributes, uint32_t first) {
  std::memcpy(&v[at], name, 11);
  v[at + 11] = attributes;
  put16(v, at + 26, first);
  put32(v, at + 28, 0);
}

// A raw 2HD image whose BPB promises 65,000 clusters of 512 KB (4096-byte sectors, 128 to
// a cluster) where the image holds two, and a folder GAMES whose chain runs through all
// of them: its first two clusters hold only deleted entries, so the third is read too.
constexpr uint64_t HDM_BYTES = 77ull * 2 * 8 * 1024;
// Clusters 2 and 3 take 1,048,576 of the image's 1,261,568 bytes, which leaves too little for a
// third cluster of 524,288. Cluster 4 is therefore the first one out of reach, and it is the one
// the expected message names.
Bytes hugeClusters() {
  img::FatVolume v({4096, 128, 128, 65000, 16, HDM_BYTES});
  v.entry(v.rootEntryAt(0), "GAMES      ", 0x10, 2, 0);
  // Links 2 to 3, 3 to 4 and so on up to 65001, the last of the 65,000 clusters, since numbering
  // starts at 2.
  for (uint32_t c = 2; c < 65001; ++c) v.setNext(c, c + 1);
  v.setNext(65001, v.endMark());
  // E5h in the first byte of a 32-byte slot marks it deleted, not the end of the folder. Zero
  // bytes would end the folder in its first cluster and the chain would not be followed to cluster
  // 4.
  for (uint64_t at = v.clusterAt(2); at < v.clusterAt(4); at += 32) v.bytes[size_t(at)] = 0xE5;
  return v.bytes;
}

// The vector returned is 4096 bytes long whatever headerSize says, so a header can be made that
// disagrees with the file behind it.
Bytes anexHeader(uint32_t headerSize, uint32_t data, uint32_t ss, uint32_t s, uint32_t h,
                 uint32_t c) {
  Bytes hd(4096, 0);
  put32(hd, 8, headerSize);
  put32(hd, 12, data);
  put32(hd, 16, ss);
  put32(hd, 20, s);
  put32(hd, 24, h);
  put32(hd, 28, c);
  return hd;
}
Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A small PC-98 hard disk holding the floppy's volume in partition 1 from cylinder 1.
img::Geometry HD{512, 17, 8, 20};
// The disk has 512 x 17 x 8 x 20 = 1,392,640 bytes of sectors. With the 4096-byte header the file
// is 1,396,736 bytes, the figure quoted for a zero header size.
Bytes hardDisk() {
  return img::hdi(img::pc98Disk(HD, {{1, 19, floppy(), "MS-DOS"}}), HD).bytes;
}
// Offset in the HDI file of the partition table: past the 4096-byte header and the disk's first
// 512-byte sector.
constexpr size_t HDI_TABLE = 4096 + 512;

// The step at which the damage must show. For read and write the image has to open without an
// error first.
enum class Step { open, read, write };

// `make` builds the image when the test runs, not when the table is set up, so no volume is
// formatted during static initialization. `file` is empty for the rows that end at opening.
struct Case {
  const char* name;
  const char* image;  // its name, which picks the expected format
  std::function<Bytes()> make;
  Step step;
  const char* file;     // read or written
  const char* message;  // the whole message follows "IMAGE"
};
// GoogleTest finds this by its name and argument type and uses it to show a failing row, in place
// of a dump of the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name << " (" << c.image << ")"; }

const Case CASES[] = {
    {"UnknownFormat", "game.img", [] { return Bytes(5000, 0x41); }, Step::open, "",
     ": not a disk image of a known format (HDI, NHD, FDI, HDM or D88/D98)"},
    {"EmptyFile", "game.hdi", [] { return Bytes(); }, Step::open, "",
     ": not a valid HDI image: the file is too short for its 32-byte header"},
    {"HdiHeaderSizeZero", "game.hdi",
     [] {
       Bytes b = hardDisk();
       put32(b, 8, 0);
       return b;
     },
     Step::open, "", ": not a valid HDI image: damaged header: header size 0 in a file of 1396736 bytes"},
    {"HdiGeometryAgainstDataSize", "game.hdi",
     [] {
       // The cylinder count goes from 20 to 21 while the data size stays. One cylinder is 8 x 17 x
       // 512 = 69,632 bytes, so the product is that much above the 1,392,640 bytes present.
       Bytes b = hardDisk();
       put32(b, 28, 21);
       return b;
     },
     Step::open, "",
     ": not a valid HDI image: sizes do not add up: 21 cylinders x 8 heads x 17 sectors x 512 "
     "bytes make 1462272 bytes, but the image holds 1392640 bytes of sectors"},
    {"HdiSectorSize", "game.hdi",
     [] {
       Bytes b = hardDisk();
       put32(b, 16, 500);
       return b;
     },
     Step::open, "",
     ": not a valid HDI image: damaged header: sector size 500 (256, 512, 1024 or 2048 expected)"},
    {"FdiCutShort", "game.fdi",
     [] {
       // The header itself is consistent: 1024 x 8 x 2 x 77 = 1,261,568. Only the last sector is
       // cut off, which leaves 4096 + 1,261,568 - 1024 = 1,264,640 bytes.
       Bytes b = concat(anexHeader(4096, 1261568, 1024, 8, 2, 77), floppy());
       b.resize(b.size() - 1024);
       return b;
     },
     Step::open, "",
     ": not a valid FDI image: sizes do not add up: header 4096 + data 1261568 bytes, but the "
     "file is 1264640 bytes"},
    {"NhdWithoutSignature", "game.nhd",
     [] {
       Bytes b = img::nhd(img::pc98Disk(HD, {{1, 19, floppy(), "MS-DOS"}}), HD).bytes;
       b[3] = 'X';
       return b;
     },
     Step::open, "", ": not a valid NHD image: damaged header: no \"T98HDDIMAGE.R0\" signature"},
    {"NhdGeometry", "game.nhd",
     [] {
       Bytes b = img::nhd(img::pc98Disk(HD, {{1, 19, floppy(), "MS-DOS"}}), HD).bytes;
       put16(b, 0x118, 9);
       return b;
     },
     Step::open, "",
     ": not a valid NHD image: sizes do not add up: 20 cylinders x 9 heads x 17 sectors x 512 "
     "bytes make 1566720 bytes, but the image holds 1392640 bytes of sectors"},
    {"HdmOfAnotherSize", "game.hdm", [] { return concat(floppy(), Bytes(1, 0)); }, Step::open, "",
     ": not a valid HDM image: sizes do not add up: a raw 2HD image is 1261568 bytes, this one "
     "1261569"},
    {"D88DiskLargerThanFile", "game.d88",
     [] {
       // The disk is 688 bytes of header and 1232 sectors of 16 + 1024 bytes, 1,281,968 in all.
       // The size field is set one byte above that.
       Bytes b = img::d88({{floppy(), img::GEOMETRY_2HD, false}}).bytes;
       put32(b, 0x1C, uint32_t(b.size() + 1));
       return b;
     },
     Step::open, "",
     ": not a valid D88 image: disk 1: sizes do not add up: the header gives the disk 1281969 "
     "bytes, and 1281968 remain in the file"},
    {"D88TrackOutsideTheDisk", "game.d88",
     [] {
       // The track table starts at 20h with four bytes to a track. Offset 100h for track 3 points
       // back into the 688-byte header, before the first track's data.
       Bytes b = img::d88({{floppy(), img::GEOMETRY_2HD, false}}).bytes;
       put32(b, 0x20 + 4 * 3, 0x100);
       return b;
     },
     Step::open, "", ": not a valid D88 image: disk 1: track 3: starts at 256, outside the disk's 1281968 bytes"},
    {"D88SizeCodeAgainstDataSize", "game.d88",
     [] {
       // 2B0h is the first sector's header, and its byte 3 is the size code: code 2 means 128 << 2
       // = 512 bytes. The data length field still says 1024, so the two disagree.
       Bytes b = img::d88({{floppy(), img::GEOMETRY_2HD, false}}).bytes;
       b[0x2B0 + 3] = 2;
       return b;
     },
     Step::open, "",
     ": not a valid D88 image: disk 1: track 0: sector 1 holds 1024 bytes, its size code 2 says 512"},
    {"D88SectorTwice", "game.d88",
     [] {
       // Skips the first sector's 16-byte header and 1024 data bytes to reach the second sector's
       // header, whose byte 2 is the sector number.
       Bytes b = img::d88({{floppy(), img::GEOMETRY_2HD, false}}).bytes;
       b[0x2B0 + 16 + 1024 + 2] = 1;
       return b;
     },
     Step::open, "", ": not a valid D88 image: disk 1: track 0: sector 1 is there twice"},
    {"D88TracksSharingBytes", "game.d88",
     [] {
       // Track 1 is given track 0's offset, so both lead to the same sectors. The offset is put
       // together from two 16-bit halves.
       Bytes b = img::d88({{floppy(), img::GEOMETRY_2HD, false}}).bytes;
       put32(b, 0x20 + 4, get16(b, 0x20) | (get16(b, 0x22) << 16));
       return b;
     },
     Step::open, "", ": not a valid D88 image: disk 1: damaged track table: two sectors share bytes of the file"},
    {"NoBpb", "game.hdm",
     [] {
       Bytes b = floppy();
       std::fill(b.begin(), b.begin() + 1024, 0);
       return b;
     },
     Step::open, "", ": no FAT BPB in the boot sector (bytes per sector 0)"},
    {"Fat32Bpb", "game.hdm",
     [] {
       // A zero 16-bit count of sectors per FAT is how a FAT32 volume shows itself, its real count
       // being in a wider field.
       Bytes b = floppy();
       put16(b, 22, 0);
       return b;
     },
     Step::open, "", ": a FAT32 volume (or no FAT BPB): only FAT12 and FAT16 are read"},
    {"BpbSizes", "game.hdm",
     [] {
       // 1 reserved sector + 2 FATs x 700 + 6 root folder sectors = 1407, more than the volume's
       // 1232.
       Bytes b = floppy();
       put16(b, 22, 700);
       return b;
     },
     Step::open, "", ": sizes do not add up in the BPB: its FATs and root folder take 1407 of its 1232 sectors"},
    {"PartitionOverTheTable", "game.hdi",
     [] {
       // Offset 10 of the table entry is the start cylinder. Cylinder 0 is where the table itself
       // lies.
       Bytes b = hardDisk();
       put16(b, HDI_TABLE + 10, 0);
       return b;
     },
     Step::open, "", ": damaged partition table: partition @1 starts over the partition table"},
    {"PartitionPastTheDisk", "game.hdi",
     [] {
       // Offset 14 is the end cylinder. Cylinders count from 0, so 19 is the last of the 20 and 20
       // is one too far.
       Bytes b = hardDisk();
       put16(b, HDI_TABLE + 14, 20);
       return b;
     },
     Step::open, "", ": sizes do not add up: partition @1 ends at cylinder 20, past the disk's 20 cylinders"},
    {"NoPartitionAndNoBpb", "game.hdi",
     [] {
       Bytes b = hardDisk();
       std::fill(b.begin() + HDI_TABLE, b.begin() + HDI_TABLE + 512, 0);
       return b;
     },
     Step::open, "", ": no FAT BPB at the start of the disk and no partition in its table"},
    {"ChainLoops", "game.hdm",
     [] {
       // UNIT.DAT's chain is 6, 7. Cluster 7 is linked back to 6, so the chain has no end mark.
       Bytes b = floppy();
       Layout l = layoutOf(b);
       uint32_t first = get16(b, entryOf(b, "UNIT    DAT") + 26);
       setFat12(b, l, fat12(b, l, first), first);
       return b;
     },
     Step::read, "unit.dat", "::\\GAMES\\V2\\UNIT.DAT: its FAT chain loops"},
    {"ChainLeavesTheVolume", "game.hdm",
     [] {
       // 1300 fits in a 12-bit entry and is no end mark, but the volume's last cluster is 1222.
       Bytes b = floppy();
       Layout l = layoutOf(b);
       setFat12(b, l, get16(b, entryOf(b, "UNIT    DAT") + 26), 1300);
       return b;
     },
     Step::read, "unit.dat", "::\\GAMES\\V2\\UNIT.DAT: its FAT chain leaves the volume: cluster 6 points to 1300"},
    {"ChainIntoAFreeCluster", "game.hdm",
     [] {
       Bytes b = floppy();
       Layout l = layoutOf(b);
       setFat12(b, l, get16(b, entryOf(b, "UNIT    DAT") + 26), 1000);
       return b;
     },
     Step::read, "unit.dat", "::\\GAMES\\V2\\UNIT.DAT: its FAT chain runs into the free cluster 1000"},
    {"ChainTooShortForTheSize", "game.hdm",
     [] {
       // Two clusters hold 2048 bytes, enough for the true 1620 but not for 5000.
       Bytes b = floppy();
       put16(b, entryOf(b, "UNIT    DAT") + 28, 5000);
       return b;
     },
     Step::read, "unit.dat", "::\\GAMES\\V2\\UNIT.DAT: its FAT chain holds 2 clusters, too few for its 5000 bytes"},
    {"FirstClusterOutside", "game.hdm",
     [] {
       Bytes b = floppy();
       put16(b, entryOf(b, "FLAG0      ") + 26, 4000);
       return b;
     },
     Step::read, "FLAG0", "::\\GAMES\\V2\\FLAG0: its first cluster 4000 lies outside the volume's clusters 2 to 1222"},
    {"ClusterBeyondTheImage", "game.d88",
     [] {
       Bytes v = floppy();
       Layout l = layoutOf(v);
       // FLAG1 moved to the last cluster, and the last ten tracks left unformatted.
       size_t e = entryOf(v, "FLAG1      ");
       // FLAG1's old cluster is freed and its entry and FAT link name cluster 1222 instead, so the
       // chain itself is sound. That cluster starts at 11264 + 1220 x 1024 = 1,260,544, in the
       // last 8 KB track, number 153.
       setFat12(v, l, get16(v, e + 26), 0);
       put16(v, e + 26, 1222);
       setFat12(v, l, 1222, 0xFFF);
       Bytes b = img::d88({{v, img::GEOMETRY_2HD, false}}).bytes;
       // Zero in the track table means the track is not there. Only the table changes: the sectors
       // stay in the file, so the disk size in the header still adds up.
       for (int t = 144; t < 154; ++t) put32(b, 0x20 + 4 * t, 0);
       return b;
     },
     Step::read, "FLAG1", "::\\GAMES\\V2\\FLAG1: its cluster 1222 lies beyond the end of the image"},
    {"FileThatWouldGrow", "game.hdm",
     [] {
       // The entry's size is lowered from 978 to 900 while the test writes 978 bytes at offset 0,
       // so the write would end 78 bytes past the file's size.
       Bytes b = floppy();
       put16(b, entryOf(b, "FLAG0      ") + 28, 900);
       return b;
     },
     Step::write, "FLAG0",
     "::\\GAMES\\V2\\FLAG0: it holds 900 bytes; writing 978 bytes at 0 would make it grow, and a file "
     "inside a disk image is only changed in place; nothing was written"},
    {"CrossLinkedChain", "game.hdm",
     [] {
       // FLAG1's cluster 5 is linked to 7, the second cluster of UNIT.DAT. UNIT.DAT's own chain 6,
       // 7 still reads well; the sharing shows only when the other links of the FAT are looked at.
       Bytes b = floppy();
       Layout l = layoutOf(b);
       uint32_t unitFirst = get16(b, entryOf(b, "UNIT    DAT") + 26);
       setFat12(b, l, get16(b, entryOf(b, "FLAG1      ") + 26), fat12(b, l, unitFirst));
       return b;
     },
     Step::write, "UNIT.DAT",
     "::\\GAMES\\V2\\UNIT.DAT: it cannot be written in place: its clusters are shared with another "
     "chain (cross-linked); nothing was written"},
    {"TwoEntriesOneChain", "game.hdm",
     [] {
       // Both entries start at cluster 4. The FAT alone shows nothing here, as no link leads to
       // that cluster twice; only the first clusters of the entries tell.
       Bytes b = floppy();
       put16(b, entryOf(b, "FLAG1      ") + 26, get16(b, entryOf(b, "FLAG0      ") + 26));
       return b;
     },
     Step::write, "FLAG0",
     "::\\GAMES\\V2\\FLAG0: it cannot be written in place: its clusters are shared with another "
     "chain (cross-linked); nothing was written"},
    {"ChainIntoAFolder", "game.hdm",
     [] {
       // FLAG0's cluster 4 is linked to 3, where the entries of folder V2 are. Writing through
       // that chain could overwrite the folder.
       Bytes b = floppy();
       Layout l = layoutOf(b);
       setFat12(b, l, get16(b, entryOf(b, "FLAG0      ") + 26),
                get16(b, entryOf(b, "V2         ", 0x10) + 26));
       return b;
     },
     Step::write, "FLAG0",
     "::\\GAMES\\V2\\FLAG0: it cannot be written in place: its FAT chain runs into the clusters of "
     "a folder (cross-linked); nothing was written"},
    {"FolderOfHugeClusters", "game.hdm", hugeClusters, Step::open, "",
     ": no folder holds UNIT.DAT or FLAG0-FLAG3; a folder could not be read: \\GAMES: its "
     "cluster 4 lies beyond the end of the image"},
    {"RootFolderPastTheImage", "game.hdm",
     [] {
       Bytes b = floppy();
       // 2 MB of root folder, 2048 sectors in place of 6: the clusters move up behind it.
       put16(b, 17, 65536 - 16);
       // The total grows by the same number of sectors as the root folder, so the count of
       // clusters stays at 1221 and the BPB still adds up. Otherwise the image would be refused
       // for its BPB before the root folder is read.
       put16(b, 19, get16(b, 19) - 6 + 2048);
       return b;
     },
     Step::open, "",
     ": no folder holds UNIT.DAT or FLAG0-FLAG3; a folder could not be read: \\: the root folder "
     "lies beyond the end of the image"},
    {"FolderChainLoops", "game.hdm",
     [] {
       Bytes b = floppy();
       Layout l = layoutOf(b);
       // The kind 10h is needed here: without it entryOf looks for a file of that name.
       uint32_t games = get16(b, entryOf(b, "GAMES      ", 0x10) + 26);
       setFat12(b, l, games, games);
       return b;
     },
     Step::open, "",
     ": no folder holds UNIT.DAT or FLAG0-FLAG3; a folder could not be read: \\GAMES: its FAT "
     "chain loops"},
    {"FoldersWhoseChainsMerge", "game.hdm",
     [] {
       // OTHER, walked before \GAMES\V2, runs on into V2's chain.
       Bytes b = floppy();
       Layout l = layoutOf(b);
       // This is cluster 8, linked on to V2's cluster 3. When the search comes to V2, its first
       // cluster has already been taken by OTHER's chain.
       uint32_t other = freeCluster(b, l);
       putEntry(b, freeRootEntry(b, l), "OTHER      ", 0x10, other);
       setFat12(b, l, other, get16(b, entryOf(b, "V2         ", 0x10) + 26));
       return b;
     },
     Step::open, "",
     ": no folder holds UNIT.DAT or FLAG0-FLAG3; a folder could not be read: \\GAMES\\V2: its "
     "first cluster 3 belongs to another chain (cross-linked)"},
    {"FolderChainRunsIntoAnother", "game.hdm",
     [] {
       // V2's chain, one cluster longer, runs into OTHER's first cluster.
       Bytes b = floppy();
       Layout l = layoutOf(b);
       uint32_t other = freeCluster(b, l);
       // freeCluster does not reserve, so `other` is given its end mark below and is a complete
       // chain of one cluster before V2 is linked to it.
       putEntry(b, freeRootEntry(b, l), "OTHER      ", 0x10, other);
       setFat12(b, l, other, 0xFFF);
       setFat12(b, l, get16(b, entryOf(b, "V2         ", 0x10) + 26), other);
       return b;
     },
     Step::open, "",
     ": no folder holds UNIT.DAT or FLAG0-FLAG3; a folder could not be read: \\GAMES\\V2: its "
     "FAT chain runs into cluster 8 of another chain (cross-linked)"},
    {"ReadOnlyAttribute", "game.hdm",
     [] {
       Bytes b = floppy();
       b[entryOf(b, "FLAG0      ") + 11] |= 0x01;
       return b;
     },
     Step::write, "FLAG0", "::\\GAMES\\V2\\FLAG0: it is marked read-only; nothing was written"},
};

// Run once for each row of CASES. The row's name becomes part of the test name, so names must be
// unique and made of letters, digits and underscores.
class BadDiskImage : public ::testing::TestWithParam<Case> {};

TEST_P(BadDiskImage, SaysWhatIsWrongAndWritesNothing) {
  const Case& c = GetParam();
  Bytes original = c.make();
  auto owned = std::make_unique<machine::disk::MemoryBytes>(original);
  // The folder takes ownership when it opens, so this plain pointer is kept to look at the bytes
  // afterwards. It is valid only while `folder` holds them.
  machine::disk::MemoryBytes* bytes = owned.get();
  machine::disk::Location at;
  at.image = c.image;
  machine::disk::ImageFolder folder;
  std::string e = folder.open(at, std::move(owned));
  std::string described = folder.describe();
  if (c.step == Step::open) {
    EXPECT_EQ(e, std::string(c.image) + c.message);
  } else {
    // Damage to a file's chain or entry must not stop the image from opening. The assertion ends
    // the test here if it does, as a read or write would then mean nothing.
    ASSERT_EQ(e, "");
    std::vector<uint8_t> got;
    bool found = false;
    if (c.step == Step::read) {
      e = folder.read(c.file, 4096, got, found);
    } else {
      // The length is the file's true one, not the one its entry gives, so only a row that lowers
      // the entry's size asks for growth.
      Bytes data(std::string(c.file) == "UNIT.DAT" ? 1620 : 978, 0x33);
      e = folder.write(c.file, 0, data.data(), data.size());
    }
    EXPECT_EQ(e, std::string(c.image) + c.message);
  }
  // Checked for all rows, the read ones included. The count catches even a write that puts back
  // the same bytes, which the comparison below would miss.
  EXPECT_EQ(bytes->writes(), 0u);
  EXPECT_TRUE(bytes->data() == original);
}

INSTANTIATE_TEST_SUITE_P(Each, BadDiskImage, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });


// An image's bytes that count what is read of them.
class CountedBytes : public machine::disk::MemoryBytes {
 public:
  using MemoryBytes::MemoryBytes;
  bool read(uint64_t offset, void* out, size_t n) override {
    // Adds the bytes asked for, before the read is tried, so a read that fails counts as well.
    read_ += n;
    return MemoryBytes::read(offset, out, n);
  }
  uint64_t bytesRead() const { return read_; }

 private:
  uint64_t read_ = 0;
};

// A thousand folders whose chains are the tails of one: folder MANY's chain runs through
// 1,000 clusters, and its entries name folders that start at each of them.  Walked folder
// by folder that is half a million clusters; the search reads each cluster once, finds
// the game folder, and a read and a write of a game file there work as on a sound image.
TEST(BadDiskImageSearch, FoldersWhoseChainsMergeAreReadOnce) {
  Bytes original = floppy();
  Layout l = layoutOf(original);
  std::vector<uint32_t> tail;
  // freeCluster starts again one past the last find, as nothing is marked in the FAT yet. Clusters
  // 0 to 7 are in use, so the thousand start at 8.
  for (uint32_t c = freeCluster(original, l); tail.size() < 1000; c = freeCluster(original, l, c + 1))
    tail.push_back(c);
  putEntry(original, freeRootEntry(original, l), "MANY       ", 0x10, tail[0]);
  for (size_t i = 0; i < tail.size(); ++i) {
    setFat12(original, l, tail[i], i + 1 < tail.size() ? tail[i + 1] : 0xFFF);
    // All 32 slots of the 1024-byte cluster are filled. A slot starting with 00h would end the
    // folder early and hide the rest of the chain.
    for (size_t k = 0; k < l.cluster / 32; ++k) {
      size_t n = i * (l.cluster / 32) + k;
      // "D", seven digits and three blanks make the 11 characters of a directory name, and the
      // twelfth byte is the terminator. The highest number is 31,999, so seven digits are enough.
      char name[12];
      std::snprintf(name, sizeof name, "D%07zu   ", n);
      putEntry(original, l.data + (tail[i] - 2) * l.cluster + 32 * k, name, 0x10,
               tail[1 + n % (tail.size() - 1)]);
    }
  }

  auto owned = std::make_unique<CountedBytes>(original);
  CountedBytes* bytes = owned.get();
  machine::disk::Location at;
  at.image = "game.hdm";
  machine::disk::ImageFolder folder;
  ASSERT_EQ(folder.open(at, std::move(owned)), "");
  EXPECT_EQ(folder.describe(), "game.hdm::\\GAMES\\V2");
  std::vector<uint8_t> got;
  bool found = false;
  EXPECT_EQ(folder.read("FLAG1", 4096, got, found), "");
  EXPECT_TRUE(found && got == img::pattern("FLAG1", 978));
  Bytes data(978, 0x33);
  EXPECT_EQ(folder.write("FLAG0", 0, data.data(), data.size()), "");
  // Opening, the read and the write each read the image a few times over at most.
  EXPECT_LE(bytes->bytesRead(), 8 * original.size());

  Bytes expected = original;
  // Clusters are numbered from 2, so cluster 4 lies at 11264 + 2 x 1024 = 13,312. The whole image
  // is compared, so a change to the FAT, to an entry or to the 46 bytes after the file in its
  // cluster fails too.
  size_t flag0 = l.data + (get16(original, entryOf(original, "FLAG0      ") + 26) - 2) * l.cluster;
  std::copy(data.begin(), data.end(), expected.begin() + std::ptrdiff_t(flag0));
  EXPECT_TRUE(bytes->data() == expected) << "more than FLAG0's data changed";
}
}  // namespace
