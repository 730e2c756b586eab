/*
 * Turns the words given to -f and -F into the text of one JSON object, and supplies the reader
 * that fetches a file or standard input. A word is first cut by splitField; fieldsBody then
 * fetches "@path" values through the reader it is handed, settles repeated keys and writes the
 * members. One reader has to serve a whole request, because it remembers whether standard input
 * has been used.
 */
#include "cmd/api_body.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "text/json_scan.h"
#include "text/output.h"
#include "text/quote.h"
#include "util/errno_text.h"

namespace tarn::cmd {

namespace {

// The whole of what `fd` gives until its end; `name` in failures.
Result<std::string> readAll(int fd, const std::string& name) {
  std::string bytes;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) return bytes;
    if (n < 0) {
      // A signal that arrives before any byte was read is no failure, so the read is tried again.
      if (errno == EINTR) continue;
      return Error("read " + name + ": " + errnoText(errno));
    }
    bytes.append(buf, static_cast<size_t>(n));
  }
}

Result<std::string> readPath(const std::string& path) {
  if (path == "-") return readAll(STDIN_FILENO, "standard input");
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error("open " + path + ": " + errnoText(errno));
  Result<std::string> bytes = readAll(fd, path);
  ::close(fd);
  return bytes;
}

// A JSON literal or number, spelled whole, goes as itself.
bool isJsonScalar(std::string_view v) {
  if (v == "true" || v == "false" || v == "null") return true;
  if (v.empty() || (v[0] != '-' && (v[0] < '0' || v[0] > '9'))) return false;
  text::json::NumberStop n = text::json::scanNumber(v.data(), v.data() + v.size());
  // The number must also fill the value: "12" is sent bare, while "12ab" stays text.
  return n.fault == text::json::NumberFault::none && n.at == v.data() + v.size();
}

struct Member {
  std::string key;
  std::string value;
  bool raw;  // `value` is JSON text already
};

}  // namespace

Result<ApiField> splitField(std::string_view option, std::string_view word, bool typed) {
  size_t eq = word.find('=');
  if (eq == std::string_view::npos)
    return Error(std::string(option) + ": expected key=value, got " + text::quote(word));
  // Later "=" signs belong to the value: "a=b=c" gives key "a" and value "b=c", and "a=" gives an
  // empty value.
  return ApiField{std::string(word.substr(0, eq)), std::string(word.substr(eq + 1)), typed};
}

InputReader fileReader() {
  return [stdinRead = false](const std::string& path) mutable -> Result<std::string> {
    if (path == "-") {
      if (stdinRead) return Error("standard input can be read only once");
      // Set before the read, so a failed attempt counts as the one reading too.
      stdinRead = true;
    }
    return readPath(path);
  };
}

Result<std::string> fieldsBody(const std::vector<ApiField>& fields, const InputReader& read) {
  std::vector<Member> members;
  for (const ApiField& f : fields) {
    Member m{f.key, f.value, false};
    if (f.typed && f.value.starts_with('@')) {
      Result<std::string> content = read(f.value.substr(1));
      if (!content) return wrap(f.key + ": ", std::move(content).error());
      // `raw` stays false here, so a file holding 5 is sent as the string "5".
      m.value = std::move(*content);
    } else {
      m.raw = f.typed && isJsonScalar(f.value);
    }
    // A repeated key keeps its first position: a=1, b=2, a=3 is written as a=3, b=2.
    auto same = std::find_if(members.begin(), members.end(), [&](const Member& e) { return e.key == m.key; });
    if (same != members.end())
      *same = std::move(m);
    else
      members.push_back(std::move(m));
  }
  return text::jsonText([&](text::JsonWriter& w) {
    w.beginObject();
    for (const Member& m : members) {
      w.key(m.key);
      if (m.raw)
        w.raw(m.value);
      else
        w.string(m.value);
    }
    w.endObject();
  });
}

}  // namespace tarn::cmd
