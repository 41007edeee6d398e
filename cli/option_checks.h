// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// Checks of option values that the parser's type conversion lets through.

#include <CLI/CLI.hpp>

#include <string>

namespace chaosmix::cli {

// For options held in unsigned integers: the conversion would turn "-3" into a huge count or
// seed, so a leading minus sign is refused.
inline CLI::Validator nonNegative() {
  return CLI::Validator(
      [](std::string& value) -> std::string {
        const std::size_t first = value.find_first_not_of(" \t");
        if (first != std::string::npos && value[first] == '-')
          return "must not be negative (" + value + ")";
        return {};
      },
      "", "NONNEGATIVE");
}

}  // namespace chaosmix::cli
