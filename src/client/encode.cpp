/*
 * Turns a record into calls on a writer by walking its field table at compile time, so the same
 * code feeds a JSON text writer and the jq input. encodeRecord opens an object and hands each
 * table entry to encodeMember, which applies the omission rule, then writes key and value. A
 * canvas leads back into encodeRecord, nesting one object in another.
 */
#include "client/encode.h"

#include <array>

#include "client/fields.h"

namespace tarn::client {

namespace {

// Declared ahead because the canvas overload of value calls it, while its own definition needs
// value through encodeMember.
template <class W, class R>
void encodeRecord(W& w, const R& v);

template <class W>
void value(W& w, std::string_view v) {
  w.string(v);
}
template <class W>
void value(W& w, int64_t v) {
  w.integer(v);
}
template <class W>
void value(W& w, double v) {
  w.number(v);
}
template <class W>
void value(W& w, const std::optional<Canvas>& v) {
  if (v) {
    encodeRecord(w, *v);
  } else {
    w.null();
  }
}

// Member F of the record, under its key, unless its omission rule drops it.
template <class W, class R, size_t F>
void encodeMember(W& w, const R& v) {
  constexpr auto& field = Described<R>::fields[F];
  // The variant's index is a constant here, so m has the member's own type and overload resolution
  // picks isEmpty and value.
  const auto& m = v.*std::get<field.member.index()>(field.member);
  // A Workspace with tier 0 gets no "tier" key, yet a canvas at x 0 still writes "x", whose rule
  // is Never.
  if (field.omit == Omit::IfEmpty && isEmpty(m)) return;
  w.key(keyOf<R, F>);
  value(w, m);
}

template <class W, class R>
void encodeRecord(W& w, const R& v) {
  constexpr auto& fields = Described<R>::fields;
  w.beginObject();
  [&]<size_t... I>(std::index_sequence<I...>) { (encodeMember<W, R, I>(w, v), ...); }
  (std::make_index_sequence<std::size(fields)>());
  w.endObject();
}

}  // namespace

template <class W>
void encode(W& w, const Workspace& v) {
  encodeRecord(w, v);
}
template <class W>
void encode(W& w, const Agent& v) {
  encodeRecord(w, v);
}
template <class W>
void encode(W& w, const PlatformHealth& v) {
  encodeRecord(w, v);
}
void encode(text::JsonWriter& w, const CreateWorkspaceRequest& v) { encodeRecord(w, v); }

template <class W, class R>
void encodeFields(W& w, const R& v, std::span<const size_t> fields) {
  // One function pointer per table entry, in table order, lets run-time places select compile-time
  // members.
  static constexpr auto members = []<size_t... I>(std::index_sequence<I...>) {
    return std::array{&encodeMember<W, R, I>...};
  }
  (std::make_index_sequence<std::size(Described<R>::fields)>());
  w.beginObject();
  // Places aren't checked: each must be below the table's size. A repeated place writes its key
  // twice.
  for (size_t f : fields) members[f](w, v);
  w.endObject();
}

// The template bodies are visible only in this source file, so another writer or record type needs
// its own line here to link.
template void encode(text::JsonWriter&, const Workspace&);
template void encode(text::JsonWriter&, const Agent&);
template void encode(text::JsonWriter&, const PlatformHealth&);
template void encode(text::JqInput&, const Workspace&);
template void encode(text::JqInput&, const Agent&);
template void encode(text::JqInput&, const PlatformHealth&);
template void encodeFields(text::JsonWriter&, const Workspace&, std::span<const size_t>);
template void encodeFields(text::JsonWriter&, const Agent&, std::span<const size_t>);
template void encodeFields(text::JqInput&, const Workspace&, std::span<const size_t>);
template void encodeFields(text::JqInput&, const Agent&, std::span<const size_t>);

}  // namespace tarn::client
