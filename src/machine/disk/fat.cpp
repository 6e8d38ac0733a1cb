// FAT12/FAT16 from the BPB down to a file's data bytes (see fat.h).
#include "machine/disk/fat.h"

#include <algorithm>

#include "machine/shiftjis.h"

namespace machine::disk {

namespace {

// Built byte by byte, so `p` needs no alignment and the host's byte order does not matter.
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
std::string num(uint64_t n) { return std::to_string(n); }
// `v & (v - 1)` clears the lowest set bit, so only a power of two leaves 0. Zero is excluded by
// itself, which keeps the later divisions by sector and cluster size sound.
bool powerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

uint8_t upper(uint8_t b) { return b >= 'a' && b <= 'z' ? uint8_t(b - 'a' + 'A') : b; }

// Folds a name field of `n` bytes as DOS does.
void fold(uint8_t* p, size_t n) {
  // Works on Shift-JIS bytes, where a trail byte may have the value of a lower-case letter. A lead
  // byte in the last place just ends the loop; nothing past `n` is read.
  for (size_t i = 0; i < n; ++i) {
    if (isLeadByte(p[i])) {
      ++i;  // the trail byte stays, lower-case letters included
      continue;
    }
    p[i] = upper(p[i]);
  }
}

constexpr size_t ENTRY = 32;

// The entries of one piece of a folder, appended to `out`; false when the piece holds the
// entry that ends the folder.
bool takeEntries(const std::vector<uint8_t>& raw, std::vector<DirEntry>& out) {
  for (size_t at = 0; at + ENTRY <= raw.size(); at += ENTRY) {
    const uint8_t* d = &raw[at];
    // The false tells list() to stop reading the folder's further clusters, whose bytes are not
    // entries.
    if (d[0] == 0x00) return false;  // no entry follows
    if (d[0] == 0xE5) continue;
    uint8_t attr = d[11];
    if (attr == ATTR_LONG_NAME || ((attr & ATTR_VOLUME) && !(attr & ATTR_FOLDER))) continue;
    DirEntry e;
    std::copy(d, d + 11, e.name.begin());
    // 0xE5 in the first byte marks a deleted entry, so a name that really begins with that byte is
    // stored with 0x05. Undone here, after the deleted test, so that names compare as typed.
    if (e.name[0] == 0x05) e.name[0] = 0xE5;
    e.attributes = attr;
    e.time = le16(d + 22);
    e.date = le16(d + 24);
    e.firstCluster = le16(d + 26);
    e.size = le32(d + 28);
    out.push_back(e);
  }
  return true;
}

}  // namespace

// One slot for each cluster number from 0 to clusterCount() + 1, so chain() can index by cluster
// directly. 0 means that no walk has passed there.
Walked::Walked(const Volume& volume) : walk_(size_t(volume.clusterCount()) + 2, 0) {}

// Fills `out` only when every check has passed. The 36 bytes asked for reach the end of the last
// field read, the four bytes at 0x20.
std::string parseBpb(const uint8_t* b, size_t n, Bpb& out) {
  if (n < 36) return "no FAT BPB: the boot sector is too short";
  Bpb p;
  p.bytesPerSector = le16(b + 0x0B);
  p.sectorsPerCluster = b[0x0D];
  p.reservedSectors = le16(b + 0x0E);
  p.fatCount = b[0x10];
  p.rootEntries = le16(b + 0x11);
  // The 16-bit count is used unless it is 0, in which case the 32-bit one holds the size.
  p.totalSectors = le16(b + 0x13) ? le16(b + 0x13) : le32(b + 0x20);
  p.media = b[0x15];
  p.sectorsPerFat = le16(b + 0x16);
  if (p.bytesPerSector < 256 || p.bytesPerSector > 4096 || !powerOfTwo(p.bytesPerSector))
    return "no FAT BPB in the boot sector (bytes per sector " + num(p.bytesPerSector) + ")";
  if (!powerOfTwo(p.sectorsPerCluster))
    return "no FAT BPB in the boot sector (sectors per cluster " + num(p.sectorsPerCluster) + ")";
  if (p.media != 0xF0 && p.media < 0xF8)
    return "no FAT BPB in the boot sector (media byte " + num(p.media) + ")";
  if (p.reservedSectors == 0 || p.fatCount == 0 || p.fatCount > 4 || p.totalSectors == 0)
    return "no FAT BPB in the boot sector (reserved sectors " + num(p.reservedSectors) +
           ", FATs " + num(p.fatCount) + ", total sectors " + num(p.totalSectors) + ")";
  // A FAT32 volume has 0 in both of these fields, so this test comes before any size is worked out
  // from them.
  if (p.sectorsPerFat == 0 || p.rootEntries == 0)
    return "a FAT32 volume (or no FAT BPB): only FAT12 and FAT16 are read";
  // Rounded up to whole sectors: 192 entries of 32 bytes are 6144 bytes, 6 sectors of 1024.
  uint64_t rootSectors = (uint64_t(p.rootEntries) * ENTRY + p.bytesPerSector - 1) / p.bytesPerSector;
  uint64_t meta = p.reservedSectors + uint64_t(p.fatCount) * p.sectorsPerFat + rootSectors;
  // At least one sector must be left for data. mount() relies on this when it subtracts the same
  // sum from the total without a check.
  if (meta >= p.totalSectors)
    return "sizes do not add up in the BPB: its FATs and root folder take " + num(meta) +
           " of its " + num(p.totalSectors) + " sectors";
  out = p;
  return "";
}

bool toShortName(const std::string& text, ShortName& out) {
  out.fill(' ');
  if (text == "." || text == "..") {
    for (size_t i = 0; i < text.size(); ++i) out[i] = '.';
    return true;
  }
  // Split at the last dot: "A.B.C" gives the base "A.B", refused below for its dot, and ".X" an
  // empty base, refused too. "GAME." comes out the same as "GAME".
  size_t dot = text.find_last_of('.');
  std::string base = dot == std::string::npos ? text : text.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : text.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3 || base.find('.') != std::string::npos)
    return false;
  for (char c : text)
    if (c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || static_cast<uint8_t>(c) < 0x20)
      return false;
  for (size_t i = 0; i < base.size(); ++i) out[i] = uint8_t(base[i]);
  for (size_t i = 0; i < ext.size(); ++i) out[8 + i] = uint8_t(ext[i]);
  // Base and extension are folded apart, so a lead byte in the base's eighth place cannot take the
  // extension's first byte for its trail byte.
  fold(out.data(), 8);
  fold(out.data() + 8, 3);
  return true;
}

