#pragma once
// The record of a conversation that `agent chat --transcript` keeps: each
// message and each answer appended to a file as it happens, after the time in
// UTC, so that what was said survives however the conversation ends.

#include <string>
#include <string_view>

#include "util/error.h"

namespace tarn::cmd {

class Transcript {
 public:
  // Opens `path` for appending; a new file is made readable by its owner only,
  // since a conversation may hold what others should not read. Failures:
  // "transcript <path>: <reason>".
  static Result<Transcript> open(const std::string& path);
  Transcript(Transcript&& other) noexcept;
  Transcript& operator=(Transcript&&) = delete;
  ~Transcript();

  // One entry, "2027-01-04T12:52:45Z <who>: <text>", every line of `text`
  // after the first indented by two spaces so that each entry starts a line
  // of its own; written whole before it returns.
  Status note(std::string_view who, std::string_view text);

 private:
  Transcript(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
};

}  // namespace tarn::cmd
