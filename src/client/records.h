#pragma once
// The records the platform exchanges. Text fields are empty when the platform
// sent nothing for them.

#include <cstdint>
#include <optional>
#include <string>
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
  std::string ID;
  std::string Name;
  std::string Status;
  std::string Role;
  std::string ParentID;
  std::string Runtime;
  std::string WorkspaceDir;
  std::string CreatedAt;
  int64_t Tier = 0;
  std::optional<client::Canvas> Canvas;
};

struct Agent {
  std::string ID;
  std::string Name;
  std::string WorkspaceID;
  std::string Status;
  std::string Model;
  std::string Runtime;
  std::string CreatedAt;
};

struct PlatformHealth {
  std::string Status;
  std::string Version;
  std::string Uptime;
  std::string Database;
};

struct CreateWorkspaceRequest {
  std::string Name;
  std::string Role;
  std::string Template;
  int64_t Tier = 0;
  std::string ParentID;
  std::string Runtime;
  std::string WorkspaceDir;
};

// One element of a workspace's delegation list, held as its JSON text (an object,
// or null). Its members are never interpreted; only the number of elements is used.
struct Delegation {
  std::string json;
};

}  // namespace tarn::client
