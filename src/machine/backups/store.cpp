// The backups folder on the host (see backups.h): the run of this process, its kept
// files and manifest, the limits, and the reading back for history and restores.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>

#include "machine/backups/backups.h"
#include "machine/backups/sha256.h"
#include "machine/dos_files.h"

namespace machine::backups {

namespace {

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

// This process's run: the kept files with their bytes as the run has left them so far.
struct Kept {
  KeptFile meta;
  std::vector<uint8_t> now;
};
struct RunState {
  Settings settings;
  std::string id;      // empty until the first keep
  std::string folder;  // the run folder's path
  Fd dir;
  Manifest manifest;
  std::vector<Kept> files;
  bool refused = false;  // the last write was refused for want of a backup
};
RunState run;

// UTC now, as the manifest writes it and as a run folder is named.
void timeNow(std::string& written, std::string& compact) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm t;
  gmtime_r(&ts.tv_sec, &t);
  char a[96], b[96];
  long micro = ts.tv_nsec / 1000;
  std::snprintf(a, sizeof a, "%04d-%02d-%02dT%02d:%02d:%02d.%06ldZ", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, micro);
  std::snprintf(b, sizeof b, "%04d%02d%02dT%02d%02d%02d.%06ldZ", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, micro);
  written = a;
  compact = b;
}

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

// Runs sort by time; two of one microsecond by their number.
bool olderName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) {
    std::string stemA = a.substr(0, 23), stemB = b.substr(0, 23);
    if (stemA != stemB) return stemA < stemB;
    return a.size() < b.size();
  }
  return a < b;
}

// Opens `name` in `parent` as a folder, never through a symbolic link; creates it first
// when `create`.
Fd openFolderAt(int parent, const std::string& name, bool create, std::string& reason) {
  if (create && ::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) {
    reason = "cannot make " + name + ": " + dos::hostReason(errno);
    return Fd();
  }
  Fd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.ok()) {
    int e = errno;
    struct stat st;
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
      reason = name + " is a symbolic link, not a folder";
    else if (e == ENOTDIR || e == ELOOP)
      reason = name + " is not a folder";
    else
      reason = name + ": " + dos::hostReason(e);
  }
  return fd;
}

// The backups folder: the folders above it as they are (links followed, created when
// missing), the two of its own (v2pedit/backups) never through a link.
Fd openBackups(const std::string& folder, bool create, std::string& reason) {
  if (folder.empty() || folder[0] != '/') {
    reason = "neither XDG_STATE_HOME nor HOME names a folder for it";
    return Fd();
  }
  size_t last = folder.rfind('/');
  size_t middle = last == 0 ? std::string::npos : folder.rfind('/', last - 1);
  if (middle == std::string::npos) {
    reason = "not a folder for backups";
    return Fd();
  }
  std::string top = middle == 0 ? "/" : folder.substr(0, middle);
  if (create) {
    for (size_t at = 1; at <= top.size(); ++at) {
      if (at != top.size() && top[at] != '/') continue;
      if (::mkdir(top.substr(0, at).c_str(), 0700) != 0 && errno != EEXIST) {
        reason = "cannot make " + top.substr(0, at) + ": " + dos::hostReason(errno);
        return Fd();
      }
    }
  }
  Fd base(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!base.ok()) {
    reason = top + (errno == ENOTDIR ? std::string(" is not a folder") : ": " + dos::hostReason(errno));
    return Fd();
  }
  Fd own = openFolderAt(base.fd, folder.substr(middle + 1, last - middle - 1), create, reason);
  if (!own.ok()) return own;
  return openFolderAt(own.fd, folder.substr(last + 1), create, reason);
}

bool writeAll(int fd, const uint8_t* bytes, size_t n) {
  for (size_t done = 0; done < n;) {
    ssize_t w = ::write(fd, bytes + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = ENOSPC;
      return false;
    }
    done += size_t(w);
  }
  return true;
}

// `name` in `dir` holds `bytes` whole or is as it was: written under a temporary name,
// synced, then renamed over it.
bool writeWhole(int dir, const std::string& name, const uint8_t* bytes, size_t n,
                std::string& reason) {
  std::string temporary = "." + name + ".tmp";
  ::unlinkat(dir, temporary.c_str(), 0);  // left by a run that stopped here
  Fd fd(::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                 0600));
  bool ok = fd.ok() && writeAll(fd.fd, bytes, n) && ::fsync(fd.fd) == 0;
  int e = errno;
  if (ok && ::renameat(dir, temporary.c_str(), dir, name.c_str()) != 0) ok = false, e = errno;
  if (!ok) {
    ::unlinkat(dir, temporary.c_str(), 0);
    reason = dos::hostReason(e);
  }
  return ok;
}

bool writeWhole(int dir, const std::string& name, const std::string& text, std::string& reason) {
  return writeWhole(dir, name, reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                    reason);
}

bool syncFolder(int dir, std::string& reason) {
  if (::fsync(dir) == 0 || errno == EINVAL) return true;
  reason = dos::hostReason(errno);
  return false;
}

