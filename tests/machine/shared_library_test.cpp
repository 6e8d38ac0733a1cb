// Libraries opened when first needed: every entry found, or none and the dynamic linker's
// words for what is missing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "machine/shared_library.h"

namespace {

TEST(SharedLibrary, EveryEntryOrNoneWithTheReason) {
  using Strlen = size_t (*)(const char*);
  struct Case {
    const char* what;
    const char* soname;
    const char* second;  // the second entry's name
    bool loaded;
    const char* named;   // what the reason names
  };
  const Case cases[] = {
      {"all there", "libc.so.6", "strcmp", true, ""},
      {"an entry the library lacks", "libc.so.6", "v2pedit_no_such_function", false,
       "v2pedit_no_such_function"},
      {"no such library", "libv2pedit-no-such-library.so.0", "strcmp", false,
       "libv2pedit-no-such-library.so.0"},
  };
  for (const Case& c : cases) {
    Strlen length = nullptr;
    void* second = reinterpret_cast<void*>(&length);  // anything but null
    const machine::LibraryEntry entries[] = {{"strlen", machine::entrySlot(length)},
                                             {c.second, &second}};
    std::string why;
    EXPECT_EQ(machine::loadLibrary(c.soname, entries, 2, why), c.loaded) << c.what;
    if (c.loaded) {
      ASSERT_NE(length, nullptr) << c.what;
      EXPECT_EQ(length("seven!!"), 7u) << c.what;
      EXPECT_NE(second, nullptr) << c.what;
    } else {
      EXPECT_EQ(length, nullptr) << c.what;
      EXPECT_EQ(second, nullptr) << c.what;
      EXPECT_NE(why.find(c.named), std::string::npos) << c.what << ": " << why;
    }
  }
}

}  // namespace