// Folds copies of both sides, since an entry's name comes from the disk as it stands and may hold
// lower-case letters.
bool sameName(const ShortName& a, const ShortName& b) {
  ShortName x = a, y = b;
  fold(x.data(), 8);
  fold(x.data() + 8, 3);
  fold(y.data(), 8);
  fold(y.data() + 8, 3);
  return x == y;
}

std::string DirEntry::displayName() const {
  std::string s;
  for (size_t i = 0; i < 8 && name[i] != ' '; ++i) s += char(name[i]);
  // The extension is trimmed from its end, while the base stops at its first space.
  size_t extLen = 3;
  while (extLen > 0 && name[8 + extLen - 1] == ' ') --extLen;
  if (extLen > 0) {
    s += '.';
    for (size_t i = 0; i < extLen; ++i) s += char(name[8 + i]);
  }
  return s;
}

// The volume may be used only after "" is returned; a failure can leave some members set. The
// order matters: the cluster count decides the FAT's kind, and the kind decides how many FAT bytes
// are loaded.
std::string Volume::mount(const Region& region) {
  region_ = region;
  uint8_t boot[64];
  if (!region.read(0, boot, sizeof boot)) return "no FAT BPB: the volume's first sector lies beyond the end of the image";
  std::string e = parseBpb(boot, sizeof boot, bpb_);
  if (!e.empty()) return e;
  const Bpb& p = bpb_;
  uint64_t rootSectors = (uint64_t(p.rootEntries) * ENTRY + p.bytesPerSector - 1) / p.bytesPerSector;
  uint64_t firstData = p.reservedSectors + uint64_t(p.fatCount) * p.sectorsPerFat + rootSectors;
  // Sectors too few to fill a cluster at the end are dropped. With 1232 sectors, 1 reserved, 2
  // FATs of 2, 6 for the root and 1 per cluster, data starts at sector 11 and 1221 clusters
  // remain: FAT12.
  clusterCount_ = uint32_t((p.totalSectors - firstData) / p.sectorsPerCluster);
  if (clusterCount_ == 0) return "sizes do not add up in the BPB: the volume has no data cluster";
  // The FAT's kind follows from the cluster count alone, as DOS decides it.
  if (clusterCount_ < 4085) fatBits_ = 12;
  else if (clusterCount_ < 65525) fatBits_ = 16;
  else return "a volume of " + num(clusterCount_) + " clusters (FAT32): only FAT12 and FAT16 are read";
  clusterBytes_ = uint64_t(p.sectorsPerCluster) * p.bytesPerSector;
  uint64_t fatOffset = uint64_t(p.reservedSectors) * p.bytesPerSector;
  rootOffset_ = fatOffset + uint64_t(p.fatCount) * p.sectorsPerFat * p.bytesPerSector;
  dataOffset_ = firstData * p.bytesPerSector;
  // Cluster numbers start at 2, so the FAT has two entries more than there are clusters.
  uint64_t entries = uint64_t(clusterCount_) + 2;
  // FAT12 packs two entries into three bytes, rounded up: 1223 entries take 1835 bytes. This
  // length keeps next() inside `fat_` for every cluster up to the last.
  uint64_t fatBytes = fatBits_ == 12 ? (entries * 3 + 1) / 2 : entries * 2;
  if (fatBytes > uint64_t(p.sectorsPerFat) * p.bytesPerSector)
    return "sizes do not add up in the BPB: a FAT of " + num(p.sectorsPerFat) +
           " sectors cannot hold " + num(clusterCount_) + " clusters";
  if (!region.holds(fatOffset, fatBytes)) return "the FAT lies beyond the end of the image";
  fat_.assign(size_t(fatBytes), 0);
  if (!region.read(fatOffset, fat_.data(), fat_.size()))
    return "the FAT lies beyond the end of the image";
  // Counts how many FAT entries point to each cluster, stopping at 2, which means "several".
  // exclusive() needs only none, one or more. Free, bad and end marks fall outside 2 to `entries`
  // - 1 and are not counted.
  predecessors_.assign(size_t(entries), 0);
  for (uint32_t c = 2; c < entries; ++c) {
    uint32_t n = next(c);
    if (n >= 2 && n < entries && predecessors_[n] < 2) ++predecessors_[n];
  }
  return "";
}

