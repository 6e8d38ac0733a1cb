// Writing and reading a run's manifest (see manifest.h).  Values are written as they
// are except for `%`, control bytes and DEL, which become %XX, so that any path fits on
// its line; the reader undoes that and then checks every value's form.
#include "machine/backups/manifest.h"

#include <cstdio>

namespace machine::backups {

namespace {

// Turns a Manifest into lines of text and back. formatManifest writes the header, the program and
// time, one group of lines for each file and a closing `end`; parseManifest walks the same lines
// with one current file entry and stops at the first line that breaks a rule. Each value passes
// through unescaped and then, where its key calls for it, through one of the form checks. The two
// sides must change together, since the reader refuses keys it does not know.
constexpr const char* HEADER = "v2pedit backup manifest 1";

// "50%" becomes "50%25" and a newline "%0A". The loop variable is unsigned so that bytes from 0x80
// up, as in UTF-8 names, pass unchanged and do not count as below 0x20.
std::string escaped(const std::string& value) {
  std::string out;
  for (unsigned char c : value) {
    if (c < 0x20 || c == 0x7F || c == '%') {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    } else {
      out += char(c);
    }
  }
  return out;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool unescaped(const std::string& value, std::string& out) {
  out.clear();
  for (size_t i = 0; i < value.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(value[i]);
    if (c < 0x20 || c == 0x7F) return false;
    if (c != '%') {
      out += char(c);
      continue;
    }
    // Both digits must lie inside the value: for "%4", i + 2 is 2 and the size is 2, so it is
    // refused.
    if (i + 2 >= value.size()) return false;
    int hi = hexDigit(value[i + 1]), lo = hexDigit(value[i + 2]);
    if (hi < 0 || lo < 0) return false;
    // For "%25" this is 2 * 16 + 5 = 37, the percent sign.
    out += char(hi * 16 + lo);
    i += 2;
  }
  return true;
}

// Takes plain decimal digits without a leading zero, so each number has one spelling. The limit of
// 12 digits keeps `n` far from overflowing 64 bits before it is compared with `max`. `out` changes
// only on success.
bool isNumber(const std::string& s, uint64_t max, uint64_t& out) {
  if (s.empty() || s.size() > 12 || (s.size() > 1 && s[0] == '0')) return false;
  uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + uint64_t(c - '0');
  }
  if (n > max) return false;
  out = n;
  return true;
}

// Upper-case digits are refused, because digests are compared as text when kept bytes are checked.
bool isDigest(const std::string& s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// "2027-01-02T18:16:15.123456Z": the digits and the marks where the writer puts them.
bool isTime(const std::string& s) {
  // Each `d` stands for any digit and every other character for itself; the ranges of month, hour
  // and so on are not checked.
  const std::string form = "dddd-dd-ddTdd:dd:dd.ddddddZ";
  if (s.size() != form.size()) return false;
  for (size_t i = 0; i < s.size(); ++i)
    if (form[i] == 'd' ? s[i] < '0' || s[i] > '9' : s[i] != form[i]) return false;
  return true;
}

// An absolute host path as the writer gives one: no empty, `.` or `..` part.
bool isCleanPath(const std::string& p) {
  if (p.size() < 2 || p[0] != '/' || p.back() == '/' || p.size() > 4096) return false;
  for (size_t at = 1; at <= p.size();) {
    size_t end = p.find('/', at);
    if (end == std::string::npos) end = p.size();
    std::string part = p.substr(at, end - at);
    if (part.empty() || part == "." || part == "..") return false;
    // An escape of %00 can bring a NUL in here, and it would end the path early in a C string
    // call.
    if (part.find('\0') != std::string::npos) return false;
    at = end + 1;
  }
  return true;
}

// A DOS folder inside an image: "\" or "\A\B", no empty, `.` or `..` part.
bool isDosFolder(const std::string& f) {
  if (f.empty() || f[0] != '\\' || f.size() > 256) return false;
  // Accepted before the next test, which refuses a trailing backslash.
  if (f == "\\") return true;
  if (f.back() == '\\') return false;
  for (size_t at = 1; at <= f.size();) {
    size_t end = f.find('\\', at);
    if (end == std::string::npos) end = f.size();
    std::string part = f.substr(at, end - at);
    if (part.empty() || part == "." || part == ".." || part.find_first_of("/:") != std::string::npos ||
        part.find('\0') != std::string::npos)
      return false;
    at = end + 1;
  }
  return true;
}

// A file name of a DOS folder: 8.3 at most, no separator.
bool isDosName(const std::string& n) {
  // 12 is 8 + 1 + 3, counting the dot.
  return !n.empty() && n.size() <= 12 && n != "." && n != ".." &&
         n.find_first_of("\\/:") == std::string::npos && n.find('\0') == std::string::npos;
}

// A line the reader did not expect, named by its first word (of a damaged file: cut short).
std::string unexpected(const std::string& key) {
  if (key.empty()) return "unexpected empty line";
  return "unexpected `" + (key.size() > 24 ? key.substr(0, 24) + "..." : key) + "`";
}

std::string stateLine(const char* key, const FileState& s) {
  return std::string(key) + " " + std::to_string(s.size) + " " + s.sha256 + "\n";
}

// Success always leaves a digest of 64 characters in `out`, so parseManifest can take an empty
// `sha256` to mean that no such line was seen.
bool parseState(const std::string& value, FileState& out) {
  size_t space = value.find(' ');
  if (space == std::string::npos) return false;
  uint64_t size = 0;
  if (!isNumber(value.substr(0, space), KEPT_FILE_MAX_BYTES, size)) return false;
  std::string digest = value.substr(space + 1);
  if (!isDigest(digest)) return false;
  out = FileState{size, digest};
  return true;
}

}  // namespace

// Partition 1 and disk 2 of "/d/a.img" with folder "\GAMES" and name "X.DAT" give
// "/d/a.img@1#2::\GAMES\X.DAT". Partition 0 and disk 1 are left out.
std::string describePlace(const Place& p) {
  if (!p.inImage()) return p.path;
  std::string s = p.image;
  // Appended piece by piece: "@" + std::to_string(...) makes GCC 12's release build warn
  // of an overlapping copy inside std::string that cannot happen.
  if (p.partition) s.append("@").append(std::to_string(p.partition));
  if (p.disk > 1) s.append("#").append(std::to_string(p.disk));
  // The root folder is itself a backslash, so no second one is added.
  return s + "::" + p.folder + (p.folder == "\\" ? "" : "\\") + p.path;
}

std::string formatManifest(const Manifest& m) {
  std::string t = std::string(HEADER) + "\n";
  t += "program " + escaped(m.program) + "\n";
  t += "started " + m.startedAt + "\n";
  for (const KeptFile& f : m.files) {
    t += "file " + std::to_string(f.index) + "\n";
    if (f.place.inImage()) {
      // `image` has to come before the four lines below: the reader accepts those only once the
      // place is in an image.
      t += "image " + escaped(f.place.image) + "\n";
      t += "partition " + std::to_string(f.place.partition) + "\n";
      t += "disk " + std::to_string(f.place.disk) + "\n";
      t += "folder " + escaped(f.place.folder) + "\n";
      t += "name " + escaped(f.place.path) + "\n";
    } else {
      t += "path " + escaped(f.place.path) + "\n";
    }
    t += "kept " + f.kept + "\n";
    t += stateLine("before", f.before);
    if (f.written) t += stateLine("after", f.after);
    if (f.interleaved) t += "interleaved yes\n";
  }
  t += "end\n";
  return t;
}

std::string parseManifest(const std::string& text, Manifest& out) {
  // Starts from an empty manifest. After an error `out` may hold the entries read so far, so it is
  // to be used only when "" comes back.
  out = Manifest{};
  if (text.size() > MANIFEST_MAX_BYTES) return "larger than a manifest";
  size_t at = 0;
  int number = 0;
  bool ended = false, haveProgram = false, haveStarted = false;
  // Points into `out.files`, whose push_back may move the entries; it is therefore set anew right
  // after each one.
  KeptFile* file = nullptr;
  // Each file's entry is whole before the next begins or the manifest ends.
  auto fileDone = [&]() -> std::string {
    if (!file) return "";
    if (file->kept.empty()) return "file " + std::to_string(file->index) + " has no `kept` line";
    if (file->before.sha256.empty())
      return "file " + std::to_string(file->index) + " has no `before` line";
    // Disks count from 1, so 0 shows that the `disk` line is absent. A missing `partition` line is
    // accepted and reads as 0, a disk without a table.
    if (file->place.path.empty() ||
        (file->place.inImage() && (file->place.folder.empty() || file->place.disk == 0)))
      return "file " + std::to_string(file->index) + " does not say where it lies";
    return "";
  };
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) return "line " + std::to_string(number + 1) + ": cut short";
    std::string line = text.substr(at, end - at);
    at = end + 1;
    std::string where = "line " + std::to_string(++number) + ": ";
    if (ended) return where + "text after the end";
    if (number == 1) {
      if (line != HEADER) return where + "not a v2pedit backup manifest";
      continue;
    }
    size_t space = line.find(' ');
    std::string key = line.substr(0, space);
    // Split at the first space only, so a value may hold spaces itself: "path /a b" has the value
    // "/a b".
    std::string raw = space == std::string::npos ? "" : line.substr(space + 1);
    std::string value;
    // Undone before any form check, so that "%2E%2E" is judged as the ".." it stands for.
    if (!unescaped(raw, value)) return where + "a value with a control byte or a bad % escape";
    uint64_t n = 0;
    if (key == "end" && raw.empty()) {
      std::string e = fileDone();
      if (!e.empty()) return where + e;
      ended = true;
    } else if (key == "program" && !haveProgram && !file) {
      if (value.empty() || value.size() > 64) return where + "no program named";
      out.program = value;
      haveProgram = true;
    } else if (key == "started" && !haveStarted && !file) {
      if (!isTime(value)) return where + "not a time";
      out.startedAt = value;
      haveStarted = true;
    } else if (key == "file") {
      std::string e = fileDone();
      if (!e.empty()) return where + e;
      if (!haveProgram || !haveStarted) return where + "a file before the program and time";
      if (out.files.size() == MANIFEST_MAX_FILES) return where + "too many files";
      // Numbers may come in any order and with gaps, but not twice, because the number names the
      // kept bytes in the run folder.
      if (!isNumber(value, MANIFEST_MAX_FILES, n) || n == 0) return where + "not a file number";
      for (const KeptFile& f : out.files)
        if (f.index == int(n)) return where + "file " + value + " twice";
      out.files.push_back(KeptFile{});
      file = &out.files.back();
      file->index = int(n);
    } else if (!file) {
      return where + unexpected(key);
    } else if (key == "path" && file->place.path.empty() && !file->place.inImage()) {
      // `path` and `image` shut each other out: whichever comes second fails its condition and
      // ends as unexpected, so a place is either on the host or in an image.
      if (!isCleanPath(value)) return where + "not an absolute path";
      file->place.path = value;
    } else if (key == "image" && !file->place.inImage() && file->place.path.empty()) {
      if (!isCleanPath(value)) return where + "not an absolute path";
      file->place.image = value;
    } else if (key == "partition" && file->place.inImage()) {
      if (!isNumber(value, 16, n)) return where + "not a partition";
      file->place.partition = int(n);
    } else if (key == "disk" && file->place.inImage()) {
      if (!isNumber(value, 64, n) || n == 0) return where + "not a disk";
      file->place.disk = int(n);
    } else if (key == "folder" && file->place.inImage() && file->place.folder.empty()) {
      if (!isDosFolder(value)) return where + "not a folder of a disk";
      file->place.folder = value;
    } else if (key == "name" && file->place.inImage() && file->place.path.empty()) {
      if (!isDosName(value)) return where + "not a file name of a disk";
      file->place.path = value;
    } else if (key == "kept" && file->kept.empty()) {
      if (!isTime(value)) return where + "not a time";
      file->kept = value;
    } else if (key == "before" && file->before.sha256.empty()) {
      if (!parseState(value, file->before)) return where + "not a size and a SHA-256";
    } else if (key == "after" && !file->written) {
      if (!parseState(value, file->after)) return where + "not a size and a SHA-256";
      // Marks `after` as valid and makes a second `after` line unexpected.
      file->written = true;
    } else if (key == "interleaved" && value == "yes" && !file->interleaved) {
      file->interleaved = true;
    } else {
      // Repeated lines end here too, since most conditions above also ask that the field is still
      // unset.
      return where + unexpected(key);
    }
  }
  // Catches a text cut off exactly between two lines, where each line read so far was good.
  if (!ended) return "cut short: no `end` line";
  if (out.files.empty()) return "no file";
  return "";
}

}  // namespace machine::backups
