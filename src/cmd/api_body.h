#pragma once
// The body `tarn api` sends: a JSON object made of -f and -F fields, or the
// bytes of a file or of standard input (--input).

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace tarn::cmd {

// One -f (text) or -F (typed) field as the command line gave it.
struct ApiField {
  std::string key;
  std::string value;
  bool typed = false;
};

// "key=value" split at its first "="; a word without one is refused as
// `<option>: expected key=value, got "<word>"`.
Result<ApiField> splitField(std::string_view option, std::string_view word, bool typed);

// The whole content of the file at `path`, or of standard input for "-".
using InputReader = std::function<Result<std::string>(const std::string& path)>;

// The variable that sets the largest request body tarn reads, in the form of
// the response body's ceiling (1 GiB unset or empty).
inline constexpr const char* requestCeilingVariable = "TARN_MAX_REQUEST_BODY";
Result<size_t> requestCeiling();

// Reads regular files and pipes as they are, at most `ceiling` bytes of all
// of them together, and refuses any other kind of file; standard input only once, since a second
// reading would find it spent.
InputReader fileReader(size_t ceiling);

// Whether a body made of fields stays within the ceiling.
Status withinCeiling(const std::string& body, size_t ceiling);

// The JSON object of `fields`, in their order, a later field of the same key
// taking the earlier one's place. A -F value of true, false, null or a JSON
// number goes as that JSON value, text for a number; "@path" as the text of
// that file ("@-": standard input); anything else, and every -f value, as text.
Result<std::string> fieldsBody(const std::vector<ApiField>& fields, const InputReader& read);

}  // namespace tarn::cmd
