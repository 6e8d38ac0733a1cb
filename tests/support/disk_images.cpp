// Disk images for tests (see disk_images.h).
#include "support/disk_images.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "support/gamefolder.h"
#include "support/support.h"

namespace testing_support::images {

namespace {

// Stores the low 16 bits, low byte first: 512 becomes 00h 02h. It overwrites in place and never
// grows the vector, so both bytes must already exist.
void put16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  v[at] = uint8_t(x);
  v[at + 1] = uint8_t(x >> 8);
}
// The 32-bit form, again low byte first and within the vector's present size.
void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
}

}  // namespace

// Looks in /usr/bin and then in /usr/sbin. A missing tool is recorded as a test failure and an
// empty result goes back, so the caller continues.
ToolResult tool(const std::string& program, const std::vector<std::string>& args) {
  std::string exe = "/usr/bin/" + program;
  if (access(exe.c_str(), X_OK) != 0) exe = "/usr/sbin/" + program;
  if (access(exe.c_str(), X_OK) != 0) {
    ADD_FAILURE() << program << " is not installed (tools/deps installs mtools and dosfstools)";
    return {};
  }
  // No user's mtools configuration, and no check of the odd geometries PC-98 disks use.
  RunResult r = runProgram(exe, "/", {"MTOOLSRC=/dev/null", "MTOOLS_SKIP_CHECK=1"}, args);
  // Output and errors are joined so that a failed check can print all the tool said.
  return {r.status, r.out + r.err};
}

// A file that cannot be opened gives an empty vector, which callers notice by size or content.
std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Replaces any earlier contents. The stream closes on return, so a tool started afterwards sees
// the whole file.
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::string formatVolume(const std::string& dir, const std::string& name, uint64_t bytes,
                         uint32_t fatSector, const std::vector<std::string>& extra) {
  std::string path = dir + "/" + name;
  // mformat creates the image itself through -C, so a file left under the same name is removed
  // first.
  unlink(path.c_str());
  // The size is given as a sector count: 1,474,560 bytes in sectors of 512 are 2880. bytes should
  // be a multiple of fatSector, as the size check below expects the exact length.
  std::vector<std::string> args = {"-i", path, "-C", "-T", std::to_string(bytes / fatSector),
                                   "-M", std::to_string(fatSector)};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back("::");
  ToolResult r = tool("mformat", args);
  EXPECT_EQ(r.status, 0) << "mformat: " << r.out;
  EXPECT_EQ(readBytes(path).size(), bytes) << "mformat made a volume of another size";
  return path;
}

void putFile(const std::string& volume, const std::string& dosPath,
             const std::vector<uint8_t>& bytes) {
  // Makes the folders from the top down, one for each slash: GAMES/V2/README.TXT tries GAMES and
  // then GAMES/V2. A parent must exist before mmd can make its child.
  for (size_t at = dosPath.find('/'); at != std::string::npos; at = dosPath.find('/', at + 1)) {
    std::string folder = "::" + dosPath.substr(0, at);
    // A listing that fails is taken to mean that the folder is not there yet.
    if (tool("mdir", {"-i", volume, "-b", folder}).status != 0) {
      EXPECT_EQ(tool("mmd", {"-i", volume, folder}).status, 0) << "mmd " << folder;
    }
  }
  // The host file has a neutral name in a new folder, since the name on the volume comes from
  // dosPath alone.
  std::string host = makeTempDir("put") + "/file";
  writeBytes(host, bytes);
  ToolResult r = tool("mcopy", {"-o", "-i", volume, host, "::" + dosPath});
  EXPECT_EQ(r.status, 0) << "mcopy " << dosPath << ": " << r.out;
}

// Copies the file out to the host and reads it there, because tool joins a program's output with
// its errors and the contents have to come back byte for byte.
std::vector<uint8_t> mtype(const std::string& volume, const std::string& dosPath) {
  std::string host = makeTempDir("get") + "/file";
  ToolResult r = tool("mcopy", {"-n", "-i", volume, "::" + dosPath, host});
  EXPECT_EQ(r.status, 0) << "mcopy out " << dosPath << ": " << r.out;
  return readBytes(host);
}

