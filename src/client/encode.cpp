#include "client/encode.h"

#include "client/fields.h"

namespace tarn::client {

namespace {

bool isEmpty(std::string_view v) { return v.empty(); }
bool isEmpty(int64_t v) { return v == 0; }
bool isEmpty(double v) { return v == 0; }
bool isEmpty(const std::optional<Canvas>& v) { return !v; }

template <class R>
void encodeRecord(text::JsonWriter& w, const R& v);

void value(text::JsonWriter& w, std::string_view v) { w.string(v); }
void value(text::JsonWriter& w, int64_t v) { w.integer(v); }
void value(text::JsonWriter& w, double v) { w.number(v); }
void value(text::JsonWriter& w, const std::optional<Canvas>& v) {
  if (v) {
    encodeRecord(w, *v);
  } else {
    w.null();
  }
}

// The member name of field I of R, encoded once when the program is compiled.
template <class R, size_t I>
constexpr auto keyOf = text::EncodedKey<Described<R>::fields[I].key.size()>(Described<R>::fields[I].key);

template <class R>
void encodeRecord(text::JsonWriter& w, const R& v) {
  constexpr auto& fields = Described<R>::fields;
  w.beginObject();
  [&]<size_t... I>(std::index_sequence<I...>) {
    auto member = [&]<size_t F>(std::integral_constant<size_t, F>) {
      const auto& m = v.*std::get<fields[F].member.index()>(fields[F].member);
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

void encode(text::JsonWriter& w, const Workspace& v) { encodeRecord(w, v); }
void encode(text::JsonWriter& w, const Agent& v) { encodeRecord(w, v); }
void encode(text::JsonWriter& w, const PlatformHealth& v) { encodeRecord(w, v); }
void encode(text::JsonWriter& w, const CreateWorkspaceRequest& v) { encodeRecord(w, v); }

}  // namespace tarn::client
