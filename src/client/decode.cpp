/*
 * Decodes complete response bodies in one pass of a Reader. Each entry point names the kind its
 * top-level value must have and passes a callback that reads the contents; decodeText runs both,
 * cuts the body down to the text kept and turns the outcome into a Status. The record and list
 * forms first move the body into the store, because their views point into it, while the count and
 * the text record let their bytes go on return.
 */
#include "client/decode.h"

#include "client/decode_reader.h"

namespace tarn::client {

using namespace reading;

namespace {

// Reads `body` with `read`, which reads a top-level value of kind `want` for a
// target named `type`.
template <class Read>
Status decodeText(PaddedBytes& body, BodyStore* store, Kind want, std::string_view type, Read&& read) {
  Reader reader(body.data(), body.data() + body.size(), body.data(), store);
  bool ok = reader.whole(want, type, read);
  // The body ends after the decoded text; the memory past it is given back.
  body.truncate(static_cast<size_t>(reader.out() - body.data()));
  giveBack(body.data() + body.size() + 1, body.data() + body.capacity());
  // A syntax fault outranks a mismatch, which is reported only once the whole body has proved
  // valid JSON.
  if (!ok) return Error(reader.fault());
  if (const auto& m = reader.firstMismatch()) return Error(*m);
  return {};
}

template <class R>
Status decodeValue(PaddedBytes& body, BodyStore& store, R& out) {
  return decodeText(body, &store, Kind::Object, Described<R>::name,
                    [&](Reader& reader) { return readRecord(reader, out); });
}

template <class R>
Status decodeValue(PaddedBytes& body, BodyStore& store, List<R>& out) {
  // The callback runs only for an array, so null or a value of another kind leaves the list
  // absent, while `[]` gives a present list with no items.
  out.absent = true;
  std::string_view name = Described<R>::name;
  return decodeText(body, &store, Kind::Array, "[]" + std::string(name), [&](Reader& reader) {
    out.absent = false;
    return reader.array(out.items,
                        [&](Kind kind) { return readElement(reader, kind, out.items.emplace_back()); });
  });
}

}  // namespace

template <class T>
Status decode(PaddedBytes body, BodyStore& store, T& out) {
  out = T{};
  // Kept before it is read: views into the parameter would dangle once this call returns.
  return decodeValue(store.keep(std::move(body)), store, out);
}

template Status decode(PaddedBytes, BodyStore&, List<Workspace>&);
template Status decode(PaddedBytes, BodyStore&, Workspace&);
template Status decode(PaddedBytes, BodyStore&, List<Agent>&);
template Status decode(PaddedBytes, BodyStore&, Agent&);
template Status decode(PaddedBytes, BodyStore&, PlatformHealth&);

Status decode(PaddedBytes body, DelegationCount& out) {
  out = {};
  std::string_view name = Described<DelegationCount>::name;
  // No store is needed because skip() keeps no text. Null and mismatched elements count too:
  // `[{},null,3]` gives a count of 3, along with the mismatch for the number.
  return decodeText(body, nullptr, Kind::Array, "[]" + std::string(name), [&](Reader& reader) {
    return reader.elements([&](Kind kind) {
      ++out.count;
      return listElement(reader, kind, name, [&] { return reader.skip(); });
    });
  });
}

Status decodeTextRecord(std::string_view body, std::span<const TextField> fields, std::string_view name) {
  PaddedBytes copy{std::string(body)};
  BodyStore grown;
  std::vector<std::string_view> values(fields.size());
  std::vector<Slot> slots;
  slots.reserve(fields.size());
  // Slots hold pointers into `values`, which is sized beforehand and must not grow while they are
  // in use.
  for (size_t i = 0; i < fields.size(); ++i) slots.push_back(Slot{fields[i].key, &values[i]});
  Status failed = decodeText(copy, &grown, Kind::Object, name, [&](Reader& reader) {
    return reader.record(slots, Place{name, nullptr, {}});
  });
  // Copied while `copy` and `grown` still hold the text. This happens after a failure as well: a
  // field that was not read becomes empty.
  for (size_t i = 0; i < fields.size(); ++i) fields[i].target->assign(values[i]);
  return failed;
}

}  // namespace tarn::client
