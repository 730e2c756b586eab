#include "cmd/api_body.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <vector>

#include "client/http_body.h"

#include "text/json_scan.h"
#include "text/output.h"
#include "text/quote.h"
#include "util/env.h"
#include "util/errno_text.h"
#include "util/pages.h"

namespace tarn::cmd {

namespace {

// How much more a request body may take, and its ceiling for messages.
struct Budget {
  size_t left;
  size_t ceiling;
};

Error tooLarge(const std::string& name, size_t ceiling) {
  return Error(name + ": the request body would be larger than " + client::sizeText(ceiling) + ", the most " +
               requestCeilingVariable + " allows");
}

Error readFailure(const std::string& name, int err) { return Error("read " + name + ": " + errnoText(err)); }

// Reads `fd` into `at` until `end` or the end of input; false on a failure,
// with `errno` saying why. `at` is where reading stopped.
bool readInto(int fd, char*& at, char* end) {
  while (at < end) {
    ssize_t n = ::read(fd, at, static_cast<size_t>(end - at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0;
    at += n;
  }
  return true;
}

// A pipe's bytes, whose number is known only at their end, come in pieces
// that grow to this size, then are joined once; each piece is given back as
// soon as it is copied, so that the body is held about once, not twice.
constexpr size_t firstPiece = size_t{64} << 10;
constexpr size_t largestPiece = size_t{4} << 20;

struct Piece {
  std::unique_ptr<char[]> bytes;  // left uninitialised: read into at once
  size_t size = 0;
};

// The whole of what `fd` gives until its end, within the budget; `name` in
// failures. A regular file's bytes are read where they stay.
Result<std::string> readAll(int fd, const std::string& name, Budget budget) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    if (static_cast<uintmax_t>(st.st_size) > budget.left) return tooLarge(name, budget.ceiling);
    // One byte more than it holds tells a file that grew since from one that did not.
    std::string bytes(static_cast<size_t>(st.st_size) + 1, '\0');
    char* at = bytes.data();
    if (!readInto(fd, at, bytes.data() + bytes.size())) return readFailure(name, errno);
    if (at == bytes.data() + bytes.size()) return Error(name + ": the file grew while it was read");
    bytes.resize(static_cast<size_t>(at - bytes.data()));
    return bytes;
  }
  std::vector<Piece> pieces;
  size_t total = 0;
  for (size_t room = firstPiece;; room = std::min(room * 2, largestPiece)) {
    Piece& piece = pieces.emplace_back(Piece{std::make_unique_for_overwrite<char[]>(room)});
    char* at = piece.bytes.get();
    if (!readInto(fd, at, at + room)) return readFailure(name, errno);
    piece.size = static_cast<size_t>(at - piece.bytes.get());
    total += piece.size;
    if (total > budget.left) return tooLarge(name, budget.ceiling);
    if (piece.size < room) break;
  }
  std::string bytes;
  bytes.reserve(total);
  for (Piece& piece : pieces) {
    bytes.append(piece.bytes.get(), piece.size);
    giveBack(piece.bytes.get(), piece.bytes.get() + piece.size);
    piece.bytes.reset();
  }
  return bytes;
}

// A file is read when it is a regular file or a pipe: anything else (a
// device such as /dev/zero, a folder, a socket) could give bytes without end,
// block, or act on being read.
Result<std::string> readPath(const std::string& path, Budget budget) {
  if (path == "-") return readAll(STDIN_FILENO, "standard input", budget);
  auto readable = [](const struct stat& st) { return S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode); };
  const Error refused(path + ": not a regular file or a pipe");
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Error("open " + path + ": " + errnoText(errno));
  if (!readable(st)) return refused;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error("open " + path + ": " + errnoText(errno));
  // What was opened is what was looked at, or it is refused all the same.
  Result<std::string> bytes = ::fstat(fd, &st) != 0 ? Result<std::string>(readFailure(path, errno))
                              : !readable(st)       ? Result<std::string>(refused)
                                                    : readAll(fd, path, budget);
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

Result<size_t> requestCeiling() {
  return client::parseBodyCeiling(envOr(requestCeilingVariable, ""), requestCeilingVariable);
}

InputReader fileReader(size_t ceiling) {
  return [stdinRead = false,
          budget = Budget{ceiling, ceiling}](const std::string& path) mutable -> Result<std::string> {
    if (path == "-") {
      if (stdinRead) return Error("standard input can be read only once");
      stdinRead = true;
    }
    Result<std::string> bytes = readPath(path, budget);
    if (bytes) budget.left -= bytes->size();
    return bytes;
  };
}

Status withinCeiling(const std::string& body, size_t ceiling) {
  if (body.size() <= ceiling) return {};
  return tooLarge("the fields' JSON object", ceiling);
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
