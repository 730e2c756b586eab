// The response decoder: the input is a body, read as every record and list the
// client decodes. Whatever decodes cleanly must survive a round trip: encoded and
// decoded again it gives the same records (compared through their encoding, which
// writes every field).

#include <string>

#include "client/decode.h"
#include "client/encode.h"
#include "fuzz_check.h"
#include "text/output.h"

namespace tarn::fuzz {
namespace {

template <class T>
std::string encoded(const T& value) {
  Result<std::string> text = text::jsonText([&](text::JsonWriter& w) { client::encode(w, value); });
  check(text.ok(), "records from a body encode", text ? "" : text.error().message());
  return std::move(text).value();
}

template <class T>
void roundTrip(std::string_view body) {
  client::Decoded<T> first;
  if (client::decode(std::string(body), first)) return;
  std::string once = encoded(first.record());
  client::Decoded<T> second;
  Status failed = client::decode(once, second);
  check(!failed, "an encoding decodes", failed ? failed->message() + "\n" + once : once);
  check(encoded(second.record()) == once, "decode(encode(x)) == x", once);
}

// Delegations are kept as written, so their texts joined into an array read back
// as the same texts.
void delegations(std::string_view body) {
  client::Decoded<client::List<client::Delegation>> first;
  if (client::decode(std::string(body), first) || first.absent) return;
  std::string joined = "[";
  for (const client::Delegation& d : first.items)
    joined += (joined.size() > 1 ? "," : "") + std::string(d.json);
  joined += "]";
  client::Decoded<client::List<client::Delegation>> second;
  check(!client::decode(joined, second), "kept delegations decode", joined);
  check(second.items.size() == first.items.size(), "same number of delegations", joined);
  for (size_t i = 0; i < first.items.size(); ++i) {
    check(second.items[i].json == first.items[i].json, "same delegation text", joined);
  }
}

}  // namespace
}  // namespace tarn::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarn;
  std::string_view body = fuzz::bytes(data, size);
  fuzz::roundTrip<client::Workspace>(body);
  fuzz::roundTrip<client::Agent>(body);
  fuzz::roundTrip<client::PlatformHealth>(body);
  fuzz::roundTrip<client::List<client::Workspace>>(body);
  fuzz::roundTrip<client::List<client::Agent>>(body);
  fuzz::delegations(body);

  std::string status, result;
  const client::TextField fields[] = {{"status", &status}, {"result", &result}};
  (void)client::decodeTextRecord(body, fields);  // only its safety is in question here
  return 0;
}
