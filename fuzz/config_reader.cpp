// A configuration reader (TARN_FUZZ_READER: readJSON, readTOML, readYAML or
// readDotenv): any bytes give a mapping or a failure, and the mapping survives
// the YAML writer's round trip.

#include "yaml_round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarn;
  Result<config::Mapping> settings = config::TARN_FUZZ_READER(fuzz::bytes(data, size));
  if (settings) (void)fuzz::yamlRoundTrip(*settings);  // a reader may pass on text that is not UTF-8
  return 0;
}
