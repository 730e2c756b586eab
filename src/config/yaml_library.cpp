/*
 * Holds the library pointer that the first successful load fills in.
 */
#include "config/yaml_library.h"

namespace tarn::config {

const YamlLibrary* boundYaml = nullptr;

Status loadYaml() { return bindOnce<YamlLibrary>(TARN_YAML_SONAME, boundYaml); }

}  // namespace tarn::config