// With -n the checker only reports and changes nothing, so the volume can be used further. A
// status other than 0 fails the test.
std::string fsck(const std::string& volume) {
  ToolResult r = tool("fsck.fat", {"-n", volume});
  EXPECT_EQ(r.status, 0) << "fsck.fat -n " << volume << ":\n" << r.out;
  return r.out;
}

// There is no header, so the volume is one piece that starts at byte 0 of the file.
Image hdm(const std::vector<uint8_t>& volume) {
  return {volume, {{{0, 0, volume.size()}}}};
}

// FDI and HDI: a 4096-byte header of which the first 32 bytes say what follows:
// reserved, type, header size, data size, sector size, sectors, heads, cylinders.
static std::vector<uint8_t> anexHeader(uint32_t type, uint64_t data, const Geometry& g) {
  std::vector<uint8_t> h(4096, 0);
  put32(h, 4, type);
  put32(h, 8, 4096);
  // The field has 32 bits, so the data must be smaller than 4 GB to be described in full.
  put32(h, 12, uint32_t(data));
  put32(h, 16, g.sectorSize);
  put32(h, 20, g.sectors);
  put32(h, 24, g.heads);
  put32(h, 28, g.cylinders);
  return h;
}

Image fdi(const std::vector<uint8_t>& volume, const Geometry& g) {
  Image im;
  im.bytes = anexHeader(0x90, volume.size(), g);  // 90h: 1.2 MB 2HD
  im.bytes.insert(im.bytes.end(), volume.begin(), volume.end());
  // The volume follows the header unbroken: its byte 0 is byte 4096 of the file.
  im.volumes = {{{0, 4096, volume.size()}}};
  return im;
}

Image d88(const std::vector<D88Disk>& disks) {
  Image im;
  for (const D88Disk& d : disks) {
    const Geometry& g = d.geometry;
    // Offsets inside a disk's header count from that disk's own start, while the pieces need
    // offsets in the whole file. base is the difference, and it is 0 only for the first disk.
    size_t base = im.bytes.size();
    // The track table runs from 20h to 2B0h, which is room for 164 offsets of four bytes, so
    // cylinders times heads must not exceed that.
    std::vector<uint8_t> disk(0x2B0, 0);
    std::memcpy(disk.data(), "V2PEDIT TEST", 12);
    disk[0x1A] = d.writeProtected ? 0x10 : 0x00;
    disk[0x1B] = g.sectorSize == 1024 ? 0x20 : 0x10;  // 2HD, or 2DD
    // The code counts doublings of 128 bytes: 512 gives 2 and 1024 gives 3.
    uint32_t sizeCode = 0;
    while ((128u << sizeCode) < g.sectorSize) ++sizeCode;
    std::vector<Piece> pieces;
    uint32_t tracks = g.cylinders * g.heads;
    for (uint32_t t = 0; t < tracks; ++t) {
      // The track begins where the disk ends so far, so this must be noted before its sectors are
      // added. Track 0 gets 2B0h.
      put32(disk, 0x20 + 4 * t, uint32_t(disk.size()));
      for (uint32_t i = 0; i < g.sectors; ++i) {
        // Odd tracks hold their sectors in descending order, 8 down to 1 with eight sectors, so a
        // reader that ignores the sector numbers gets the wrong bytes.
        uint32_t r = (t % 2) ? g.sectors - i : i + 1;  // sector numbers from 1
        size_t at = disk.size();
        // Room for a 16-byte sector header and the data. Growing may move the vector's storage,
        // which is why positions are kept as indexes.
        disk.resize(at + 16 + g.sectorSize, 0);
        disk[at] = uint8_t(t / g.heads);
        disk[at + 1] = uint8_t(t % g.heads);
        disk[at + 2] = uint8_t(r);
        disk[at + 3] = uint8_t(sizeCode);
        put16(disk, at + 4, g.sectors);
        put16(disk, at + 14, g.sectorSize);
        // The place in the volume follows from the sector number and not from the order in the
        // file. Track 1, sector 8, with eight sectors of 1024 bytes, is (8 + 7) * 1024 = 15360.
        // The volume has to fill the whole geometry.
        uint64_t linear = (uint64_t(t) * g.sectors + (r - 1)) * g.sectorSize;
        std::memcpy(&disk[at + 16], &d.volume[linear], g.sectorSize);
        pieces.push_back({linear, base + at + 16, g.sectorSize});
      }
    }
    // The disk's total size is known only now that every track is in.
    put32(disk, 0x1C, uint32_t(disk.size()));
    // The pieces were gathered in file order. Sorted by their place in the volume, they can simply
    // be joined by volumeOf.
    std::sort(pieces.begin(), pieces.end(),
              [](const Piece& a, const Piece& b) { return a.volume < b.volume; });
    im.bytes.insert(im.bytes.end(), disk.begin(), disk.end());
    im.volumes.push_back(pieces);
  }
  return im;
}

