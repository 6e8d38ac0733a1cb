// The game's data files: the search along the current folder and PATH, and a read, a
// write-back and a close for the save files FLAG0-FLAG3 and for the unit table unit.dat.
// A read leaves its file open for the write-back that may follow; every failure path
// closes the file itself and writes its own message to standard output through DOS.
// Files are C stdio streams; the host's file system is reached only through the C++
// standard library (std::filesystem for the search and the attribute checks).
#include "app/datafiles.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "pc98/dos.h"

namespace fs = std::filesystem;

const char* const saveFileNames[4] = {"FLAG0", "FLAG1", "FLAG2", "FLAG3"};

uint8_t unitData[UNIT_FILE_SIZE];

namespace {

constexpr const char* UNIT_FILE_NAME = "unit.dat";

// The messages name the file as the program knows it, never the path the search found.
// \nオープンに失敗しました (%s)
constexpr char MSG_OPEN_FAILED[] =
    "\n\x83I\x81[\x83v\x83\x93\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD (%s)";
// \n読み込みに失敗しました (%s)
constexpr char MSG_READ_FAILED[] =
    "\n\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD (%s)";
// \nシークエラー(%s)
constexpr char MSG_SEEK_FAILED[] = "\n\x83V\x81[\x83N\x83G\x83\x89\x81[(%s)";
// 書き込みエラー (%s)
constexpr char MSG_WRITE_FAILED[] = "\x8F\x91\x82\xAB\x8D\x9E\x82\xDD\x83G\x83\x89\x81[ (%s)";

// An open data file and the name it was opened under (for the messages).
struct FileHandle {
  std::FILE* file = nullptr;
  const char* name = "";
};

FileHandle saveHandle;
FileHandle unitHandle;

#ifdef _WIN32
constexpr char PATH_SEPARATOR = ';';
#else
constexpr char PATH_SEPARATOR = ':';
#endif

bool sameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // DOS folds only the ASCII letters; Shift-JIS bytes compare as they are.
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// The entry of `dir` that is called `name`: the exact spelling wins; otherwise the first
// (in byte order, so the choice does not depend on the directory's order) that differs
// only in letter case.  Any kind of entry counts, as any attribute does on DOS.
bool findInFolder(const fs::path& dir, const std::string& name, fs::path& found) {
  std::error_code ec;
  fs::path exact = dir / name;
  if (fs::exists(fs::symlink_status(exact, ec))) {
    found = exact;
    return true;
  }
  std::string best;
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::string entry = it->path().filename().string();
    if (sameIgnoringCase(entry, name) && (best.empty() || entry < best)) best = entry;
  }
  if (best.empty()) return false;
  found = dir / best;
  return true;
}

void closeHandle(FileHandle& h) {
  if (h.file != nullptr) std::fclose(h.file);  // an error of the close is of no use here
  h.file = nullptr;
}

// The file's attributes as DOS would judge an open for reading and writing: a folder
// cannot be opened, and a file without any write permission bit is read-only, whoever
// runs the program.
bool openableForWriting(const std::string& path) {
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  if (ec) return true;  // let the open itself report what is wrong
  if (fs::is_directory(st)) return false;
  constexpr fs::perms anyWrite =
      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  return (st.permissions() & anyWrite) != fs::perms::none;
}

// Steps shared by the two kinds of file.
int16_t readDataFile(FileHandle& h, const char* name, uint8_t* buffer, size_t size) {
  closeHandle(h);  // at most one file of each kind is open
  std::string path = findDataFile(name);
  if (path.empty()) return FILE_NOT_FOUND;
  h.name = name;
  if (!openableForWriting(path) || (h.file = std::fopen(path.c_str(), "r+b")) == nullptr) {
    h.file = nullptr;
    dosPrintf(MSG_OPEN_FAILED, name);
    return FILE_OPEN_FAILED;
  }
  size_t n = std::fread(buffer, 1, size, h.file);
  if (n == 0 || std::ferror(h.file)) {
    dosPrintf(MSG_READ_FAILED, name);
    closeHandle(h);
    return FILE_READ_FAILED;
  }
  // A short file: what lies beyond its end is zero, never what an earlier file left.
  std::memset(buffer + n, 0, size - n);
  return FILE_OK;
}

int16_t writeDataFile(FileHandle& h, const uint8_t* buffer, size_t size) {
  if (h.file == nullptr || std::fseek(h.file, 0, SEEK_SET) != 0) {
    dosPrintf(MSG_SEEK_FAILED, h.name);
    closeHandle(h);
    return FILE_SEEK_FAILED;
  }
  // The write counts only once the bytes have reached the operating system: a full disk
  // shows itself at the flush, not at the buffered fwrite.
  size_t n = std::fwrite(buffer, 1, size, h.file);
  if (n != size || std::fflush(h.file) != 0) {
    dosPrintf(MSG_WRITE_FAILED, h.name);
    closeHandle(h);
    return FILE_WRITE_FAILED;
  }
  return FILE_OK;
}

}  // namespace

std::string findDataFile(const char* name) {
  std::error_code ec;
  fs::path here = fs::current_path(ec);
  if (ec) return "";
  fs::path found;
  if (findInFolder(here, name, found)) return found.string();
  const char* pathVariable = std::getenv("PATH");
  if (pathVariable == nullptr) return "";
  std::string entries = pathVariable;
  size_t start = 0;
  for (;;) {
    size_t stop = entries.find(PATH_SEPARATOR, start);
    std::string entry = entries.substr(start, stop == std::string::npos ? std::string::npos
                                                                         : stop - start);
    // An empty entry is the current folder; a relative one is taken from it.
    fs::path dir = entry.empty() ? here : here / fs::path(entry);
    if (findInFolder(dir, name, found)) return found.string();
    if (stop == std::string::npos) return "";
    start = stop + 1;
  }
}

int16_t readSaveFile(uint8_t* saveBuffer, int16_t index) {
  if (index < 0 || index > 3) return FILE_NOT_FOUND;
  return readDataFile(saveHandle, saveFileNames[index], saveBuffer, SAVE_FILE_SIZE);
}

int16_t writeSaveFile(const uint8_t* saveBuffer) {
  return writeDataFile(saveHandle, saveBuffer, SAVE_FILE_SIZE);
}

int16_t closeSaveFile() {
  closeHandle(saveHandle);
  return 0;
}

int16_t readUnitFile(uint8_t* data) {
  return readDataFile(unitHandle, UNIT_FILE_NAME, data, UNIT_FILE_SIZE);
}

int16_t writeUnitFile(const uint8_t* data) {
  unitHandle.name = UNIT_FILE_NAME;
  return writeDataFile(unitHandle, data, UNIT_FILE_SIZE);
}

int16_t closeUnitFile() {
  closeHandle(unitHandle);
  return 0;
}

std::string unitRecordName(const uint8_t* record) {
  const char* name = reinterpret_cast<const char*>(record + UnitRecord::NAME);
  size_t length = 0;
  while (length < size_t(UnitRecord::NAME_BYTES) && name[length] != '\0') ++length;
  return std::string(name, length);
}
