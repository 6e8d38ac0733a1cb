// The map between the program's DOS paths and the host's.
#include "machine/dos/paths.h"

namespace machine::dos {

namespace {

// Both directions are decided from the original character in one pass; two replacements run one
// after the other would leave only one kind of separator.
char swapped(char c) { return c == '/' ? '\\' : c == '\\' ? '/' : c; }

std::string swappedPath(std::string_view path) {
  std::string out(path);
  for (char& c : out) c = swapped(c);
  return out;
}

}  // namespace

std::string dosPath(std::string_view hostPath) { return swappedPath(hostPath); }

std::string hostPath(std::string_view dosPath) { return swappedPath(dosPath); }

std::string shownPath(std::string_view hostPath) {
  std::string out(hostPath);
  size_t inside = out.find("::");
  if (inside == std::string::npos) return out;
  // One separator between folders: the root folder's own '\\' and the '\\' the program
  // puts after a folder make one.
  std::string shown = out.substr(0, inside + 2);
  for (size_t i = inside + 2; i < out.size(); ++i) {
    // Unlike swapped(), this goes one way only, so a '\' already there stays.
    char c = out[i] == '/' ? '\\' : out[i];
    // shown starts out ending in "::", so back() always has a character to read: "IMG::/SUB//A"
    // becomes "IMG::\SUB\A".
    if (c == '\\' && shown.back() == '\\') continue;
    shown += c;
  }
  return shown;
}

void swapSeparators(char* bytes, size_t limit) {
  // The limit is tested before the byte is read, so a buffer without an ending zero is not
  // overrun.
  for (size_t i = 0; i < limit && bytes[i] != 0; ++i) bytes[i] = swapped(bytes[i]);
}

std::string dosPathList(std::string_view hostList) {
  std::string out;
  // An empty out cannot stand for "nothing written yet", since the first folder may itself be
  // empty: ":/bin" must give ";\bin".
  bool first = true;
  for (size_t start = 0;;) {
    size_t stop = hostList.find(':', start);
    std::string_view folder = hostList.substr(start, stop == std::string_view::npos
                                                         ? std::string_view::npos
                                                         : stop - start);
    // A folder left out takes its separator with it: "a::b;c:d" gives "a;;d".
    if (folder.find(';') == std::string_view::npos) {
      if (!first) out += ';';
      out += dosPath(folder);
      first = false;
    }
    // Tested after the folder is handled, so a list ending in ':' still yields its last, empty
    // folder.
    if (stop == std::string_view::npos) return out;
    start = stop + 1;
  }
}

std::vector<std::string> dosEnvironment(const std::vector<std::string>& hostVariables) {
  std::vector<std::string> out;
  out.reserve(hostVariables.size());
  for (const std::string& variable : hostVariables) {
    // The '=' in the prefix keeps names that merely begin with PATH out of the conversion.
    if (variable.starts_with("PATH="))
      out.push_back("PATH=" + dosPathList(std::string_view(variable).substr(5)));
    else
      out.push_back(variable);
  }
  return out;
}

}  // namespace machine::dos
