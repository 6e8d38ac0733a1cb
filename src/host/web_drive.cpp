// The page's folder as a drive: names, sizes and bytes asked of page.js.  The page
// answers a failure with a small code that stands for the host's errno.
#include "host/web_drive.h"

#include <emscripten.h>

#include <cerrno>
#include <string>
#include <vector>

// Each answers 0 or more on success, else one of the page's failure codes.
EM_ASYNC_JS(int, v2p_drive_find, (const char* name, char* spelled, int room), {
  const found = await Module.v2p.drive.find(UTF8ToString(name));
  if (typeof found === 'number') return found;
  stringToUTF8(found.name, spelled, room);
  return found.folder ? -100 : found.size;
});
EM_ASYNC_JS(int, v2p_drive_open, (const char* name), {
  return await Module.v2p.drive.open(UTF8ToString(name));
});
EM_JS(int, v2p_drive_read, (int id, double offset, uint8_t* out, int count), {
  return Module.v2p.drive.read(id, offset, HEAPU8.subarray(out, out + count));
});
EM_ASYNC_JS(int, v2p_drive_write, (int id, double offset, const uint8_t* bytes, int count), {
  return await Module.v2p.drive.write(id, offset, HEAPU8.slice(bytes, bytes + count));
});
EM_JS(int, v2p_drive_size, (int id), { return Module.v2p.drive.size(id); });
EM_JS(void, v2p_drive_close, (int id), { Module.v2p.drive.close(id); });
EM_ASYNC_JS(double, v2p_image_open, (const char* name), {
  return await Module.v2p.drive.openImage(UTF8ToString(name));
});
EM_ASYNC_JS(int, v2p_image_read, (int id, double offset, uint8_t* out, int count), {
  return await Module.v2p.drive.readImage(id, offset, HEAPU8.subarray(out, out + count));
});
EM_JS(int, v2p_drive_folder, (char* out, int room), {
  stringToUTF8('/' + Module.v2p.drive.folderName(), out, room);
  return 0;
});

namespace host::web {

namespace {

using machine::dos::Failure;

// The page's failure codes (page.js: FAILURES) as the host's errno.
int errnoOf(int code) {
  switch (code) {
    case -1: return ENOENT;
    case -2: return EACCES;
    case -4: return ENOSPC;
    case -5: return EISDIR;
    default: return EIO;
  }
}

bool failed(Failure& why, int code, uint16_t otherwise, const std::string& path,
            const char* operation) {
  int e = errnoOf(code);
  why = Failure{machine::dos::codeOfErrno(e, otherwise), path, operation,
                machine::dos::reasonOfErrno(e)};
  return false;
}

class PageFile : public machine::dos::File {
 public:
  PageFile(int id, std::string path) : id_(id), path_(std::move(path)) {}
  ~PageFile() override { v2p_drive_close(id_); }

  bool read(uint32_t offset, uint8_t* bytes, uint16_t count, uint16_t& done,
            Failure&) override {
    done = uint16_t(v2p_drive_read(id_, double(offset), bytes, count));
    return true;
  }

  bool write(uint32_t offset, const uint8_t* bytes, uint16_t count, uint16_t& done,
             Failure& why) override {
    done = 0;
    int n = v2p_drive_write(id_, double(offset), bytes, count);
    if (n < 0) return failed(why, n, machine::dos::ERROR_WRITE_FAULT, path_, "write");
    done = count;
    return true;
  }

  bool size(uint32_t& bytes, Failure&) override {
    bytes = uint32_t(v2p_drive_size(id_));
    return true;
  }

  // Only the undo of a write that went past the end shortens a file, and a game file is
  // only ever written in place: the page has no call for it, and says so.
  bool truncate(uint32_t bytes, Failure& why) override {
    uint32_t now = uint32_t(v2p_drive_size(id_));
    if (bytes >= now) return true;
    why = Failure{machine::dos::ERROR_WRITE_FAULT, path_, "write",
                  "the page cannot shorten a file"};
    return false;
  }

