// The game folder inside PC-98 disk images: volumes made by mtools, wrapped in each
// container format, checked by fsck.fat before and after every write; a write changes
// exactly the file's data bytes of the whole image; bad images give clear messages and
// are never written.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <functional>

#include "app/rules.h"
#include "machine/disk/image.h"
#include "support/disk_images.h"
#include "support/support.h"

namespace {

namespace img = testing_support::images;
using machine::disk::ImageFolder;
using machine::disk::Location;

// unit.dat comes first so that it is the file that meets the hole left by PAD1 in gameVolume. The
// spelling here matters too: gameSize and the mtools paths use it as it stands.
const char* const GAME_FILES[] = {"unit.dat", "FLAG0", "FLAG1", "FLAG2", "FLAG3"};

// Names the image alone and leaves partition, disk and folder at their defaults, so open has to
// find the game by itself.
Location at(const std::string& image) {
  Location l;
  l.image = image;
  return l;
}

// The comparison is exact: only the spelling in GAME_FILES gets the unit file's size, and
// "UNIT.DAT" would get a save file's.
size_t gameSize(const std::string& name) {
  return name == "unit.dat" ? UNIT_FILE_SIZE : SAVE_FILE_SIZE;
}

// A volume holding the game in `folder`, with other files around it; unit.dat is put in
// after a one-cluster hole was made before it, so it lies in two runs on most volumes.
std::string gameVolume(const std::string& dir, uint64_t bytes, uint32_t fatSector,
                       const std::vector<std::string>& extra, const std::string& folder = "GAMES/V2") {
  std::string v = img::formatVolume(dir, "volume", bytes, fatSector, extra);
  img::putFile(v, "AUTOEXEC.BAT", img::pattern("autoexec", 300));
  img::putFile(v, folder + "/PAD1", img::pattern("pad1", 200));
  img::putFile(v, folder + "/PAD2", img::pattern("pad2", 200));
  // PAD2 stays behind the freed cluster, so the hole can't merge with the free space after it; a
  // file longer than one cluster that starts in the hole has to continue past PAD2.
  EXPECT_EQ(img::tool("mdel", {"-i", v, "::" + folder + "/PAD1"}).status, 0);
  for (const char* f : GAME_FILES) img::putFile(v, folder + "/" + f, img::pattern(f, gameSize(f)));
  // A name with spaces and more than eight letters needs long-name entries in the directory, which
  // the search for the game's files has to pass over.
  img::putFile(v, folder + "/Read me first.txt", img::pattern("readme", 5000));
  // Checked before a test touches the volume, so that a later fsck failure points at the write and
  // not at the setup.
  img::fsck(v);
  return v;
}

// Options of mtools' mformat: 2 heads, 8 sectors a track, size code 3 (128 << 3 = 1024 bytes a
// sector), 1 sector per cluster, 6 sectors of root directory.
const std::vector<std::string> FLOPPY_2HD = {"-h", "2", "-s", "8", "-S", "3", "-c", "1", "-r", "6"};

// What a build function hands to the test: the image and the answers expected from it. gameVolume
// counts from 0 while the description counts partitions from 1, so the game in the second
// partition is 1 here and "@2" there.
struct Built {
  img::Image image;
  size_t gameVolume = 0;     // which of image.volumes holds the game
  std::string description;  // after the image's path
};

// The name becomes the test's suffix, so it has to be unique and made of letters, digits and
// underscores, as gtest demands. The extension ends the image's file name.
struct FormatCase {
  const char* name;
  const char* extension;
  std::function<Built(const std::string& dir)> build;
};
// gtest finds this by argument lookup, so it has to stay in FormatCase's namespace; failures then
// show the format's name instead of raw bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name << " (." << c.extension << ")"; }

// Wraps the same volume in one of three containers; a kind other than "hdm" or "fdi" gives a D88.
Built floppy2hd(const std::string& dir, const char* kind) {
  auto v = img::readBytes(gameVolume(dir, img::GEOMETRY_2HD.bytes(), 1024, FLOPPY_2HD));
  std::string k = kind;
  if (k == "hdm") return {img::hdm(v), 0, "::\\GAMES\\V2"};
  if (k == "fdi") return {img::fdi(v, img::GEOMETRY_2HD), 0, "::\\GAMES\\V2"};
  return {img::d88({{v, img::GEOMETRY_2HD, false}}), 0, "::\\GAMES\\V2"};
}

// The descriptions carry a partition number only in the row with two partitions; with a single
// volume the folder follows the path directly.
const FormatCase FORMATS[] = {
    {"Hdm2hd", "hdm", [](const std::string& d) { return floppy2hd(d, "hdm"); }},
    {"Fdi2hd", "fdi", [](const std::string& d) { return floppy2hd(d, "fdi"); }},
    {"D88Of2hd", "d88", [](const std::string& d) { return floppy2hd(d, "d88"); }},
    {"D98Of256ByteSectors", "d98",
     [](const std::string& d) {
       // The FAT's sectors are 512 bytes on a disk with 256-byte sectors, so each one spans two
       // disk sectors and the reader has to keep the two sizes apart.
       img::Geometry g{256, 16, 2, 80};
       auto v = img::readBytes(gameVolume(d, g.bytes(), 512, {"-h", "2", "-s", "16"}));
       return Built{img::d88({{v, g, false}}), 0, "::\\GAMES\\V2"};
     }},
    {"HdiWithTwoPartitions", "hdi",
     [](const std::string& d) {
       // Cylinder 0 stays outside the partitions. The first takes cylinders 1 to 30 (30 of them)
       // and the second 31 to 63 (33), which uses up the 64.
       img::Geometry g{512, 17, 8, 64};
       uint64_t cyl = 512ull * 17 * 8;
       std::string d1 = d + "/p1", d2 = d + "/p2";
       mkdir(d1.c_str(), 0755);
       mkdir(d2.c_str(), 0755);
       // -H is the count of sectors before the volume: a cylinder has 17 * 8 = 136, and this
       // partition starts at cylinder 1. The second starts at 31, hence 31 * 136 = 4216. Move a
       // partition and its number has to follow.
       std::string first = img::formatVolume(d1, "volume", 30 * cyl, 512, {"-H", "136"});
       // A volume with files but none of the game's, so open has to look past the first partition.
       img::putFile(first, "DOS/COMMAND.COM", img::pattern("command", 20000));
       auto v1 = img::readBytes(first);
       // The second partition is FAT16 (one sector per cluster).
       auto v2 = img::readBytes(gameVolume(d2, 33 * cyl, 512, {"-c", "1", "-H", "4216"}));
       auto hd = img::pc98Disk(g, {{1, 30, v1, "MS-DOS 6.20"}, {31, 63, v2, "GAMES"}});
       return Built{img::hdi(hd, g), 1, "@2::\\GAMES\\V2"};
     }},
    {"HdiOf256ByteSectors", "hdi",
     [](const std::string& d) {
       // Here a FAT sector of 1024 bytes spans four disk sectors. A cylinder is 256 * 33 * 8 =
       // 67584 bytes, or 66 FAT sectors, so the partition ends on a whole one.
       img::Geometry g{256, 33, 8, 40};
       uint64_t cyl = 256ull * 33 * 8;
       auto v = img::readBytes(gameVolume(d, 39 * cyl, 1024, {}));
       auto hd = img::pc98Disk(g, {{1, 39, v, "MS-DOS"}});
       return Built{img::hdi(hd, g), 0, "::\\GAMES\\V2"};
     }},
    {"Nhd", "nhd",
     [](const std::string& d) {
       img::Geometry g{512, 17, 8, 40};
       uint64_t cyl = 512ull * 17 * 8;
       auto v = img::readBytes(gameVolume(d, 39 * cyl, 512, {}));
       auto hd = img::pc98Disk(g, {{1, 39, v, "MS-DOS"}});
       return Built{img::nhd(hd, g), 0, "::\\GAMES\\V2"};
     }},
};

class DiskImageFormats : public ::testing::TestWithParam<FormatCase> {};

// A difference in size fails the test but isn't counted; the loop stops at the shorter end so that
// it never reads past either vector.
size_t differingBytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  EXPECT_EQ(a.size(), b.size());
  size_t n = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) n += a[i] != b[i];
  return n;
}