// `c` must be below clusterCount_ + 2. For FAT12 the entry starts at byte c * 1.5: cluster 2 is
// the low 12 bits of the word at byte 3, cluster 3 the high 12 bits of the word at byte 4.
uint32_t Volume::next(uint32_t c) const {
  if (fatBits_ == 12) {
    size_t at = size_t(c) + c / 2;
    uint32_t v = le16(&fat_[at]);
    return (c & 1) ? v >> 4 : v & 0xFFF;
  }
  return le16(&fat_[size_t(c) * 2]);
}

// A first cluster of 0 is an empty file and gives an empty chain without error. On an error `out`
// keeps the clusters passed so far, so it must not be used.
std::string Volume::chain(uint16_t first, std::vector<uint16_t>& out, Walked* walked) const {
  out.clear();
  if (first == 0) return "";
  uint32_t last = clusterCount_ + 1;
  uint32_t endMark = fatBits_ == 12 ? 0xFF8 : 0xFFF8;
  uint32_t badMark = fatBits_ == 12 ? 0xFF7 : 0xFFF7;
  uint32_t c = first;
  if (c < 2 || c > last)
    return "its first cluster " + num(c) + " lies outside the volume's clusters 2 to " + num(last);
  // Each walk gets its own number, so a cluster met again tells a loop (this walk's number) from a
  // cross-link (an earlier walk's).
  uint32_t walk = walked ? ++walked->walks_ : 0;
  for (;;) {
    if (walked) {
      uint32_t& by = walked->walk_[c];
      if (by == walk) return "its FAT chain loops";
      if (by != 0 && out.empty())
        return "its first cluster " + num(c) + " belongs to another chain (cross-linked)";
      if (by != 0)
        return "its FAT chain runs into cluster " + num(c) + " of another chain (cross-linked)";
      by = walk;
    } else if (out.size() >= clusterCount_) {
      return "its FAT chain loops";  // a chain longer than the volume visits a cluster twice
    }
    out.push_back(uint16_t(c));
    uint32_t n = next(c);
    if (n >= endMark) return "";
    if (n == 0)
      return out.size() == 1 ? "its first cluster " + num(c) + " is marked free in the FAT"
                             : "its FAT chain runs into the free cluster " + num(c);
    // Tested before the range check, which would otherwise report the bad mark as a link out of
    // the volume.
    if (n == badMark) return "its FAT chain runs into a bad cluster after cluster " + num(c);
    if (n < 2 || n > last)
      return "its FAT chain leaves the volume: cluster " + num(c) + " points to " + num(n);
    c = n;
  }
}

