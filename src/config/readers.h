#pragma once
// Decoders of the configuration file formats. Each gives the file's top-level
// mapping with its keys as written (the store folds them) or the reason the
// bytes do not decode.

#include <cstddef>
#include <string_view>

#include "config/value.h"
#include "util/error.h"

namespace tarn::config {

// The most containers (the top-level mapping included) a value may sit in. Every
// reader refuses deeper files, so whatever one of them reads, the YAML the store
// writes back reads again.
inline constexpr size_t maxNesting = 512;

// JSON; the top level must be an object; every number is a float.
Result<Mapping> readJSON(std::string_view bytes);
// TOML; dates and times become their TOML text (1979-05-27T07:32:00Z).
Result<Mapping> readTOML(std::string_view bytes);
// YAML, first document; the top level must be a mapping (or empty); plain
// scalars resolve by the core schema, quoted ones are text.
Result<Mapping> readYAML(std::string_view bytes);
// Whether anything follows the first document of a YAML stream (another
// document, or text that does not parse).
bool holdsSeveralYAMLDocuments(std::string_view bytes);
// dotenv: NAME=value lines; every value is text.
Result<Mapping> readDotenv(std::string_view bytes);

}  // namespace tarn::config
