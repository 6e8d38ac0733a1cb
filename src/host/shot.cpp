// Screenshots through libpng's simplified API, and plane dumps.  The PNG has no alpha:
// the machine's screen is opaque, and viewers then show it the same everywhere.  libpng
// is opened when the first picture is written: most runs write none.
//
// A picture never costs the user a file: a new or regular target is written into an
// unnamed file of its folder and linked into place only when complete (where the file
// system has no unnamed files, into a temporary file beside it, renamed over it), so a
// full disk, a failed write or a signal leaves the target as it was and no half-written
// file.  A FIFO or a device (after following links) is written to as a stream and never
// removed or replaced; a symbolic link stays a link (what it points to is written, by
// the same rules).
#include "host/shot.h"

#include <fcntl.h>
#if !defined(__EMSCRIPTEN__)
#define V2P_LIBPNG 1
#include <png.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <random>
#include <vector>

#include "host/render.h"
#include "machine/memory.h"
#include "machine/shared_library.h"

namespace host {

namespace {

using Writer = std::function<bool(std::FILE*)>;

#if V2P_LIBPNG
// The libpng these headers describe, by its soname.
static_assert(PNG_LIBPNG_VER_SONUM == 16);
constexpr const char* LIBPNG_SONAME = "libpng16.so.16";

struct LibPng {
  decltype(&png_image_write_to_stdio) writeToStdio;
  decltype(&png_image_free) free;
  bool loaded = false;
  std::string why;  // when not loaded
};

const LibPng& libPng() {
  static const LibPng api = [] {
    LibPng p;
    const machine::LibraryEntry entries[] = {
        {"png_image_write_to_stdio", machine::entrySlot(p.writeToStdio)},
        {"png_image_free", machine::entrySlot(p.free)},
    };
    p.loaded = machine::loadLibrary(LIBPNG_SONAME, entries, std::size(entries), p.why);
    return p;
  }();
  return api;
}

#else
// Where there is no libpng (the browser), the picture is stored uncompressed: an 8-bit RGB
// PNG whose zlib stream holds stored deflate blocks.  Any viewer reads it; a server
// compresses it on the way.
uint32_t crc32Of(const uint8_t* p, size_t n, uint32_t crc = 0) {
  static const auto table = [] {
    std::vector<uint32_t> t(256);
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void putBig32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

void putChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
  putBig32(out, uint32_t(data.size()));
  size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  putBig32(out, crc32Of(out.data() + start, out.size() - start));
}

std::vector<uint8_t> storedPng(const std::vector<uint8_t>& rgb) {
  const size_t row = size_t(SCREEN_WIDTH) * 3;
  std::vector<uint8_t> raw;  // each row after its filter byte (none)
  raw.reserve((row + 1) * SCREEN_HEIGHT);
  for (int y = 0; y < SCREEN_HEIGHT; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), rgb.begin() + ptrdiff_t(y * row), rgb.begin() + ptrdiff_t((y + 1) * row));
  }
  std::vector<uint8_t> z = {0x78, 0x01};
  constexpr size_t BLOCK = 65535;  // the most a stored block holds
  for (size_t at = 0; at < raw.size(); at += BLOCK) {
    size_t n = std::min(BLOCK, raw.size() - at);
    z.push_back(at + n == raw.size() ? 1 : 0);
    z.push_back(uint8_t(n));
    z.push_back(uint8_t(n >> 8));
    z.push_back(uint8_t(~n));
    z.push_back(uint8_t(~n >> 8));
    z.insert(z.end(), raw.begin() + ptrdiff_t(at), raw.begin() + ptrdiff_t(at + n));
  }
  uint32_t a = 1, b = 0;
  for (uint8_t c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  putBig32(z, b << 16 | a);
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<uint8_t> header;
  putBig32(header, SCREEN_WIDTH);
  putBig32(header, SCREEN_HEIGHT);
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter, no interlace
  putChunk(png, "IHDR", header);
  putChunk(png, "IDAT", z);
  putChunk(png, "IEND", {});
  return png;
}
#endif

bool failed(const std::string& path, const std::string& why, std::string& error) {
  error = "cannot write " + path + ": " + why;
  return false;
}

// Writes through `f` and closes it; false (with errno) when any of it failed.
bool writeAndClose(std::FILE* f, const Writer& write) {
  errno = 0;
  bool ok = write(f) && std::fflush(f) == 0 && !std::ferror(f);
  int saved = errno;
  ok = (std::fclose(f) == 0) && ok;
  if (!ok && saved != 0) errno = saved;
  if (!ok && errno == 0) errno = EIO;
  return ok;
}

// A descriptor with its permission bits set, written through `write` and closed.
bool writeDescriptor(int fd, mode_t mode, const Writer& write) {
  std::FILE* f = fchmod(fd, mode & 07777) == 0 ? fdopen(fd, "wb") : nullptr;
  if (!f) {
    int saved = errno;
    close(fd);
    errno = saved;
    return false;
  }
  return writeAndClose(f, write);
}

// A FIFO or a device: opened as it is, written, never removed.  A FIFO waits here for
// its reader, as any writer into a pipe does.
bool writeStream(const std::string& path, const std::string& shown, const Writer& write,
                 std::string& error) {
  int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return failed(shown, std::strerror(errno), error);
  std::FILE* f = fdopen(fd, "wb");
  if (!f) {
    int saved = errno;
    close(fd);
    return failed(shown, std::strerror(saved), error);
  }
  if (!writeAndClose(f, write)) return failed(shown, std::strerror(errno), error);
  return true;
}

// Where a picture goes: its folder ("" for the current one, else ending in '/') and name.
struct Place {
  std::string folder, name;
  explicit Place(const std::string& path) {
    size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
  }
  // A hidden name beside the target for its replacement, with a pattern's six X.
  std::string beside() const { return folder + "." + name + ".XXXXXX"; }
};

// A name beside the target that is free now: the pattern's X replaced at random.
std::string freeNameBeside(const Place& place) {
  static std::mt19937 rng{std::random_device{}()};
  static const char LETTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string name = place.beside();
  for (size_t i = name.size() - 6; i < name.size(); ++i)
    name[i] = LETTERS[rng() % (sizeof LETTERS - 1)];
  return name;
}

// The old way, where the file system refuses unnamed files: a temporary file in the same
// folder, written, then renamed into place, and removed when anything failed.  A signal
// that ends the process meanwhile leaves that name behind.
bool writeNamed(const std::string& path, const Place& place, mode_t mode, const Writer& write) {
  std::string temp = place.beside();
  std::vector<char> pattern(temp.begin(), temp.end());
  pattern.push_back('\0');
  int fd = mkstemp(pattern.data());
  if (fd < 0) return false;
  if (!writeDescriptor(fd, mode, write) || rename(pattern.data(), path.c_str()) != 0) {
    int saved = errno;
    unlink(pattern.data());
    errno = saved;
    return false;
  }
  return true;
}

// Gives the complete picture its name through `linkAs`: the target's own when it is new,
// else a free one beside it, renamed over the target.
bool placeUnder(const std::string& path, const Place& place, bool exists,
                const std::function<bool(const std::string&)>& linkAs) {
  if (!exists) {
    if (linkAs(path)) return true;
    if (errno != EEXIST) return false;  // else a file put there meanwhile is replaced
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = freeNameBeside(place);
    if (!linkAs(temp)) {
      if (errno != EEXIST) return false;
      continue;
    }
    if (rename(temp.c_str(), path.c_str()) == 0) return true;
    int saved = errno;
    unlink(temp.c_str());
    errno = saved;
    return false;
  }
  errno = EEXIST;
  return false;
}

// An unnamed file in the target's folder (O_TMPFILE), written in full and only then given
// a name: no signal, SIGKILL included, can leave a half-written file.  A new target is
// linked into place and no other name ever appears; a file that exists is replaced
// through a name beside it that lives only from the link to the rename, as no call links
// over a name that exists.
bool writeUnnamed(int fd, const std::string& path, const Place& place, bool exists, mode_t mode,
                  const Writer& write) {
  // The file is linked through a second descriptor: the first is closed, and its close
  // checked, before the picture gets a name.
  int keep = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (keep < 0) {
    int saved = errno;
    close(fd);
    errno = saved;
    return false;
  }
  bool ok = writeDescriptor(fd, mode, write);
  std::string self = "/proc/self/fd/" + std::to_string(keep);
  auto linkAs = [&](const std::string& name) {
    return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
  };
  if (ok) ok = placeUnder(path, place, exists, linkAs);
  int saved = errno;
  close(keep);
  errno = saved;
  return ok;
}

// A new file or a regular one, replaced only by a complete picture.  A file that exists
// keeps its permission bits; a new one gets what creating it would.
bool writeReplacing(const std::string& path, const std::string& shown, bool exists,
                    mode_t mode, const Writer& write, std::string& error) {
  Place place(path);
  if (!exists) {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  // Linking an unnamed file needs /proc; without either, the old way.
  int fd = access("/proc/self/fd", X_OK) == 0
               ? open(place.folder.empty() ? "." : place.folder.c_str(),
                      O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600)
               : -1;
  bool ok = fd >= 0 ? writeUnnamed(fd, path, place, exists, mode, write)
                    : writeNamed(path, place, mode, write);
  if (!ok) return failed(shown, std::strerror(errno), error);
  return true;
}

bool writeSafely(const std::string& path, const Writer& write, std::string& error) {
  if (path.empty()) return failed(path, "no file name", error);
  struct stat link;
  if (lstat(path.c_str(), &link) != 0) {
    if (errno != ENOENT) return failed(path, std::strerror(errno), error);
    return writeReplacing(path, path, false, 0, write, error);
  }
  std::string target = path;
  struct stat st = link;
  if (S_ISLNK(link.st_mode)) {
    // The link stays; what it points to is the target.  A link to nothing is refused
    // rather than followed into creating a file wherever it points.
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved) {
      int saved = errno;
      return failed(path, saved == ENOENT ? "a symbolic link to nothing" : std::strerror(saved),
                    error);
    }
    target = resolved;
    std::free(resolved);
    if (stat(target.c_str(), &st) != 0) return failed(path, std::strerror(errno), error);
  }
  if (S_ISDIR(st.st_mode)) return failed(path, "a folder", error);
  if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
    return writeStream(target, path, write, error);
  if (!S_ISREG(st.st_mode)) return failed(path, "not a regular file, FIFO or device", error);
  // A file the user may not write is not replaced behind its back.
  if (access(target.c_str(), W_OK) != 0) return failed(path, std::strerror(errno), error);
  return writeReplacing(target, path, true, st.st_mode, write, error);
}

}  // namespace

bool writePng(const std::string& path, const uint32_t* rgba, std::string& error) {
#if V2P_LIBPNG
  // Before the target is touched: without libpng there is no picture to put in its place.
  const LibPng& png = libPng();
  if (!png.loaded) return failed(path, "cannot load libpng (" + png.why + ")", error);
#endif
  std::vector<uint8_t> rgb(SCREEN_PIXELS * 3);
  for (size_t i = 0; i < SCREEN_PIXELS; ++i) {
    rgb[3 * i] = uint8_t(rgba[i]);
    rgb[3 * i + 1] = uint8_t(rgba[i] >> 8);
    rgb[3 * i + 2] = uint8_t(rgba[i] >> 16);
  }
#if V2P_LIBPNG
  std::string pngError;
  bool ok = writeSafely(
      path,
      [&](std::FILE* f) {
        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        image.width = SCREEN_WIDTH;
        image.height = SCREEN_HEIGHT;
        image.format = PNG_FORMAT_RGB;
        bool written = png.writeToStdio(&image, f, 0, rgb.data(), 0, nullptr) != 0;
        if (!written && !std::ferror(f)) pngError = image.message;
        png.free(&image);
        return written;
      },
      error);
  if (!ok && !pngError.empty()) error = "cannot write " + path + ": " + pngError;
  return ok;
#else
  std::vector<uint8_t> png = storedPng(rgb);
  return writeSafely(
      path, [&](std::FILE* f) { return std::fwrite(png.data(), 1, png.size(), f) == png.size(); },
      error);
#endif
}

bool writeScreenShot(const std::string& path, std::string& error) {
  std::vector<uint32_t> frame(SCREEN_PIXELS);
  renderScreen(frame.data());
  return writePng(path, frame.data(), error);
}

bool writePlaneDump(const std::string& path, std::string& error) {
  return writeSafely(
      path,
      [](std::FILE* f) {
        for (int i = 0; i < 4; ++i)
          if (std::fwrite(machine::plane(i), 1, machine::PLANE_SIZE, f) != machine::PLANE_SIZE)
            return false;
        return true;
      },
      error);
}

}  // namespace host
