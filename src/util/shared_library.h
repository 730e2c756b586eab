#pragma once
// A C library opened when a command first needs it rather than by the dynamic
// loader at every start-up, so that a run which never uses it does not pay
// for mapping and relocating it. Its functions are looked up by name into
// pointers of their declared types.

#include <string>

#include "util/error.h"

namespace tarn {

class SharedLibrary {
 public:
  // The library the soname names, from the dynamic loader's search path; a
  // library that cannot be opened is "load <soname>: <the loader's reason>".
  static Result<SharedLibrary> open(const char* soname);

  // Points `to` at the function `name` of the library: "load <soname>: no
  // function <name>" when it has none.
  template <class F>
  Status bind(const char* name, F*& to) const {
    void* found = lookUp(name);
    if (found == nullptr) return Error("load " + soname_ + ": no function " + name);
    to = reinterpret_cast<F*>(found);
    return {};
  }

 private:
  SharedLibrary(void* handle, std::string soname) : handle_(handle), soname_(std::move(soname)) {}
  void* lookUp(const char* name) const;

  // Never closed: the functions bound from it serve until the process ends.
  void* handle_;
  std::string soname_;
};

// A table of a library's functions, each a pointer named and typed as the
// function it points to, stated once as a list `FUNCTIONS(X)` of `X(name)`:
//   struct JqLibrary { TARN_LIBRARY_FUNCTIONS(TARN_JQ_FUNCTIONS) };
// gives the pointers and `bindAll`, which `bindLibrary` calls.
#define TARN_LIBRARY_POINTER(name) decltype(&::name) name = nullptr;
#define TARN_LIBRARY_BIND(name) \
  if (Status missing = library.bind(#name, name); missing.failed()) return missing;
#define TARN_LIBRARY_FUNCTIONS(FUNCTIONS)                \
  FUNCTIONS(TARN_LIBRARY_POINTER)                        \
  Status bindAll(const ::tarn::SharedLibrary& library) { \
    FUNCTIONS(TARN_LIBRARY_BIND)                         \
    return {};                                           \
  }

// The table of the library `soname` with every function bound.
template <class Table>
Result<Table> bindLibrary(const char* soname) {
  Result<SharedLibrary> library = SharedLibrary::open(soname);
  if (!library) return std::move(library).error();
  Table table;
  if (Status missing = table.bindAll(*library); missing.failed()) return *std::move(missing);
  return table;
}

// Binds the table of `soname` the first time it is called and points `bound`
// at it then, once, so that it may be read without a lock after; later calls
// give the same answer. The table is kept for the process, as the library
// itself is.
template <class Table>
Status bindOnce(const char* soname, const Table*& bound) {
  static const Result<Table> library = bindLibrary<Table>(soname);
  [[maybe_unused]] static const bool pointed = library && (bound = &*library) != nullptr;
  if (!library) return library.error();
  return {};
}

}  // namespace tarn
