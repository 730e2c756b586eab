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

template <class R>
void encodeRecord(text::JsonWriter& w, const R& v) {
  w.beginObject();
  forEachField<R>([&](const auto& field, auto member) {
    const auto& m = v.*member;
    if (field.omit == Omit::IfEmpty && isEmpty(m)) return;
    w.key(field.key);
    value(w, m);
  });
  w.endObject();
}

}  // namespace

void encode(text::JsonWriter& w, const Workspace& v) { encodeRecord(w, v); }
void encode(text::JsonWriter& w, const Agent& v) { encodeRecord(w, v); }
void encode(text::JsonWriter& w, const PlatformHealth& v) { encodeRecord(w, v); }
void encode(text::JsonWriter& w, const CreateWorkspaceRequest& v) { encodeRecord(w, v); }

}  // namespace tarn::client
