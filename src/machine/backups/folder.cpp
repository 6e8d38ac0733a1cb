// The backups folder's own files on the host (see folder.h), with POSIX calls: *at()
// calls from a folder's descriptor, O_NOFOLLOW on every name inside the backups folder,
// fsync before a rename and of the folder after it.
#include "machine/backups/folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "machine/dos/dos_files.h"

namespace machine::backups {

// Opens the folders of the backups store and moves whole files in and out of them. openBackups
// walks a path down to a descriptor and gives its last two parts to openFolderAt; a failure comes
// back as an Fd that is not ok(), with the words in `reason`. writeWhole and readAt then take a
// folder's descriptor and a bare name, so they need no path. writeWhole syncs a file's contents
// but not its folder entry: syncFolder has to follow it for the rename to be on disk as well.
Fd openFolderAt(int parent, const std::string& name, bool create, std::string& reason) {
  if (create && ::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) {
    reason = "cannot make " + name + ": " + dos::reasonOfErrno(errno);
    return Fd();
  }
  Fd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.ok()) {
    // Saved first, because the fstatat below may overwrite errno.
    int e = errno;
    struct stat st;
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
      reason = name + " is a symbolic link, not a folder";
    else if (e == ENOTDIR || e == ELOOP)
      reason = name + " is not a folder";
    else
      reason = name + ": " + dos::reasonOfErrno(e);
  }
  return fd;
}

Fd openBackups(const std::string& folder, bool create, std::string& reason) {
  if (folder.empty() || folder[0] != '/') {
    reason = "neither XDG_STATE_HOME nor HOME names a folder for it";
    return Fd();
  }
  size_t last = folder.rfind('/');
  // For "/home/u/state/v2pedit/backups", `last` is the slash before "backups" and `middle` the one
  // before "v2pedit", so `top` becomes "/home/u/state". "/backups" has no second slash and is
  // refused.
  size_t middle = last == 0 ? std::string::npos : folder.rfind('/', last - 1);
  if (middle == std::string::npos) {
    reason = "not a folder for backups";
    return Fd();
  }
  std::string top = middle == 0 ? "/" : folder.substr(0, middle);
  if (create) {
    // Makes each prefix in turn, parents first: "/a/b" gives "/a", then "/a/b". One that exists
    // already is no error.
    for (size_t at = 1; at <= top.size(); ++at) {
      if (at != top.size() && top[at] != '/') continue;
      if (::mkdir(top.substr(0, at).c_str(), 0700) != 0 && errno != EEXIST) {
        reason = "cannot make " + top.substr(0, at) + ": " + dos::reasonOfErrno(errno);
        return Fd();
      }
    }
  }
  Fd base(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!base.ok()) {
    reason = top + (errno == ENOTDIR ? std::string(" is not a folder") : ": " + dos::reasonOfErrno(errno));
    return Fd();
  }
  Fd own = openFolderAt(base.fd, folder.substr(middle + 1, last - middle - 1), create, reason);
  if (!own.ok()) return own;
  return openFolderAt(own.fd, folder.substr(last + 1), create, reason);
}

namespace {

bool writeAll(int fd, const uint8_t* bytes, size_t n) {
  for (size_t done = 0; done < n;) {
    ssize_t w = ::write(fd, bytes + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // A write of 0 bytes sets no errno, so the caller would report a stale one.
      if (w == 0) errno = ENOSPC;
      return false;
    }
    done += size_t(w);
  }
  return true;
}

}  // namespace

bool writeWhole(int dir, const std::string& name, const uint8_t* bytes, size_t n,
                std::string& reason) {
  std::string temporary = "." + name + ".tmp";
  ::unlinkat(dir, temporary.c_str(), 0);  // left by a run that stopped here
  Fd fd(::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                 0600));
  bool ok = fd.ok() && writeAll(fd.fd, bytes, n) && ::fsync(fd.fd) == 0;
  // Kept before the clean-up unlinkat can change it.
  int e = errno;
  if (ok && ::renameat(dir, temporary.c_str(), dir, name.c_str()) != 0) ok = false, e = errno;
  if (!ok) {
    ::unlinkat(dir, temporary.c_str(), 0);
    reason = dos::reasonOfErrno(e);
  }
  return ok;
}

bool writeWhole(int dir, const std::string& name, const std::string& text, std::string& reason) {
  return writeWhole(dir, name, reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                    reason);
}

bool syncFolder(int dir, std::string& reason) {
  // EINVAL means that the file system cannot sync a folder, which counts as done.
  if (::fsync(dir) == 0 || errno == EINVAL) return true;
  reason = dos::reasonOfErrno(errno);
  return false;
}

std::string readAt(int dir, const std::string& name, size_t max, std::vector<uint8_t>& out) {
  out.clear();
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the S_ISREG test below then
  // refuses it.
  Fd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.ok()) return name + ": " + dos::reasonOfErrno(errno);
  struct stat st;
  if (::fstat(fd.fd, &st) != 0) return name + ": " + dos::reasonOfErrno(errno);
  if (!S_ISREG(st.st_mode)) return name + ": not a regular file";
  // Checked before the resize, so `max` also bounds the memory taken.
  if (uint64_t(st.st_size) > max) return name + ": larger than " + std::to_string(max) + " bytes";
  out.resize(size_t(st.st_size));
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::read(fd.fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return name + ": " + dos::reasonOfErrno(errno);
    if (n == 0) break;
    done += size_t(n);
  }
  // A file that shrank since the fstat ends early; the zero bytes of the unread tail are dropped.
  out.resize(done);
  return "";
}

}  // namespace machine::backups
