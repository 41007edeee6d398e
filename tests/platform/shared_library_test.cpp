// SPDX-License-Identifier: BSD-3-Clause
// Libraries loaded when first needed: a function comes back callable; a library or a function
// that cannot be loaded is an error naming what needed it.

#include <chaosmix/platform/shared_library.h>

#include <gtest/gtest.h>

#include <string>

namespace chaosmix::platform {
namespace {

TEST(SharedLibrary, GivesTheFunctionsOfALibraryByItsSoname) {
  const SharedLibrary tiff(CHAOSMIX_TIFF_SONAME, "reading TIFF files");
  const auto version = tiff.function<const char* (*)()>("TIFFGetVersion");
  EXPECT_NE(std::string(version()).find("LIBTIFF"), std::string::npos) << version();
}

TEST(SharedLibrary, NamesWhatNeededALibraryOrFunctionItCannotLoad) {
  struct Case {
    const char* soname;
    const char* function;  // null: the library itself fails
    const char* expected;
  };
  const Case cases[] = {
      {"libchaosmix-absent.so.0", nullptr,
       "reading things needs libchaosmix-absent.so.0, which cannot be loaded: "},
      {CHAOSMIX_TIFF_SONAME, "TIFFNoSuchFunction",
       "reading things needs TIFFNoSuchFunction from " CHAOSMIX_TIFF_SONAME ", which it lacks: "},
  };
  for (const Case& c : cases) {
    try {
      const SharedLibrary library(c.soname, "reading things");
      library.function<void (*)()>(c.function);
      ADD_FAILURE() << c.soname << " " << c.function;
    } catch (const LibraryUnavailable& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.expected, 0), 0u) << e.what();
    }
  }
}

}  // namespace
}  // namespace chaosmix::platform
