// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// The failure of reading or writing a named file. Its message names the file as the tool prints
// it, "NAME: REASON", so that a program reports it as it is; the reason alone is there for a
// program that names the file in a way of its own (a row of a table, a Python path).

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace chaosmix::imagefile {

class FileError : public std::runtime_error {
 public:
  // `name` is how the message calls the file: its path, or "<stdin>" where "-" stands for
  // standard input.
  FileError(const std::filesystem::path& path, const std::string& name,
            const std::string& reason);
  FileError(const std::filesystem::path& path, const std::string& reason);

  // The file as the caller named it.
  const std::filesystem::path& path() const noexcept;
  // Why it failed, without the name ("cannot open: No such file or directory").
  const std::string& reason() const noexcept;

 private:
  struct Details {
    std::filesystem::path path;
    std::string reason;
  };
  std::shared_ptr<const Details> details_;  // shared: copying an exception must not throw
};

}  // namespace chaosmix::imagefile
