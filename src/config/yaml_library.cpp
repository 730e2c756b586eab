#include "config/yaml_library.h"

namespace tarn::config {

const YamlLibrary* boundYaml = nullptr;

Status loadYaml() {
  // Bound once and kept for the process, as the library itself is.
  static const Result<YamlLibrary> library = bindLibrary<YamlLibrary>(TARN_YAML_SONAME);
  if (!library) return library.error();
  boundYaml = &*library;
  return {};
}

}  // namespace tarn::config
