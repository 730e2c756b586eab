#include "text/output.h"

namespace tarn::text {

OutputFormat outputFormatOf(std::string_view name) {
  return name == "json" || name == "yaml" ? OutputFormat::JSON : OutputFormat::Text;
}

Status printLaidOut(Sink& out, std::string_view json, JsonLook look) {
  Result<std::string> shown = laidOutJSON(json, look);
  if (Status failed = out.write(shown ? std::string_view(*shown) : json)) return failed;
  return out.write("\n");
}

}  // namespace tarn::text
