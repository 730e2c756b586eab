#include "text/output.h"

namespace tarn::text {

bool selectsJSON(std::string_view outputFormat) { return outputFormat == "json" || outputFormat == "yaml"; }

Status printLaidOut(Sink& out, std::string_view json, JsonLook look) {
  Result<std::string> shown = laidOutJSON(json, look);
  if (Status failed = out.write(shown ? std::string_view(*shown) : json)) return failed;
  return out.write("\n");
}

}  // namespace tarn::text
