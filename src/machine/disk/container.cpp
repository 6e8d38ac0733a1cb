// Containers of PC-98 disk images, read from the published descriptions of each format.
// Every size in a header is checked against the others and against the file before a
// sector is mapped, so a mapped extent always lies inside the file and never over a
// header: the FAT layer's reads and writes cannot reach anything but sector bytes.
#include "machine/disk/container.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace machine::disk {

namespace {

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

bool knownSectorSize(uint32_t s) { return s == 256 || s == 512 || s == 1024 || s == 2048; }

std::string num(uint64_t n) { return std::to_string(n); }

Disk plainDisk(uint64_t fileOffset, uint64_t size, uint32_t sectorSize, uint32_t heads,
               uint32_t sectors, uint32_t cylinders, bool hardDisk) {
  Disk d;
  d.extents.push_back({0, fileOffset, size});
  d.size = size;
  d.sectorSize = sectorSize;
  d.heads = heads;
  d.sectorsPerTrack = sectors;
  d.cylinders = cylinders;
  d.hardDisk = hardDisk;
  return d;
}

// Geometry that a header states, checked field by field and against the data size.
std::string checkGeometry(uint32_t sectorSize, uint32_t sectors, uint32_t heads,
                          uint32_t cylinders, uint64_t dataSize) {
  if (!knownSectorSize(sectorSize))
    return "damaged header: sector size " + num(sectorSize) + " (256, 512, 1024 or 2048 expected)";
  if (sectors == 0 || heads == 0 || cylinders == 0 || sectors > 255 || heads > 255 ||
      cylinders > 65535)
    return "damaged header: geometry of " + num(cylinders) + " cylinders, " + num(heads) +
           " heads, " + num(sectors) + " sectors per track";
  uint64_t bytes = uint64_t(cylinders) * heads * sectors * sectorSize;
  if (bytes != dataSize)
    return "sizes do not add up: " + num(cylinders) + " cylinders x " + num(heads) + " heads x " +
           num(sectors) + " sectors x " + num(sectorSize) + " bytes make " + num(bytes) +
           " bytes, but the image holds " + num(dataSize) + " bytes of sectors";
  return "";
}

// HDI and FDI share one header: reserved, type, header size, data size, sector size,
// sectors per track, heads, cylinders (little-endian 32-bit words).
std::string readAnex(Bytes& b, Format format, Container& out) {
  uint8_t h[32];
  if (!b.read(0, h, sizeof h)) return "the file is too short for its 32-byte header";
  uint32_t headerSize = le32(h + 8), dataSize = le32(h + 12), sectorSize = le32(h + 16);
  uint32_t sectors = le32(h + 20), heads = le32(h + 24), cylinders = le32(h + 28);
  if (headerSize < sizeof h || headerSize > b.size())
    return "damaged header: header size " + num(headerSize) + " in a file of " + num(b.size()) +
           " bytes";
  if (uint64_t(headerSize) + dataSize != b.size())
    return "sizes do not add up: header " + num(headerSize) + " + data " + num(dataSize) +
           " bytes, but the file is " + num(b.size()) + " bytes";
  std::string e = checkGeometry(sectorSize, sectors, heads, cylinders, dataSize);
  if (!e.empty()) return e;
  out.format = format;
  out.disks = {plainDisk(headerSize, dataSize, sectorSize, heads, sectors, cylinders,
                         format == Format::hdi)};
  return "";
}

// NHD: "T98HDDIMAGE.R0" and a NUL, a comment, then at 110h the header size (32-bit),
// cylinders (32-bit), heads, sectors per track and sector size (16-bit each).  One
// description puts the sector size a word later; that reading is taken only when the
// first gives no sector size at all and the second makes the sizes add up.
constexpr char NHD_SIGNATURE[] = "T98HDDIMAGE.R0";  // 14 characters and the NUL

std::string readNhd(Bytes& b, Container& out) {
  uint8_t h[0x120];
  if (!b.read(0, h, sizeof h)) return "the file is too short for its 512-byte header";
  if (std::memcmp(h, NHD_SIGNATURE, sizeof NHD_SIGNATURE) != 0)
    return "damaged header: no \"T98HDDIMAGE.R0\" signature";
  uint32_t headerSize = le32(h + 0x110), cylinders = le32(h + 0x114);
  uint32_t heads = le16(h + 0x118), sectors = le16(h + 0x11A), sectorSize = le16(h + 0x11C);
  if (headerSize < sizeof h || headerSize > b.size())
    return "damaged header: header size " + num(headerSize) + " in a file of " + num(b.size()) +
           " bytes";
  uint64_t dataSize = b.size() - headerSize;
  if (!knownSectorSize(sectorSize) && knownSectorSize(le16(h + 0x11E)) &&
      checkGeometry(le16(h + 0x11E), sectors, heads, cylinders, dataSize).empty())
    sectorSize = le16(h + 0x11E);
  std::string e = checkGeometry(sectorSize, sectors, heads, cylinders, dataSize);
  if (!e.empty()) return e;
  out.format = Format::nhd;
  out.disks = {plainDisk(headerSize, dataSize, sectorSize, heads, sectors, cylinders, true)};
  return "";
}

// HDM: the sectors of a 2HD floppy and nothing else.
constexpr uint64_t HDM_SIZE = 77ull * 2 * 8 * 1024;  // 1,261,568 bytes

std::string readHdm(Bytes& b, Container& out) {
  if (b.size() != HDM_SIZE)
    return "sizes do not add up: a raw 2HD image is " + num(HDM_SIZE) + " bytes, this one " +
           num(b.size());
  out.format = Format::hdm;
  out.disks = {plainDisk(0, HDM_SIZE, 1024, 2, 8, 77, false)};
  return "";
}

// D88: per disk a header (name, reserved, write-protect flag at 1Ah, media at 1Bh, the
// disk's size at 1Ch including its header) and a table of track offsets from the disk's
// start, 164 entries (160 in older files: the first track's offset says which); each
// track a run of sectors, each a 16-byte header (C, H, R, N, sectors in the track,
// density, deleted mark, status, reserved, data size at 0Eh) and its data.
constexpr uint32_t D88_HEADER = 0x2B0, D88_OLD_HEADER = 0x2A0;

struct D88Sector {
  uint8_t r = 0;
  uint64_t start = 0;  // the sector header's place in the file
  uint64_t data = 0;   // its data's place
  uint32_t size = 0;
};

std::string readD88Disk(Bytes& b, uint64_t at, int number, Disk& disk, uint64_t& diskSize) {
  std::string which = "disk " + num(number) + ": ";
  uint8_t h[D88_HEADER];
  if (!b.read(at, h, D88_OLD_HEADER))
    return "sizes do not add up: " + num(b.size() - at) + " bytes after the last disk are too "
           "few for a disk header";
  diskSize = le32(h + 0x1C);
  if (diskSize < D88_OLD_HEADER || diskSize > b.size() - at)
    return which + "sizes do not add up: the header gives the disk " + num(diskSize) +
           " bytes, and " + num(b.size() - at) + " remain in the file";
  uint32_t headerSize = D88_HEADER;
  if (diskSize < D88_HEADER || le32(h + 0x20) == D88_OLD_HEADER) headerSize = D88_OLD_HEADER;
  if (headerSize == D88_HEADER && !b.read(at, h, D88_HEADER)) return which + "the file ends early";
  uint32_t tracks = (headerSize - 0x20) / 4;
  uint32_t first = le32(h + 0x20);
  if (first != 0 && first != headerSize && first != diskSize)
    return which + "damaged header: the first track starts at " + num(first) + " (" +
           num(D88_OLD_HEADER) + " or " + num(D88_HEADER) + " expected)";
  disk = Disk{};
  disk.writeProtected = h[0x1A] != 0;
  disk.heads = 2;

  std::vector<std::pair<uint64_t, uint64_t>> spans;  // every sector's bytes, for overlaps
  for (uint32_t t = 0; t < tracks; ++t) {
    uint32_t off = le32(h + 0x20 + 4 * t);
    // An unformatted track ends the run: a FAT volume lies on the tracks before it.
    // Some tools fill the unused entries with the disk's size.
    if (off == 0 || off == diskSize) break;
    std::string where = which + "track " + num(t) + ": ";
    if (off < headerSize || off > diskSize)
      return where + "starts at " + num(off) + ", outside the disk's " + num(diskSize) + " bytes";
    std::vector<D88Sector> sectors;
    uint64_t p = off;
    uint32_t count = 1;
    for (uint32_t i = 0; i < count; ++i) {
      uint8_t s[16];
      if (diskSize - p < sizeof s || !b.read(at + p, s, sizeof s))
        return where + "sector " + num(i + 1) + " of " + num(count) + " lies past the disk's end";
      if (i == 0) count = le16(s + 4);
      if (count == 0) return where + "a sector header says the track has no sectors";
      uint32_t size = le16(s + 0x0E);
      if (s[3] > 7 || size != (128u << s[3]))
        return where + "sector " + num(s[2]) + " holds " + num(size) + " bytes, its size code " +
               num(s[3]) + " says " + (s[3] > 7 ? std::string("nothing valid") : num(128u << s[3]));
      if (diskSize - p - sizeof s < size)
        return where + "sector " + num(s[2]) + " runs past the disk's end";
      sectors.push_back({s[2], at + p, at + p + sizeof s, size});
      spans.push_back({at + p, at + p + sizeof s + size});
      p += sizeof s + size;
    }
    // DOS counts a track's sectors by their numbers, whatever order the file holds them in.
    std::sort(sectors.begin(), sectors.end(),
              [](const D88Sector& x, const D88Sector& y) { return x.r < y.r; });
    for (size_t i = 1; i < sectors.size(); ++i)
      if (sectors[i].r == sectors[i - 1].r)
        return where + "sector " + num(sectors[i].r) + " is there twice";
    if (t == 0) {
      disk.sectorSize = sectors[0].size;
      disk.sectorsPerTrack = uint32_t(sectors.size());
    }
    for (const D88Sector& s : sectors) {
      disk.extents.push_back({disk.size, s.data, s.size});
      disk.size += s.size;
    }
    disk.cylinders = t / 2 + 1;
  }
  std::sort(spans.begin(), spans.end());
  for (size_t i = 1; i < spans.size(); ++i)
    if (spans[i].first < spans[i - 1].second)
      return which + "damaged track table: two sectors share bytes of the file";
  return "";
}

std::string readD88(Bytes& b, Container& out) {
  std::vector<Disk> disks;
  uint64_t at = 0;
  do {
    // A file of thousands of tiny disks is no image anyone made; it is also no hang.
    if (disks.size() >= 64) return "more than 64 disks in one file";
    Disk d;
    uint64_t diskSize = 0;
    std::string e = readD88Disk(b, at, int(disks.size()) + 1, d, diskSize);
    if (!e.empty()) return e;
    disks.push_back(std::move(d));
    at += diskSize;
  } while (at < b.size());
  out.format = Format::d88;
  out.disks = std::move(disks);
  return "";
}

std::string extensionOf(const std::string& name) {
  size_t slash = name.find_last_of('/');
  size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string e = name.substr(dot + 1);
  for (char& c : e) c = char(std::tolower(static_cast<unsigned char>(c)));
  return e;
}

std::string readAs(Format f, Bytes& b, Container& out) {
  switch (f) {
    case Format::hdi: return readAnex(b, Format::hdi, out);
    case Format::fdi: return readAnex(b, Format::fdi, out);
    case Format::nhd: return readNhd(b, out);
    case Format::hdm: return readHdm(b, out);
    case Format::d88: return readD88(b, out);
  }
  return "unknown format";
}

// An HDI/FDI header says nothing of which it is; a floppy's geometry tells.
Format anexKind(Bytes& b) {
  uint8_t h[32];
  if (!b.read(0, h, sizeof h)) return Format::hdi;
  return le32(h + 24) <= 2 && le32(h + 28) <= 86 ? Format::fdi : Format::hdi;
}

}  // namespace

