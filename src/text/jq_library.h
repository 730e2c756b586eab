#pragma once
// libjq, opened when the first --jq program is compiled rather than at every
// start-up: most runs never filter. The functions the filter calls are bound
// once, for the rest of the process.

extern "C" {
#include <jq.h>
}

#include "util/error.h"
#include "util/shared_library.h"

namespace tarn::text {

// Each function of libjq that the filter calls, by its own name.
#define TARN_JQ_FUNCTIONS(X) \
  X(jq_compile)              \
  X(jq_get_error_message)    \
  X(jq_get_exit_code)        \
  X(jq_halted)               \
  X(jq_init)                 \
  X(jq_next)                 \
  X(jq_set_error_cb)         \
  X(jq_start)                \
  X(jq_teardown)             \
  X(jv_array)                \
  X(jv_array_append)         \
  X(jv_array_get)            \
  X(jv_array_length)         \
  X(jv_bool)                 \
  X(jv_copy)                 \
  X(jv_dump_string)          \
  X(jv_free)                 \
  X(jv_get_kind)             \
  X(jv_invalid)              \
  X(jv_invalid_get_msg)      \
  X(jv_invalid_has_msg)      \
  X(jv_null)                 \
  X(jv_number)               \
  X(jv_number_value)         \
  X(jv_object)               \
  X(jv_object_iter)          \
  X(jv_object_iter_key)      \
  X(jv_object_iter_next)     \
  X(jv_object_iter_valid)    \
  X(jv_object_iter_value)    \
  X(jv_object_set)           \
  X(jv_parse_sized)          \
  X(jv_string_length_bytes)  \
  X(jv_string_sized)         \
  X(jv_string_value)

struct JqLibrary {
  TARN_LIBRARY_FUNCTIONS(TARN_JQ_FUNCTIONS)
};

// Opens libjq and binds its functions the first time it is called; later calls
// give the same answer. "load libjq.so.1: <why>" when it cannot.
Status loadJq();

// The bound functions; only after `loadJq()` succeeded. Written once, by the
// first `loadJq()`, and read without a lock or a check on every call after.
extern const JqLibrary* boundJq;
inline const JqLibrary& libjq() { return *boundJq; }

}  // namespace tarn::text
