// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// Shared libraries loaded when they are first needed.
//
// The tool and the Python module read TIFF files through libtiff and run the control ciphers
// through OpenSSL's libcrypto; linked the usual way, every start of the process would load them
// and the libraries they bring (libtiff alone brings six codecs), about 1.4 ms and 2 ms and a
// hundred page faults each on a 2-core VM, for files and ciphers most runs never touch. Loaded
// here instead, by the soname the build found, they cost nothing until a TIFF file is read or
// written or a control cipher is made.
//
// A library, once loaded, stays loaded for the rest of the process (it is never closed: the
// functions taken from it may be called at any time). The table of functions a caller takes is
// immutable once made.

#include <stdexcept>
#include <string>

namespace chaosmix::platform {

// Thrown when the library or one of its functions cannot be loaded.
class LibraryUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SharedLibrary {
 public:
  // Loads `soname` (all its symbols at once, kept to itself). `purpose` names what needs it in
  // the error: "reading and writing TIFF files needs libtiff.so.6, which cannot be loaded: ...".
  SharedLibrary(const char* soname, const char* purpose);

  // The function `name` as a pointer of type F. Throws LibraryUnavailable when the library has
  // no such function.
  template <typename F>
  F function(const char* name) const {
    return reinterpret_cast<F>(address(name));
  }
  // Sets `function` to the function `name`, of the pointer's type: for a table of functions.
  template <typename F>
  void take(F& function, const char* name) const {
    function = this->function<F>(name);
  }

 private:
  // The address of `name` as a function pointer of a fixed type, for reinterpret_cast (a
  // conversion between function pointer types, which standard C++ allows).
  using AnyFunction = void (*)();
  AnyFunction address(const char* name) const;

  std::string soname_;
  std::string purpose_;
  void* handle_;
};

// The table of functions `Table` (built from the loaded library, see SharedLibrary::take) of the
// library `soname`: made by the first call, once for the process and thread-safely, and kept. A
// failure is thrown to that call, and the next call tries again. One table per type: `soname`
// and `purpose` must be the same at every call for a type.
template <typename Table>
const Table& functionTable(const char* soname, const char* purpose) {
  static const Table table(SharedLibrary(soname, purpose));
  return table;
}

}  // namespace chaosmix::platform
