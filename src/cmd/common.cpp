/*
 * Holds the helpers with which commands write lines, warnings, table rows and small JSON records.
 * Text that may come from outside is escaped when it goes to a terminal and left as it is for a
 * pipe or file.
 */
#include "cmd/common.h"

#include <cstdio>

#include "text/style.h"
#include "text/terminal.h"

namespace tarn::cmd {

// The most of a platform's text a failure shows on a terminal; through a pipe
// or into a file it is written whole.
constexpr size_t shownOutsideText = 1024;

std::string failureText(const Error& e, bool terminal) {
  if (!terminal) return e.message();
  if (!e.hasOutsideText()) return text::terminalText(e.head(), true);
  // Only the platform's part is shortened, so tarn's own words before and after it stay readable
  // however long the answer was.
  return text::terminalText(e.head(), true) +
         text::terminalText(text::shortened(e.outsideText(), shownOutsideText)) +
         text::terminalText(e.tail(), true);
}

Cell statusCell(std::string_view status) { return Cell(status, statusTone(status)); }

void row(text::TableWriter& w, std::initializer_list<Cell> cells) {
  bool first = true;
  for (const Cell& cell : cells) {
    if (!first) w.write("\t");
    w.cell(cell.text, cell.tone);
    first = false;
  }
  w.write("\n");
}

Counts countByStatus(const client::List<client::Workspace>& workspaces) {
  Counts counts;
  for (const client::Workspace& ws : workspaces.items) ++counts[ws.Status];
  return counts;
}

std::string valueText(const std::optional<client::Canvas>& value) {
  if (!value) return "";
  char buf[128];
  // A canvas at 12.4 and 7.6 shows as "(12, 8)"; snprintf cuts what would not fit the buffer.
  std::snprintf(buf, sizeof buf, "(%.0f, %.0f)", value->X, value->Y);
  return buf;
}

void say(const RunContext& ctx, std::string_view line) { (void)ctx.out.write(line); }

void warn(const RunContext& ctx, std::string_view warning) {
  // Escaped before the tone is added, or the colour codes themselves would be escaped.
  std::string line = ctx.err.terminal() ? text::terminalText(warning) : std::string(warning);
  (void)ctx.err.write(text::toned(line, text::Tone::yellow, ctx.err.color()) + "\n");
}

std::string shown(const RunContext& ctx, std::string_view platformText, bool keepLines) {
  return ctx.out.terminal() ? text::terminalText(platformText, keepLines) : std::string(platformText);
}

Status printTextObject(const RunContext& ctx, std::initializer_list<TextMember> members) {
  // The writer's type is left open because printDocument may hand over the output's writer or the
  // input of a --jq program.
  return printDocument(ctx, [&](auto& w) {
    w.beginObject();
    for (const auto& [key, value] : members) {
      w.key(key);
      w.string(value);
    }
    w.endObject();
  });
}

}  // namespace tarn::cmd
