/*
 * Finds the C library's file through dladdr on strlen. It then checks that Open accepts the
 * absolute path, resolves a typed function and returns null for an unknown symbol. It also checks
 * that a bare file name or a missing file fails with an error text.
 */
#include "platform/os/SharedLibrary.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

TEST(SharedLibrary, LoadsByFullPathOnlyAndFindsSymbols) {
  Dl_info info{};
  ASSERT_NE(::dladdr(reinterpret_cast<void*>(&std::strlen), &info), 0);
  const std::filesystem::path libc = info.dli_fname;
  ASSERT_TRUE(libc.is_absolute());

  auto library = platform::SharedLibrary::Open(libc);
  ASSERT_TRUE(library);
  auto* length = library->Function<size_t(const char*)>("strlen");
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(length("abcd"), 4u);
  EXPECT_EQ(library->Symbol("no_such_symbol_here"), nullptr);

  std::string error;
  // A bare name such as the library's file name alone would be found by the loader's search path.
  // Open refuses it with a "not a full path" error instead.
  EXPECT_FALSE(platform::SharedLibrary::Open(libc.filename(), &error)) << "the search path is never used";
  EXPECT_NE(error.find("not a full path"), std::string::npos);
  EXPECT_FALSE(platform::SharedLibrary::Open("/nonexistent/libnetfetch.so", &error));
  EXPECT_FALSE(error.empty());
}
