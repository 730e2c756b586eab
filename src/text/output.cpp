#include "text/output.h"

#include "text/quote.h"
#include "text/terminal.h"

namespace tarn::text {

OutputFormat outputFormatOf(std::string_view name) {
  return name == "json" || name == "yaml" ? OutputFormat::JSON : OutputFormat::Text;
}

std::string unknownOutputFormat(std::string_view name) {
  static constexpr std::string_view known[] = {"table", "json", "yaml"};
  std::string names;
  for (std::string_view k : known) {
    if (name == k) return "";
    names += (names.empty() ? "" : ", ") + std::string(k);
  }
  return "warning: unknown output format " + quote(name) + " selects the text form (known: " + names + ")";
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
