// The two ways of writing a path: the program's DOS paths and the host's.  The program
// speaks DOS: '\' between folders, ';' between the folders of PATH.  The drives under the
// file services speak the host's ('/' between folders; a disk image's folder as its
// location says it).  The DOS maps each path the program hands over into the host's way,
// and each path it hands back into the program's, by exchanging the two separators: the
// map is its own inverse, so a path goes back and forth unchanged, a host name that holds
// a '\' included.  The front ends hand the program its environment through dosEnvironment,
// which writes PATH the DOS way.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace machine::dos {

// A host path as the program sees it, and a DOS path as the host's drives take it.
std::string dosPath(std::string_view hostPath);
std::string hostPath(std::string_view dosPath);
// A host path as a person reads it in a message: a file in a disk image's folder
// (IMAGE::FOLDER then the name) with DOS's '\' throughout the part inside the image;
// any other path as it is.
std::string shownPath(std::string_view hostPath);

// Swaps the separators of the path at `bytes` in place (either way), up to its ending
// zero or `limit` bytes, whichever comes first.
void swapSeparators(char* bytes, size_t limit);

// A host PATH (':' between folders) as DOS writes it (';' between them, each folder a DOS
// path).  An empty folder (the current one) stays empty.  A folder whose name holds a ';'
// cannot be named in a DOS list and is left out.
std::string dosPathList(std::string_view hostList);

// The host's NAME=VALUE variables as the program's environment holds them: PATH the DOS
// way, every other variable as it is.
std::vector<std::string> dosEnvironment(const std::vector<std::string>& hostVariables);

}  // namespace machine::dos