const char* formatName(Format format) {
  switch (format) {
    case Format::hdi: return "HDI";
    case Format::nhd: return "NHD";
    case Format::fdi: return "FDI";
    case Format::hdm: return "HDM";
    case Format::d88: return "D88";
  }
  return "?";
}

std::string readContainer(Bytes& bytes, const std::string& fileName, Container& out) {
  out = Container{};
  std::string ext = extensionOf(fileName);
  bool known = true;
  Format expected = Format::hdi;
  if (ext == "hdi") expected = Format::hdi;
  else if (ext == "fdi") expected = Format::fdi;
  else if (ext == "nhd") expected = Format::nhd;
  else if (ext == "hdm") expected = Format::hdm;
  else if (ext == "d88" || ext == "d98" || ext == "88d" || ext == "98d") expected = Format::d88;
  else known = false;

  std::string expectedError;
  if (known) {
    expectedError = readAs(expected, bytes, out);
    if (expectedError.empty()) return "";
  }
  // Renamed files happen; the content decides when it is plainly another format.  The
  // order goes from the strongest mark (a signature) to the weakest (a size).
  Format order[] = {Format::nhd, Format::d88, anexKind(bytes), Format::hdm};
  for (Format f : order) {
    if (known && (f == expected || (f == Format::fdi && expected == Format::hdi) ||
                  (f == Format::hdi && expected == Format::fdi)))
      continue;
    Container c;
    if (readAs(f, bytes, c).empty()) {
      out = std::move(c);
      return "";
    }
  }
  out = Container{};
  if (known) return std::string("not a valid ") + formatName(expected) + " image: " + expectedError;
  return "not a disk image of a known format (HDI, NHD, FDI, HDM or D88/D98)";
}

