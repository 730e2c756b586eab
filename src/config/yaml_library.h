#pragma once
// libyaml, opened when the first YAML text is read rather than at every
// start-up: a run with no YAML configuration file never needs it.

#include <yaml.h>

#include "util/error.h"
#include "util/shared_library.h"

namespace tarn::config {

// Each function of libyaml that the reader calls, by its own name.
#define TARN_YAML_FUNCTIONS(X) \
  X(yaml_event_delete)         \
  X(yaml_parser_delete)        \
  X(yaml_parser_initialize)    \
  X(yaml_parser_parse)         \
  X(yaml_parser_set_input_string)

struct YamlLibrary {
  TARN_LIBRARY_FUNCTIONS(TARN_YAML_FUNCTIONS)
};

// Opens libyaml and binds its functions the first time it is called; later
// calls give the same answer. "load libyaml-0.so.2: <why>" when it cannot.
Status loadYaml();

// The bound functions; only after `loadYaml()` succeeded. Written once, by
// the first `loadYaml()`.
extern const YamlLibrary* boundYaml;
inline const YamlLibrary& libyaml() { return *boundYaml; }

}  // namespace tarn::config
