// SPDX-License-Identifier: BSD-3-Clause
// strerror_r comes in two forms: XSI returns an int and fills the buffer, GNU returns the text
// (in the buffer or a static string). Overloads on the result take either.

#include <chaosmix/imagefile/error_text.h>

#include <cstring>

namespace chaosmix::imagefile {

namespace {

[[maybe_unused]] const char* textOf(int result, const char* buffer) {
  return result == 0 ? buffer : nullptr;
}
[[maybe_unused]] const char* textOf(const char* result, const char*) { return result; }

}  // namespace

std::string errorText(int error) {
  char buffer[256] = {};
  const char* text = textOf(::strerror_r(error, buffer, sizeof buffer), buffer);
  if (text == nullptr || *text == '\0') return "error " + std::to_string(error);
  return text;
}

}  // namespace chaosmix::imagefile
