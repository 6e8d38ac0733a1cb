// Files for the fuzz targets: whole-file reads and writes, a scratch folder of their
// own, and the rules a game file edited by the program must keep.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace fuzzing {

std::vector<uint8_t> readWhole(const std::string& path);
void writeWhole(const std::string& path, const std::vector<uint8_t>& bytes);

// A new empty folder under the system's temporary folder, named after `tag`.
std::string makeScratchFolder(const std::string& tag);
// Removes everything in `folder`.
void clearFolder(const std::string& folder);

// Works in `folder` for the lifetime of the object.  Each run enters it and leaves it
// again, since libFuzzer reads and writes its corpus by the paths it was given.
struct InFolder {
  explicit InFolder(const std::string& folder);
  ~InFolder();
  std::string previous;
};

// Reports a broken rule; does not return.
using Fail = void (*)(const char* what, long a, long b, long c);

// A save file after any number of edits: outside the unit level table every byte as it
// was; inside, each entry as it was or in the form the editor writes (FFFFh in two words
// and 0 in the third).
void checkSaveFileEdits(const std::vector<uint8_t>& was, const std::vector<uint8_t>& now,
                        Fail fail);

// A unit table after any number of edits: only bytes 2, 3, 4, 8, 30 and 31 of a record
// may differ, and each of the five values is as it was or between 1 and its row's cap
// (250, 250, 120, 120, 999), or, when the file held more than the cap, not above that.
void checkUnitFileEdits(const std::vector<uint8_t>& was, const std::vector<uint8_t>& now,
                        Fail fail);

// One write-back of a game file as the program made it: `loaded` is what the program read
// of the file before (what its editor showed), `fresh` its fresh read just before the
// write, `written` what it wrote over that.  Against the fresh copy the write must keep
// the rules above; a save file gets at most one level entry changed (the one chosen); in
// the unit table no value may be written back as it was loaded over a change that came
// in meanwhile (the editor writes only values it changed, and a changed value differs
// from the loaded one).
void checkWriteBack(bool unitFile, const std::vector<uint8_t>& loaded,
                    const std::vector<uint8_t>& fresh, const std::vector<uint8_t>& written,
                    Fail fail);

}  // namespace fuzzing