// The whole walk on one format: the game folder found, every game file read as mtools
// put it there, two edits written in place, then mtools, fsck.fat and a byte comparison
// of the whole image.
TEST_P(DiskImageFormats, FindsReadsAndWritesOnlyTheFilesData) {
  const FormatCase& c = GetParam();
  std::string dir = testing_support::makeTempDir(std::string("disk-") + c.name);
  Built b = c.build(dir);
  std::string path = dir + "/game." + c.extension;
  img::writeBytes(path, b.image.bytes);

  ImageFolder folder;
  ASSERT_EQ(folder.open(at(path)), "");
  EXPECT_EQ(folder.describe(), path + b.description);
  EXPECT_FALSE(folder.readOnly());
  for (const char* f : GAME_FILES) {
    std::vector<uint8_t> got;
    bool found = false;
    ASSERT_EQ(folder.read(f, 4096, got, found), "") << f;
    ASSERT_TRUE(found) << f;
    EXPECT_EQ(got, img::pattern(f, gameSize(f))) << f;
  }
  // A missing file is not an error: the message stays empty and found tells. It starts as true so
  // that a read that leaves it alone is caught.
  bool found = true;
  std::vector<uint8_t> none;
  EXPECT_EQ(folder.read("FLAG4", 4096, none, found), "");
  EXPECT_FALSE(found);

  // A unit's level entry in FLAG2 and five fields of a unit record, as the editors write
  // them: the whole file's bytes, fresh, with only those bytes changed.
  auto flag2 = img::pattern("FLAG2", SAVE_FILE_SIZE);
  auto unit = img::pattern("unit.dat", UNIT_FILE_SIZE);
  auto newFlag2 = flag2, newUnit = unit;
  putUnitInLevel(newFlag2.data(), 4, 1);
  // The same pair, 4 and 1, that was put in the level above picks the record to change.
  uint8_t* record = newUnit.data() + unitRecordOffset(unitRecordIndex(4, 1));
  // XOR with a value other than zero changes a byte whatever it held, so the edit can't happen to
  // equal the old contents.
  for (const UnitField& f : UNIT_FIELDS)
    for (int b = 0; b < f.bytes; ++b) record[f.offset + b] ^= 0x5A;
  // One lock covers both writes, so another program that takes the lock can't come between the two
  // files.
  ASSERT_TRUE(folder.lock());
  // Both names are in the other letter case than on the disk, so the writes also go through DOS's
  // name matching.
  EXPECT_EQ(folder.write("flag2", 0, newFlag2.data(), newFlag2.size()), "");
  EXPECT_EQ(folder.write("UNIT.DAT", 0, newUnit.data(), newUnit.size()), "");
  folder.unlock();

  auto after = img::readBytes(path);
  ASSERT_EQ(after.size(), b.image.bytes.size());
  // The edits have to account for the whole difference: a new date in a directory entry or a
  // changed FAT would raise the count. Where the bytes landed is checked by mtype below.
  EXPECT_EQ(differingBytes(b.image.bytes, after),
            differingBytes(flag2, newFlag2) + differingBytes(unit, newUnit));
  // The copy keeps the record of where the volumes lie and takes the bytes read back, so volumeOf
  // cuts the game's volume out of the written image.
  img::Image written = b.image;
  written.bytes = after;
  std::string volume = dir + "/after";
  img::writeBytes(volume, img::volumeOf(written, b.gameVolume));
  img::fsck(volume);
  EXPECT_EQ(img::mtype(volume, "GAMES/V2/FLAG2"), newFlag2);
  EXPECT_EQ(img::mtype(volume, "GAMES/V2/unit.dat"), newUnit);
  EXPECT_EQ(img::mtype(volume, "GAMES/V2/FLAG1"), img::pattern("FLAG1", SAVE_FILE_SIZE));
}

