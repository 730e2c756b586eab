#include "text/output.h"

namespace tarn::text {

bool selectsJSON(std::string_view outputFormat) { return outputFormat == "json" || outputFormat == "yaml"; }

}  // namespace tarn::text
