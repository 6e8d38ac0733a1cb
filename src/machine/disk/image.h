// The game folder inside a PC-98 disk image, as DOS's file services reach it: a
// location `IMAGE[@N][#N][::FOLDER]` (partition N of a hard disk, disk N of a D88 file,
// a folder such as \GAMES\V2), the search for the folder that holds the game's files,
// and per file a look-up, a read and an in-place write.
//
// Each operation reads the image afresh: container, partition table, BPB, FAT, folders,
// then the file.  A write changes only the file's own data bytes, and only when the file
// is already long enough and its chain can be followed; everything else in the image
// (FAT, folders and their dates, partition table, headers, other sectors) stays as it
// was.  Every message names the image and says what is wrong.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine/disk/bytes.h"
#include "machine/disk/container.h"
#include "machine/disk/fat.h"

namespace machine::disk {

struct Location {
  std::string image;   // the image file's path
  int partition = 0;   // @N, from 1; 0: the first FAT partition that holds the game
  int disk = 0;        // #N, from 1; 0: the first disk that holds the game
  std::string folder;  // ::FOLDER; empty: the one folder holding the game's files
};

// Splits `IMAGE[@N][#N][::FOLDER]`.  "" or what is wrong with the text.
std::string parseLocation(const std::string& text, Location& out);

// A volume of one disk: the whole disk (`number` 0: no partition table), or a PC-98
// partition (`number` from 1 in the table's order).
struct VolumePlace {
  int number = 0;
  uint64_t start = 0;  // in the disk's linear bytes
  uint64_t length = 0;
  std::string name;  // the partition's name from the table
};
// The volumes of a disk.  "" or what is wrong with its partition table.
std::string findVolumes(Bytes& bytes, const Disk& disk, std::vector<VolumePlace>& out);

// The folders of a volume that hold unit.dat or a FLAG file, as DOS paths ("\GAMES\V2";
// the root is "\").  Folders that could not be read are named in `unreadable` with
// the reason.
void findGameFolders(const Volume& volume, std::vector<std::string>& found,
                     std::vector<std::string>& unreadable);

struct FileInfo {
  std::string name;  // "UNIT.DAT"
  uint8_t attributes = 0;
  uint32_t size = 0;
  uint16_t time = 0;
  uint16_t date = 0;
};

class ImageFolder {
 public:
  // Opens the image file and finds the folder.  "" or the message for the user.
  std::string open(const Location& location);
  // The same over bytes given (tests, the fuzz target); `location.image` names them.
  std::string open(const Location& location, std::unique_ptr<Bytes> bytes);
  // Opens the image file again by its path, so that an image another program replaced
  // (written anew under the same name) is the one read and written from now on.  Only
  // while nothing holds the image's lock; images given as bytes stay as they are.
  std::string reopen();

  // "IMAGE::\GAMES\V2", with @N or #N when the image holds more than one to choose from.
  const std::string& describe() const { return description_; }
  // A write-protected D88 disk, or an image file that opens for reading only (the
  // reason as the system gives it: no permission, a read-only file system...).
  bool readOnly() const { return !readOnlyReason_.empty(); }
  const std::string& readOnlyReason() const { return readOnlyReason_; }

  // The entry `name` of the folder (compared as DOS does).  `found` false and "" when
  // there is none; a message when the image cannot be read.
  std::string find(const std::string& name, FileInfo& info, bool& found);
  // Every entry of the folder.
  std::string list(std::vector<FileInfo>& out);
  // Up to `max` bytes of the file `name` from its start.
  std::string read(const std::string& name, size_t max, std::vector<uint8_t>& out, bool& found);
  // Writes `n` bytes at `offset` of the file `name` in place.  Refused, with nothing
  // written, when the image is read-only, the file would have to grow, its data cannot
  // be followed through the FAT, or the image file cannot hold the sectors (a sparse
  // image on a full disk: every sector to be written is allocated before any is).
  // `written`, when given, is how many of the bytes may have reached the image.
  std::string write(const std::string& name, uint64_t offset, const uint8_t* data, size_t n,
                    size_t* written = nullptr);

  // The image's advisory lock, from the fresh read of a file through its flushed write;
  // false, with the reason in `lockError`, when another program kept it past `waitMs`.
  bool lock(bool exclusive = true, uint32_t waitMs = 10000);
  void unlock();
  std::string lockError() const;

  const std::string& image() const { return image_; }
  // Where the folder lies, exactly: the image by its absolute path as it was when opened,
  // the disk and partition found, the folder's DOS path.
  Location location() const { return {absoluteImage_, partition_, disk_ + 1, folder_}; }
  // "IMAGE::\GAMES\V2\NAME", as the messages name a file of the folder.
  std::string fileName(const std::string& name) const;
  Bytes& bytes() { return *bytes_; }

 private:
  struct Fresh {
    Container container;
    Volume volume;
    uint16_t folder = 0;
  };
  std::string reach(Fresh& fresh);
  std::string findIn(Fresh& fresh, const std::string& name, DirEntry& entry, bool& found);

  std::unique_ptr<Bytes> bytes_;
  std::string image_;
  std::string absoluteImage_;
  int disk_ = 0;       // index into the container's disks
  int partition_ = 0;  // VolumePlace::number
  std::string folder_;
  std::string description_;
  std::string readOnlyReason_;
  bool fromFile_ = false;  // opened by path: a FileBytes that `reopen` may replace
  bool readOnlyFile_ = false;  // readOnlyReason_ is the image file's, not the D88 flag's
};

}  // namespace machine::disk
