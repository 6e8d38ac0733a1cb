// v2ptool history, undo and restore: the runs kept in the backups folder (see
// machine/backups/backups.h), what each changed in the game's words, and putting their
// files back.  A restore goes through the emulated DOS's drives as an edit does: the
// file is opened by the place its manifest names, locked, read afresh, and only the
// bytes that differ are written, after the same backup as any write; a file that another
// program changed since the run, in a byte the run wrote, is refused unless --force, which
// puts the whole file back as the run found it.
#include <cstdio>
#include <string>
#include <vector>

#include "app/datafiles.h"
#include "machine/disk/drive.h"
#include "machine/dos/dos_files.h"
#include "tool/v2ptool/v2ptool.h"

namespace backups = machine::backups;
namespace dos = machine::dos;

namespace v2ptool {

namespace {

std::string baseName(const backups::Place& p) {
  return p.inImage() ? p.path : p.path.substr(p.path.rfind('/') + 1);
}

// "2027-01-02 18:16:15 UTC" of the manifest's "2027-01-02T18:16:15.123456Z".
std::string shownTime(const std::string& t) { return t.substr(0, 10) + " " + t.substr(11, 8) + " UTC"; }

std::string levelText(int level) { return level < 0 ? "-" : std::to_string(level + 1); }

// What changed from `a` to `b` in a file called `name`, in the game's words.
std::vector<std::string> changes(const std::string& name, const std::vector<uint8_t>& a,
                                 const std::vector<uint8_t>& b) {
  std::vector<std::string> out;
  std::string label = name;
  size_t other = 0;  // differing bytes that no entry or value accounts for
  std::vector<bool> told(std::max(a.size(), b.size()), false);
  if (a.size() != b.size())
    out.push_back(label + ": " + std::to_string(a.size()) + " -> " + std::to_string(b.size()) +
                  " bytes");
  if (saveFileIndex(name) >= 0 && a.size() >= SAVE_FILE_SIZE && b.size() >= SAVE_FILE_SIZE) {
    for (int u = 0; u < UNIT_COUNT; ++u) {
      size_t at = levelEntryOffset(u);
      bool differs = false;
      for (size_t i = at; i < at + LEVEL_ENTRY_SIZE; ++i) differs = differs || a[i] != b[i];
      if (!differs) continue;
      for (size_t i = at; i < at + LEVEL_ENTRY_SIZE; ++i) told[i] = true;
      out.push_back(label + ": unit " + std::to_string(u + 1) + " level " +
                    levelText(shownLevel(a.data(), u)) + " -> " +
                    levelText(shownLevel(b.data(), u)));
    }
  } else if (isUnitFileName(name) && a.size() >= UNIT_FILE_SIZE && b.size() >= UNIT_FILE_SIZE) {
    for (int u = 0; u < UNIT_COUNT; ++u)
      for (int l = 0; l < LEVEL_COUNT; ++l) {
        size_t at = unitRecordOffset(unitRecordIndex(u, l));
        for (int k = 0; k < UNIT_FIELD_COUNT; ++k) {
          const UnitField& f = UNIT_FIELDS[k];
          int32_t x = fieldValue(a.data() + at, f), y = fieldValue(b.data() + at, f);
          for (int i = 0; i < f.bytes; ++i) told[at + size_t(f.offset + i)] = true;
          if (x == y) continue;
          out.push_back(label + ": unit " + std::to_string(u + 1) + " level " +
                        std::to_string(l + 1) + " " + FIELD_NAMES[k] + " " + std::to_string(x) +
                        " -> " + std::to_string(y));
        }
      }
  }
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) other += !told[i] && a[i] != b[i];
  if (other) out.push_back(label + ": " + std::to_string(other) + (out.empty() ? "" : " other") +
                           (other == 1 ? " byte" : " bytes"));
  if (out.empty()) out.push_back(label + ": no change");
  return out;
}

// What the run did to one file, for the listing.
std::vector<std::string> fileChanges(const backups::Run& run, const backups::KeptFile& f) {
  std::string name = baseName(f.place);
  std::vector<uint8_t> before, after;
  std::string e = backups::readKept(run, f, false, before);
  if (e.empty() && !f.written) return {name + ": kept, but the run wrote nothing of it"};
  if (e.empty()) e = backups::readKept(run, f, true, after);
  if (!e.empty()) return {name + ": cannot be told: " + e};
  std::vector<std::string> out = changes(name, before, after);
  if (f.interleaved) out.push_back(name + ": another program wrote it too during the run");
  return out;
}

// The kept runs, newest first; what was passed over is named on stderr.  False after a
// message when the backups folder cannot be read.
bool loadRuns(std::vector<backups::Run>& runs) {
  if (backupSettings.folder.empty()) {
    complain("no backups folder: neither XDG_STATE_HOME nor HOME is set");
    return false;
  }
  std::vector<backups::PassedOver> passed;
  std::string e = backups::listRuns(backupSettings.folder, runs, passed);
  if (!e.empty()) {
    complain("%s", shownBytes(e).c_str());
    return false;
  }
  for (const auto& p : passed)
    complain("passing over %s/%s: %s", shownBytes(backupSettings.folder).c_str(),
             shownBytes(p.name).c_str(), shownBytes(p.why).c_str());
  return true;
}

std::string jsonState(const backups::FileState& s) {
  return "{\"size\": " + std::to_string(s.size) + ", \"sha256\": \"" + s.sha256 + "\"}";
}

void printJson(const std::vector<backups::Run>& runs) {
  std::printf("{\n  \"folder\": %s,\n  \"runs\": [", jsonString(backupSettings.folder).c_str());
  for (size_t r = 0; r < runs.size(); ++r) {
    const backups::Run& run = runs[r];
    std::printf("%s\n    {\"id\": %s, \"started\": \"%s\", \"program\": %s, \"files\": [",
                r ? "," : "", jsonString(run.id).c_str(), run.manifest.startedAt.c_str(),
                jsonString(run.manifest.program).c_str());
    for (size_t i = 0; i < run.manifest.files.size(); ++i) {
      const backups::KeptFile& f = run.manifest.files[i];
      std::printf("%s\n      {\"place\": %s, ", i ? "," : "",
                  jsonString(backups::describePlace(f.place)).c_str());
      if (f.place.inImage())
        std::printf("\"image\": %s, \"partition\": %d, \"disk\": %d, \"folder\": %s, \"name\": %s, ",
                    jsonString(f.place.image).c_str(), f.place.partition, f.place.disk,
                    jsonString(f.place.folder).c_str(), jsonString(f.place.path).c_str());
      else
        std::printf("\"path\": %s, ", jsonString(f.place.path).c_str());
      std::printf("\"kept\": \"%s\", \"before\": %s, \"after\": %s, \"changes\": [",
                  f.kept.c_str(), jsonState(f.before).c_str(),
                  f.written ? jsonState(f.after).c_str() : "null");
      std::vector<std::string> told = fileChanges(run, f);
      for (size_t k = 0; k < told.size(); ++k)
        std::printf("%s%s", k ? ", " : "", jsonString(told[k]).c_str());
      std::printf("]}");
    }
    std::printf("]}");
  }
  std::printf("%s]\n}\n", runs.empty() ? "" : "\n  ");
}

void printTable(const std::vector<backups::Run>& runs) {
  for (const backups::Run& run : runs) {
    std::printf("%s  %s  %s\n", run.id.c_str(), shownTime(run.manifest.startedAt).c_str(),
                shownBytes(run.manifest.program).c_str());
    for (const backups::KeptFile& f : run.manifest.files) {
      std::printf("  %s\n", shownBytes(backups::describePlace(f.place)).c_str());
      for (const std::string& line : fileChanges(run, f))
        std::printf("    %s\n", shownBytes(line).c_str());
    }
  }
}

// --- Restoring -------------------------------------------------------------------------

// One kept file opened where its manifest says, locked, and read afresh.
struct Target {
  std::shared_ptr<machine::disk::ImageFolder> image;
  std::unique_ptr<dos::Drive> drive;
  std::unique_ptr<dos::File> file;
  std::vector<uint8_t> now;
};

// Opens the file the manifest names, through the same drive and rules as an edit.  ""
// or why not.
std::string openTarget(const backups::Place& place, Target& t) {
  dos::Failure why;
  if (place.inImage()) {
    t.image = std::make_shared<machine::disk::ImageFolder>();
    std::string e = t.image->open(
        machine::disk::Location{place.image, place.partition, place.disk, place.folder});
    if (!e.empty()) return e;
    t.drive = machine::disk::makeImageDrive(t.image);
  } else {
    t.drive = dos::makeHostDrive();
  }
  t.file = t.drive->open(place.path, dos::Access::readWrite, why);
  if (t.file && t.file->lock(true, dos::DEFAULT_LOCK_WAIT_MS, why) &&
      backups::readWhole(*t.file, t.now, why))
    return "";
  t.file.reset();
  return dos::failureLine(why);
}

// The bytes the restore leaves: the file as it is, with every byte the run wrote put
// back.  `conflicts` counts those bytes that someone changed again since.
std::vector<uint8_t> restored(const std::vector<uint8_t>& now, const std::vector<uint8_t>& before,
                              const std::vector<uint8_t>& after, size_t& conflicts) {
  std::vector<uint8_t> out = now;
  conflicts = 0;
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i] == after[i]) continue;
    conflicts += now[i] != after[i];
    out[i] = before[i];
  }
  return out;
}

