#pragma once
// libedit, opened when a conversation on a terminal first reads a line rather
// than at every start-up: no other command edits lines.

#include <histedit.h>

#include "util/error.h"
#include "util/shared_library.h"

namespace tarn::text {

// Each function of libedit that the line editor calls, by its own name.
#define TARN_EDIT_FUNCTIONS(X) \
  X(el_end)                    \
  X(el_get)                    \
  X(el_gets)                   \
  X(el_init)                   \
  X(el_line)                   \
  X(el_resize)                 \
  X(el_set)                    \
  X(el_source)                 \
  X(el_wgetc)                  \
  X(el_winsertstr)             \
  X(el_wset)                   \
  X(history)                   \
  X(history_end)               \
  X(history_init)

struct EditLibrary {
  TARN_LIBRARY_FUNCTIONS(TARN_EDIT_FUNCTIONS)
};

// Opens libedit and binds its functions the first time it is called; later
// calls give the same answer. "load libedit.so.2: <why>" when it cannot.
Status loadEdit();

// The bound functions; only after `loadEdit()` succeeded. Written once, by the
// first `loadEdit()`.
extern const EditLibrary* boundEdit;
inline const EditLibrary& libedit() { return *boundEdit; }

}  // namespace tarn::text
