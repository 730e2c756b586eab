#include "util/shared_library.h"

#include <dlfcn.h>

namespace tarn {

Result<SharedLibrary> SharedLibrary::open(const char* soname) {
  // Every function at once, so that a library missing one of them fails here
  // and not in the middle of its work; local, so that it cannot lend its
  // names to libraries opened after it.
  void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    return Error("load " + std::string(soname) + ": " + (why != nullptr ? why : "cannot be opened"));
  }
  return SharedLibrary(handle, soname);
}

void* SharedLibrary::lookUp(const char* name) const { return ::dlsym(handle_, name); }

}  // namespace tarn
