// SPDX-License-Identifier: BSD-3-Clause
#include <chaosmix/platform/shared_library.h>

#include <cstring>
#include <dlfcn.h>

namespace chaosmix::platform {

namespace {

std::string lastError() {
  const char* error = ::dlerror();
  return error != nullptr ? error : "unknown error";
}

}  // namespace

SharedLibrary::SharedLibrary(const char* soname, const char* purpose)
    : soname_(soname), purpose_(purpose), handle_(::dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {
  if (handle_ == nullptr)
    throw LibraryUnavailable(purpose_ + " needs " + soname_ + ", which cannot be loaded: " +
                             lastError());
}

SharedLibrary::AnyFunction SharedLibrary::address(const char* name) const {
  ::dlerror();  // clear: a symbol's address could be null
  void* symbol = ::dlsym(handle_, name);
  if (symbol == nullptr)
    throw LibraryUnavailable(purpose_ + " needs " + name + " from " + soname_ +
                             ", which it lacks: " + lastError());
  // POSIX guarantees that dlsym's object pointer converts to a function pointer.
  AnyFunction function = nullptr;
  static_assert(sizeof function == sizeof symbol);
  std::memcpy(&function, &symbol, sizeof function);
  return function;
}

}  // namespace chaosmix::platform
