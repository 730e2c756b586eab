#include "text/edit_library.h"

namespace tarn::text {

const EditLibrary* boundEdit = nullptr;

Status loadEdit() {
  // Bound once and kept for the process, as the library itself is.
  static const Result<EditLibrary> library = bindLibrary<EditLibrary>(TARN_EDIT_SONAME);
  if (!library) return library.error();
  boundEdit = &*library;
  return {};
}

}  // namespace tarn::text