INSTANTIATE_TEST_SUITE_P(Each, DiskImageFormats, ::testing::ValuesIn(FORMATS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DiskImage, FragmentedFileIsWrittenThroughItsChain) {
  std::string dir = testing_support::makeTempDir("disk-fragmented");
  std::string v = gameVolume(dir, img::GEOMETRY_2HD.bytes(), 1024, FLOPPY_2HD);
  // mshowfat lists the clusters: two runs, not one.
  std::string chain = img::tool("mshowfat", {"-i", v, "::GAMES/V2/unit.dat"}).out;
  // mshowfat puts each run in angle brackets, so "> <" appears only between two runs. With a
  // single run the test would say nothing about following the chain, so it stops here.
  ASSERT_NE(chain.find("> <"), std::string::npos) << "unit.dat is not fragmented: " << chain;
  std::string path = dir + "/game.hdm";
  img::writeBytes(path, img::readBytes(v));
  ImageFolder folder;
  ASSERT_EQ(folder.open(at(path)), "");
  auto unit = img::pattern("unit.dat", UNIT_FILE_SIZE);
  // A change every 7 bytes reaches each 1024-byte cluster, so both runs have to be written in the
  // right order.
  for (size_t i = 0; i < unit.size(); i += 7) unit[i] = uint8_t(i);
  EXPECT_EQ(folder.write("unit.dat", 0, unit.data(), unit.size()), "");
  // An .hdm is the bare volume without a header, so fsck and mtools can work on the image itself.
  img::fsck(path);
  EXPECT_EQ(img::mtype(path, "GAMES/V2/unit.dat"), unit);
}

TEST(DiskImage, SeveralGameFoldersAreListedAndOneCanBeNamed) {
  std::string dir = testing_support::makeTempDir("disk-several");
  std::string v = gameVolume(dir, img::GEOMETRY_2HD.bytes(), 1024, FLOPPY_2HD);
  // One save file is enough to make a folder count as a game folder. Its different contents show
  // later which of the two was read.
  img::putFile(v, "BACKUP/FLAG0", img::pattern("old", SAVE_FILE_SIZE));
  std::string path = dir + "/game.hdm";
  img::writeBytes(path, img::readBytes(v));
  ImageFolder folder;
  std::string e = folder.open(at(path));
  EXPECT_NE(e.find(path + ": several folders hold the game's files"), std::string::npos) << e;
  EXPECT_NE(e.find(path + "::\\BACKUP"), std::string::npos) << e;
  EXPECT_NE(e.find(path + "::\\GAMES\\V2"), std::string::npos) << e;

  Location named;
  // The folder is named in lower case, yet describe gives the disk's own spelling. The next
  // location uses "/" instead of "\", which is accepted as well.
  ASSERT_EQ(machine::disk::parseLocation(path + "::\\games\\v2", named), "");
  ASSERT_EQ(folder.open(named), "");
  EXPECT_EQ(folder.describe(), path + "::\\GAMES\\V2");
  ASSERT_EQ(machine::disk::parseLocation(path + "::/backup", named), "");
  ASSERT_EQ(folder.open(named), "");
  std::vector<uint8_t> got;
  bool found = false;
  EXPECT_EQ(folder.read("flag0", 2000, got, found), "");
  EXPECT_EQ(got, img::pattern("old", SAVE_FILE_SIZE));
  // Parsing looks only at the text, so a folder that doesn't exist passes here and is refused by
  // open.
  ASSERT_EQ(machine::disk::parseLocation(path + "::\\GAMES\\V3", named), "");
  EXPECT_EQ(folder.open(named), path + ": there is no folder \\GAMES\\V3");
}

TEST(DiskImage, D88DisksAreChosenByNumberAndTheWriteProtectFlagHolds) {
  std::string dir = testing_support::makeTempDir("disk-d88");
  auto empty = img::readBytes(img::formatVolume(dir, "empty", img::GEOMETRY_2HD.bytes(), 1024,
                                                FLOPPY_2HD));
  auto game = img::readBytes(gameVolume(dir, img::GEOMETRY_2HD.bytes(), 1024, FLOPPY_2HD));
  img::Image im = img::d88({{empty, img::GEOMETRY_2HD, false}, {game, img::GEOMETRY_2HD, true}});
  std::string path = dir + "/two.d88";
  img::writeBytes(path, im.bytes);
  ImageFolder folder;
  ASSERT_EQ(folder.open(at(path)), "");  // the first disk that holds the game
  // The disk's number is shown because the image holds two; the D88 images in FORMATS hold one and
  // get no number.
  EXPECT_EQ(folder.describe(), path + "#2::\\GAMES\\V2");
  EXPECT_TRUE(folder.readOnly());
  auto flag = img::pattern("FLAG0", SAVE_FILE_SIZE);
  std::string e = folder.write("FLAG0", 0, flag.data(), flag.size());
  EXPECT_EQ(e, path + "#2 is write-protected (its D88 flag); nothing was written");
  EXPECT_EQ(img::readBytes(path), im.bytes);

  Location first;
  ASSERT_EQ(machine::disk::parseLocation(path + "#1", first), "");
  EXPECT_EQ(first.disk, 1);
  // Naming a disk confines the search to it: the game on #2 is not taken in its place.
  e = folder.open(first);
  EXPECT_EQ(e, path + "#1: no folder holds UNIT.DAT or FLAG0-FLAG3");
  // Parsing refuses only #0, since it can't know how many disks there are; open compares the
  // number with the image.
  ASSERT_EQ(machine::disk::parseLocation(path + "#3", first), "");
  EXPECT_EQ(folder.open(first), path + ": there is no disk #3, the image holds 2 disks");
}

TEST(DiskImage, AnImageWithoutWritePermissionOpensForReadingOnly) {
  std::string dir = testing_support::makeTempDir("disk-readonly");
  std::string v = gameVolume(dir, img::GEOMETRY_2HD.bytes(), 1024, FLOPPY_2HD);
  std::string path = dir + "/game.hdm";
  img::writeBytes(path, img::readBytes(v));
  chmod(path.c_str(), 0444);
  ImageFolder folder;
  ASSERT_EQ(folder.open(at(path)), "");
  EXPECT_TRUE(folder.readOnly());
  auto flag = img::pattern("FLAG3", SAVE_FILE_SIZE);
  // The flipped bit makes the data differ from what the disk holds, so the last check would show a
  // write that got through.
  flag[800] ^= 1;
  EXPECT_EQ(folder.write("FLAG3", 0, flag.data(), flag.size()),
            path + " opens for reading only: no write permission; nothing was written");
  EXPECT_EQ(img::mtype(path, "GAMES/V2/FLAG3"), img::pattern("FLAG3", SAVE_FILE_SIZE));
}

TEST(DiskImage, TheLockIsHeldOnTheImageFile) {
  std::string dir = testing_support::makeTempDir("disk-lock");
  std::string path = dir + "/game.hdm";
  img::writeBytes(path, img::readBytes(gameVolume(dir, img::GEOMETRY_2HD.bytes(), 1024, FLOPPY_2HD)));
  ImageFolder folder;
  ASSERT_EQ(folder.open(at(path)), "");
  // flock belongs to the open file description, so a second open conflicts with the folder's lock
  // even within one process and can play the other program. LOCK_NB makes it fail at once instead
  // of waiting.
  int other = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(other, 0);
  ASSERT_TRUE(folder.lock());
  EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);  // another editor would wait here
  folder.unlock();
  EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  close(other);
}