HardDisk pc98Disk(const Geometry& g, const std::vector<Partition>& partitions) {
  HardDisk hd;
  hd.bytes.assign(size_t(g.bytes()), 0);
  // An IPL that boots nothing: its mark and the 55h AAh of an extended format.
  std::memcpy(&hd.bytes[4], "IPL1", 4);
  hd.bytes[0xFE] = 0x55;
  hd.bytes[0xFF] = 0xAA;
  uint64_t cylinder = uint64_t(g.sectorSize) * g.sectors * g.heads;
  // The partition table is the second sector, with 32 bytes for each entry, so 512-byte sectors
  // have room for 16 entries.
  size_t table = g.sectorSize;
  for (size_t i = 0; i < partitions.size(); ++i) {
    const Partition& p = partitions[i];
    size_t e = table + 32 * i;
    hd.bytes[e] = 0xA0;      // bootable DOS partition
    hd.bytes[e + 1] = 0xA1;  // active, FAT
    put16(hd.bytes, e + 10, p.firstCylinder);
    put16(hd.bytes, e + 14, p.lastCylinder);
    std::string name = p.name;
    // The name field is exactly 16 bytes: a short name is filled with spaces and a longer one is
    // cut.
    name.resize(16, ' ');
    std::memcpy(&hd.bytes[e + 16], name.data(), 16);
    // Partitions start on cylinder boundaries. With 512-byte sectors, 17 to a track and 8 heads, a
    // cylinder is 69,632 bytes, and that is where a partition from cylinder 1 begins.
    uint64_t start = p.firstCylinder * cylinder;
    // The last cylinder belongs to the partition, so 1 to 10 is ten cylinders.
    EXPECT_LE(p.volume.size(), (p.lastCylinder + 1 - p.firstCylinder) * cylinder);
    std::copy(p.volume.begin(), p.volume.end(), hd.bytes.begin() + std::ptrdiff_t(start));
    // Kept in the order of the partitions, so the same index later finds the volume in the image.
    hd.starts.push_back(start);
  }
  return hd;
}

static Image hardImage(std::vector<uint8_t> header, const HardDisk& disk) {
  Image im;
  im.bytes = std::move(header);
  uint64_t at = im.bytes.size();
  im.bytes.insert(im.bytes.end(), disk.bytes.begin(), disk.bytes.end());
  // The starts count from the beginning of the disk and are moved on by the header's length. A
  // length of 0 tells volumeOf to take the size from the volume's own boot sector.
  for (uint64_t start : disk.starts) im.volumes.push_back({{0, at + start, 0}});
  return im;
}

Image hdi(const HardDisk& disk, const Geometry& g) {
  return hardImage(anexHeader(0, disk.bytes.size(), g), disk);
}

// NHD: "T98HDDIMAGE.R0", a NUL, a comment, and at 110h header size, cylinders, heads,
// sectors per track and sector size.
Image nhd(const HardDisk& disk, const Geometry& g) {
  std::vector<uint8_t> h(512, 0);
  std::memcpy(h.data(), "T98HDDIMAGE.R0", 14);
  std::memcpy(&h[0x10], "made for v2pedit's tests", 24);
  put32(h, 0x110, 512);
  put32(h, 0x114, g.cylinders);
  // Heads, sectors and sector size are 16-bit fields here, unlike the 32-bit ones in the HDI
  // header, while the cylinders keep 32 bits.
  put16(h, 0x118, g.heads);
  put16(h, 0x11A, g.sectors);
  put16(h, 0x11C, g.sectorSize);
  return hardImage(h, disk);
}

