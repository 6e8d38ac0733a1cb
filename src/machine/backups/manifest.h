// The manifest of one kept run: which program ran, when, and for each game file it wrote
// where the file lies (a host path, or a file of a disk image's game folder), when its
// bytes were kept, and its size and SHA-256 before the run's first write and after its
// last.  The text is line by line, `key value`, so that a person can read it; the reader
// takes nothing on trust: a manifest that is damaged, cut short or written by something
// else is refused with the line and what is wrong, and a place it names must have the
// form the writer gives one (an absolute path without `.` or `..` parts, a DOS folder and
// file name), so that a damaged manifest can never point a restore anywhere else.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace machine::backups {

// Where a game file lies.
struct Place {
  std::string image;   // the disk image's absolute path; empty: a file of the host's
  int partition = 0;   // in the image: the partition (0: the disk has no table)
  int disk = 0;        // in the image: the disk from 1
  std::string folder;  // in the image: the game folder as a DOS path ("\GAMES\V2")
  std::string path;    // the host file's absolute path, or the file's name in the folder
  bool inImage() const { return !image.empty(); }
  bool operator==(const Place&) const = default;
};
// "PATH", or "IMAGE@P#D::\FOLDER\NAME", for messages and listings.
std::string describePlace(const Place& place);

// A state of a file: its size and digest.
struct FileState {
  uint64_t size = 0;
  std::string sha256;  // 64 hex digits
  bool operator==(const FileState&) const = default;
};

struct KeptFile {
  int index = 0;       // the kept bytes are the run folder's files INDEX and INDEX.after
  Place place;
  std::string kept;    // when its bytes were kept, as `startedAt` is written
  FileState before;
  bool written = false;  // `after` holds: the run got as far as a write
  FileState after;
  // Another program changed the file between two writes of the run, so the bytes before
  // are not the only earlier state it had during the run.
  bool interleaved = false;
};

struct Manifest {
  std::string program;    // "v2pedit", "v2ptool set-level", ...
  std::string startedAt;  // UTC, "2027-01-02T18:16:15.123456Z"
  std::vector<KeptFile> files;
};

// The largest manifest and the most files one may hold: a run writes a handful.
constexpr size_t MANIFEST_MAX_BYTES = 65536;
constexpr size_t MANIFEST_MAX_FILES = 256;
// The largest game file kept; larger files are no game's.
constexpr uint64_t KEPT_FILE_MAX_BYTES = 16u << 20;

std::string formatManifest(const Manifest& manifest);
// "" and `out`, or what is wrong ("line 4: ...").
std::string parseManifest(const std::string& text, Manifest& out);

}  // namespace machine::backups