TEST(DiskImage, LocationsAreSplitIntoImagePartitionDiskAndFolder) {
  // 0 stands for a partition or disk that was not named, which works because both count from 1. A
  // "#" before a "/" belongs to the path, and "::" with nothing after it means the root folder.
  struct Case {
    const char* text;
    const char* image;
    int partition, disk;
    const char* folder;
    const char* error;
  } cases[] = {
      {"game.hdi", "game.hdi", 0, 0, "", ""},
      {"game.hdi@2", "game.hdi", 2, 0, "", ""},
      {"game.d88#3::\\GAMES\\V2", "game.d88", 0, 3, "\\GAMES\\V2", ""},
      {"game.hdi@1::V2", "game.hdi", 1, 0, "V2", ""},
      {"game.hdi::", "game.hdi", 0, 0, "\\", ""},
      {"dir#x/game.hdi", "dir#x/game.hdi", 0, 0, "", ""},
      {"game.hdi@0", "", 0, 0, "", "partitions count from @1, in \"game.hdi@0\""},
      {"game.d88#0", "", 0, 0, "", "disks of an image count from #1, in \"game.d88#0\""},
      {"::\\GAMES", "", 0, 0, "", "no disk image named in \"::\\GAMES\""},
  };
  for (const Case& c : cases) {
    Location l;
    EXPECT_EQ(machine::disk::parseLocation(c.text, l), c.error) << c.text;
    // After a refusal the location isn't compared, so the other columns of those rows are mere
    // fillers.
    if (*c.error) continue;
    EXPECT_EQ(l.image, c.image) << c.text;
    EXPECT_EQ(l.partition, c.partition) << c.text;
    EXPECT_EQ(l.disk, c.disk) << c.text;
    EXPECT_EQ(l.folder, c.folder) << c.text;
  }
}