// Gives back the bare volume in either of two ways: by joining the listed pieces, or, for a
// partition, by reading its length from its BPB. An index that does not exist throws.
std::vector<uint8_t> volumeOf(const Image& image, size_t index) {
  std::vector<uint8_t> v;
  const auto& pieces = image.volumes.at(index);
  if (pieces.size() == 1 && pieces[0].length == 0) {
    // A partition: its BPB says how long the volume is.
    uint64_t at = pieces[0].file;
    const uint8_t* b = &image.bytes[at];
    uint32_t bps = b[11] | (b[12] << 8);
    uint32_t total = b[19] | (b[20] << 8);
    // The 16-bit sector count at 13h is 0 when the volume is too large for it, and the 32-bit
    // count at 20h holds then. The top byte is widened first so that the shift stays unsigned.
    if (total == 0) total = b[32] | (b[33] << 8) | (b[34] << 16) | (uint32_t(b[35]) << 24);
    uint64_t n = uint64_t(bps) * total;
    return std::vector<uint8_t>(image.bytes.begin() + std::ptrdiff_t(at),
                                image.bytes.begin() + std::ptrdiff_t(at + n));
  }
  for (const Piece& p : pieces)
    v.insert(v.end(), image.bytes.begin() + std::ptrdiff_t(p.file),
             image.bytes.begin() + std::ptrdiff_t(p.file + p.length));
  return v;
}

FatVolume::FatVolume(const FatShape& shape) : shape_(shape) {
  const uint32_t bps = shape.bytesPerSector;
  // Clusters are numbered from 2, so the table needs two entries more than there are clusters.
  uint64_t entries = uint64_t(shape.clusters) + 2;
  // A 12-bit entry takes a byte and a half, rounded up: 341 clusters make 343 entries and 515
  // bytes, which need two sectors of 512.
  uint64_t fatBytes = shape.fatBits == 12 ? (entries * 3 + 1) / 2 : entries * 2;
  uint32_t fatSectors = uint32_t((fatBytes + bps - 1) / bps);
  uint32_t rootSectors = (shape.rootEntries * 32 + bps - 1) / bps;
  uint64_t total = 1 + fatSectors + rootSectors + uint64_t(shape.clusters) * shape.sectorsPerCluster;
  fat_ = bps;
  root_ = fat_ + uint64_t(fatSectors) * bps;
  data_ = root_ + uint64_t(rootSectors) * bps;
  clusterBytes_ = uint64_t(shape.sectorsPerCluster) * bps;
  // A size given in the shape sets only how many bytes exist; the boot sector still states the
  // computed total, so the two can be made to differ.
  bytes.assign(size_t(shape.bytes ? shape.bytes : total * bps), 0);
  // The boot sector: a jump, an OEM name, then the BPB from 0Bh.
  bytes[0] = 0xEB;
  // The jump goes to 2 + 3Ch = 3Eh, just past the type's name that ends the extended block.
  bytes[1] = 0x3C;
  bytes[2] = 0x90;
  std::memcpy(&bytes[3], "V2PTEST ", 8);
  put16(bytes, 0x0B, bps);
  bytes[0x0D] = uint8_t(shape.sectorsPerCluster);
  put16(bytes, 0x0E, 1);  // reserved sectors: the boot sector
  bytes[0x10] = 1;        // FATs
  put16(bytes, 0x11, shape.rootEntries);
  // Only one of the two counts is filled in. The other stays 0, which is how a reader knows which
  // one to use.
  if (total < 0x10000) put16(bytes, 0x13, uint32_t(total));
  else put32(bytes, 0x20, uint32_t(total));
  bytes[0x15] = 0xF8;
  put16(bytes, 0x16, fatSectors);
  put16(bytes, 0x18, 32);  // sectors per track and heads, which no reader here uses
  put16(bytes, 0x1A, 8);
  // The extended block: drive, signature 29h, serial, label and the type's name (which
  // only people read: the cluster count decides the width).
  bytes[0x24] = 0x80;
  bytes[0x26] = 0x29;
  put32(bytes, 0x27, 0x20270102);
  std::memcpy(&bytes[0x2B], "NO NAME    ", 11);
  std::memcpy(&bytes[0x36], shape.fatBits == 12 ? "FAT12   " : "FAT16   ", 8);
  bytes[0x1FE] = 0x55;
  bytes[0x1FF] = 0xAA;
  // FAT entries 0 and 1: the media byte and an end mark.
  setNext(0, 0xFF8 | (shape.fatBits == 12 ? 0 : 0xFF00));
  setNext(1, endMark());
}

