// SHA-256 of a file's bytes, as a backup's manifest names the state of a game file before
// and after a run: a change by another program since is told by a different digest.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace machine::backups {

// The digest as 64 lower-case hexadecimal digits.
std::string sha256Hex(const uint8_t* bytes, size_t count);
inline std::string sha256Hex(const std::vector<uint8_t>& bytes) {
  return sha256Hex(bytes.data(), bytes.size());
}

}  // namespace machine::backups
