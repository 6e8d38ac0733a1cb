// v2pcodes FILE: writes a C++ source with the host's CP932 conversion as a table, for the
// console of a build whose C library has no CP932 (the browser's, whose iconv lacks the
// machine's own rows).  Each single byte and each lead and trail byte pair maps to the
// UTF-16 unit iconv gives for it, or 0 where iconv refuses it; what CP932 holds all lies
// in the Basic Multilingual Plane.  The table's layout is machine/cp932_table.h's.
#include <iconv.h>

#include <cstdio>
#include <string>

namespace {

// The one UTF-16 unit of `bytes` in CP932, or 0 when iconv does not take them whole.
unsigned convert(iconv_t cd, const std::string& bytes) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* src = const_cast<char*>(bytes.data());
  size_t left = bytes.size();
  unsigned char out[8];
  char* dst = reinterpret_cast<char*>(out);
  size_t room = sizeof out;
  if (iconv(cd, &src, &left, &dst, &room) == size_t(-1) || left != 0) return 0;
  if (iconv(cd, nullptr, nullptr, &dst, &room) == size_t(-1)) return 0;
  if (sizeof out - room != 2) return 0;
  return unsigned(out[0]) | unsigned(out[1]) << 8;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: v2pcodes FILE\n");
    return 2;
  }
  iconv_t cd = iconv_open("UTF-16LE", "CP932");
  if (cd == iconv_t(-1)) {
    std::fprintf(stderr, "v2pcodes: this host's iconv has no CP932\n");
    return 1;
  }
  std::FILE* f = std::fopen(argv[1], "w");
  if (!f) {
    iconv_close(cd);
    return 1;
  }
  std::fprintf(f, "// Written by v2pcodes from the host's CP932 conversion.\n"
                  "#include \"machine/cp932_table.h\"\n\n"
                  "namespace machine::console {\n\n"
                  "const uint16_t CP932_SINGLE[256] = {");
  for (int b = 0; b < 256; ++b)
    std::fprintf(f, "%s0x%04X,", b % 12 ? " " : "\n    ", convert(cd, std::string(1, char(b))));
  std::fprintf(f, "\n};\n\nconst uint16_t CP932_PAIRS[CP932_LEADS][CP932_TRAILS] = {");
  for (int lead = 0; lead < 256; ++lead) {
    if (!((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC))) continue;
    std::fprintf(f, "\n  {");
    for (int trail = 0x40; trail <= 0xFC; ++trail)
      std::fprintf(f, "%s0x%04X,", (trail - 0x40) % 12 ? " " : "\n    ",
                   convert(cd, std::string{char(lead), char(trail)}));
    std::fprintf(f, "\n  },");
  }
  std::fprintf(f, "\n};\n\n}  // namespace machine::console\n");
  iconv_close(cd);
  return std::fclose(f) == 0 ? 0 : 1;
}
