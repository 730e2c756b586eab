// The response decoder: the input is a body, read as every record and list the
// client decodes, each list also as it arrives, piece by piece, and as an
// element among many of a long list. Whatever
// decodes cleanly must survive a round trip: encoded and decoded again it
// gives the same records (compared through their encoding, which writes every
// field). An independent parser judges what is JSON at all: the
// decoder refuses a body for its syntax exactly when simdjson does.

#include <simdjson.h>

#include <initializer_list>
#include <span>
#include <string>

#include "client/background_reader.h"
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
  if (client::decode(std::string(body), bodies, first).failed()) return;
  std::string once = encoded(first);
  T second;
  Status failed = client::decode(once, bodies, second);
  check(!failed.failed(), "an encoding decodes", failed.failed() ? failed->message() + "\n" + once : once);
  check(encoded(second) == once, "decode(encode(x)) == x", once);
}

// Encodes each batch of elements as it is handed over. An element that comes
// with its text from the body must be exactly what encoding it gives.
template <class R>
struct EncodingSink final : client::ElementSink<R> {
  bool takesEncoded() const override { return true; }
  void take(std::span<const R> elements, std::span<const std::string_view> texts) override {
    for (size_t i = 0; i < elements.size(); ++i) {
      std::string json = encoded(elements[i]);
      if (!texts.empty() && !texts[i].empty())
        check(texts[i] == json, "an element passed on as it came encodes as it came",
              std::string(texts[i]) + " / " + json);
      text += (text.empty() ? "" : ",") + json;
    }
  }
  void end() override {}
  std::string text;
};

// A list read as it arrives, in pieces of each of `pieces` bytes through the
// body the transport keeps, gives what the whole body gives: the same fault, or
// the same records, kept or handed to a sink, read beside the transfer or not.
template <class R>
void arriving(std::string_view body, std::initializer_list<size_t> pieces) {
  client::BodyStore bodies;
  client::List<R> whole;
  Status wholeFailed = client::decode(std::string(body), bodies, whole);
  const std::string want = wholeFailed.failed() ? wholeFailed->message() : encoded(whole);
  for (size_t piece : pieces) {
    for (bool sunk : {false, true}) {
      client::List<R> list;
      EncodingSink<R> sink;
      client::ListReader<R> reader(bodies, list, sunk ? &sink : nullptr);
      client::BackgroundReader background(reader);
      client::ResponseBody in(client::defaultBodyCeiling, PaddedBytes::padding,
                              client::ResponseBody::Clock::time_point::max(), nullptr,
                              sunk ? static_cast<client::BodyReader*>(&background) : &reader);
      check(in.headEnd(200, "", ""), "a plain head is accepted", "");
      for (size_t at = 0; at < body.size(); at += piece)
        check(in.append(body.substr(at, piece)), "pieces are accepted", in.refusal);
      in.finish(true);
      PaddedBytes rest = std::move(in.bytes);
      if (sunk) rest = background.finish(std::move(rest));
      Status failed = reader.finish(std::move(rest));
      std::string got = failed.failed() ? failed->message()
                        : !sunk         ? encoded(list)
                        : list.absent   ? "null"
                                        : "[" + sink.text + "]";
      check(got == want, "read as it arrives as when whole", got + " / " + want);
    }
  }
}

// The input between plain elements of a list long enough that its large
// pieces are read in parts: boundaries between elements are guessed in and
// around it.
void arrivingLong(std::string_view body) {
  // Laid out as encoding writes them, so that their texts are passed on.
  constexpr std::string_view plain = R"({"id":"ws","name":"n","status":"s"})";
  std::string list = "[";
  while (list.size() < (size_t{200} << 10)) {
    list += plain;
    list += ',';
    list += body;
    list += ',';
  }
  list += plain;
  list += ']';
  arriving<client::Workspace>(list, {size_t{150} << 10});
}

// Delegations are only counted: a list of as many empty objects counts the same.
void delegations(std::string_view body) {
  client::DelegationCount first;
  if (client::decode(std::string(body), first).failed()) return;
  std::string same = "[";
  for (int64_t i = 0; i < first.count; ++i) same += i == 0 ? "{}" : ",{}";
  same += "]";
  client::DelegationCount second;
  check(!client::decode(same, second).failed(), "empty delegations decode", same);
  check(second.count == first.count, "same number of delegations", same);
}

// Whether `failed` is a refusal of the body's syntax, not of what it holds.
bool syntaxRefused(const Status& failed) {
  if (!failed.failed()) return false;
  const std::string& m = failed->message();
  return m.rfind("cannot unmarshal ", 0) != 0 && m.rfind("too many array elements", 0) != 0;
}

// Whether `body` holds an escape of a UTF-16 surrogate (\uD800 to \uDFFF).
bool escapesASurrogate(std::string_view body) {
  for (size_t at = body.find("\\u"); at != std::string_view::npos; at = body.find("\\u", at + 1)) {
    if (at + 3 < body.size() && (body[at + 2] | 0x20) == 'd' &&
        std::string_view("89abcdefABCDEF").find(body[at + 3]) != std::string_view::npos)
      return true;
  }
  return false;
}

// Where the two deliberately differ, the body is not judged: invalid UTF-8 in
// a string, and an escaped surrogate without its pair, which the decoder reads
// as U+FFFD; numbers simdjson cannot hold, which JSON allows and the decoder
// checks only for their syntax unless a member needs their value; nesting
// deeper than simdjson's limit.
void judged(std::string_view body) {
  static simdjson::dom::parser parser;  // its buffers reused from input to input
  simdjson::padded_string padded(body);
  simdjson::error_code e = parser.parse(padded).error();
  if (e == simdjson::UTF8_ERROR || e == simdjson::NUMBER_ERROR || e == simdjson::NUMBER_OUT_OF_RANGE ||
      e == simdjson::DEPTH_ERROR || (e == simdjson::STRING_ERROR && escapesASurrogate(body)))
    return;
  const bool valid = e == simdjson::SUCCESS;
  client::BodyStore bodies;
  client::Workspace record;
  Status asRecord = client::decode(std::string(body), bodies, record);
  check(syntaxRefused(asRecord) != valid, "refused as a record exactly when not JSON",
        std::string(simdjson::error_message(e)) + " / " +
            (asRecord.failed() ? asRecord->message() : "accepted"));
  client::DelegationCount count;
  Status asList = client::decode(std::string(body), count);
  check(syntaxRefused(asList) != valid, "refused as a list exactly when not JSON",
        std::string(simdjson::error_message(e)) + " / " + (asList.failed() ? asList->message() : "accepted"));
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
  fuzz::arriving<client::Workspace>(body, {1, 1 + size / 3});
  fuzz::arriving<client::Agent>(body, {1, 1 + size / 3});
  fuzz::arrivingLong(body);
  fuzz::delegations(body);
  fuzz::judged(body);

  std::string status, result;
  const client::TextField fields[] = {{"status", &status}, {"result", &result}};
  (void)client::decodeTextRecord(body, fields);  // only its safety is in question here
  return 0;
}
