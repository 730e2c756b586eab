/*
 * Opens the C math library through SharedLibrary and binds functions into typed pointers, checking
 * that a found name becomes callable and that a missing function or library comes back as an error
 * whose text names the library.
 */
#include "util/shared_library.h"

#include <gtest/gtest.h>

namespace tarn {
namespace {

double (*cosine)(double) = nullptr;

TEST(SharedLibrary, BindsByNameAndSaysWhatIsMissing) {
  Result<SharedLibrary> libm = SharedLibrary::open("libm.so.6");
  ASSERT_TRUE(libm.ok()) << libm.error().message();
  ASSERT_FALSE(libm->bind("cos", cosine).failed());
  EXPECT_EQ(cosine(0.0), 1.0);

  // Starts null and must still be null after the failed bind.
  void (*none)() = nullptr;
  Status missing = libm->bind("tarn_no_such_function", none);
  ASSERT_TRUE(missing.failed());
  EXPECT_EQ(missing->message(), "load libm.so.6: no function tarn_no_such_function");
  EXPECT_EQ(none, nullptr);

  Result<SharedLibrary> absent = SharedLibrary::open("libtarn-absent.so.9");
  ASSERT_FALSE(absent.ok());
  EXPECT_TRUE(absent.error().message().starts_with("load libtarn-absent.so.9: ")) << absent.error().message();
}

}  // namespace
}  // namespace tarn
