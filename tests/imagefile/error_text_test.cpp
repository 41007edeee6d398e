// SPDX-License-Identifier: BSD-3-Clause
// System error texts, from any thread.

#include <chaosmix/imagefile/error_text.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

namespace chaosmix::imagefile {
namespace {

TEST(ErrorText, GivesTheSystemsDescription) {
  EXPECT_EQ(errorText(ENOENT), "No such file or directory");
  EXPECT_EQ(errorText(EACCES), "Permission denied");
  EXPECT_EQ(errorText(ENOSPC), "No space left on device");
}

// Unknown numbers are where a shared buffer shows: each thread must see its own number.
TEST(ErrorText, EachThreadGetsItsOwnText) {
  constexpr int kThreads = 8;
  std::vector<std::string> texts(kThreads * 1000);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < 1000; ++i) texts[t * 1000 + i] = errorText(100000 + t * 1000 + i);
      });
  }
  for (int n = 0; n < kThreads * 1000; ++n)
    EXPECT_NE(texts[n].find(std::to_string(100000 + n)), std::string::npos) << texts[n];
}

}  // namespace
}  // namespace chaosmix::imagefile
