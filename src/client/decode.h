#pragma once
// Reading response bodies into records: exactly one JSON value with optional white
// space around it; a list takes an array or null, a record an object or null;
// member names match exactly first, then ignoring letter case; unknown members are
// ignored; the later of two equal members wins; a value of the wrong kind is a
// mismatch, reported once the whole body has been read. The error text is the
// decoder's description of the fault.

#include <span>
#include <string>
#include <string_view>

#include "client/records.h"
#include "util/error.h"
#include "util/padded_bytes.h"

namespace tarn::client {

// Reads `body` into `out` in one pass, decoding its strings where they lie: `out`
// keeps the body, and its text fields point into it. T is a record (Workspace,
// Agent, PlatformHealth) or a List of Workspace, Agent or Delegation.
template <class T>
Status decode(PaddedBytes body, Decoded<T>& out);

// A record whose members are all text, such as the small answers of the raw
// POST endpoints: each field names its JSON key and where its value goes. `name`
// names the record in mismatch texts ("field response.result of type string").
struct TextField {
  std::string_view key;
  std::string* target;
};
Status decodeTextRecord(std::string_view body, std::span<const TextField> fields,
                        std::string_view name = "response");

}  // namespace tarn::client
