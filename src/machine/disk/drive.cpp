// A disk image's game folder behind the emulated DOS (see drive.h).  Every call goes to
// the image afresh through ImageFolder; the refusals it gives (a write-protected image, a
// file that would grow, a chain that cannot be followed) become the DOS failure with the
// image's words as the reason.
#include "machine/disk/drive.h"

namespace machine::disk {

namespace {

// The image's lock, shared by the drive's open files: taken by the first, made exclusive
// by the first that writes, let go when the last one closes.
struct LockCount {
  int holders = 0;
  bool exclusive = false;
};

// What the image says, after the file's own name when it begins with it.
std::string reasonOf(const std::string& message, const std::string& file) {
  if (message.compare(0, file.size(), file) != 0) return message;
  std::string rest = message.substr(file.size());
  if (rest.compare(0, 2, ": ") == 0) rest.erase(0, 2);
  else if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
  return rest;
}

class ImageFile : public dos::File {
 public:
  ImageFile(std::shared_ptr<ImageFolder> folder, std::shared_ptr<LockCount> locks,
            std::string name, std::string path)
      : folder_(std::move(folder)), locks_(std::move(locks)), name_(std::move(name)),
        path_(std::move(path)) {}
  ~ImageFile() override { unlock(); }

  bool read(uint32_t offset, uint8_t* bytes, uint16_t count, uint16_t& done,
            dos::Failure& why) override {
    done = 0;
    std::vector<uint8_t> data;
    bool found = false;
    std::string e = folder_->read(name_, size_t(offset) + count, data, found);
    if (!e.empty() || !found)
      return fail(why, dos::ERROR_READ_FAULT, "read", e.empty() ? "the file is gone" : e);
    if (offset < data.size()) {
      done = uint16_t(std::min<size_t>(count, data.size() - offset));
      std::copy(data.begin() + offset, data.begin() + offset + done, bytes);
    }
    return true;
  }

  bool write(uint32_t offset, const uint8_t* bytes, uint16_t count, uint16_t& done,
             dos::Failure& why) override {
    done = 0;
    if (count == 0) return true;
    size_t written = 0;
    std::string e = folder_->write(name_, offset, bytes, count, &written);
    done = uint16_t(written);
    if (!e.empty()) return fail(why, dos::ERROR_WRITE_FAULT, "write", e);
    return true;
  }

  // A file inside an image is only ever written in place, never grown: nothing to cut.
  bool truncate(uint32_t, dos::Failure&) override { return true; }

  bool size(uint32_t& bytes, dos::Failure& why) override {
    FileInfo info;
    bool found = false;
    std::string e = folder_->find(name_, info, found);
    if (!e.empty() || !found)
      return fail(why, dos::ERROR_READ_FAULT, "seek", e.empty() ? "the file is gone" : e);
    bytes = info.size;
    return true;
  }

  bool lock(bool exclusive, uint32_t waitMs, dos::Failure& why) override {
    if (held_ && (heldExclusive_ || !exclusive)) return true;
    if (locks_->holders == 0 || (exclusive && !locks_->exclusive)) {
      if (!folder_->lock(exclusive || locks_->exclusive, waitMs))
        return fail(why, dos::ERROR_LOCK_VIOLATION, "lock", folder_->lockError());
      locks_->exclusive = locks_->exclusive || exclusive;
    }
    if (!held_) ++locks_->holders;
    held_ = true;
    heldExclusive_ = heldExclusive_ || exclusive;
    return true;
  }

  backups::Place place() const override {
    Location where = folder_->location();
    return backups::Place{where.image, where.partition, where.disk, where.folder, name_};
  }

  void unlock() override {
    if (!held_) return;
    held_ = false;
    if (--locks_->holders == 0) {
      folder_->unlock();
      locks_->exclusive = false;
    }
  }

 private:
  bool fail(dos::Failure& why, uint16_t code, const char* operation, const std::string& e) {
    why = dos::Failure{code, path_, operation, reasonOf(e, folder_->fileName(name_))};
    return false;
  }

  std::shared_ptr<ImageFolder> folder_;
  std::shared_ptr<LockCount> locks_;
  std::string name_;
  std::string path_;
  bool held_ = false;
  bool heldExclusive_ = false;
};

class ImageDrive : public dos::Drive {
 public:
  explicit ImageDrive(std::shared_ptr<ImageFolder> folder)
      : folder_(std::move(folder)), locks_(std::make_shared<LockCount>()) {}

  bool find(const std::string& path, dos::Entry& entry, dos::Failure& why) override {
    std::string name;
    if (!nameIn(path, name, why, "find")) return false;
    FileInfo info;
    bool found = false;
    std::string e = folder_->find(name, info, found);
    if (!e.empty()) {
      why = dos::Failure{dos::ERROR_READ_FAULT, path, "find", e};
      return false;
    }
    if (!found) {
      why = dos::Failure{dos::ERROR_FILE_NOT_FOUND, path, "find", "no such file"};
      return false;
    }
    entry = dos::Entry{info.name, info.attributes, info.size};
    return true;
  }

  std::unique_ptr<dos::File> open(const std::string& path, dos::Access access,
                                  dos::Failure& why) override {
    // A fresh read starts at an open: the image file as it is under its name now.
    if (locks_->holders == 0) {
      std::string e = folder_->reopen();
      if (!e.empty()) {
        why = dos::Failure{dos::ERROR_ACCESS_DENIED, path, "open", e};
        return nullptr;
      }
    }
    dos::Entry entry;
    if (!find(path, entry, why)) {
      why.operation = "open";
      return nullptr;
    }
    if (entry.attributes & ATTR_FOLDER) {
      why = dos::Failure{dos::ERROR_ACCESS_DENIED, path, "open", "a folder, not a file"};
      return nullptr;
    }
    if (access != dos::Access::read) {
      // As DOS refuses a file marked read-only, a disk that cannot be written refuses
      // every open for writing.
      std::string reason;
      if (folder_->readOnly()) reason = folder_->readOnlyReason();
      else if (entry.attributes & ATTR_READ_ONLY) reason = "marked read-only in the disk image";
      if (!reason.empty()) {
        why = dos::Failure{dos::ERROR_ACCESS_DENIED, path, "open", reason};
        return nullptr;
      }
    }
    return std::make_unique<ImageFile>(folder_, locks_, entry.name, path);
  }

  bool currentFolder(std::string& folder, dos::Failure&) override {
    folder = folder_->describe();
    return true;
  }

 private:
  // The file name of `path` when the path names this drive's folder (or no folder).
  bool nameIn(const std::string& path, std::string& name, dos::Failure& why, const char* op) {
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && path.substr(0, slash) != folder_->describe()) {
      why = dos::Failure{dos::ERROR_PATH_NOT_FOUND, path, op,
                         "not in the disk image's game folder " + folder_->describe()};
      return false;
    }
    name = slash == std::string::npos ? path : path.substr(slash + 1);
    return true;
  }

  std::shared_ptr<ImageFolder> folder_;
  std::shared_ptr<LockCount> locks_;
};

}  // namespace

std::string openGameFolder(const std::string& location, std::shared_ptr<ImageFolder>& out) {
  Location where;
  std::string e = parseLocation(location, where);
  if (!e.empty()) return e;
  auto folder = std::make_shared<ImageFolder>();
  e = folder->open(where);
  if (!e.empty()) return e;
  out = std::move(folder);
  return "";
}

std::unique_ptr<dos::Drive> makeImageDrive(std::shared_ptr<ImageFolder> folder) {
  return std::make_unique<ImageDrive>(std::move(folder));
}

}  // namespace machine::disk
