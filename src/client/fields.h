#pragma once
// The one description of each record: its members in wire order, each with its
// JSON key, where it lives, when the encoder leaves it out and, for the records
// that `inspect` lists, its label and row. The decoder, the encoder and the
// key/value listings all read these tables, so a new member is one line here.

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "client/records.h"
#include "text/json_writer.h"

namespace tarn::client {

// When the encoder leaves a member out: never, or when it holds its zero value
// (empty text, 0, no canvas).
enum class Omit { Never, IfEmpty };

inline bool isEmpty(std::string_view v) { return v.empty(); }
inline bool isEmpty(int64_t v) { return v == 0; }
inline bool isEmpty(double v) { return v == 0; }
inline bool isEmpty(const std::optional<Canvas>& v) { return !v; }

// The kinds a member of record R can be: text, integer, float, canvas. Text is
// the type of its text members: views for the decoded records, owned strings
// for the request built from the command line. Code that tells the kinds apart
// visits with one overload per kind (util/overloads.h), so a kind added here
// fails to compile wherever it is not handled.
template <class R, class Text = std::string_view>
using Member = std::variant<Text R::*, int64_t R::*, double R::*, std::optional<Canvas> R::*>;

// The same kinds as places a decoded value goes: a pointer per kind.
template <class M>
struct TargetsOf;
template <class R, class... M>
struct TargetsOf<std::variant<M R::*...>> {
  using type = std::variant<M*...>;
};
using Target = TargetsOf<Member<Canvas>>::type;

// One member of record R.
template <class R, class Text = std::string_view>
struct Field {
  std::string_view key;
  Member<R, Text> member;
  Omit omit = Omit::Never;
  std::string_view label = {};  // under which `inspect` lists it
  int row = 0;                  // its row in that listing, from 1; 0: not listed
};

// Described<R>::name names the record in decoding faults ("Workspace.canvas.x");
// Described<R>::fields are its members.
template <class R>
struct Described;

template <>
struct Described<Canvas> {
  static constexpr std::string_view name = "Canvas";
  static constexpr Field<Canvas> fields[] = {{"x", &Canvas::X}, {"y", &Canvas::Y}};
};

template <>
struct Described<Workspace> {
  static constexpr std::string_view name = "Workspace";
  static constexpr Field<Workspace> fields[] = {
      {"id", &Workspace::ID, Omit::Never, "ID", 1},
      {"name", &Workspace::Name, Omit::Never, "Name", 2},
      {"status", &Workspace::Status, Omit::Never, "Status", 3},
      {"role", &Workspace::Role, Omit::IfEmpty, "Role", 4},
      {"parent_id", &Workspace::ParentID, Omit::IfEmpty, "ParentID", 7},
      {"runtime", &Workspace::Runtime, Omit::IfEmpty, "Runtime", 5},
      {"workspace_dir", &Workspace::WorkspaceDir, Omit::IfEmpty, "WorkspaceDir", 8},
      {"created_at", &Workspace::CreatedAt, Omit::IfEmpty, "CreatedAt", 9},
      {"tier", &Workspace::Tier, Omit::IfEmpty, "Tier", 6},
      {"canvas", &Workspace::Canvas, Omit::IfEmpty, "Canvas", 10},
  };
};

template <>
struct Described<Agent> {
  static constexpr std::string_view name = "Agent";
  static constexpr Field<Agent> fields[] = {
      {"id", &Agent::ID, Omit::Never, "ID", 1},
      {"name", &Agent::Name, Omit::Never, "Name", 2},
      {"workspace_id", &Agent::WorkspaceID, Omit::IfEmpty, "WorkspaceID", 3},
      {"status", &Agent::Status, Omit::Never, "Status", 4},
      {"model", &Agent::Model, Omit::IfEmpty, "Model", 5},
      {"runtime", &Agent::Runtime, Omit::IfEmpty, "Runtime", 6},
      {"created_at", &Agent::CreatedAt, Omit::IfEmpty, "CreatedAt", 7},
  };
};

template <>
struct Described<PlatformHealth> {
  static constexpr std::string_view name = "PlatformHealth";
  static constexpr Field<PlatformHealth> fields[] = {
      {"status", &PlatformHealth::Status, Omit::Never, "Status", 1},
      {"version", &PlatformHealth::Version, Omit::IfEmpty, "Version", 2},
      {"uptime", &PlatformHealth::Uptime, Omit::IfEmpty, "Uptime", 3},
      {"database", &PlatformHealth::Database, Omit::IfEmpty, "Database", 4},
  };
};

template <>
struct Described<CreateWorkspaceRequest> {
  using R = CreateWorkspaceRequest;
  static constexpr std::string_view name = "CreateWorkspaceRequest";
  static constexpr Field<R, std::string> fields[] = {
      {"name", &R::Name},
      {"role", &R::Role, Omit::IfEmpty},
      {"template", &R::Template, Omit::IfEmpty},
      {"tier", &R::Tier, Omit::IfEmpty},
      {"parent_id", &R::ParentID, Omit::IfEmpty},
      {"runtime", &R::Runtime, Omit::IfEmpty},
      {"workspace_dir", &R::WorkspaceDir, Omit::IfEmpty},
  };
};

// Delegations are only counted; only their name is needed.
template <>
struct Described<DelegationCount> {
  static constexpr std::string_view name = "Delegation";
};

// The member name of field I of R as JSON spells it, comma first, encoded once
// when the program is compiled: the encoder writes it, the decoder matches it.
template <class R, size_t I>
constexpr auto keyOf = text::EncodedKey<Described<R>::fields[I].key.size()>(Described<R>::fields[I].key);

// Calls `fn(field, member)` for each field of R in order, `member` being the
// member pointer of the field's own type, so no call chooses a kind at run time.
template <class R, class Fn>
constexpr void forEachField(Fn&& fn) {
  constexpr auto& fields = Described<R>::fields;
  [&]<size_t... I>(std::index_sequence<I...>) {
    (fn(fields[I], std::get<fields[I].member.index()>(fields[I].member)), ...);
  }
  (std::make_index_sequence<std::size(fields)>());
}

// Whether the rows of R's listing run from 1 to the number of listed fields,
// each once: a gap would end the listing early and drop the fields after it.
template <class R>
constexpr bool rowsAreComplete() {
  constexpr auto& fields = Described<R>::fields;
  int listed = 0;
  for (const auto& f : fields) listed += f.row != 0 ? 1 : 0;
  for (int row = 1; row <= listed; ++row) {
    int holders = 0;
    for (const auto& f : fields) holders += f.row == row ? 1 : 0;
    if (holders != 1) return false;
  }
  return true;
}

static_assert(rowsAreComplete<Workspace>() && rowsAreComplete<Agent>() && rowsAreComplete<PlatformHealth>());

}  // namespace tarn::client
