#pragma once
// Writing the records as JSON, members in field order with their omission rules.

#include "client/records.h"
#include "text/json_writer.h"

namespace tarn::client {

void encode(text::JsonWriter& w, const Workspace& v);
void encode(text::JsonWriter& w, const Agent& v);
void encode(text::JsonWriter& w, const PlatformHealth& v);
void encode(text::JsonWriter& w, const CreateWorkspaceRequest& v);

// An absent list is written as null, an empty one as [].
template <class T>
void encode(text::JsonWriter& w, const List<T>& list) {
  if (list.absent) {
    w.null();
    return;
  }
  w.beginArray();
  for (const T& item : list.items) encode(w, item);
  w.endArray();
}

}  // namespace tarn::client