// The whole of a file, read without ever blocking or following a link, up to `max`
// bytes.  "" or what is wrong.
std::string readAt(int dir, const std::string& name, size_t max, std::vector<uint8_t>& out) {
  out.clear();
  Fd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.ok()) return name + ": " + dos::hostReason(errno);
  struct stat st;
  if (::fstat(fd.fd, &st) != 0) return name + ": " + dos::hostReason(errno);
  if (!S_ISREG(st.st_mode)) return name + ": not a regular file";
  if (uint64_t(st.st_size) > max) return name + ": larger than " + std::to_string(max) + " bytes";
  out.resize(size_t(st.st_size));
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::read(fd.fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return name + ": " + dos::hostReason(errno);
    if (n == 0) break;
    done += size_t(n);
  }
  out.resize(done);
  return "";
}

// The reason a write fails when its backup could not be kept.
std::string noBackup(const std::string& reason) {
  run.refused = true;
  return "no backup could be kept in " +
         (run.settings.folder.empty() ? std::string("the backups folder") : run.settings.folder) +
         " (" + reason + "); V2PEDIT_BACKUPS=off edits without backups";
}

// The place of `file` with a host path made absolute and free of links.
Place placeOf(const dos::File& file) {
  Place p = file.place();
  std::string& path = p.inImage() ? p.image : p.path;
  if (path.empty()) return p;
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved)) {
    path = resolved;
  } else if (path[0] != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd)) path = std::string(cwd) + "/" + path;
  }
  return p;
}

Kept* keptOf(const Place& place) {
  for (Kept& k : run.files)
    if (k.meta.place == place) return &k;
  return nullptr;
}

// The run folder, made on the first keep: a temporary folder holding the first file's
// bytes and the manifest, synced and renamed into place; then the oldest runs go.
bool startFolder(const Kept& first, const std::string& compact, std::string& reason) {
  Fd backups = openBackups(run.settings.folder, true, reason);
  if (!backups.ok()) return false;
  run.manifest.program = run.settings.program;
  run.manifest.startedAt = first.meta.kept;
  Manifest m = run.manifest;
  m.files.push_back(first.meta);
  std::string temporary = "." + compact + ".tmp";
  Fd dir = openFolderAt(backups.fd, temporary, true, reason);
  if (!dir.ok()) return false;
  auto discard = [&] {
    ::unlinkat(dir.fd, "1", 0);
    ::unlinkat(dir.fd, MANIFEST, 0);
    ::unlinkat(backups.fd, temporary.c_str(), AT_REMOVEDIR);
  };
  if (!writeWhole(dir.fd, "1", first.now.data(), first.now.size(), reason) ||
      !writeWhole(dir.fd, MANIFEST, formatManifest(m), reason) || !syncFolder(dir.fd, reason)) {
    discard();
    return false;
  }
  std::string id = compact;
  for (int n = 2; ::renameat(backups.fd, temporary.c_str(), backups.fd, id.c_str()) != 0; ++n) {
    if ((errno != EEXIST && errno != ENOTEMPTY) || n > 999) {
      reason = dos::hostReason(errno);
      discard();
      return false;
    }
    id = compact + "-" + std::to_string(n);
  }
  if (!syncFolder(backups.fd, reason)) return false;
  run.id = id;
  run.folder = run.settings.folder + "/" + id;
  run.dir = std::move(dir);
  prune(run.settings.folder, run.settings.keepRuns, run.settings.keepBytes, id);
  return true;
}

bool saveManifest(std::string& reason) {
  Manifest m = run.manifest;
  for (const Kept& k : run.files) m.files.push_back(k.meta);
  return writeWhole(run.dir.fd, MANIFEST, formatManifest(m), reason) &&
         syncFolder(run.dir.fd, reason);
}

FileState stateOf(const std::vector<uint8_t>& bytes) { return {bytes.size(), sha256Hex(bytes)}; }

}  // namespace

bool readWhole(dos::File& file, std::vector<uint8_t>& out, dos::Failure& why) {
  out.clear();
  uint8_t chunk[32768];
  for (;;) {
    uint16_t done = 0;
    if (!file.read(uint32_t(out.size()), chunk, sizeof chunk, done, why)) return false;
    out.insert(out.end(), chunk, chunk + done);
    if (done == 0) return true;
    if (out.size() > KEPT_FILE_MAX_BYTES) {
      why = dos::Failure{dos::ERROR_WRITE_FAULT, "", "write",
                         "larger than any game file (" + std::to_string(KEPT_FILE_MAX_BYTES) +
                             " bytes), so no backup is kept"};
      return false;
    }
  }
}

std::string backupsFolder(const char* xdgStateHome, const char* home) {
  if (xdgStateHome && *xdgStateHome == '/') return std::string(xdgStateHome) + "/v2pedit/backups";
  if (home && *home) return std::string(home) + "/.local/state/v2pedit/backups";
  return {};
}

void startRun(const Settings& settings) {
  run = RunState{};
  run.settings = settings;
}

const Settings& settings() { return run.settings; }