// Only the bytes that differ, in runs of at most a DOS write each.
bool writeDiffering(dos::File& file, const std::vector<uint8_t>& now,
                    const std::vector<uint8_t>& want, dos::Failure& why) {
  for (size_t i = 0; i < want.size();) {
    if (now[i] == want[i]) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < want.size() && now[end] != want[end] && end - i < 0xFFFF) ++end;
    uint16_t done = 0;
    bool ok = file.write(uint32_t(i), want.data() + i, uint16_t(end - i), done, why);
    backups::afterWrite(file, uint32_t(i), want.data() + i, done);
    if (!ok || done != end - i) return false;
    i = end;
  }
  return true;
}

// Checks (and with `write`, restores) one kept file of a run.  False after a message.
bool restoreFile(const backups::Run& run, const backups::KeptFile& f, bool force, bool write,
                 int& written) {
  std::string where = shownBytes(backups::describePlace(f.place));
  std::string name = baseName(f.place);
  if (saveFileIndex(name) < 0 && !isUnitFileName(name)) {
    complain("%s: not a game file's name; passed over", where.c_str());
    return false;
  }
  if (!f.written) return true;  // the run changed nothing of it
  std::vector<uint8_t> before, after;
  std::string e = backups::readKept(run, f, false, before);
  if (e.empty()) e = backups::readKept(run, f, true, after);
  if (e.empty() && before.size() != after.size())
    e = "the run changed its length, which a restore does not do";
  if (!e.empty()) {
    complain("%s: cannot be put back: %s; nothing written", where.c_str(), shownBytes(e).c_str());
    return false;
  }
  Target t;
  e = openTarget(f.place, t);
  if (!e.empty()) {
    complain("%s; nothing written", shownBytes(e).c_str());
    return false;
  }
  if (t.now.size() != before.size()) {
    complain("%s: holds %zu bytes, not the %zu kept: not the file that run wrote; nothing written",
             where.c_str(), t.now.size(), before.size());
    return false;
  }
  size_t conflicts = 0;
  std::vector<uint8_t> want = restored(t.now, before, after, conflicts);
  if (force) want = before;  // whole, over whatever was changed since
  if ((conflicts || f.interleaved) && !force) {
    complain("%s: changed by another program since run %s%s; nothing written (--force puts "
             "the run's bytes back all the same)",
             where.c_str(), run.id.c_str(),
             conflicts ? (" (" + std::to_string(conflicts) + " of the bytes it wrote)").c_str()
                       : " (during it)");
    return false;
  }
  if (!write || want == t.now) return true;
  dos::Failure why;
  if (!backups::beforeWrite(*t.file, why) || !writeDiffering(*t.file, t.now, want, why)) {
    complain("%s; nothing more written", shownBytes(dos::failureLine(why)).c_str());
    return false;
  }
  std::printf("put back %s as it was before run %s\n", where.c_str(), run.id.c_str());
  ++written;
  return true;
}

