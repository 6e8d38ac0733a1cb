// The kept runs read back (see backups.h): the backups folder's entries, each run's
// manifest read with care and its kept bytes checked against it, and the keep limits,
// which remove the oldest runs and nothing that is no run.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "machine/backups/backups.h"
#include "machine/backups/folder.h"
#include "machine/dos/dos_files.h"

namespace machine::backups {

namespace {

// A run folder's name: "20270102T181615.123456Z", then "-N" for a second run of the
// same microsecond.
bool isRunName(const std::string& n) {
  const std::string form = "ddddddddTdddddd.ddddddZ";
  if (n.size() < form.size()) return false;
  for (size_t i = 0; i < form.size(); ++i)
    if (form[i] == 'd' ? n[i] < '0' || n[i] > '9' : n[i] != form[i]) return false;
  if (n.size() == form.size()) return true;
  if (n[form.size()] != '-' || n.size() == form.size() + 1 || n.size() > form.size() + 4)
    return false;
  for (size_t i = form.size() + 1; i < n.size(); ++i)
    if (n[i] < '0' || n[i] > '9') return false;
  return true;
}

// A kept run's temporary folder (a run stopped while keeping its first file).
bool isTemporaryName(const std::string& n) {
  return n.size() > 5 && n[0] == '.' && n.compare(n.size() - 4, 4, ".tmp") == 0;
}

// Runs sort by time; two of one microsecond by their number.
bool olderName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) {
    std::string stemA = a.substr(0, 23), stemB = b.substr(0, 23);
    if (stemA != stemB) return stemA < stemB;
    return a.size() < b.size();
  }
  return a < b;
}

}  // namespace

std::string listRuns(const std::string& folder, std::vector<Run>& runs,
                     std::vector<PassedOver>& passed) {
  runs.clear();
  passed.clear();
  std::string reason;
  Fd backups = openBackups(folder, false, reason);
  if (!backups.ok()) {
    struct stat st;
    if (::lstat(folder.c_str(), &st) != 0 && errno == ENOENT) return "";
    return folder + ": " + reason;
  }
  Fd listing(::dup(backups.fd));
  DIR* d = listing.ok() ? ::fdopendir(listing.fd) : nullptr;
  if (!d) return folder + ": " + dos::reasonOfErrno(errno);
  listing.fd = -1;  // the DIR owns it now
  std::vector<std::string> names;
  while (struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (!isRunName(name)) {
      passed.push_back({name, isTemporaryName(name)
                                  ? "an unfinished backup (a run stopped while keeping it)"
                                  : "not a kept run"});
      continue;
    }
    Fd dir = openFolderAt(backups.fd, name, false, reason);
    if (!dir.ok()) {
      passed.push_back({name, reason});
      continue;
    }
    std::vector<uint8_t> bytes;
    std::string e = readAt(dir.fd, MANIFEST, MANIFEST_MAX_BYTES, bytes);
    Run r{name, folder + "/" + name, {}};
    if (e.empty()) e = parseManifest(std::string(bytes.begin(), bytes.end()), r.manifest);
    if (!e.empty()) {
      passed.push_back({name, "its manifest: " + e});
      continue;
    }
    runs.push_back(std::move(r));
  }
  std::sort(runs.begin(), runs.end(),
            [](const Run& a, const Run& b) { return olderName(b.id, a.id); });
  return "";
}

std::string readKept(const Run& r, const KeptFile& file, bool after, std::vector<uint8_t>& out) {
  std::string reason;
  Fd backups = openBackups(r.folder.substr(0, r.folder.rfind('/')), false, reason);
  if (!backups.ok()) return r.folder + ": " + reason;
  Fd dir = openFolderAt(backups.fd, r.id, false, reason);
  if (!dir.ok()) return r.folder + ": " + reason;
  std::string name = std::to_string(file.index) + (after ? ".after" : "");
  const FileState& state = after ? file.after : file.before;
  std::string e = readAt(dir.fd, name, KEPT_FILE_MAX_BYTES, out);
  if (!e.empty()) return r.folder + "/" + e;
  if (stateOf(out) != state)
    return r.folder + "/" + name + ": not the bytes its manifest names (size or SHA-256 differ)";
  return "";
}

namespace {

// The regular files of the folder `name` in `parent`, with their lengths.
std::vector<std::pair<std::string, uint64_t>> regularFiles(int parent, const std::string& name) {
  std::vector<std::pair<std::string, uint64_t>> files;
  std::string reason;
  Fd dir = openFolderAt(parent, name, false, reason);
  Fd listing(dir.ok() ? ::dup(dir.fd) : -1);
  DIR* d = listing.ok() ? ::fdopendir(listing.fd) : nullptr;
  if (!d) return files;
  listing.fd = -1;  // the DIR owns it now
  struct stat st;
  while (struct dirent* e = ::readdir(d))
    if (::fstatat(dir.fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      files.push_back({e->d_name, uint64_t(st.st_size)});
  ::closedir(d);
  return files;
}

// Removes `files` of the folder `name` and then the folder, when nothing else is in it.
void removeFolder(int parent, const std::string& name,
                  const std::vector<std::pair<std::string, uint64_t>>& files) {
  std::string reason;
  Fd dir = openFolderAt(parent, name, false, reason);
  if (!dir.ok()) return;
  for (const auto& file : files) ::unlinkat(dir.fd, file.first.c_str(), 0);
  ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

// A run stopped before its folder was in place a day ago will not finish it; its game
// file was never written.
constexpr time_t STALE_SECONDS = 24 * 60 * 60;

}  // namespace

void prune(const std::string& folder, uint32_t keepRuns, uint64_t keepBytes,
           const std::string& keep) {
  std::vector<Run> runs;
  std::vector<PassedOver> passed;
  if (!listRuns(folder, runs, passed).empty()) return;
  std::string reason;
  Fd backups = openBackups(folder, false, reason);
  if (!backups.ok()) return;
  time_t now = ::time(nullptr);
  for (const PassedOver& p : passed) {
    struct stat st;
    if (isTemporaryName(p.name) &&
        ::fstatat(backups.fd, p.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(st.st_mode) && st.st_mtime < now - STALE_SECONDS)
      removeFolder(backups.fd, p.name, regularFiles(backups.fd, p.name));
  }
  // What each run holds, and the bytes of all.
  std::vector<std::vector<std::pair<std::string, uint64_t>>> contents;
  uint64_t total = 0;
  for (const Run& r : runs) {
    contents.push_back(regularFiles(backups.fd, r.id));
    for (const auto& file : contents.back()) total += file.second;
  }
  // Newest first: the oldest are at the back.
  for (size_t count = runs.size(); count > 0 && (count > keepRuns || total > keepBytes); --count) {
    const Run& oldest = runs[count - 1];
    if (oldest.id == keep) break;
    removeFolder(backups.fd, oldest.id, contents[count - 1]);
    for (const auto& file : contents[count - 1]) total -= file.second;
  }
}

}  // namespace machine::backups
