// The backups folder's own files on the host: descriptors that close themselves, the
// folders reached from an open descriptor and never through a symbolic link, files
// written whole under a temporary name and synced, and files read whole without
// blocking.  What store.cpp (this run's backups) and runs.cpp (the kept runs read back)
// share; the reasons are in the words the DOS gives a person (reasonOfErrno).
#pragma once
#include <unistd.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "machine/backups/manifest.h"
#include "machine/backups/sha256.h"

namespace machine::backups {

constexpr const char* MANIFEST = "manifest";

// A descriptor closed when it goes out of scope.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fd, o.fd);
    return *this;
  }
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  bool ok() const { return fd >= 0; }
};

// Opens `name` in `parent` as a folder, never through a symbolic link; creates it first
// when `create`.
Fd openFolderAt(int parent, const std::string& name, bool create, std::string& reason);
// The backups folder: the folders above it as they are (links followed, created when
// missing), the two of its own (v2pedit/backups) never through a link.
Fd openBackups(const std::string& folder, bool create, std::string& reason);
// `name` in `dir` holds the bytes whole or is as it was: written under a temporary name,
// synced, then renamed over it.
bool writeWhole(int dir, const std::string& name, const uint8_t* bytes, size_t n,
                std::string& reason);
bool writeWhole(int dir, const std::string& name, const std::string& text, std::string& reason);
bool syncFolder(int dir, std::string& reason);
// The whole of a file, read without ever blocking or following a link, up to `max`
// bytes.  "" or what is wrong.
std::string readAt(int dir, const std::string& name, size_t max, std::vector<uint8_t>& out);

inline FileState stateOf(const std::vector<uint8_t>& bytes) {
  return {bytes.size(), sha256Hex(bytes)};
}

}  // namespace machine::backups