// Sets the table entry of cluster c. In the 12-bit form two neighbours share a byte, so the word
// is read, changed and written back.
void FatVolume::setNext(uint32_t c, uint32_t next) {
  if (shape_.fatBits == 16) {
    put16(bytes, size_t(fat_ + 2 * uint64_t(c)), next);
    return;
  }
  // Cluster 2 starts at byte 3 and uses the low 12 bits of the word there; cluster 3 starts at
  // byte 4 and uses the high 12. The four bits left over belong to the neighbour and are kept.
  size_t at = size_t(fat_ + c + c / 2);
  uint32_t w = bytes[at] | (bytes[at + 1] << 8);
  w = (c & 1) ? (w & 0x000F) | (next << 4) : (w & 0xF000) | (next & 0xFFF);
  put16(bytes, at, w);
}

void FatVolume::entry(uint64_t at, const char* name, uint8_t attributes, uint32_t first,
                      uint32_t size) {
  // The name must be the 11 characters of the directory form, padded with spaces and without a
  // dot, as that many are copied whatever the string holds.
  std::memcpy(&bytes[size_t(at)], name, 11);
  bytes[size_t(at) + 11] = attributes;
  put16(bytes, size_t(at) + 26, first);
  put32(bytes, size_t(at) + 28, size);
}

void FatVolume::file(size_t index, const char* name, const std::vector<uint32_t>& chain,
                     const std::vector<uint8_t>& contents) {
  // A file without clusters gets first cluster 0. The size comes from the contents and not from
  // the length of the chain.
  entry(rootEntryAt(index), name, 0x20, chain.empty() ? 0 : chain[0], uint32_t(contents.size()));
  for (size_t i = 0; i < chain.size(); ++i) {
    setNext(chain[i], i + 1 < chain.size() ? chain[i + 1] : endMark());
    // Both limits keep the copy inside the contents. With 512-byte clusters and 700 bytes, the
    // clusters receive 512, 188 and then 0 bytes, so a chain longer than the file is linked but
    // gets no more data.
    uint64_t from = std::min<uint64_t>(i * clusterBytes_, contents.size());
    uint64_t n = std::min<uint64_t>(clusterBytes_, contents.size() - from);
    std::copy_n(contents.begin() + std::ptrdiff_t(from), n,
                bytes.begin() + std::ptrdiff_t(clusterAt(chain[i])));
  }
}

std::vector<uint8_t> pattern(const std::string& name, size_t size) {
  std::vector<uint8_t> v(size);
  uint32_t x = 2166136261u;
  // An FNV-1a hash turns the name into the starting value, so files of different names get
  // different contents and a test can rebuild what it expects from the name.
  for (char c : name) x = (x ^ uint8_t(c)) * 16777619u;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    // The bytes come from bits 16 to 23, because the lowest bits of such a generator repeat after
    // very few steps. A longer pattern of the same name begins with the shorter one.
    v[i] = uint8_t(x >> 16);
  }
  return v;
}

Image gameFloppy(const std::string& dir, const GameFolder& g) {
  // The options have to describe the same disk as GEOMETRY_2HD: two heads, eight sectors, and size
  // code 3 for 128 * 8 = 1024 bytes.
  std::string v = formatVolume(dir, "volume", GEOMETRY_2HD.bytes(), 1024,
                               {"-h", "2", "-s", "8", "-S", "3", "-c", "1", "-r", "6"});
  putFile(v, "GAMES/V2/README.TXT", pattern("readme", 3000));
  for (int f = 0; f < 4; ++f) putFile(v, "GAMES/V2/FLAG" + std::to_string(f), g.flags[f]);
  putFile(v, "GAMES/V2/unit.dat", g.unit);
  return hdm(readBytes(v));
}

}  // namespace testing_support::images