// Puts back the files of `run` (or the one FILE names): every file is checked first, and
// nothing is written unless every one can be put back.
int restoreRun(const backups::Run& run, const std::string& only, bool force,
               const std::string& program) {
  std::vector<const backups::KeptFile*> files;
  for (const backups::KeptFile& f : run.manifest.files)
    if (only.empty() || only == backups::describePlace(f.place) || only == baseName(f.place) ||
        (saveFileIndex(only) >= 0 && saveFileIndex(only) == saveFileIndex(baseName(f.place))) ||
        (isUnitFileName(only) && isUnitFileName(baseName(f.place))))
      files.push_back(&f);
  if (files.empty()) {
    complain("run %s kept no file %s", run.id.c_str(), shownBytes(only).c_str());
    return FAILED;
  }
  backupSettings.program = program;
  startMachine();
  int written = 0;
  bool ok = true;
  for (const auto* f : files) ok = restoreFile(run, *f, force, false, written) && ok;
  if (!ok) return FAILED;
  for (const auto* f : files) ok = restoreFile(run, *f, force, true, written) && ok;
  if (ok && written == 0) std::printf("nothing to put back: the files are as before run %s\n", run.id.c_str());
  return ok ? OK : FAILED;
}

// The run an ID names: the whole name or the start of only one.
const backups::Run* findRun(const std::vector<backups::Run>& runs, const std::string& id) {
  const backups::Run* found = nullptr;
  for (const backups::Run& r : runs) {
    if (r.id == id) return &r;
    if (r.id.compare(0, id.size(), id) == 0) {
      if (found) {
        complain("%s names more than one run; give more of it", shownBytes(id).c_str());
        return nullptr;
      }
      found = &r;
    }
  }
  if (!found) complain("no kept run %s (v2ptool history lists them)", shownBytes(id).c_str());
  return found;
}

}  // namespace

