#pragma once
// Whole-file reading and the two ways the store writes a file. Failure texts
// name the path the caller gave, as the operating system's do: "open <path>:
// no such file or directory", "write <path>: no space left on device".

#include <sys/types.h>

#include <optional>
#include <string>

#include "util/error.h"

namespace tarn::config {

// The file's bytes; "open <path>: ..." or "read <path>: ..." on failure.
Result<std::string> readWholeFile(const std::string& path);

// Which step of writing a file failed, for callers that word them apart.
struct WriteFailure {
  enum class Step { open, write, sync, finish };
  Step step;
  Error error;
};
using WriteStatus = std::optional<WriteFailure>;

// Replaces the file at `path` (or, for a symbolic link, the file it finally
// names) with `bytes` so that readers see either the old or the new content: a
// temporary file in the same folder is written, flushed to stable storage and
// renamed over the target. An existing target keeps its permission bits; a new
// one gets `mode` as reduced by the file-creation mask. On failure the old file
// is untouched and no temporary file remains; folders are never created.
WriteStatus replaceFile(const std::string& path, const std::string& bytes, mode_t mode);

// Creates the file at `path` with `mode` (reduced by the file-creation mask),
// writes `bytes` and flushes them, failing rather than touching anything that
// already has that name. A file it created and could not finish is removed.
WriteStatus createFile(const std::string& path, const std::string& bytes, mode_t mode);

}  // namespace tarn::config
