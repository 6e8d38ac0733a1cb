// The game folder inside a disk image as the emulated DOS's drive: only the folder's
// files are there, refusals carry the image's reason, and the image's lock is held while
// any file of it is open.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "app/rules.h"
#include "machine/disk/drive.h"
#include "support/disk_images.h"
#include "support/support.h"

namespace {

namespace img = testing_support::images;
namespace dos = machine::dos;

std::string gameImage(const std::string& dir, size_t flag2Size) {
  std::string v = img::formatVolume(dir, "game.hdm", img::GEOMETRY_2HD.bytes(), 1024,
                                    {"-h", "2", "-s", "8", "-S", "3", "-c", "1", "-r", "6"});
  img::putFile(v, "GAMES/V2/unit.dat", img::pattern("unit.dat", UNIT_FILE_SIZE));
  img::putFile(v, "GAMES/V2/FLAG2", img::pattern("FLAG2", flag2Size));
  return v;
}

TEST(DiskDrive, HoldsTheFolderOnlyAndSaysWhyAWriteIsRefused) {
  std::string path = gameImage(testing_support::makeTempDir("disk-drive"), 900);
  std::shared_ptr<machine::disk::ImageFolder> folder;
  ASSERT_EQ(machine::disk::openGameFolder(path, folder), "");
  auto drive = machine::disk::makeImageDrive(folder);
  std::string here;
  dos::Failure why;
  ASSERT_TRUE(drive->currentFolder(here, why));
  EXPECT_EQ(here, path + "::\\GAMES\\V2");

  dos::Entry e;
  ASSERT_TRUE(drive->find(here + "/flag2", e, why));
  EXPECT_EQ(e.name, "FLAG2");
  EXPECT_EQ(e.size, 900u);
  EXPECT_TRUE(drive->find("UNIT.DAT", e, why));
  // A folder of PATH is the host's: nothing of it is inside the image.
  EXPECT_FALSE(drive->find("/usr/bin/FLAG2", e, why));
  EXPECT_EQ(why.code, dos::ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(drive->find(here + "/FLAG3", e, why));
  EXPECT_EQ(why.code, dos::ERROR_FILE_NOT_FOUND);

  auto file = drive->open(here + "/FLAG2", dos::Access::readWrite, why);
  ASSERT_TRUE(file);
  std::vector<uint8_t> buffer(SAVE_FILE_SIZE, 0);
  uint16_t done = 0;
  ASSERT_TRUE(file->read(0, buffer.data(), SAVE_FILE_SIZE, done, why));
  EXPECT_EQ(done, 900);
  EXPECT_FALSE(file->write(0, buffer.data(), SAVE_FILE_SIZE, done, why));
  EXPECT_EQ(done, 0);
  EXPECT_EQ(why.path, here + "/FLAG2");
  EXPECT_EQ(why.operation, "write");
  EXPECT_EQ(why.reason,
            "it holds 900 bytes; writing " + std::to_string(SAVE_FILE_SIZE) +
                " bytes at 0 would make it grow, and a file inside a disk image is only changed "
                "in place; nothing was written");
  EXPECT_TRUE(file->write(100, buffer.data(), 800, done, why));  // in place: done
  EXPECT_EQ(done, 800);
  img::fsck(path);
  auto now = img::mtype(path, "GAMES/V2/FLAG2");
  // The buffer held the file's own first 800 bytes, now 100 bytes further on.
  auto was = img::pattern("FLAG2", 900), expected = was;
  std::copy(was.begin(), was.begin() + 800, expected.begin() + 100);
  EXPECT_EQ(now, expected);
}

TEST(DiskDrive, TheImageStaysLockedWhileAnyOfItsFilesIsOpen) {
  std::string path = gameImage(testing_support::makeTempDir("disk-drive-lock"), SAVE_FILE_SIZE);
  std::shared_ptr<machine::disk::ImageFolder> folder;
  ASSERT_EQ(machine::disk::openGameFolder(path, folder), "");
  auto drive = machine::disk::makeImageDrive(folder);
  dos::Failure why;
  auto save = drive->open("FLAG2", dos::Access::readWrite, why);
  auto unit = drive->open("unit.dat", dos::Access::readWrite, why);
  ASSERT_TRUE(save && unit);
  ASSERT_TRUE(save->lock(true, 1000, why));
  ASSERT_TRUE(unit->lock(true, 1000, why));
  int other = ::open(path.c_str(), O_RDONLY);
  EXPECT_NE(flock(other, LOCK_SH | LOCK_NB), 0);
  save->unlock();
  EXPECT_NE(flock(other, LOCK_SH | LOCK_NB), 0);  // unit.dat is still open
  unit.reset();
  EXPECT_EQ(flock(other, LOCK_SH | LOCK_NB), 0);
  close(other);
}

TEST(DiskDrive, AWriteProtectedImageRefusesOpensForWriting) {
  std::string dir = testing_support::makeTempDir("disk-drive-protected");
  auto volume = img::readBytes(gameImage(dir, SAVE_FILE_SIZE));
  std::string path = dir + "/game.d88";
  img::writeBytes(path, img::d88({{volume, img::GEOMETRY_2HD, true}}).bytes);
  std::shared_ptr<machine::disk::ImageFolder> folder;
  ASSERT_EQ(machine::disk::openGameFolder(path, folder), "");
  auto drive = machine::disk::makeImageDrive(folder);
  dos::Failure why;
  EXPECT_FALSE(drive->open("FLAG2", dos::Access::readWrite, why));
  EXPECT_EQ(why.code, dos::ERROR_ACCESS_DENIED);
  EXPECT_EQ(why.reason, path + " is write-protected (its D88 flag)");
  EXPECT_TRUE(drive->open("FLAG2", dos::Access::read, why));
}

}  // namespace

namespace {

// An image another program wrote anew under the same name (a new file, renamed over the
// old one) is the one a later open reads and writes.
TEST(DiskDrive, AnImageReplacedUnderItsNameIsReadAfresh) {
  std::string dir = testing_support::makeTempDir("disk-drive-replaced");
  std::string path = gameImage(dir, SAVE_FILE_SIZE);
  std::shared_ptr<machine::disk::ImageFolder> folder;
  ASSERT_EQ(machine::disk::openGameFolder(path, folder), "");
  auto drive = machine::disk::makeImageDrive(folder);
  std::string copy = dir + "/new.hdm";
  img::writeBytes(copy, img::readBytes(path));
  img::putFile(copy, "GAMES/V2/FLAG2", img::pattern("other", SAVE_FILE_SIZE));
  ASSERT_EQ(rename(copy.c_str(), path.c_str()), 0);

  dos::Failure why;
  auto file = drive->open("FLAG2", dos::Access::readWrite, why);
  ASSERT_TRUE(file);
  std::vector<uint8_t> got(SAVE_FILE_SIZE);
  uint16_t done = 0;
  ASSERT_TRUE(file->read(0, got.data(), SAVE_FILE_SIZE, done, why));
  EXPECT_EQ(got, img::pattern("other", SAVE_FILE_SIZE));
  got[800] ^= 0xFF;
  ASSERT_TRUE(file->write(0, got.data(), SAVE_FILE_SIZE, done, why));
  EXPECT_EQ(img::mtype(path, "GAMES/V2/FLAG2"), got);
}

TEST(DiskDrive, AnNhdWithItsSectorSizeOneWordLaterIsRead) {
  // One description of NHD puts the sector size at 11Eh; the sizes decide.
  std::string dir = testing_support::makeTempDir("disk-nhd-layout");
  img::Geometry g{512, 17, 8, 20};
  auto v = img::readBytes(gameImage(dir, SAVE_FILE_SIZE));
  auto image = img::nhd(img::pc98Disk(g, {{1, 19, v, "MS-DOS"}}), g).bytes;
  image[0x11E] = image[0x11C];
  image[0x11F] = image[0x11D];
  image[0x11C] = 17;  // the sectors per track again
  image[0x11D] = 0;
  std::string path = dir + "/game.nhd";
  img::writeBytes(path, image);
  std::shared_ptr<machine::disk::ImageFolder> folder;
  ASSERT_EQ(machine::disk::openGameFolder(path, folder), "");
  EXPECT_EQ(folder->describe(), path + "::\\GAMES\\V2");
}

}  // namespace
