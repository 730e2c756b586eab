#pragma once
// The records the platform exchanges. Text fields are views: into the answer a
// record was decoded from (see Decoded), or into whatever storage the code that
// built the record keeps. They are empty when the platform sent nothing for them.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/lifetime.h"
#include "util/padded_bytes.h"

namespace tarn::client {

// The text that decoded records point into: the answer's body, with each string
// decoded in place and moved towards the front, so that what follows the last
// one can be given back; and the few strings that grew when repaired and so did
// not fit where they were.
struct DecodedText {
  PaddedBytes body;
  std::deque<std::string> grown;
};

// A record or list read from an answer, with the text its fields point into.
// Copies share that text. The record is a protected base, so that it cannot be
// copied out of its result unseen (`Workspace w = decoded;` does not compile):
// each Decoded below names the members it shows, and `record()` hands out the
// whole record, a reference valid while this result lives.
template <class T>
class DecodedRecord : protected T {
 public:
  std::shared_ptr<const DecodedText> text;

  T& record() TARN_LIFETIMEBOUND { return *this; }
  const T& record() const TARN_LIFETIMEBOUND { return *this; }
};

// Only the records the client decodes have one; a member left out of the list
// cannot be named on a decoded record.
template <class T>
struct Decoded;

// A list as the platform sent it: `absent` when it answered null, so that writing
// it back as JSON gives null rather than [].
template <class T>
struct List {
  std::vector<T> items;
  bool absent = false;
};

template <class T>
struct Decoded<List<T>> : DecodedRecord<List<T>> {
  using List<T>::items;
  using List<T>::absent;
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

template <>
struct Decoded<Workspace> : DecodedRecord<Workspace> {
  using Workspace::Canvas;
  using Workspace::CreatedAt;
  using Workspace::ID;
  using Workspace::Name;
  using Workspace::ParentID;
  using Workspace::Role;
  using Workspace::Runtime;
  using Workspace::Status;
  using Workspace::Tier;
  using Workspace::WorkspaceDir;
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

template <>
struct Decoded<Agent> : DecodedRecord<Agent> {
  using Agent::CreatedAt;
  using Agent::ID;
  using Agent::Model;
  using Agent::Name;
  using Agent::Runtime;
  using Agent::Status;
  using Agent::WorkspaceID;
};

struct PlatformHealth {
  std::string_view Status;
  std::string_view Version;
  std::string_view Uptime;
  std::string_view Database;
};

template <>
struct Decoded<PlatformHealth> : DecodedRecord<PlatformHealth> {
  using PlatformHealth::Database;
  using PlatformHealth::Status;
  using PlatformHealth::Uptime;
  using PlatformHealth::Version;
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

// One element of a workspace's delegation list, held as its JSON text (an object,
// or null). Its members are never interpreted; only the number of elements is used.
struct Delegation {
  std::string_view json;
};

}  // namespace tarn::client