// Proves that no other chain reaches these clusters, first by the FAT's links, then by the folder
// entries, since two entries may name one cluster without any link showing it. `clusters` must
// come from a successful chain(), as its values are used as indexes.
std::string Volume::exclusive(const std::vector<uint16_t>& clusters) const {
  if (clusters.empty()) return "";
  const std::string shared = "its clusters are shared with another chain (cross-linked)";
  // The first cluster is named by no other; each later one by its predecessor only.
  if (predecessors_[clusters[0]] != 0) return shared;
  for (size_t i = 1; i < clusters.size(); ++i)
    if (predecessors_[clusters[i]] != 1) return shared;
  // Every folder of the volume, each once and to a bounded depth: the first clusters of
  // their entries, and their own clusters, each folder's chain one walk of `folders` (a
  // folder cross-linked with another counts up to where they meet).
  std::vector<uint8_t> starts(predecessors_.size(), 0);
  Walked folders(*this);
  // Cluster 0 stands for the root folder, as in list().
  std::vector<std::pair<uint16_t, int>> todo{{0, 0}};
  std::vector<uint8_t> seen(predecessors_.size(), 0);
  while (!todo.empty()) {
    auto [cluster, depth] = todo.back();
    todo.pop_back();
    std::vector<DirEntry> entries;
    if (!list(cluster, entries, &folders).empty()) continue;
    for (const DirEntry& e : entries) {
      // "." and ".." name the folder itself and its parent; counted, they would make every
      // subfolder look shared.
      if (e.name[0] == '.') continue;
      uint16_t c = e.firstCluster;
      if (c < 2 || c >= starts.size()) continue;
      // Counted before the `seen` test, so a second entry naming the same folder still shows.
      // Stopping at 2 keeps the byte from wrapping to 0.
      if (starts[c] < 2) ++starts[c];
      if (e.isFolder() && !seen[c] && depth < 32) {
        seen[c] = 1;
        todo.push_back({c, depth + 1});
      }
    }
  }
  for (size_t i = 0; i < clusters.size(); ++i) {
    uint16_t c = clusters[i];
    if (folders.passed(c)) return "its FAT chain runs into the clusters of a folder (cross-linked)";
    // The file's own entry accounts for one start at its first cluster; a later cluster may have
    // none. Two entries naming cluster 5 give starts[5] = 2, and the file is refused.
    if (starts[c] > (i == 0 ? 1 : 0)) return shared;
  }
  return "";
}

