// The YAML writer's round trip: a mapping of awkward texts, numbers and nested
// containers, built from the input, is written and read back as the same mapping.
// Its texts are valid UTF-8, so the writer must not refuse them.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>

#include "text/utf8.h"
#include "yaml_round_trip.h"

namespace tarn::fuzz {
namespace {

// Texts that look like another kind, or that plain or quoted styles cannot carry.
constexpr const char* awkward[] = {
    "",
    "true",
    "No",
    "~",
    "null",
    "0x1F",
    "0o17",
    "1e3",
    ".inf",
    "-.NaN",
    "012",
    "1_000",
    "- a",
    "a: b",
    "#x",
    "a #b",
    "'",
    "\"",
    "\\",
    " a",
    "a ",
    "\t",
    "\n",
    "a\n",
    "\r\n",
    "\x7f",
    "\x01",
    "---",
    "...",
    "? a",
    "&a",
    "*a",
    "!t",
    "%",
    "@",
    "`",
    "{}",
    "[a]",
    ",",
    "|",
    ">",
    "\xef\xbb\xbf",
    "\xc2\x85",
    "\xe2\x80\xa8",
    "\xc2\xa0",
    "\xef\xbf\xbe",
    "\xf0\x9f\x98\x80",
    "9223372036854775808",
};

// The valid UTF-8 of `bytes`: every byte that begins no sequence is dropped.
std::string validUTF8(std::string_view bytes) {
  std::string out;
  while (!bytes.empty()) {
    char32_t rune;
    size_t n = text::decodeRune(bytes, rune);
    if (n > 0) out.append(bytes.substr(0, n));
    bytes.remove_prefix(n > 0 ? n : 1);
  }
  return out;
}

std::string awkwardText(FuzzedDataProvider& in) {
  std::string s = in.PickValueInArray(awkward);
  s += validUTF8(in.ConsumeRandomLengthString(24));
  if (in.ConsumeBool()) s += in.PickValueInArray(awkward);
  return s;
}

config::Value value(FuzzedDataProvider& in, int depth);

config::Mapping mapping(FuzzedDataProvider& in, int depth) {
  config::Mapping m;
  for (size_t n = in.ConsumeIntegralInRange<size_t>(0, 6); n > 0 && in.remaining_bytes() > 0; --n) {
    std::string key = awkwardText(in);
    m[key] = value(in, depth + 1);
  }
  return m;
}

config::Value value(FuzzedDataProvider& in, int depth) {
  switch (in.ConsumeIntegralInRange(0, depth < 4 ? 7 : 5)) {
    case 0: return config::Null{};
    case 1: return in.ConsumeBool();
    case 2: return in.ConsumeIntegral<int64_t>();
    case 3: {
      uint64_t bits = in.ConsumeIntegral<uint64_t>();
      double d;
      std::memcpy(&d, &bits, sizeof d);
      return d;
    }
    case 4:
    case 5: return awkwardText(in);
    case 6: {
      config::List l;
      for (size_t n = in.ConsumeIntegralInRange<size_t>(0, 4); n > 0; --n) l.push_back(value(in, depth + 1));
      return l;
    }
    default: return mapping(in, depth);
  }
}

}  // namespace
}  // namespace tarn::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarn;
  FuzzedDataProvider in(data, size);
  config::Mapping settings = fuzz::mapping(in, 0);
  fuzz::check(fuzz::yamlRoundTrip(settings), "valid UTF-8 is written");
  return 0;
}
