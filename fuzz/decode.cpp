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
  client::BodyStore bodies;
  T first;
  if (client::decode(std::string(body), bodies, first)) return;
  std::string once = encoded(first);
  T second;
  Status failed = client::decode(once, bodies, second);
  check(!failed, "an encoding decodes", failed ? failed->message() + "\n" + once : once);
  check(encoded(second) == once, "decode(encode(x)) == x", once);
}

// Delegations are only counted: a list of as many empty objects counts the same.
void delegations(std::string_view body) {
  client::DelegationCount first;
  if (client::decode(std::string(body), first)) return;
  std::string same = "[";
  for (int64_t i = 0; i < first.count; ++i) same += i == 0 ? "{}" : ",{}";
  same += "]";
  client::DelegationCount second;
  check(!client::decode(same, second), "empty delegations decode", same);
  check(second.count == first.count, "same number of delegations", same);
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