// Cluster 0 lists the root, a fixed area before the data with no chain, so `walked` is not
// touched. After an error `out` may hold the entries of clusters already read.
std::string Volume::list(uint16_t firstCluster, std::vector<DirEntry>& out,
                         Walked* walked) const {
  out.clear();
  std::vector<uint8_t> raw;
  if (firstCluster == 0) {
    uint64_t n = uint64_t(bpb_.rootEntries) * ENTRY;
    const std::string beyond = "the root folder lies beyond the end of the image";
    if (!region_.holds(rootOffset_, n)) return beyond;
    raw.resize(size_t(n));
    if (!region_.read(rootOffset_, raw.data(), raw.size())) return beyond;
    takeEntries(raw, out);
    return "";
  }
  std::vector<uint16_t> clusters;
  std::string e = chain(firstCluster, clusters, walked);
  if (!e.empty()) return e;
  // A cluster at a time: the buffer is one cluster that lies in the image, whatever
  // length the chain claims.
  for (uint16_t c : clusters) {
    // The data area begins with cluster 2, hence the `- 2`.
    uint64_t at = dataOffset_ + uint64_t(c - 2) * clusterBytes_;
    auto beyond = [c] { return "its cluster " + num(c) + " lies beyond the end of the image"; };
    if (!region_.holds(at, clusterBytes_)) return beyond();
    raw.resize(size_t(clusterBytes_));
    if (!region_.read(at, raw.data(), raw.size())) return beyond();
    if (!takeEntries(raw, out)) break;
  }
  return "";
}

// Turns a byte range of the file into places in the image file, reading no data. The chain is
// checked over its whole length even for a small range or for n = 0.
std::string Volume::dataPieces(const DirEntry& file, uint64_t offset, uint64_t n,
                               std::vector<Extent>& pieces) const {
  pieces.clear();
  // Written as a subtraction after the test of `offset`, so a huge `n` cannot wrap round and pass.
  if (offset > file.size || n > file.size - offset)
    return "bytes " + num(offset) + " to " + num(offset + n) + " lie past its end at " +
           num(file.size);
  std::vector<uint16_t> clusters;
  std::string e = chain(file.firstCluster, clusters);
  if (!e.empty()) return e;
  // Rounded up: 2500 bytes in clusters of 1024 need 3. A longer chain is accepted; a shorter one
  // would let `index` run past `clusters` below.
  uint64_t needed = (uint64_t(file.size) + clusterBytes_ - 1) / clusterBytes_;
  if (clusters.size() < needed)
    return "its FAT chain holds " + num(clusters.size()) + " clusters, too few for its " +
           num(file.size) + " bytes";
  std::vector<Extent> part;
  uint64_t at = offset, left = n;
  while (left > 0) {
    uint64_t index = at / clusterBytes_, within = at % clusterBytes_;
    // Stops at the cluster's end. With clusters of 1024, 100 bytes from offset 1000 are taken as
    // 24 from the first cluster and 76 from the next.
    uint64_t take = std::min(left, clusterBytes_ - within);
    uint16_t c = clusters[size_t(index)];
    uint64_t volumeAt = dataOffset_ + uint64_t(c - 2) * clusterBytes_ + within;
    if (!region_.map(volumeAt, take, part))
      return "its cluster " + num(c) + " lies beyond the end of the image";
    for (Extent x : part) {
      x.linear = at + (x.linear - volumeAt);  // counted in the file's own bytes
      // Pieces come in file order, so two that touch in the image are one run, and clusters that
      // follow each other cost a single read.
      if (!pieces.empty() && pieces.back().file + pieces.back().length == x.file)
        pieces.back().length += x.length;
      else
        pieces.push_back(x);
    }
    at += take;
    left -= take;
  }
  return "";
}

std::string Volume::read(const DirEntry& file, size_t max, std::vector<uint8_t>& out) const {
  out.clear();
  // `max` only caps the length; a shorter file gives all its bytes, and `out` is sized to what is
  // read.
  uint64_t n = std::min<uint64_t>(file.size, max);
  std::vector<Extent> pieces;
  std::string e = dataPieces(file, 0, n, pieces);
  if (!e.empty()) return e;
  out.resize(size_t(n));
  size_t at = 0;
  // The pieces cover the range in order without gaps, so their lengths add up to `n` and fill
  // `out` exactly.
  for (const Extent& x : pieces) {
    if (!region_.bytes().read(x.file, out.data() + at, size_t(x.length)))
      return "the image could not be read";
    at += size_t(x.length);
  }
  return "";
}

}  // namespace machine::disk