bool Region::map(uint64_t offset, uint64_t n, std::vector<Extent>& pieces) const {
  pieces.clear();
  if (disk_ == nullptr || !inside(offset, n)) return false;
  uint64_t at = base_ + offset;
  if (at > disk_->size || n > disk_->size - at) return false;
  const auto& ex = disk_->extents;
  // The extent holding `at`: the last one starting at or before it.
  auto it = std::upper_bound(ex.begin(), ex.end(), at,
                             [](uint64_t v, const Extent& e) { return v < e.linear; });
  if (it == ex.begin()) return n == 0;
  --it;
  uint64_t left = n;
  while (left > 0) {
    if (it == ex.end() || at < it->linear || at - it->linear >= it->length) return false;
    uint64_t within = at - it->linear;
    uint64_t take = std::min(left, it->length - within);
    if (!bytes_->inside(it->file + within, take)) return false;
    pieces.push_back({at - base_, it->file + within, take});
    at += take;
    left -= take;
    ++it;
  }
  return true;
}

bool Region::holds(uint64_t offset, uint64_t n) const {
  if (disk_ == nullptr || !inside(offset, n)) return false;
  uint64_t at = base_ + offset;
  // A disk's sectors lie inside the file, so a range of the disk is no longer than it.
  return at <= disk_->size && n <= disk_->size - at && n <= bytes_->size();
}

bool Region::read(uint64_t offset, void* out, size_t n) const {
  std::vector<Extent> pieces;
  if (!map(offset, n, pieces)) return false;
  auto* p = static_cast<uint8_t*>(out);
  for (const Extent& e : pieces) {
    if (!bytes_->read(e.file, p, size_t(e.length))) return false;
    p += e.length;
  }
  return true;
}

}  // namespace machine::disk
