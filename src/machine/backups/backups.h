// The backups of the game files: before a run's first write into a game file (the
// editor's or v2ptool's, in a host folder or a disk image), the file's bytes as freshly
// read are kept in a folder of that run under the backups folder
// ($XDG_STATE_HOME/v2pedit/backups), with a manifest (manifest.h); the oldest runs go when
// more are kept than the limits allow.  No backup, no write: when the bytes cannot be
// kept the write fails, and its reason names the backups folder, what went wrong and the
// setting that edits without backups.
//
// The store relies on POSIX: every name inside the backups folder is reached from an open
// descriptor of its folder and never through a symbolic link, a backup is written whole
// under a temporary name, synced and then renamed into place, and only then is the game
// file written; a crash in between leaves a backup and an untouched game file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "machine/backups/manifest.h"

namespace machine::dos {
class File;
struct Failure;
}  // namespace machine::dos

namespace machine::backups {

constexpr uint32_t DEFAULT_KEEP_RUNS = 200;
constexpr uint64_t MEGABYTE = 1u << 20;
constexpr uint64_t DEFAULT_KEEP_BYTES = 20 * MEGABYTE;

struct Settings {
  bool on = false;      // the front ends turn it on (V2PEDIT_BACKUPS); tests leave it off
  std::string folder;   // the backups folder; empty: neither XDG_STATE_HOME nor HOME is set
  uint32_t keepRuns = DEFAULT_KEEP_RUNS;
  uint64_t keepBytes = DEFAULT_KEEP_BYTES;
  std::string program = "v2pedit";  // named in the manifest: who wrote
};

// The backups folder the environment points at: $XDG_STATE_HOME/v2pedit/backups, or
// ~/.local/state/v2pedit/backups; empty when neither variable is set.
std::string backupsFolder(const char* xdgStateHome, const char* home);

// A new run: nothing kept yet, nothing written until the first keep.
void startRun(const Settings& settings);
// Tests: every moment the store reads from the clock is this one (0: the real clock), so
// that two runs start in the same microsecond.
void fixClock(int64_t seconds, int32_t microseconds = 0);

// Before a write into `file` that is the first of its open: keeps the file's bytes as
// they are now (its fresh read: the lock is held since the open) unless this run kept
// them already.  False, with the write's failure in `why`, when they cannot be kept.
bool beforeWrite(dos::File& file, dos::Failure& why);
// Whether the last beforeWrite refused the write: nothing of the file was written.
bool refusedLastWrite();
// After a write of `done` bytes at `offset`: the file's state after the run, in the
// manifest.  A failure here is no failure of the write, which has happened.
void afterWrite(dos::File& file, uint32_t offset, const uint8_t* bytes, uint32_t done);

// The whole of an open game file, read through its drive.
bool readWhole(dos::File& file, std::vector<uint8_t>& out, dos::Failure& why);

// The folder of this run where the earlier bytes of `file` are kept (the file named by
// its number in the manifest there); empty when this run kept none of it.
std::string keptFolderOf(const dos::File& file);
// The kept bytes' own path in that folder; empty when none.
std::string keptCopyOf(const dos::File& file);

// --- Reading the store back ----------------------------------------------------------

struct Run {
  std::string id;      // the run folder's name, by its time
  std::string folder;  // its path
  Manifest manifest;
};
// An entry of the backups folder that is no run: its name and why.
struct PassedOver {
  std::string name;
  std::string why;
};
// Every kept run, newest first, and what was passed over.  "" or why the folder could
// not be read; a folder that does not exist holds no run.
std::string listRuns(const std::string& folder, std::vector<Run>& runs,
                     std::vector<PassedOver>& passed);
// The bytes kept of `file` in `run` (before the run's first write, or `after` its last),
// checked against the manifest's size and digest.  "" or what is wrong.
std::string readKept(const Run& run, const KeptFile& file, bool after, std::vector<uint8_t>& out);

// What the keep limits leave: removes the oldest runs of `folder` until at most `runs`
// runs and `bytes` bytes are left, never the run `keep`.  (Done after each run's first
// keep; tests call it too.)
void prune(const std::string& folder, uint32_t runs, uint64_t bytes, const std::string& keep);

}  // namespace machine::backups
