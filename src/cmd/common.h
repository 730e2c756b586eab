#pragma once
// Pieces the command actions share.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

#include "client/platform.h"
#include "text/json_writer.h"
#include "text/table.h"
#include "util/sink.h"

namespace tarn::cmd {

// One table line: the cells joined by tabs, then a newline.
void row(text::TableWriter& w, std::initializer_list<std::string_view> cells);

// Workspaces counted by their status text exactly as received; std::map keeps
// the keys in byte order, the order the JSON documents list them in.
using Counts = std::map<std::string, int64_t>;
Counts countByStatus(const client::List<client::Workspace>& workspaces);
void encodeCounts(text::JsonWriter& w, const Counts& counts);

// A request body: the JSON that `encode` writes, compact, with no newline.
template <class Encode>
std::string jsonBody(Encode&& encode) {
  StringSink body;
  text::JsonWriter w(body);
  encode(w);
  (void)w.finish();  // a string sink cannot fail
  return std::move(body.data);
}

// Writes a line the command reports whatever the output format; a failure to
// write it is not the command's failure.
void say(std::string_view line);

}  // namespace tarn::cmd
