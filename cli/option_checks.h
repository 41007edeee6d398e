// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// Checks of option values that the parser's type conversion lets through. They run while the
// command line is parsed, before any input is read: a value the command cannot use is refused
// at once with the option's name and its range (exit code 2), never after the work.

#include <CLI/CLI.hpp>

#include <cstdint>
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

// A count in low..high; with `zeroMeans` set, 0 is also taken and means what it says (e.g.
// "from the length"). The message names the range, and what 0 means where it is allowed.
inline CLI::Validator countIn(std::uint64_t low, std::uint64_t high,
                              std::string zeroMeans = {}) {
  return CLI::Validator(
      [low, high, zeroMeans](std::string& value) -> std::string {
        std::string range = std::to_string(low) + ".." + std::to_string(high);
        if (!zeroMeans.empty()) range += " (0: " + zeroMeans + ")";
        const std::size_t first = value.find_first_not_of(" \t");
        std::uint64_t number = 0;
        if (first == std::string::npos || value[first] == '-' ||
            !CLI::detail::lexical_cast(value, number))
          return "must be a whole number in " + range + ", not " + value;
        if (number == 0 && !zeroMeans.empty()) return {};
        if (number < low || number > high)
          return "must lie in " + range + ", not " + value;
        return {};
      },
      "", "COUNT_RANGE");
}

// For options naming a file or directory: an empty value names nothing, and would otherwise
// read as the option not being given (the output silently not written, or a message about
// something else).
inline CLI::Validator namesSomething() {
  return CLI::Validator(
      [](std::string& value) -> std::string {
        if (value.empty()) return "must name a file or directory, not be empty";
        return {};
      },
      "", "NAMES_SOMETHING");
}

}  // namespace chaosmix::cli
