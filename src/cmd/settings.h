#pragma once
// The settings a run acts on: the base URL, the output format, verbosity,
// colour and the pager, each from the first of its option on the command line, its documented
// variable, its key in the configuration file, and the built-in value.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "client/session.h"
#include "config/store.h"

namespace tarn::cmd {

// The global options that appeared on the command line, with their values; an
// option left out is empty even when its default would be the same value.
struct GivenOptions {
  std::optional<std::string> apiURL;
  std::optional<std::string> output;
  std::optional<bool> verbose;
};

// `auto`: colour where a person reads the stream (see cmd/look.h).
enum class ColorMode { automatic, always, never };

struct Settings {
  std::string apiURL;
  // Where the base URL came from: "from --api-url", "from TARNELLE_API_URL",
  // "from api_url in <file>" or "built in".
  std::string apiURLOrigin;
  std::string output;
  bool verbose = false;
  // Delegation requests of `platform audit` in flight at once when --parallel
  // is not given, and its origin, worded as for the base URL.
  int64_t parallel = 1;
  std::string parallelOrigin;
  // Proxies, trusted roots, the body ceiling: see transport_env.h.
  client::TransportSettings transport;
  ColorMode color = ColorMode::automatic;
  // The command line of the pager for output to a terminal; empty for none.
  std::string pager;
  // One line each, without a line end: a value of the wrong kind, ignored.
  std::vector<std::string> warnings;
};

// What the parser left in the global options of `root` (the completion request
// parses the line too).
GivenOptions givenOptions(const cli::Command& root);

// Highest first, per setting: the given option; the documented variable
// (TARNELLE_API_URL, TARN_OUTPUT, TARN_VERBOSE, TARN_PARALLEL, TARN_COLOR) when
// it is not empty; the key (api_url, output, verbose, parallel, color) in the
// file of `store`, never the store's generic environment lookup; the built-in
// value. Empty texts count as absent. The pager comes from the environment
// alone (`pagerCommand`).
Settings resolveSettings(const GivenOptions& given, const config::Store& store);

}  // namespace tarn::cmd
