#pragma once
// Messages typed on a terminal, edited as shells edit lines (the libedit
// library: the arrows, Ctrl-A, Ctrl-E, Ctrl-W, Ctrl-R through the history, the
// user's ~/.editrc). A line ending in a backslash goes on on the next one, and
// what is pasted keeps its line ends when the terminal brackets pastes. The
// history can be kept in a file: bounded, readable by its owner only, and
// replaced whole after every message, so that a run ended any way keeps it.

#include <memory>
#include <string>
#include <string_view>

#include "util/error.h"

namespace tarn::text {

class LineEditor {
 public:
  // Reads the terminal of standard input and shows what is typed on standard
  // output; both must be terminals, and libedit loaded (`loadEdit`, in
  // text/edit_library.h). `bracketPastes`: the terminal is asked to mark what
  // is pasted (one that moves the cursor as told, not a dumb one).
  // `interruptFd`: readable once an interrupt has come (see util/interrupt.h),
  // which gives up the line typed; -1 for none.
  LineEditor(bool bracketPastes, int interruptFd);
  LineEditor(const LineEditor&) = delete;
  LineEditor& operator=(const LineEditor&) = delete;
  ~LineEditor();

  enum class Outcome {
    text,         // a message was typed
    interrupted,  // an interrupt came first, even just before the prompt
    ended,        // Ctrl-D on an empty line, or the terminal went away
  };
  struct Typed {
    Outcome outcome;
    // The message without its last line end; once interrupted, what had been
    // typed of it.
    std::string text;
  };
  // One message, typed after `prompt`, its continued lines after `more`. A
  // prompt may hold escape sequences, each between two '\1'.
  Typed read(std::string_view prompt, std::string_view more);

  // The most messages a history holds, and the longest one it keeps.
  static constexpr size_t historyEntries = 500;
  static constexpr size_t longestRemembered = 16 * 1024;

  // Keeps the history in `path` from now on, starting with what it holds;
  // a file that does not exist yet is an empty history. A file that cannot be
  // read fails ("read <path>: ...") and is never written.
  Status keepHistoryIn(const std::string& path);
  // Adds `text` to the history, unless it repeats the last one or is longer
  // than `longestRemembered`, and saves the history when it is kept in a file
  // ("write <path>: ...").
  Status remember(std::string_view text);

 private:
  struct Library;
  std::unique_ptr<Library> lib_;
  std::string historyPath_;
  bool bracketPastes_;
};

}  // namespace tarn::text
