#include "client/encode.h"

namespace tarn::client {

namespace {

void text(text::JsonWriter& w, std::string_view key, std::string_view value) {
  w.key(key);
  w.string(value);
}

void textIfSet(text::JsonWriter& w, std::string_view key, std::string_view value) {
  if (!value.empty()) text(w, key, value);
}

void tierIfSet(text::JsonWriter& w, int64_t tier) {
  if (tier == 0) return;
  w.key("tier");
  w.integer(tier);
}

}  // namespace

void encode(text::JsonWriter& w, const Workspace& v) {
  w.beginObject();
  text(w, "id", v.ID);
  text(w, "name", v.Name);
  text(w, "status", v.Status);
  textIfSet(w, "role", v.Role);
  textIfSet(w, "parent_id", v.ParentID);
  textIfSet(w, "runtime", v.Runtime);
  textIfSet(w, "workspace_dir", v.WorkspaceDir);
  textIfSet(w, "created_at", v.CreatedAt);
  tierIfSet(w, v.Tier);
  if (v.Canvas) {
    w.key("canvas");
    w.beginObject();
    w.key("x");
    w.number(v.Canvas->X);
    w.key("y");
    w.number(v.Canvas->Y);
    w.endObject();
  }
  w.endObject();
}

void encode(text::JsonWriter& w, const Agent& v) {
  w.beginObject();
  text(w, "id", v.ID);
  text(w, "name", v.Name);
  textIfSet(w, "workspace_id", v.WorkspaceID);
  text(w, "status", v.Status);
  textIfSet(w, "model", v.Model);
  textIfSet(w, "runtime", v.Runtime);
  textIfSet(w, "created_at", v.CreatedAt);
  w.endObject();
}

void encode(text::JsonWriter& w, const PlatformHealth& v) {
  w.beginObject();
  text(w, "status", v.Status);
  textIfSet(w, "version", v.Version);
  textIfSet(w, "uptime", v.Uptime);
  textIfSet(w, "database", v.Database);
  w.endObject();
}

void encode(text::JsonWriter& w, const CreateWorkspaceRequest& v) {
  w.beginObject();
  text(w, "name", v.Name);
  textIfSet(w, "role", v.Role);
  textIfSet(w, "template", v.Template);
  tierIfSet(w, v.Tier);
  textIfSet(w, "parent_id", v.ParentID);
  textIfSet(w, "runtime", v.Runtime);
  textIfSet(w, "workspace_dir", v.WorkspaceDir);
  w.endObject();
}

}  // namespace tarn::client
