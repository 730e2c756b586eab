/*
 * Turns a record into writer calls by walking its Described table, unrolled at compile time.
 * encodeRecord hands each member to the value overload for its type, and a present Canvas leads
 * back into encodeRecord as a nested object. The encode overloads are the way in from outside.
 */
#include "client/encode.h"

#include "client/fields.h"

namespace tarn::client {

namespace {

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

template <class W, class R>
void encodeRecord(W& w, const R& v) {
  constexpr auto& fields = Described<R>::fields;
  w.beginObject();
  [&]<size_t... I>(std::index_sequence<I...>) {
    auto member = [&]<size_t F>(std::integral_constant<size_t, F>) {
      const auto& m = v.*std::get<fields[F].member.index()>(fields[F].member);
      // This return leaves only the lambda, so the next field follows. A Workspace without a
      // canvas therefore gets no "canvas" key, rather than a null.
      if (fields[F].omit == Omit::IfEmpty && isEmpty(m)) return;
      w.key(keyOf<R, F>);
      value(w, m);
    };
    (member(std::integral_constant<size_t, I>()), ...);
  }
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

// The template bodies are visible only here, so other sources link against these instantiations;
// another record or writer type needs its own line.
template void encode(text::JsonWriter&, const Workspace&);
template void encode(text::JsonWriter&, const Agent&);
template void encode(text::JsonWriter&, const PlatformHealth&);
template void encode(text::JqInput&, const Workspace&);
template void encode(text::JqInput&, const Agent&);
template void encode(text::JqInput&, const PlatformHealth&);

}  // namespace tarn::client
