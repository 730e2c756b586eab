#include "text/output.h"

#include "text/terminal.h"

namespace tarn::text {

OutputFormat outputFormatOf(std::string_view name) {
  return name == "json" || name == "yaml" ? OutputFormat::JSON : OutputFormat::Text;
}

Status printLaidOut(Sink& out, std::string_view json, JsonLook look) {
  // On a terminal, what it would obey or hide is escaped first: the colours
  // laid in after it are meant for the terminal.
  std::string visible = out.terminal() ? terminalJSON(json) : std::string(json);
  Result<std::string> shown = laidOutJSON(visible, look);
  if (Status failed = out.write(shown ? std::string_view(*shown) : std::string_view(visible));
      failed.failed())
    return failed;
  return out.write("\n");
}

}  // namespace tarn::text
