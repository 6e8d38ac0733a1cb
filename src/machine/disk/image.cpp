// The game folder inside a disk image (see image.h): locations, PC-98 partitions, the
// search for the game folder, and fresh reads and in-place writes of its files.
#include "machine/disk/image.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <filesystem>
#include <set>

namespace machine::disk {

namespace {

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
std::string num(uint64_t n) { return std::to_string(n); }

// Succeeds for anything stat can reach, folders included; a path that cannot be examined counts as
// absent.
bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// A trailing "@N" or "#N" of `s`, taken off; -1 when there is none, 0 for a bad number.
int takeSuffix(std::string& s, char mark) {
  size_t at = s.find_last_of(mark);
  // At most three digits are taken, which keeps stoi within range. On -1 the string is left
  // untouched; "game.hdi@2" gives 2 and becomes "game.hdi".
  if (at == std::string::npos || at + 1 == s.size() || s.size() - at > 4) return -1;
  for (size_t i = at + 1; i < s.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return -1;
  int n = std::stoi(s.substr(at + 1));
  s.resize(at);
  return n;
}

// The game's own files: any of them marks the folder that holds the game.
const char* const GAME_FILES[] = {"UNIT.DAT", "FLAG0", "FLAG1", "FLAG2", "FLAG3"};

// Both names go through the DOS comparison, so an entry stored as "unit.dat" counts too.
bool isGameFile(const DirEntry& e) {
  for (const char* g : GAME_FILES) {
    ShortName n;
    toShortName(g, n);
    if (sameName(n, e.name)) return true;
  }
  return false;
}

// The first byte is enough, since toShortName accepts no name beginning with a dot other than "."
// and "..".
bool isDots(const DirEntry& e) { return e.name[0] == '.'; }

// The root's path is already a backslash, and a second one would spell "\\GAMES".
std::string childPath(const std::string& parent, const DirEntry& e) {
  return (parent == "\\" ? "\\" : parent + "\\") + e.displayName();
}

// The folder named by `path` ("\GAMES\V2", "games/v2", "" for the root): its first
// cluster and its path as the volume spells it.
std::string resolveFolder(const Volume& v, const std::string& path, uint16_t& cluster,
                          std::string& canonical) {
  cluster = 0;
  canonical.assign(1, '\\');  // a one-character literal here trips a false -Wrestrict of GCC 12
  size_t at = 0;
  // Leading, doubled and trailing separators give empty parts that are skipped, so "\GAMES\V2" is
  // walked as GAMES, then V2. The last part sets at to path.size() + 1, which ends the loop; an
  // empty path stays at the root, cluster 0.
  while (at <= path.size()) {
    size_t end = path.find_first_of("\\/", at);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(at, end - at);
    at = end + 1;
    if (part.empty()) continue;
    ShortName want;
    if (!toShortName(part, want)) return "\"" + part + "\" is no DOS folder name";
    std::vector<DirEntry> entries;
    std::string e = v.list(cluster, entries);
    if (!e.empty()) return "the folder " + canonical + " cannot be read: " + e;
    auto it = std::find_if(entries.begin(), entries.end(), [&](const DirEntry& d) {
      return d.isFolder() && sameName(d.name, want);
    });
    // The wanted name is wrapped in a bare entry so that the message spells it in its folded DOS
    // form.
    if (it == entries.end()) return "there is no folder " + childPath(canonical, DirEntry{want}) ;
    if (isDots(*it)) {
      // "." and ".." lead where DOS would lead; paths are kept plain.
      return "the folder path \"" + path + "\" uses . or ..; name the folder plainly";
    }
    canonical = childPath(canonical, *it);
    cluster = it->firstCluster;
  }
  return "";
}

}  // namespace

std::string parseLocation(const std::string& text, Location& out) {
  // Reset first, so that a part not named in the text reads as 0 or empty.
  out = Location{};
  std::string image = text;
  size_t sep = text.find("::");
  if (sep != std::string::npos) {
    image = text.substr(0, sep);
    out.folder = text.substr(sep + 2);
    // "IMAGE::" asks for the root folder. Without "::" the folder stays empty, which makes
    // ImageFolder::open search for the game's files.
    if (out.folder.empty()) out.folder = "\\";
  }
  if (image.empty()) return "no disk image named in \"" + text + "\"";
  std::string stripped = image;
  // Suffixes come off from the end. "x@2#1" loses #1, then @2; in "x#1@2" the first try for #
  // fails because "1@2" is not all digits, so # is tried again once @2 is gone.
  int disk = takeSuffix(stripped, '#');
  int partition = takeSuffix(stripped, '@');
  if (disk < 0 && partition >= 0) disk = takeSuffix(stripped, '#');  // "#N@N" too
  // A file whose own name ends in "@1" is still that file.
  if ((disk >= 0 || partition >= 0) && !exists(stripped) && exists(image)) {
    // The whole text names an existing file and the shortened one does not. Disk and partition
    // keep the 0 of the reset, meaning that none was asked for.
    out.image = image;
    return "";
  }
  // An explicit 0 must be refused here, because 0 in a Location stands for "not named".
  if (disk == 0) return "disks of an image count from #1, in \"" + text + "\"";
  if (partition == 0) return "partitions count from @1, in \"" + text + "\"";
  out.image = stripped;
  // takeSuffix gives -1 for an absent suffix, which becomes the 0 for "not named".
  out.disk = std::max(disk, 0);
  out.partition = std::max(partition, 0);
  return "";
}

// The PC-98 partition table: sector 1 of the disk (after the IPL in sector 0), 16
// entries of 32 bytes: boot and system marks, the IPL's address, then the start and end
// as sector, head and 16-bit cylinder, and a 16-byte name.  An end names its last
// cylinder, which the partition fills.
std::string findVolumes(Bytes& bytes, const Disk& disk, std::vector<VolumePlace>& out) {
  out.clear();
  Region whole(bytes, disk, 0, disk.size);
  uint8_t boot[64];
  Bpb bpb;
  // A valid BPB in the first sector makes the whole disk one volume, even on a hard disk. Its
  // number 0 tells callers that there is no partition table.
  bool bpbAtStart = whole.read(0, boot, sizeof boot) && parseBpb(boot, sizeof boot, bpb).empty();
  if (bpbAtStart || !disk.hardDisk) {
    out.push_back({0, 0, disk.size, ""});
    return "";
  }
  uint8_t table[16 * 32];
  if (!whole.read(disk.sectorSize, table, sizeof table))
    return "the disk is too small for a partition table";
  // Counted in sectors, like start and end below; they become bytes when multiplied by sectorSize.
  uint64_t cylinder = uint64_t(disk.heads) * disk.sectorsPerTrack;
  int number = 0;
  for (int i = 0; i < 16; ++i) {
    const uint8_t* p = table + 32 * i;
    // Skipped rather than taken as the end of the table. Numbers count used entries alone, so with
    // the first and third entries in use the partitions are @1 and @2.
    if (p[0] == 0 && p[1] == 0) continue;  // an unused entry
    ++number;
    uint32_t ssect = p[8], shead = p[9], scyl = le16(p + 10), ecyl = le16(p + 14);
    std::string which = "partition @" + num(number) + " ";
    // Sectors and heads count from 0 here, so a value equal to the geometry's count is already
    // outside.
    if (ssect >= disk.sectorsPerTrack || shead >= disk.heads || ecyl < scyl)
      return "damaged partition table: " + which + "runs from cylinder " + num(scyl) + " head " +
             num(shead) + " sector " + num(ssect) + " to cylinder " + num(ecyl) +
             ", which the disk's geometry does not allow";
    // With 8 heads of 17 sectors a cylinder has 136. A partition from cylinder 1, head 0, sector 0
    // to cylinder 4 starts at sector 136 and ends before (4 + 1) * 136 = 680, so it is 544 sectors
    // long.
    uint64_t start = (uint64_t(scyl) * disk.heads + shead) * disk.sectorsPerTrack + ssect;
    uint64_t end = (uint64_t(ecyl) + 1) * cylinder;
    // The IPL and the table itself lie before any partition.
    if (start * disk.sectorSize < uint64_t(disk.sectorSize) + sizeof table)
      return "damaged partition table: " + which + "starts over the partition table";
    if (end * disk.sectorSize > disk.size)
      return "sizes do not add up: " + which + "ends at cylinder " + num(ecyl) +
             ", past the disk's " + num(disk.cylinders) + " cylinders";
    // The field need not hold a terminating zero, so its length is given, and the padding is cut
    // off afterwards.
    std::string name(reinterpret_cast<const char*>(p + 16), 16);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
    out.push_back({number, start * disk.sectorSize, (end - start) * disk.sectorSize, name});
  }
  // Success therefore means at least one place in out, which ImageFolder::open counts on when it
  // looks at places[0].
  if (out.empty()) return "no FAT BPB at the start of the disk and no partition in its table";
  return "";
}

void findGameFolders(const Volume& volume, std::vector<std::string>& found,
                     std::vector<std::string>& unreadable) {
  found.clear();
  unreadable.clear();
  // Breadth first, each folder once (a damaged folder may name an ancestor as its child),
  // to a depth DOS's 64-byte paths cannot pass anyway.  The folders' chains are walks of
  // one `Walked`: two folders whose chains meet are cross-linked, and the one walked second
  // cannot be read; so every cluster is read once at most.
  struct Item {
    uint16_t cluster;
    std::string path;
    int depth;
  };
  std::deque<Item> queue{{0, "\\", 0}};
  std::set<uint16_t> seen{0};
  Walked walked(volume);
  while (!queue.empty()) {
    Item item = queue.front();
    queue.pop_front();
    std::vector<DirEntry> entries;
    std::string e = volume.list(item.cluster, entries, &walked);
    if (!e.empty()) {
      unreadable.push_back(item.path + ": " + e);
      continue;
    }
    bool game = false;
    for (const DirEntry& d : entries) {
      if (!d.isFolder() && isGameFile(d)) game = true;
      if (d.isFolder() && !isDots(d) && item.depth < 32 && seen.insert(d.firstCluster).second)
        queue.push_back({d.firstCluster, childPath(item.path, d), item.depth + 1});
    }
    if (game) found.push_back(item.path);
  }
}

std::string ImageFolder::open(const Location& location) {
  auto file = std::make_unique<FileBytes>();
  std::string why;
  if (!file->open(location.image, why)) return location.image + ": cannot open the disk image: " + why;
  std::string cause = file->readOnlyCause();
  std::string e = open(location, std::move(file));
  fromFile_ = true;
  if (e.empty() && !cause.empty() && readOnlyReason_.empty()) {
    readOnlyReason_ = image_ + " opens for reading only: " + cause;
    readOnlyFile_ = true;
  }
  return e;
}

std::string ImageFolder::reopen() {
  if (!fromFile_) return "";
  auto file = std::make_unique<FileBytes>();
  std::string why;
  if (!file->open(image_, why)) return image_ + ": cannot open the disk image: " + why;
  std::string cause = file->readOnlyCause();
  if (readOnlyFile_ || readOnlyReason_.empty()) {
    readOnlyReason_ = cause.empty() ? "" : image_ + " opens for reading only: " + cause;
    readOnlyFile_ = !cause.empty();
  }
  bytes_ = std::move(file);
  return "";
}

std::string ImageFolder::open(const Location& location, std::unique_ptr<Bytes> bytes) {
  bytes_ = std::move(bytes);
  image_ = location.image;
  std::error_code ec;  // a path that cannot be made absolute stays as given
  absoluteImage_ = std::filesystem::absolute(image_, ec).lexically_normal().string();
  if (ec) absoluteImage_ = image_;
  readOnlyReason_.clear();
  readOnlyFile_ = false;
  Container c;
  std::string e = readContainer(*bytes_, image_, c);
  if (!e.empty()) return image_ + ": " + e;
  int disks = int(c.disks.size());
  if (location.disk > disks)
    return image_ + ": there is no disk #" + num(location.disk) + ", the image holds " +
           num(disks) + (disks == 1 ? " disk" : " disks");

  std::vector<std::string> passed;  // why each volume looked at was not taken
  for (int d = 0; d < disks; ++d) {
    if (location.disk && d != location.disk - 1) continue;
    const Disk& disk = c.disks[size_t(d)];
    std::string diskName = image_ + (disks > 1 ? "#" + num(d + 1) : "");
    std::vector<VolumePlace> places;
    e = findVolumes(*bytes_, disk, places);
    if (!e.empty()) {
      if (location.disk || disks == 1) return diskName + ": " + e;
      passed.push_back(diskName + ": " + e);
      continue;
    }
    bool partitioned = places[0].number != 0;
    if (location.partition && !partitioned && location.partition != 1)
      return diskName + ": the disk has no partition table, so no partition @" +
             num(location.partition);
    if (location.partition && partitioned && location.partition > int(places.size()))
      return diskName + ": there is no partition @" + num(location.partition) + ", the table holds " +
             num(places.size());
    for (const VolumePlace& place : places) {
      if (location.partition && partitioned && place.number != location.partition) continue;
      std::string volumeName = diskName + (partitioned && places.size() > 1 ? "@" + num(place.number) : "");
      bool only = (location.partition || places.size() == 1) && (location.disk || disks == 1);
      Volume v;
      e = v.mount(Region(*bytes_, disk, place.start, place.length));
      if (!e.empty()) {
        if (only) return volumeName + ": " + e;
        passed.push_back(volumeName + ": " + e);
        continue;
      }
      std::string folder;
      if (!location.folder.empty()) {
        uint16_t cluster;
        e = resolveFolder(v, location.folder, cluster, folder);
        if (!e.empty()) {
          if (only) return volumeName + ": " + e;
          passed.push_back(volumeName + ": " + e);
          continue;
        }
      } else {
        std::vector<std::string> found, unreadable;
        findGameFolders(v, found, unreadable);
        if (found.size() > 1) {
          std::string list;
          for (const std::string& f : found) list += "\n  " + volumeName + "::" + f;
          return volumeName + ": several folders hold the game's files; name one as IMAGE::FOLDER:" +
                 list;
        }
        if (found.empty()) {
          std::string why = "no folder holds UNIT.DAT or FLAG0-FLAG3";
          // A damaged image may have thousands; the first few say what is wrong.
          constexpr size_t SHOWN = 3;
          for (size_t i = 0; i < unreadable.size() && i < SHOWN; ++i)
            why += "; a folder could not be read: " + unreadable[i];
          if (unreadable.size() > SHOWN)
            why += "; and " + num(unreadable.size() - SHOWN) + " more folders could not be read";
          passed.push_back(volumeName + ": " + why);
          continue;
        }
        folder = found[0];
      }
      disk_ = d;
      partition_ = place.number;
      folder_ = folder;
      description_ = volumeName + "::" + folder;
      if (disk.writeProtected) readOnlyReason_ = diskName + " is write-protected (its D88 flag)";
      return "";
    }
  }
  if (passed.size() == 1) return passed[0];
  std::string all = image_ + ": " +
                    (location.folder.empty() ? "no folder holds UNIT.DAT or FLAG0-FLAG3"
                                             : "no folder " + location.folder);
  for (const std::string& p : passed) all += "\n  " + p;
  return all;
}

std::string ImageFolder::fileName(const std::string& name) const {
  // The root's description already ends in a backslash: "game.hdi::\UNIT.DAT", but
  // "game.hdi::\GAMES\V2\UNIT.DAT". The drive's reasonOf cuts this same text from the front of
  // messages.
  return description_ + (folder_ == "\\" ? "" : "\\") + name;
}

// Container, partition table, BPB, FAT and the folder's path, all read again now.
std::string ImageFolder::reach(Fresh& fresh) {
  if (!bytes_) return "no disk image is open";
  std::string e = readContainer(*bytes_, image_, fresh.container);
  // The container was just read again and may list fewer disks than at open, so the index is
  // checked before it is used.
  if (e.empty() && size_t(disk_) >= fresh.container.disks.size()) e = "the image changed: a disk is gone";
  if (!e.empty()) return image_ + ": " + e;
  const Disk& disk = fresh.container.disks[size_t(disk_)];
  std::vector<VolumePlace> places;
  e = findVolumes(*bytes_, disk, places);
  if (!e.empty()) return description_ + ": " + e;
  // Matched by number rather than by position; a disk without partitions matches through 0 on both
  // sides.
  auto place = std::find_if(places.begin(), places.end(),
                            [&](const VolumePlace& p) { return p.number == partition_; });
  if (place == places.end()) return description_ + ": the image changed: its partition is gone";
  e = fresh.volume.mount(Region(*bytes_, disk, place->start, place->length));
  std::string canonical;
  // The path is walked again because the folder may by now start at another cluster.
  if (e.empty()) e = resolveFolder(fresh.volume, folder_, fresh.folder, canonical);
  if (!e.empty()) return description_ + ": " + e;
  return "";
}

std::string ImageFolder::findIn(Fresh& fresh, const std::string& name, DirEntry& entry,
                                bool& found) {
  // An absent file is no error: "" comes back with found false, so callers must test both.
  found = false;
  std::string e = reach(fresh);
  if (!e.empty()) return e;
  ShortName want;
  if (!toShortName(name, want)) return "";  // no DOS name: nothing of that name is there
  std::vector<DirEntry> entries;
  e = fresh.volume.list(fresh.folder, entries);
  if (!e.empty()) return description_ + ": the folder cannot be read: " + e;
  // The first match is taken and may be a folder; read and write refuse that themselves.
  for (const DirEntry& d : entries)
    if (sameName(d.name, want)) {
      entry = d;
      found = true;
      return "";
    }
  return "";
}

std::string ImageFolder::find(const std::string& name, FileInfo& info, bool& found) {
  Fresh fresh;
  DirEntry d;
  std::string e = findIn(fresh, name, d, found);
  // Filled in just when the file was found; otherwise info keeps what the caller had in it.
  if (e.empty() && found) info = {d.displayName(), d.attributes, d.size, d.time, d.date};
  return e;
}

std::string ImageFolder::list(std::vector<FileInfo>& out) {
  out.clear();
  Fresh fresh;
  std::string e = reach(fresh);
  if (!e.empty()) return e;
  std::vector<DirEntry> entries;
  e = fresh.volume.list(fresh.folder, entries);
  if (!e.empty()) return description_ + ": the folder cannot be read: " + e;
  for (const DirEntry& d : entries) out.push_back({d.displayName(), d.attributes, d.size, d.time, d.date});
  return "";
}

// Reads from the start of the file. ImageFile::read passes offset + count as max, 3512 for 512
// bytes at 3000, and cuts its part from the end of what comes back.
std::string ImageFolder::read(const std::string& name, size_t max, std::vector<uint8_t>& out,
                              bool& found) {
  out.clear();
  Fresh fresh;
  DirEntry d;
  std::string e = findIn(fresh, name, d, found);
  if (!e.empty() || !found) return e;
  if (d.isFolder()) return fileName(d.displayName()) + " is a folder";
  e = fresh.volume.read(d, max, out);
  if (!e.empty()) return fileName(d.displayName()) + ": " + e;
  return "";
}

std::string ImageFolder::write(const std::string& name, uint64_t offset, const uint8_t* data,
                               size_t n, size_t* written) {
  const std::string nothing = "; nothing was written";
  if (written) *written = 0;
  if (readOnly()) return readOnlyReason_ + nothing;
  Fresh fresh;
  DirEntry d;
  bool found = false;
  std::string e = findIn(fresh, name, d, found);
  if (!e.empty()) return e + nothing;
  if (!found) return fileName(name) + " is not there" + nothing;
  if (fresh.container.disks[size_t(disk_)].writeProtected)
    return image_ + (fresh.container.disks.size() > 1 ? "#" + num(disk_ + 1) : "") +
           " is write-protected (its D88 flag)" + nothing;
  std::string file = fileName(d.displayName());
  if (d.isFolder()) return file + ": it is a folder" + nothing;
  if (d.attributes & ATTR_READ_ONLY) return file + ": it is marked read-only" + nothing;
  if (offset > d.size || n > d.size - offset)
    return file + ": it holds " + num(d.size) + " bytes; writing " + num(n) + " bytes at " +
           num(offset) + " would make it grow, and a file inside a disk image is only changed "
           "in place" + nothing;
  std::vector<Extent> pieces;
  e = fresh.volume.dataPieces(d, offset, n, pieces);
  if (!e.empty()) return file + ": it cannot be written in place: " + e + nothing;
  std::vector<uint16_t> clusters;
  fresh.volume.chain(d.firstCluster, clusters);
  e = fresh.volume.exclusive(clusters);
  if (!e.empty()) return file + ": it cannot be written in place: " + e + nothing;
  auto* f = dynamic_cast<FileBytes*>(bytes_.get());
  auto imageError = [&] { return f ? ": " + f->lastError() : std::string(); };
  // The image file holds every sector to be written (a sparse image's holes are filled
  // first), so a full disk refuses the write before a byte of it changes.
  for (const Extent& x : pieces)
    if (!bytes_->reserve(x.file, size_t(x.length)))
      return file + ": the disk image cannot hold the write" + imageError() + nothing;
  // Only now, with every piece known to lie in the file's data, does a byte change.
  size_t at = 0;
  for (const Extent& x : pieces) {
    if (!bytes_->write(x.file, data + at, size_t(x.length))) {
      // What reached the image, so that an undo puts back those bytes and no others (a
      // piece the image file refuses whole, past a file size limit, cannot be put back
      // and need not be); where that is not known, the whole piece may have changed.
      if (written) *written = at + (f ? f->lastWritten() : size_t(x.length));
      return file + ": the image could not be written" + imageError();
    }
    at += size_t(x.length);
    if (written) *written = at;
  }
  if (!bytes_->flush()) return file + ": the image could not be written" + imageError();
  return "";
}

bool ImageFolder::lock(bool exclusive, uint32_t waitMs) {
  // The lock covers the whole image, not one file in it; ImageDrive shares it among its open files
  // through a LockCount. Without an open image it fails.
  return bytes_ && bytes_->lock(exclusive, waitMs);
}

std::string ImageFolder::lockError() const {
  // A null bytes_ also gives a null result here, so the general message covers a missing image as
  // well.
  auto* f = dynamic_cast<FileBytes*>(bytes_.get());
  return f ? f->lastError() : "the image cannot be locked";
}
void ImageFolder::unlock() {
  if (bytes_) bytes_->unlock();
}

}  // namespace machine::disk
