#include "text/jq_library.h"

namespace tarn::text {

const JqLibrary* boundJq = nullptr;

Status loadJq() {
  // Bound once and kept for the process, as the library itself is.
  static const Result<JqLibrary> library = bindLibrary<JqLibrary>(TARN_JQ_SONAME);
  if (!library) return library.error();
  boundJq = &*library;
  return {};
}

}  // namespace tarn::text
