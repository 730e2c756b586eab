#pragma once
// Whole-file reading and the two ways the store writes a file. Failure texts
// name the path the caller gave, as the operating system's do: "open <path>:
// no such file or directory", "write <path>: no space left on device".

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

#include "util/error.h"

namespace tarn::config {

// The most a configuration file may hold: 4 MiB, plenty for settings and
// little enough that a mistaken path cannot exhaust memory.
inline constexpr size_t maxFileSize = size_t{4} << 20;

// The file's bytes; "open <path>: ..." or "read <path>: ..." on failure, such
// as "read <path>: not a regular file" for anything else (never waiting on a
// FIFO) and "read <path>: larger than 4 MiB".
Result<std::string> readWholeFile(const std::string& path);

// Which step of writing a file failed, for callers that word them apart.
struct WriteFailure {
  enum class Step { open, write, sync, finish };
  Step step;
  Error error;
};
using WriteStatus = BasicStatus<WriteFailure>;

// Replaces the file at `path` (or, for a symbolic link, the file it finally
// names) with `bytes` so that readers see either the old or the new content: a
// temporary file in the same folder is written, flushed to stable storage and
// renamed over the target. An existing target keeps its permission bits; a new
// one gets `mode` as reduced by the file-creation mask. A target this process
// may not write is refused ("open <path>: permission denied"), and a folder that
// refuses the temporary file is named ("create temporary file in <folder>: ...").
// On failure the old file is untouched and no temporary file remains; folders
// are never created. With `forceMode`, an existing file gets `mode` too, and no
// other user can read the new content at any moment.
WriteStatus replaceFile(const std::string& path, const std::string& bytes, mode_t mode,
                        bool forceMode = false);

// The file a chain of symbolic links ends at; `path` itself when it is no link
// or cannot be examined (opening it then reports why).
Result<std::string> followLinks(const std::string& path);

// Removes the temporary files that `replaceFile` leaves beside the file `path`
// finally names when its process dies mid-way: regular files of that naming
// only, last changed more than `olderThan` ago. Nothing else is touched and
// failures are ignored.
void removeStaleTemporaries(const std::string& path, std::chrono::seconds olderThan);

// Creates the file at `path` with `mode` (reduced by the file-creation mask),
// writes `bytes` and flushes them, failing rather than touching anything that
// already has that name. A file it created and could not finish is removed.
WriteStatus createFile(const std::string& path, const std::string& bytes, mode_t mode);

}  // namespace tarn::config