TEST(DiskImage, NamesCompareAsDosComparesThem) {
  using machine::disk::ShortName;
  ShortName a, b;
  ASSERT_TRUE(machine::disk::toShortName("unit.dat", a));
  // The 11 bytes of a directory entry: eight for the name and three for the extension, padded with
  // blanks and without the dot.
  EXPECT_EQ(std::string(a.begin(), a.end()), "UNIT    DAT");
  ASSERT_TRUE(machine::disk::toShortName("UNIT.Dat", b));
  EXPECT_TRUE(machine::disk::sameName(a, b));
  // Refused, not cut to fit: an extension of four letters, a name of eleven, and two dots.
  EXPECT_FALSE(machine::disk::toShortName("unit.data", a));
  EXPECT_FALSE(machine::disk::toShortName("toolongname", a));
  EXPECT_FALSE(machine::disk::toShortName("a.b.c", a));
  // The second byte of a Shift-JIS character is no letter: "ソa" and "ソA" differ in their
  // trail byte 61h only where it is the character's own byte.
  ASSERT_TRUE(machine::disk::toShortName("\x83\x61", a));    // one Shift-JIS character
  ASSERT_TRUE(machine::disk::toShortName("\x83\x41", b));    // another one
  EXPECT_FALSE(machine::disk::sameName(a, b));
  // The literal is split because "a" is a hex digit and would otherwise be taken into the \x61
  // escape. The letter after the two-byte character stands alone, so here its case folds.
  ASSERT_TRUE(machine::disk::toShortName("\x83\x61" "a", a));
  ASSERT_TRUE(machine::disk::toShortName("\x83\x61" "A", b));
  EXPECT_TRUE(machine::disk::sameName(a, b));
}

}  // namespace