bool beforeWrite(dos::File& file, dos::Failure& why) {
  run.refused = false;
  if (!run.settings.on) return true;
  Place place = placeOf(file);
  if (place.path.empty()) return true;  // a drive with no place on the host keeps nothing
  Kept fresh;
  if (!readWhole(file, fresh.now, why)) {
    if (why.reason.find("no backup") == std::string::npos) why.reason = noBackup(why.reason);
    why.operation = "write";
    return false;
  }
  if (Kept* kept = keptOf(place)) {
    // Opened again in this run: the bytes kept stay the ones before the run's first
    // write, and a change by someone else since the last write is told.
    if (kept->now != fresh.now) {
      kept->meta.interleaved = true;
      kept->now = fresh.now;
      std::string reason;
      saveManifest(reason);
    }
    return true;
  }
  std::string written, compact;
  timeNow(written, compact);
  fresh.meta.index = int(run.files.size()) + 1;
  fresh.meta.place = place;
  fresh.meta.kept = written;
  fresh.meta.before = stateOf(fresh.now);
  std::string reason;
  bool ok;
  if (run.id.empty()) {
    ok = startFolder(fresh, compact, reason);
  } else {
    std::string name = std::to_string(fresh.meta.index);
    run.files.push_back(fresh);
    ok = run.files.size() <= MANIFEST_MAX_FILES &&
         writeWhole(run.dir.fd, name, fresh.now.data(), fresh.now.size(), reason) &&
         saveManifest(reason);
    if (run.files.size() > MANIFEST_MAX_FILES) reason = "too many files in one run";
    run.files.pop_back();
    if (!ok) ::unlinkat(run.dir.fd, name.c_str(), 0);
  }
  if (!ok) {
    why = dos::Failure{dos::ERROR_WRITE_FAULT, why.path, "write", noBackup(reason)};
    return false;
  }
  run.files.push_back(std::move(fresh));
  return true;
}

bool refusedLastWrite() { return run.refused; }

void afterWrite(dos::File& file, uint32_t offset, const uint8_t* bytes, uint32_t done) {
  if (!run.settings.on || run.id.empty() || done == 0) return;
  Kept* kept = keptOf(placeOf(file));
  if (!kept) return;
  if (kept->now.size() < size_t(offset) + done) kept->now.resize(size_t(offset) + done);
  std::copy(bytes, bytes + done, kept->now.begin() + offset);
  kept->meta.written = true;
  kept->meta.after = stateOf(kept->now);
  std::string reason;
  writeWhole(run.dir.fd, std::to_string(kept->meta.index) + ".after", kept->now.data(),
             kept->now.size(), reason) &&
      saveManifest(reason);
}

std::string keptFolderOf(const dos::File& file) {
  if (run.id.empty() || !keptOf(placeOf(file))) return "";
  return run.folder;
}

std::string keptCopyOf(const dos::File& file) {
  if (run.id.empty()) return "";
  const Kept* kept = keptOf(placeOf(file));
  return kept ? run.folder + "/" + std::to_string(kept->meta.index) : "";
}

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
  if (!d) return folder + ": " + dos::hostReason(errno);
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
      passed.push_back({name, name[0] == '.' && name.size() > 4 &&
                                      name.compare(name.size() - 4, 4, ".tmp") == 0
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

void prune(const std::string& folder, uint32_t keepRuns, uint64_t keepBytes,
           const std::string& keep) {
  std::vector<Run> runs;
  std::vector<PassedOver> passed;
  if (!listRuns(folder, runs, passed).empty()) return;
  std::string reason;
  Fd backups = openBackups(folder, false, reason);
  if (!backups.ok()) return;
  // The regular files of each run with their lengths: what a run holds and what goes
  // with it.
  std::vector<std::vector<std::pair<std::string, uint64_t>>> contents;
  uint64_t total = 0;
  for (const Run& r : runs) {
    contents.emplace_back();
    Fd dir = openFolderAt(backups.fd, r.id, false, reason);
    Fd listing(dir.ok() ? ::dup(dir.fd) : -1);
    DIR* d = listing.ok() ? ::fdopendir(listing.fd) : nullptr;
    if (!d) continue;
    listing.fd = -1;  // the DIR owns it now
    struct stat st;
    while (struct dirent* e = ::readdir(d))
      if (::fstatat(dir.fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
        contents.back().push_back({e->d_name, uint64_t(st.st_size)});
        total += uint64_t(st.st_size);
      }
    ::closedir(d);
  }
  // Newest first: the oldest are at the back.
  for (size_t count = runs.size(); count > 0 && (count > keepRuns || total > keepBytes); --count) {
    const Run& oldest = runs[count - 1];
    if (oldest.id == keep) break;
    Fd dir = openFolderAt(backups.fd, oldest.id, false, reason);
    if (!dir.ok()) continue;
    for (const auto& [name, size] : contents[count - 1]) {
      ::unlinkat(dir.fd, name.c_str(), 0);
      total -= size;
    }
    ::unlinkat(backups.fd, oldest.id.c_str(), AT_REMOVEDIR);
  }
}

}  // namespace machine::backups
