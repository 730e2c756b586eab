#pragma once
// The records the platform exchanges. Text fields are views: into the run's
// store of answers a record was decoded from (see body_store.h), or into
// whatever storage the code that built the record keeps. They are empty when
// the platform sent nothing for them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn::client {

// A list as the platform sent it: `absent` when it answered null, so that writing
// it back as JSON gives null rather than [].
template <class T>
struct List {
  std::vector<T> items;
  bool absent = false;
};

struct Canvas {
  double X = 0;
  double Y = 0;
};

struct Workspace {
  std::string_view ID;
  std::string_view Name;
  std::string_view Status;
  std::string_view Role;
  std::string_view ParentID;
  std::string_view Runtime;
  std::string_view WorkspaceDir;
  std::string_view CreatedAt;
  int64_t Tier = 0;
  std::optional<client::Canvas> Canvas;
};

struct Agent {
  std::string_view ID;
  std::string_view Name;
  std::string_view WorkspaceID;
  std::string_view Status;
  std::string_view Model;
  std::string_view Runtime;
  std::string_view CreatedAt;
};

struct PlatformHealth {
  std::string_view Status;
  std::string_view Version;
  std::string_view Uptime;
  std::string_view Database;
};

// Built from the command line and only ever encoded, so it owns its text.
struct CreateWorkspaceRequest {
  std::string Name;
  std::string Role;
  std::string Template;
  int64_t Tier = 0;
  std::string ParentID;
  std::string Runtime;
  std::string WorkspaceDir;
};

// A workspace's delegation list, of which only the length is ever used: its
// elements (objects, or null) are checked and counted, never kept.
struct DelegationCount {
  int64_t count = 0;
};

}  // namespace tarn::client
