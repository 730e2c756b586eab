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

#include "util/padded_bytes.h"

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

// One element of a workspace's delegation list, held as its JSON text (an object,
// or null). Its members are never interpreted; only the number of elements is used.
struct Delegation {
  std::string_view json;
};

// The text that decoded records point into: the answer's body, with each string
// decoded in place and moved towards the front, so that what follows the last
// one can be given back; and the few strings that grew when repaired and so did
// not fit where they were.
struct DecodedText {
  PaddedBytes body;
  std::deque<std::string> grown;
};

// A record or list read from an answer, with the text its fields point into.
// Copies share that text. A record taken out of one is valid only while some
// copy of the Decoded it came from lives; copying the record part out
// (`Workspace w = decoded;`) slices the text off, and the lint refuses it.
template <class T>
struct Decoded : T {
  std::shared_ptr<const DecodedText> text;
};

}  // namespace tarn::client