int history(const std::vector<std::string>& args) {
  bool json = false;
  for (const auto& a : args) {
    if (a == "--json") json = true;
    else return badArguments("unknown argument " + shownBytes(a), HELP_HISTORY);
  }
  std::vector<backups::Run> runs;
  if (!loadRuns(runs)) return FAILED;
  if (json) printJson(runs);
  else if (runs.empty()) std::printf("no run kept in %s\n", shownBytes(backupSettings.folder).c_str());
  else printTable(runs);
  return OK;
}

int undo(const std::vector<std::string>& args) {
  bool force = false;
  for (const auto& a : args) {
    if (a == "--force") force = true;
    else return badArguments("unknown argument " + shownBytes(a), HELP_UNDO);
  }
  std::vector<backups::Run> runs;
  if (!loadRuns(runs)) return FAILED;
  if (runs.empty()) {
    complain("nothing to undo: no run kept in %s", shownBytes(backupSettings.folder).c_str());
    return FAILED;
  }
  return restoreRun(runs[0], "", force, "v2ptool undo " + runs[0].id);
}

int restore(const std::vector<std::string>& args) {
  bool force = false;
  std::vector<std::string> rest;
  for (const auto& a : args) {
    if (a == "--force") force = true;
    else if (a.size() > 1 && a[0] == '-') return badArguments("unknown option " + shownBytes(a), HELP_RESTORE);
    else rest.push_back(a);
  }
  if (rest.empty() || rest.size() > 2 || rest[0].empty())
    return badArguments("restore takes ID [FILE]", HELP_RESTORE);
  std::vector<backups::Run> runs;
  if (!loadRuns(runs)) return FAILED;
  const backups::Run* run = findRun(runs, rest[0]);
  if (!run) return FAILED;
  return restoreRun(*run, rest.size() == 2 ? rest[1] : "", force, "v2ptool restore " + run->id);
}

}  // namespace v2ptool