  // The browser holds no advisory locks between pages; its own writes to one file are
  // kept in order by the page.
  bool lock(bool, uint32_t, Failure&) override { return true; }
  void unlock() override {}

 private:
  int id_;
  std::string path_;
};

class PageDrive : public machine::dos::Drive {
 public:
  bool find(const std::string& path, machine::dos::Entry& entry, Failure& why) override {
    std::string name;
    if (!nameOf(path, name, why, "find")) return false;
    std::vector<char> spelled(1024);
    int n = v2p_drive_find(name.c_str(), spelled.data(), int(spelled.size()));
    if (n < 0 && n != -100) return failed(why, n, machine::dos::ERROR_FILE_NOT_FOUND, path, "find");
    entry.name = spelled.data();
    entry.attributes = n == -100 ? machine::dos::ATTR_DIRECTORY : machine::dos::ATTR_ARCHIVE;
    entry.size = n == -100 ? 0 : uint32_t(n);
    return true;
  }

  std::unique_ptr<machine::dos::File> open(const std::string& path, machine::dos::Access,
                                           Failure& why) override {
    machine::dos::Entry entry;
    if (!find(path, entry, why)) {
      why.operation = "open";
      return nullptr;
    }
    if (entry.attributes & machine::dos::ATTR_DIRECTORY) {
      failed(why, -5, machine::dos::ERROR_ACCESS_DENIED, entry.name, "open");
      return nullptr;
    }
    // The file's bytes as they are now, whatever was read of it before.
    int id = v2p_drive_open(entry.name.c_str());
    if (id < 0) {
      failed(why, id, machine::dos::ERROR_ACCESS_DENIED, entry.name, "open");
      return nullptr;
    }
    return std::make_unique<PageFile>(id, entry.name);
  }

  bool currentFolder(std::string& folder, Failure&) override {
    std::vector<char> text(1024);
    v2p_drive_folder(text.data(), int(text.size()));
    folder = text.data();
    return true;
  }

 private:
  // The file's name: a path names a file of the drive only when its folder part is the
  // drive's folder, or absent.
  bool nameOf(const std::string& path, std::string& name, Failure& why, const char* operation) {
    size_t slash = path.rfind('/');
    name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string folder, given = slash == std::string::npos ? "" : path.substr(0, slash);
    Failure ignored;
    currentFolder(folder, ignored);
    if (!given.empty() && given != folder)
      return failed(why, -1, machine::dos::ERROR_PATH_NOT_FOUND, path, operation);
    if (name.empty()) return failed(why, -1, machine::dos::ERROR_FILE_NOT_FOUND, path, operation);
    return true;
  }
};

// The image's bytes: an open file of the page's folder that is read at offsets.
class PageImage : public machine::disk::Bytes {
 public:
  PageImage(int id, uint64_t size) : id_(id), size_(size) {}
  ~PageImage() override { v2p_drive_close(id_); }
  uint64_t size() const override { return size_; }
  bool read(uint64_t offset, void* out, size_t n) override {
    if (!inside(offset, n)) return false;
    return v2p_image_read(id_, double(offset), static_cast<uint8_t*>(out), int(n)) == int(n);
  }
  bool write(uint64_t offset, const void* in, size_t n) override {
    if (!inside(offset, n)) return false;
    return v2p_drive_write(id_, double(offset), static_cast<const uint8_t*>(in), int(n)) == int(n);
  }
  bool flush() override { return true; }  // each write has reached the file already

 private:
  int id_;
  uint64_t size_;
};

}  // namespace

std::unique_ptr<machine::dos::Drive> makePageDrive() { return std::make_unique<PageDrive>(); }

std::unique_ptr<machine::disk::Bytes> openPageImage(const std::string& name, std::string& error) {
  double opened = v2p_image_open(name.c_str());
  if (opened < 0) {
    error = name + ": " + machine::dos::reasonOfErrno(errnoOf(int(opened)));
    return nullptr;
  }
  int id = int(opened / 4294967296.0);
  return std::make_unique<PageImage>(id, uint64_t(opened) & 0xFFFFFFFFu);
}

}  // namespace host::web
