// Fuzz target "backup_manifest": the reader of a kept run's manifest over any bytes.
//
// A refusal must say where: "line N: reason" with N a line of the text, or one of the
// reader's words for the whole ("cut short", "no file", "larger than").  A manifest read
// must name only places a restore may write to: an absolute host path or image without
// empty, `.` or `..` parts, a DOS folder from the root and a DOS file name, and digests
// of 64 hexadecimal digits; and written out again it must read back the same.  The
// reader only reads: it is given the text and touches no file.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "machine/backups/manifest.h"

namespace {

namespace backups = machine::backups;

[[noreturn]] void fail(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "backup_manifest: %s %s\n", what, detail.c_str());
  std::abort();
}

// Every part between separators is a name: none empty, `.` or `..`.
bool partsAreNames(const std::string& p, char separator) {
  for (size_t at = 1; at <= p.size();) {
    size_t end = p.find(separator, at);
    if (end == std::string::npos) end = p.size();
    std::string part = p.substr(at, end - at);
    if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string::npos)
      return false;
    at = end + 1;
  }
  return true;
}

bool cleanPath(const std::string& p) {
  return p.size() >= 2 && p[0] == '/' && partsAreNames(p, '/');
}

bool digest(const std::string& d) {
  if (d.size() != 64) return false;
  for (char c : d)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

void checkRead(const backups::Manifest& m) {
  if (m.files.empty() || m.files.size() > backups::MANIFEST_MAX_FILES) fail("file count");
  if (m.program.empty()) fail("no program");
  for (const backups::KeptFile& f : m.files) {
    const backups::Place& p = f.place;
    if (f.index < 1) fail("file number");
    if (p.inImage()) {
      if (!cleanPath(p.image)) fail("image path", p.image);
      bool root = p.folder == "\\";
      if (p.folder.empty() || p.folder[0] != '\\' || (!root && !partsAreNames(p.folder, '\\')))
        fail("image folder", p.folder);
      if (p.path.empty() || p.path.size() > 12 ||
          p.path.find_first_of("\\/:") != std::string::npos || p.path == "..")
        fail("image name", p.path);
      if (p.disk < 1) fail("disk");
    } else if (!cleanPath(p.path)) {
      fail("host path", p.path);
    }
    if (!digest(f.before.sha256) || f.before.size > backups::KEPT_FILE_MAX_BYTES) fail("before");
    if (f.written && (!digest(f.after.sha256) || f.after.size > backups::KEPT_FILE_MAX_BYTES))
      fail("after");
  }
}

void checkRefusal(const std::string& e, const std::string& text) {
  if (e.size() > 200) fail("long refusal", e.substr(0, 200));
  if (e.rfind("line ", 0) == 0) {
    long n = std::strtol(e.c_str() + 5, nullptr, 10);
    long lines = 0;
    for (char c : text) lines += c == '\n';
    if (n < 1 || n > lines + 1) fail("refusal names no line of the text", e);
  } else if (e != "no file" && e.rfind("cut short", 0) != 0 && e.rfind("larger than", 0) != 0) {
    fail("refusal says no line", e);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  backups::Manifest m;
  std::string e = backups::parseManifest(text, m);
  if (!e.empty()) {
    checkRefusal(e, text);
    return 0;
  }
  checkRead(m);
  backups::Manifest again;
  std::string written = backups::formatManifest(m);
  if (!backups::parseManifest(written, again).empty()) fail("written out, refused", written);
  if (backups::formatManifest(again) != written) fail("written out, read otherwise", written);
  return 0;
}
