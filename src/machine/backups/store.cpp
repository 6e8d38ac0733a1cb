// This process's run of backups (see backups.h): the files kept before their first write
// with their bytes as the run leaves them, the run folder made on the first keep, and the
// manifest written anew after each change.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "machine/backups/backups.h"
#include "machine/backups/folder.h"
#include "machine/dos/dos_files.h"

namespace machine::backups {

namespace {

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
struct timespec fixedClock = {0, 0};  // tests: the moment every run starts at

// The UTC calendar date and time of a moment, by arithmetic alone: gmtime_r would do, but
// under emscripten its first call sets up the time zone first, which costs more than a
// whole save.  Days are counted in 400-year eras of the proleptic Gregorian calendar from
// 0000-03-01, so that a leap day is the last of its year.
struct Utc {
  int64_t year;
  int month, day, hour, minute, second;
};
Utc utcOf(int64_t seconds) {
  int64_t days = seconds / 86400, rest = seconds % 86400;
  if (rest < 0) rest += 86400, --days;
  int64_t z = days + 719468;  // days from 0000-03-01 to 1970-01-01
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t ofEra = z - era * 146097;
  int64_t yearOfEra = (ofEra - ofEra / 1460 + ofEra / 36524 - ofEra / 146096) / 365;
  int64_t ofYear = ofEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  int64_t fromMarch = (5 * ofYear + 2) / 153;
  Utc u;
  u.day = int(ofYear - (153 * fromMarch + 2) / 5 + 1);
  u.month = int(fromMarch < 10 ? fromMarch + 3 : fromMarch - 9);
  u.year = yearOfEra + era * 400 + (u.month <= 2 ? 1 : 0);
  u.hour = int(rest / 3600);
  u.minute = int(rest / 60 % 60);
  u.second = int(rest % 60);
  return u;
}

// UTC now, as the manifest writes it and as a run folder is named.
void timeNow(std::string& written, std::string& compact) {
  struct timespec ts = fixedClock;
  if (ts.tv_sec == 0) clock_gettime(CLOCK_REALTIME, &ts);
  Utc t = utcOf(int64_t(ts.tv_sec));
  char a[96], b[96];
  long micro = ts.tv_nsec / 1000;
  std::snprintf(a, sizeof a, "%04lld-%02d-%02dT%02d:%02d:%02d.%06ldZ", (long long)t.year,
                t.month, t.day, t.hour, t.minute, t.second, micro);
  std::snprintf(b, sizeof b, "%04lld%02d%02dT%02d%02d%02d.%06ldZ", (long long)t.year, t.month,
                t.day, t.hour, t.minute, t.second, micro);
  written = a;
  compact = b;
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
  // The temporary folder is this process's alone: another run may start in the same
  // microsecond.
  std::string temporary = "." + compact + "-" + std::to_string(::getpid()) + ".tmp";
  if (::mkdirat(backups.fd, temporary.c_str(), 0700) != 0) {
    reason = "cannot make " + temporary + ": " + dos::reasonOfErrno(errno);
    return false;
  }
  Fd dir = openFolderAt(backups.fd, temporary, false, reason);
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
      reason = dos::reasonOfErrno(errno);
      discard();
      return false;
    }
    id = compact + "-" + std::to_string(n);
  }
  if (!syncFolder(backups.fd, reason)) return false;
  // Opened again by its new name: where a folder's descriptor holds the path it was opened
  // by rather than the folder (emscripten's file system under node), the descriptor from
  // before the rename names a folder that is no longer there.
  Fd renamed = openFolderAt(backups.fd, id, false, reason);
  if (!renamed.ok()) return false;
  run.id = id;
  run.folder = run.settings.folder + "/" + id;
  run.dir = std::move(renamed);
  prune(run.settings.folder, run.settings.keepRuns, run.settings.keepBytes, id);
  return true;
}

bool saveManifest(std::string& reason) {
  Manifest m = run.manifest;
  for (const Kept& k : run.files) m.files.push_back(k.meta);
  return writeWhole(run.dir.fd, MANIFEST, formatManifest(m), reason) &&
         syncFolder(run.dir.fd, reason);
}

// Whether the run's manifest, with `fresh` listed too, stays within what a reader takes
// once every file it lists has been written: each with its state after, at the longest a
// kept file's size can be.  A manifest past that would make the whole run unreadable.
bool manifestHoldsAlso(const Kept& fresh) {
  Manifest m = run.manifest;
  for (const Kept& k : run.files) m.files.push_back(k.meta);
  m.files.push_back(fresh.meta);
  for (KeptFile& f : m.files) {
    f.written = true;
    f.after = FileState{KEPT_FILE_MAX_BYTES, f.before.sha256};
  }
  return formatManifest(m).size() <= MANIFEST_MAX_BYTES;
}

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

void fixClock(int64_t seconds, int32_t microseconds) {
  fixedClock = {time_t(seconds), long(microseconds) * 1000};
}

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
  } else if (run.files.size() >= MANIFEST_MAX_FILES) {
    ok = false;
    reason = "too many files in one run";
  } else if (!manifestHoldsAlso(fresh)) {
    ok = false;
    reason = "the run's manifest would grow past " + std::to_string(MANIFEST_MAX_BYTES) +
             " bytes";
  } else {
    // Listed in the manifest written here; kept in the run only once both are written.
    std::string name = std::to_string(fresh.meta.index);
    run.files.push_back(fresh);
    ok = writeWhole(run.dir.fd, name, fresh.now.data(), fresh.now.size(), reason) &&
         saveManifest(reason);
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

}  // namespace machine::backups
