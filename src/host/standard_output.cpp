// Flushing and closing standard output, and telling whether it all arrived.
#include "host/standard_output.h"

#include <stdio_ext.h>

#include <cerrno>
#include <cstdio>

namespace host {

bool closeStandardOutput(int& error) {
  errno = 0;
  bool pending = __fpending(stdout) > 0;
  bool ok = std::fflush(stdout) == 0 && !std::ferror(stdout);
  error = errno;
  if (std::fclose(stdout) != 0 && (pending || errno != EBADF)) {
    if (ok) error = errno;
    ok = false;
  }
  return ok;
}

}  // namespace host
