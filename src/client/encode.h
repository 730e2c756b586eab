#pragma once
// Writing the records as JSON, members in field order with their omission rules,
// to a text::JsonWriter or, for --jq, straight into the program's input (a
// text::JqInput, which takes the same calls).

#include <cstddef>
#include <span>

#include "client/records.h"
#include "text/jq_filter.h"
#include "text/json_writer.h"

namespace tarn::client {

template <class W>
void encode(W& w, const Workspace& v);
template <class W>
void encode(W& w, const Agent& v);
template <class W>
void encode(W& w, const PlatformHealth& v);
void encode(text::JsonWriter& w, const CreateWorkspaceRequest& v);

// The record with only the members at `fields` (places in its field table),
// in that order, each under its omission rule.
template <class W, class R>
void encodeFields(W& w, const R& v, std::span<const size_t> fields);

// An absent list is written as null, an empty one as [].
template <class W, class T>
void encode(W& w, const List<T>& list) {
  if (list.absent) {
    w.null();
    return;
  }
  w.beginArray();
  for (const T& item : list.items) encode(w, item);
  w.endArray();
}

}  // namespace tarn::client
