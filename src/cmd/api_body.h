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

// Reads files as they are; standard input only once, since a second reading
// would find it spent.
InputReader fileReader();

// The JSON object of `fields`, in their order, a later field of the same key
// taking the earlier one's place. A -F value of true, false, null or a JSON
// number goes as that JSON value, text for a number; "@path" as the text of
// that file ("@-": standard input); anything else, and every -f value, as text.
Result<std::string> fieldsBody(const std::vector<ApiField>& fields, const InputReader& read);

}  // namespace tarn::cmd
